import QtQuick
import QtQuick.Controls
import Tarvolix

// The navigation stack: every change fades, replacements over 400 ms.
StackView {
    id: stack

    pushEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.pushDuration; easing.type: Easing.OutCubic }
    }
    pushExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.pushDuration; easing.type: Easing.InCubic }
    }
    popEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.pushDuration; easing.type: Easing.OutCubic }
    }
    popExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.pushDuration; easing.type: Easing.InCubic }
    }
    replaceEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.fadeDuration; easing.type: Easing.InOutQuad }
    }
    replaceExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.fadeDuration; easing.type: Easing.InOutQuad }
    }
}
