#pragma once

#include <QProcess>

#include <memory>

// Starts Xvfb on a free display numbered from `first` when there is no X display to draw on,
// and points DISPLAY at it. None when a display exists or Xvfb cannot start.
std::unique_ptr<QProcess> startVirtualDisplay(int first);
