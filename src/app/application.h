#pragma once

#include <functional>

class QQmlApplicationEngine;

// The client's whole main(), shared with the start-up benchmark, which needs a hook on the
// loaded engine to see the first frame.
int runTarvolixApp(int argc, char *argv[], const std::function<void(QQmlApplicationEngine &)> &onLoaded = {});
