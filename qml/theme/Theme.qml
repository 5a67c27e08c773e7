pragma Singleton
import QtQuick

// Brand colours, type and shapes shared by every screen.
QtObject {
    // Brand
    readonly property color background: "#1C2363"
    readonly property color accent: "#5C3BFF"
    readonly property color accentBright: "#6A40FF"
    readonly property color tile: "#1B2160"
    readonly property color deep: "#182056"
    readonly property color surface: "#232B73"      // fields, cards
    readonly property color surfaceRaised: "#2A3380"
    readonly property color card: Qt.rgba(0.145, 0.176, 0.463, 1)   // cards on the backdrop
    readonly property color sheet: "#20286B"         // sheets and drawers over the screen
    readonly property color notice: "#8E9AC4"        // calm notices (service unreachable, time ended)
    readonly property color warning: "#FFC107"

    // The card colour with a faint wash of `accent` (banners, notes, selected rows).
    function cardTint(accent, strength) {
        return Qt.tint(card, Qt.rgba(accent.r, accent.g, accent.b, strength));
    }

    // Text on the dark background
    readonly property color text: "#FFFFFF"
    readonly property color textMuted: Qt.rgba(1, 1, 1, 0.70)
    readonly property color textFaint: Qt.rgba(1, 1, 1, 0.45)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.12)

    // States
    readonly property color success: "#00E5A0"
    readonly property color successDark: "#007A56"
    readonly property color busy: "#FFB800"
    readonly property color busyDark: "#7A5700"
    readonly property color danger: "#FF5A6A"
    readonly property color free: "#2EE59D"
    readonly property color messageInfo: "#2E3566"
    readonly property color messageSuccess: "#1E6B3A"
    readonly property color messageError: "#8E2431"

    // Type
    readonly property string fontFamily: Qt.platform.os === "osx" ? "PingFang SC" : "Noto Sans CJK SC"
    readonly property string latinFont: Qt.platform.os === "osx" ? "Helvetica Neue" : "DejaVu Sans"
    readonly property string iconFont: "Tarvolix Icons"
    readonly property string emojiFont: Qt.platform.os === "osx" ? "Apple Color Emoji" : "Noto Color Emoji"

    // Shapes and motion
    readonly property int radiusField: 14
    readonly property int radiusButton: 14
    readonly property int radiusCard: 18
    readonly property int fadeDuration: 400
    readonly property int pushDuration: 300
    readonly property int formMaxWidth: 440      // forms stay readable on wide windows
}
