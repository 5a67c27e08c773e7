pragma Singleton
import QtQuick

// Navigation and messages for every screen. The shell registers its stack, its message bar and
// the screens (Screens.qml); screens open each other through these components and never hold
// the stack themselves. Screens do not name each other's types: the components live here so
// that no two screen files depend on each other.
QtObject {
    id: nav
    // The StackView and the message bar. Untyped on purpose: naming their types here would load
    // the controls with the first window, before the splash face is drawn.
    property var stack: null
    property var messages: null

    property Component splashScreen: null
    property Component welcomeScreen: null
    property Component loginScreen: null
    property Component registerScreen: null
    property Component connectScreen: null
    property Component subscribeScreen: null
    property Component proxySubscriptionScreen: null
    property Component consoleScreen: null

    // What each item on the stack was made from, for isOpen.
    property var _made: []
    property var _watchers: []

    function _track(item, component) {
        if (item)
            _made = _made.concat([{ "item": item, "component": component }]);
        return item;
    }

    // Opens a screen on top. `onClosed`, if given, runs once when that screen leaves the stack.
    function push(component, properties, onClosed) {
        if (!stack || !component)
            return null;
        const item = _track(stack.push(component, properties || {}), component);
        if (item && onClosed)
            _watchers = _watchers.concat([{ "item": item, "done": onClosed }]);
        return item;
    }

    // Replaces the whole stack with one screen (fade, no way back).
    function replaceAll(component, properties) {
        if (!stack || !component)
            return null;
        return _track(stack.replace(null, component, properties || {}), component);
    }

    // Whether a screen made from `component` is anywhere on the stack.
    function isOpen(component) {
        if (!stack || !component)
            return false;
        return _made.some(function (m) { return m.component === component && nav._onStack(m.item); });
    }

    function _onStack(item) {
        return stack.find(function (it) { return it === item; }) !== null;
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
        _made = _made.filter(function (m) { return nav._onStack(m.item); });
        const left = [];
        const gone = [];
        for (const w of _watchers) {
            if (_onStack(w.item))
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
