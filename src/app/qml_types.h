#pragma once

#include "l10n/my_app_state.h"

#include <QQmlEngine>

// Types of the core library that QML sees under names of its own. The core library stays free
// of Qt Quick; the registration lives here, beside the QML module.
struct AppForeign {
    Q_GADGET
    QML_FOREIGN(MyAppState)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

public:
    static MyAppState *create(QQmlEngine *engine, QJSEngine *scriptEngine)
    {
        return MyAppState::create(engine, scriptEngine);
    }
};

// The texts object of App.strings: one property per key of the string tables.
struct AppStringsForeign {
    Q_GADGET
    QML_FOREIGN(AppStrings)
    QML_ANONYMOUS
};
