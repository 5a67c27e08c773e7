import QtQuick
import QtQuick.Controls
import Tarvolix

// The one floating message bar at the bottom of the window. Messages queue: one shown while
// another is visible waits for it to go. Styles: "info" (default), "success", "error".
Item {
    id: root
    property int duration: 4000
    readonly property string currentText: _current ? _current.text : ""
    readonly property string currentStyle: _current ? _current.style : ""
    readonly property bool showing: _current !== null
    readonly property int pending: _queue.length

    property var _queue: []
    property var _current: null

    function show(text, style) {
        if (!text)
            return;
        _queue = _queue.concat([{ "text": String(text), "style": style || "info" }]);
        if (!_current)
            _next();
    }
    function dismiss() {
        if (_current && life.running)
            life.complete();
    }
    function clear() {
        _queue = [];
        life.stop();
        bar.opacity = 0;
        _current = null;
    }
    function _next() {
        if (_queue.length === 0) {
            _current = null;
            return;
        }
        _current = _queue[0];
        _queue = _queue.slice(1);
        life.restart();
    }

    SequentialAnimation {
        id: life
        ParallelAnimation {
            NumberAnimation { target: bar; property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
            NumberAnimation { target: bar; property: "lift"; from: -16; to: 0; duration: 220; easing.type: Easing.OutCubic }
        }
        PauseAnimation { duration: root.duration }
        NumberAnimation { target: bar; property: "opacity"; to: 0; duration: 200; easing.type: Easing.InCubic }
        ScriptAction { script: root._next() }
    }

    Rectangle {
        id: bar
        property real lift: 0
        opacity: 0
        visible: opacity > 0
        width: Math.min(root.width - 32, Math.max(280, Math.min(560, message.implicitWidth + 40 + 32)))
        height: Math.max(48, message.implicitHeight + 28)
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - height - 24 - lift
        radius: 12
        color: root.currentStyle === "success" ? Theme.messageSuccess
             : root.currentStyle === "error" ? Theme.messageError : Theme.messageInfo
        border.color: Qt.rgba(1, 1, 1, 0.08)

        Icon {
            id: glyph
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            size: 20
            color: Qt.rgba(1, 1, 1, 0.85)
            name: root.currentStyle === "success" ? "check_circle" : root.currentStyle === "error" ? "error_outline" : "info_outline"
        }
        Label {
            id: message
            anchors.fill: parent
            anchors.margins: 14
            anchors.leftMargin: 16 + 20 + 12
            anchors.rightMargin: 20
            text: root.currentText
            color: Theme.text
            font.pixelSize: 14
            lineHeight: 1.15
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.AlertMessage
        }
        TapHandler { onTapped: root.dismiss() }
    }
}
