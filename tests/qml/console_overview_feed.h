#pragma once

#include "screens/console/sections/overview_section.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

// Puts the overview's real state into the shape a load would leave it in, without a backend:
// the test module's singleton ConsoleOverviewFeed.
class ConsoleOverviewFeed final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `membership`: a subscription-like record with "kind" ("paid", "freeTime", "freeTimeEnded",
    // "lapsed", "unverified", "none"), the plan's name and limit as a subscription row has them,
    // and "expires_at". `failure` ("no_backend", "not_signed_in", "unreachable", "query_failed";
    // null: none) makes the state unknown. A negative device count: the list was unread.
    Q_INVOKABLE void show(OverviewSectionState *state, const QVariantMap &membership, const QVariant &failure,
                          int deviceCount);
};
