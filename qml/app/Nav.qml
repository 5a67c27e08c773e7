pragma Singleton
import QtQuick

// Navigation and messages for every screen. Main.qml registers its stack and message bar;
// screens name their targets ("LoginScreen") and never hold the stack themselves.
QtObject {
    id: nav
    // The StackView; typed loosely so this singleton needs no controls at import time.
    property Item stack: null
    property Item messages: null

    // Where each screen lives in the module.
    readonly property var _areas: ({
        "SplashScreen": "entry", "WelcomeScreen": "entry", "LoginScreen": "entry",
        "RegisterScreen": "entry", "SignedInPlaceholder": "entry",
        "ConnectScreen": "connect", "ConsolePlaceholder": "connect",
        "SubscribeScreen": "plans", "ProxySubscriptionScreen": "plans",
        "ConsoleShell": "console"
    })
    function _url(name) { return Qt.resolvedUrl("../" + (_areas[name] || "app") + "/" + name + ".qml"); }

    property var _components: ({})
    property var _standIns: ({})      // name -> object name of the page shown for it, which takes no properties
    property var _watchers: []

    // The component of a screen file in this module. The connect screen falls back to the
    // signed-in page while it does not exist.
    function component(name) {
        if (_components[name])
            return _components[name];
        let c = Qt.createComponent(_url(name));
        if (c.status === Component.Error && name === "ConnectScreen") {
            console.log("Nav: connect screen unavailable, showing the signed-in page — " + c.errorString().trim());
            c = Qt.createComponent(_url("SignedInPlaceholder"));
            _standIns[name] = "SignedInPlaceholder";
        }
        if (c.status === Component.Error) {
            console.warn("Nav: cannot load " + name + " — " + c.errorString());
            return null;
        }
        _components[name] = c;
        return c;
    }

    // Opens a screen on top. `onClosed`, if given, runs once when that screen leaves the stack.
    function push(name, properties, onClosed) {
        const c = component(name);
        if (!stack || !c)
            return null;
        const item = stack.push(c, _standIns[name] ? {} : (properties || {}));
        if (item && onClosed)
            _watchers = _watchers.concat([{ "item": item, "done": onClosed }]);
        return item;
    }

    // Replaces the whole stack with one screen (fade, no way back).
    function replaceAll(name, properties) {
        const c = component(name);
        if (!stack || !c)
            return null;
        return stack.replace(null, c, _standIns[name] ? {} : (properties || {}));
    }

    // Whether screen `name` (or the page standing in for it) is anywhere on the stack.
    function isOpen(name) {
        if (!stack)
            return false;
        const alias = _standIns[name] || name;
        return stack.find(function (it) { return it.objectName === name || it.objectName === alias; }) !== null;
    }

    // Closes the top screen.
    function pop() {
        if (stack && stack.depth > 1)
            stack.pop();
    }

    // Returns to the first screen of the stack.
    function popToFirst() {
        if (stack && stack.depth > 1)
            stack.pop(null);
    }

    // Queues a message in the floating bar: style "info" (default), "success" or "error".
    function showMessage(text, style) {
        if (messages)
            messages.show(text, style);
        else
            console.log("Nav: message with no bar — " + text);
    }

    function _checkWatchers() {
        if (!stack)
            return;
        const left = [];
        const gone = [];
        for (const w of _watchers) {
            if (stack.find(function (it) { return it === w.item; }))
                left.push(w);
            else
                gone.push(w);
        }
        _watchers = left;
        for (const w of gone)
            w.done();
    }

    property Connections _depth: Connections {
        target: nav.stack
        function onDepthChanged() { nav._checkWatchers(); }
    }
}
