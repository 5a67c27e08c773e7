import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The app's one modal question: a title, a muted body, and its buttons at the bottom right.
// With no `cancelText` it is a notice with one button.
Dialog {
    id: root
    property string body
    property string confirmText: App.strings.commonOk
    property string cancelText             // empty: no cancel button
    property bool danger: false            // the confirm button in the danger colour
    property string bodyObjectName          // for tests that read the body
    // Screens with tones of their own (the console) draw the dialog in theirs.
    property color backgroundColor: Theme.surface
    property color dangerColor: Theme.danger
    signal confirmed()

    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(parent.width - 48, 420)
    modal: true
    standardButtons: Dialog.NoButton
    header: Label {
        text: root.title
        color: Theme.text
        font.pixelSize: 18
        font.bold: true
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
        elide: Text.ElideRight
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0.03, 0.04, 0.12, 0.6) }
    background: Rectangle {
        radius: 20
        color: root.backgroundColor
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }
    contentItem: Label {
        objectName: root.bodyObjectName
        text: root.body
        color: Theme.textMuted
        font.pixelSize: 14
        lineHeight: 1.25
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        background: Item {}
        Material.foreground: Qt.lighter(Theme.accentBright, 1.6)
        Button {
            id: cancelButton
            objectName: "cancelButton"
            visible: root.cancelText !== ""
            text: root.cancelText
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: root.reject()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        Button {
            id: okButton
            objectName: "okButton"
            text: root.confirmText
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: root.danger ? root.dangerColor : Qt.lighter(Theme.accentBright, 1.6)
            onClicked: root.accept()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
    // The safe answer has the focus: Enter on a question cancels, on a notice it closes.
    onOpened: (root.cancelText !== "" ? cancelButton : okButton).forceActiveFocus(Qt.TabFocusReason)
    onAccepted: confirmed()
}
