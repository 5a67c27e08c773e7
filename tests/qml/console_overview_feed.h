#pragma once

#include <QObject>
#include <QVariant>

class OverviewSectionState;

// Puts the overview's real state into the shape a load would leave it in, without a backend:
// "overviewFeed" in the test's context.
class ConsoleOverviewFeed final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The subscription record (null: none), the reason (null: none) and the device count.
    Q_INVOKABLE void show(OverviewSectionState *state, const QVariant &subscription, const QVariant &reason,
                          int deviceCount);
};
