import QtQuick
import QtQuick.Controls
import Tarvolix

// The navigation stack: every change fades, replacements over 400 ms.
StackView {
    id: stack

    // Screens fade in through FadeIn, which ends opaque on every renderer.
    pushEnter: Transition {
        FadeIn { duration: Theme.pushDuration; curve: Easing.OutCubic }
    }
    pushExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.pushDuration; easing.type: Easing.InCubic }
    }
    popEnter: Transition {
        FadeIn { duration: Theme.pushDuration; curve: Easing.OutCubic }
    }
    popExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.pushDuration; easing.type: Easing.InCubic }
    }
    replaceEnter: Transition {
        FadeIn { duration: Theme.fadeDuration; curve: Easing.InOutQuad }
    }
    replaceExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.fadeDuration; easing.type: Easing.InOutQuad }
    }
}
