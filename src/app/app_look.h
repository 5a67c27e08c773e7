#pragma once

// The style, window font and icon font every window of the client uses (the app, the
// screen renders and the QML tests), set before the first QML engine exists.
void applyAppLook();
