import QtQuick
import QtQuick.Controls
import Tarvolix

// The one floating message bar at the bottom of the window. Messages queue: one shown while
// another is visible waits for it to go. Styles: MessageStyle.Info (default), Success, Error.
// A message of a channel ("vpn") replaces the channel's earlier one, queued or shown: the
// newest word on a connection is the only one worth reading. The bar rises above any control
// it would cover (buttons, fields), so it never hides what the user has to press.
Item {
    id: root
    property int duration: 4000
    readonly property string currentText: _current ? _current.text : ""
    readonly property int currentStyle: _current ? _current.style : MessageStyle.Info
    readonly property bool showing: _current !== null
    readonly property int pending: _queue.length

    property var _queue: []
    property var _current: null

    function show(text, style, channel) {
        if (!text)
            return;
        const message = { "text": String(text), "style": style === undefined ? MessageStyle.Info : style, "channel": channel || "" };
        if (message.channel !== "") {
            _queue = _queue.filter(m => m.channel !== message.channel);
            if (_current && _current.channel === message.channel) {
                _current = message;
                _place();
                life.restart();
                return;
            }
        }
        _queue = _queue.concat([message]);
        if (!_current)
            _next();
    }
    // The channel's messages go, the one on screen too: what they said is over.
    function drop(channel) {
        _queue = _queue.filter(m => m.channel !== channel);
        if (_current && _current.channel === channel)
            dismiss();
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
        _place();
        life.restart();
    }

    // How far above its resting place the bar sits to keep clear of controls.
    property real clearance: 0
    readonly property real _restY: height - bar.height - 24
    // Told apart by what only they have (QML's instanceof does not see the Controls' types):
    // buttons, editable text, combo boxes.
    function _isControl(item) {
        return (item.checkable !== undefined && typeof item.clicked === "function")
            || (item.cursorPosition !== undefined && item.readOnly === false)
            || (item.currentIndex !== undefined && item.popup !== undefined);
    }
    function _controlsUnder(item, out) {
        if (!item || !item.visible || item.opacity === 0 || item === root)
            return;
        if (_isControl(item)) {
            const p = item.mapToItem(root, 0, 0);
            if (item.width > 0 && item.height > 0)
                out.push({ "top": p.y, "bottom": p.y + item.height, "left": p.x, "right": p.x + item.width });
            return;
        }
        for (let i = 0; i < item.children.length; ++i)
            _controlsUnder(item.children[i], out);
    }
    function _place() {
        const controls = [];
        if (root.parent)
            _controlsUnder(root.parent, controls);
        const left = (width - bar.width) / 2;
        const right = left + bar.width;
        let y = _restY;
        // Step up past each control the bar would cover; give up (and cover) rather than leave the window.
        for (let round = 0; round < 12; ++round) {
            const hit = controls.find(c => c.bottom > y - 4 && c.top < y + bar.height + 4 && c.right > left && c.left < right);
            if (!hit)
                break;
            y = hit.top - bar.height - 12;
        }
        clearance = y >= 8 ? _restY - y : 0;
    }

    SequentialAnimation {
        id: life
        ParallelAnimation {
            FadeIn { target: bar; duration: 180; curve: Easing.OutCubic }
            NumberAnimation { target: bar; property: "lift"; from: -16; to: 0; duration: 220; easing.type: Easing.OutCubic }
        }
        PauseAnimation { duration: root.duration }
        NumberAnimation { target: bar; property: "opacity"; to: 0; duration: 200; easing.type: Easing.InCubic }
        ScriptAction { script: root._next() }
    }

    Rectangle {
        id: bar
        objectName: "messageBar"
        property real lift: 0
        opacity: 0
        visible: opacity > 0
        width: Math.min(root.width - 32, Math.max(280, Math.min(560, message.implicitWidth + 40 + 32)))
        height: Math.max(48, message.implicitHeight + 28)
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - height - 24 - root.clearance - lift
        radius: 12
        color: root.currentStyle === MessageStyle.Success ? Theme.messageSuccess
             : root.currentStyle === MessageStyle.Error ? Theme.messageError : Theme.messageInfo
        border.color: Qt.rgba(1, 1, 1, 0.08)

        Icon {
            id: glyph
            objectName: "messageGlyph"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            size: 20
            color: Qt.rgba(1, 1, 1, 0.85)
            name: root.currentStyle === MessageStyle.Success ? "check_circle" : root.currentStyle === MessageStyle.Error ? "error_outline" : "info_outline"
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
