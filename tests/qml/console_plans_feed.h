#pragma once

#include "screens/console/sections/plans_section.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Puts the console's plans section state where a load would leave it, without a backend:
// the test module's singleton ConsolePlansFeed.
class ConsolePlansFeed final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Plan rows and the current subscription (null: none); loading ends.
    Q_INVOKABLE void show(PlansSectionState *state, const QVariantList &plans, const QVariant &subscription);
    Q_INVOKABLE void loading(PlansSectionState *state);
    // A load whose plans could not be read.
    Q_INVOKABLE void unavailable(PlansSectionState *state);
    // Marks a plan as being bought (empty: none).
    Q_INVOKABLE void busy(PlansSectionState *state, const QString &planId);
};
