import QtQuick

// A screen's fade-in: it stops just short of opaque and then steps to it. The software renderer
// ignores an opacity change within a float's fuzz of the last one it took: an eased fade's
// next-to-last frame can land there (0.99999...), and the screen would stay marked see-through
// for as long as it is shown, every frame blended instead of copied (and split over worker
// threads). A step from 0.999 is always taken.
SequentialAnimation {
    id: fade
    property int duration
    property int curve
    // The screen; inside a transition, the item it moves.
    property Item target: null
    NumberAnimation { target: fade.target; property: "opacity"; from: 0; to: 0.999; duration: fade.duration; easing.type: fade.curve }
    PropertyAction { target: fade.target; property: "opacity"; value: 1 }
}
