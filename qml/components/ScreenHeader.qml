import QtQuick
import QtQuick.Controls
import Tarvolix

// The top bar every pushed screen shares, so the back control sits in one place at any size:
// back arrow at the top left, then the title (and its second line), then `trailing` items at
// the right. Esc does what the arrow does while the screen is on top (`active`).
Item {
    id: root
    property string title: ""
    property string subtitle: ""
    property bool backVisible: true
    // False: the arrow and Esc emit backRequested() for the screen to handle (a step back).
    property bool popOnBack: true
    // Bind to `screen.StackView.status === StackView.Active`.
    property bool active: true
    // Screens a signed-out user starts from say here when the service cannot be reached.
    property bool serviceNotice: false
    default property alias trailing: trailingRow.data
    signal backRequested()

    implicitHeight: 72 + (notice.visible ? notice.height + 8 : 0)
    height: implicitHeight
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.top: parent ? parent.top : undefined

    function goBack() {
        if (root.popOnBack)
            Nav.pop();
        else
            root.backRequested();
    }

    IconButton {
        id: back
        objectName: "backButton"
        visible: root.backVisible
        x: 16
        y: 16
        iconName: "arrow_back"
        Accessible.name: "Back"
        onClicked: root.goBack()
    }
    Shortcut {
        sequence: "Esc"
        enabled: root.active && root.backVisible
        onActivated: root.goBack()
    }

    Column {
        id: titles
        visible: root.title !== ""
        anchors.left: back.right
        anchors.leftMargin: 12
        anchors.right: trailingRow.left
        anchors.rightMargin: 12
        anchors.verticalCenter: back.verticalCenter
        spacing: 2
        Label {
            objectName: "headerTitle"
            width: parent.width
            text: root.title
            color: Theme.text
            font.pixelSize: 21
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            visible: root.subtitle !== ""
            width: parent.width
            text: root.subtitle
            color: Theme.textMuted
            font.pixelSize: 14
            elide: Text.ElideRight
        }
    }

    Row {
        id: trailingRow
        // the language pill keeps its place: 20 from the top, 24 from the right
        anchors.right: parent.right
        anchors.rightMargin: 24
        y: 20
        spacing: 14
    }

    ServiceNotice {
        id: notice
        enabled: root.serviceNotice
        // with no notice wanted here the note is never drawn, whatever the service does
        opacity: root.serviceNotice && notice.shown ? 1 : 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: 68
    }
}
