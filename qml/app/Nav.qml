pragma Singleton
import QtQuick

// Navigation and messages for every screen. The shell registers its stack, its message bar and
// the screens (Screens.qml); screens open each other through these references and never hold
// the stack themselves, nor name each other's types.
QtObject {
    id: nav
    // The StackView and the message bar. Untyped on purpose: naming their types here would load
    // the controls with the first window, before the splash face is drawn.
    property var stack: null
    property var messages: null

    property ScreenRef splashScreen: null
    property ScreenRef welcomeScreen: null
    property ScreenRef loginScreen: null
    property ScreenRef registerScreen: null
    property ScreenRef connectScreen: null
    property ScreenRef subscribeScreen: null
    property ScreenRef proxySubscriptionScreen: null
    property ScreenRef consoleScreen: null

    // Which screen each item on the stack is, for isOpen.
    property var _made: []
    property var _watchers: []

    function _track(item, screen) {
        if (item)
            _made = _made.concat([{ "item": item, "screen": screen }]);
        return item;
    }

    // Opens a screen on top. `onClosed`, if given, runs once when that screen leaves the stack.
    function push(screen, properties, onClosed) {
        if (!stack || !screen || !screen.component())
            return null;
        const item = _track(stack.push(screen.component(), properties || {}), screen);
        if (item && onClosed)
            _watchers = _watchers.concat([{ "item": item, "done": onClosed }]);
        return item;
    }

    // Replaces the whole stack with one screen (fade, no way back).
    function replaceAll(screen, properties) {
        if (!stack || !screen || !screen.component())
            return null;
        return _track(stack.replace(null, screen.component(), properties || {}), screen);
    }

    // Whether that screen is anywhere on the stack.
    function isOpen(screen) {
        if (!stack || !screen)
            return false;
        return _made.some(function (m) { return m.screen === screen && nav._onStack(m.item); });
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

    // Queues a message in the floating bar: a MessageStyle (Info when left out).
    // `channel` (optional): a later message of the same channel replaces this one.
    function showMessage(text, style, channel) {
        if (messages)
            messages.show(text, style, channel);
        else
            console.log("Nav: message with no bar — " + text);
    }
    function dropMessages(channel) {
        if (messages)
            messages.drop(channel);
    }

    function _checkWatchers() {
        if (!stack)
            return;
        const before = _made;
        _made = _made.filter(function (m) { return nav._onStack(m.item); });
        for (const m of before)
            if (m.screen.releaseWhenClosed && !isOpen(m.screen))
                m.screen._component = null;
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
