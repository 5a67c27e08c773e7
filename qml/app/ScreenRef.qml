import QtQuick

// One screen as Nav opens it: the file is read and compiled the first time the screen opens,
// so that screens the user never visits cost no memory.
QtObject {
    required property url source
    // Let go of the compiled screen once it has left the stack (a screen seldom visited).
    property bool releaseWhenClosed: false
    property Component _component: null

    function component() {
        if (!_component) {
            _component = Qt.createComponent(source);
            if (_component.status === Component.Error)
                console.warn("Nav: cannot load " + source + " — " + _component.errorString());
        }
        return _component;
    }
}
