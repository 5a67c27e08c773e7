pragma Singleton
import QtQuick

// The console's tones and decorations, and its one message bar (the shell registers it).
QtObject {
    readonly property color accent: "#5C3BFF"
    readonly property color success: "#00E5A0"
    readonly property color warning: "#FFB800"
    readonly property color danger: "#FF5C5C"
    readonly property color muted: "#6B7099"
    readonly property color soft: "#9AA0C8"
    readonly property color surface: "#1B2160"
    readonly property color page: "#1C2363"
    readonly property color outline: "#2C3480"
    readonly property color overlay: "#232A73"
    // Rows, tiles and inputs inside a card.
    readonly property color inset: Qt.rgba(0, 0, 0, 0.16)
    readonly property color faintOutline: Qt.rgba(0.173, 0.204, 0.502, 0.6)

    // The sections' icons in navigation order (ConsoleSection's order).
    readonly property list<string> sectionIcons: ["dashboard", "devices", "workspace_premium", "receipt_long", "person"]

    readonly property int cardRadius: 16
    readonly property int cardPadding: 20

    function alpha(tone, a) {
        return Qt.rgba(tone.r, tone.g, tone.b, a);
    }

    // The shell's message bar; untyped so that this singleton loads without the controls.
    property var messageBar: null

    // A short message at the bottom of the console; a second one replaces the first at once.
    function showConsoleMessage(text, error) {
        if (messageBar)
            messageBar.show(text, error === true);
        else
            console.log("ConsoleTheme: message with no bar — " + text);
    }
}
