import QtQuick
import QtQuick.Controls
import Tarvolix

// A scrollable column of form content, centred on the window and no wider than a form should
// be; it sits in the middle when it fits and scrolls when it does not.
Flickable {
    id: root
    default property alias content: column.data
    property real maxContentWidth: Theme.formMaxWidth
    property real topInset: 64
    property real bottomInset: 24
    property alias spacing: column.spacing

    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + topInset + bottomInset)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar { policy: root.contentHeight > root.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

    Column {
        id: column
        width: Math.min(root.width - 48, root.maxContentWidth)
        x: (root.width - width) / 2
        y: root.topInset + Math.max(0, (root.height - root.topInset - root.bottomInset - implicitHeight) / 2)
        spacing: 0
    }
}
