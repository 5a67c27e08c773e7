#pragma once

#include "screens/console/sections/devices_section.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

// Puts a devices section's real state where a load or a removal would leave it, without a
// backend (the test module's singleton DevicesFeed).
class DevicesFeed final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // {"devices": [device rows], "failure"?: a read failure by name}; the load is then over.
    Q_INVOKABLE void show(DevicesSectionState *state, const QVariantMap &record);
    // The device being removed (empty: none).
    Q_INVOKABLE void removing(DevicesSectionState *state, const QString &id);
};
