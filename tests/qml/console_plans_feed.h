#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

class PlansSectionState;

// Puts the console's plans section state where a load would leave it, without a backend:
// "consolePlansFeed" in the QML tests' context.
class ConsolePlansFeed final : public QObject {
    Q_OBJECT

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
