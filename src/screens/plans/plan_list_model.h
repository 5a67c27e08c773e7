#pragma once

#include "screens/plans/plan.h"

#include "screens/row_list_model.h"

#include <QQmlEngine>

// The plans a screen shows as rows (subscribe, registration and the console use it alike): each
// row's plan, whether it is the recommended one, the user's current plan, the one being bought.
class PlanListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's state owns its plan list.")
    Q_PROPERTY(int recommendedIndex READ recommendedIndex NOTIFY recommendedChanged FINAL)
    Q_DISABLE_COPY_MOVE(PlanListModel)

public:
    enum Role { PlanRole = Qt::UserRole + 1, RecommendedRole, CurrentRole, BusyRole };

    // Rows are drawn again when the interface language changes: a plan's texts follow it.
    explicit PlanListModel(QObject *parent = nullptr);

    void setPlans(QList<Plan> plans);
    // The id of the user's current plan; none marks no row.
    void setCurrentId(const std::optional<QString> &id);
    // The plan whose purchase runs (empty: none); only that row is busy.
    void setBusyId(const QString &id);

    [[nodiscard]] const QList<Plan> &plans() const { return _plans; }
    [[nodiscard]] int count() const override { return static_cast<int>(_plans.size()); }
    [[nodiscard]] int recommendedIndex() const { return _recommended; }
    [[nodiscard]] bool isCurrent(int row) const;

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void recommendedChanged();

private:
    QList<Plan> _plans;
    int _recommended = 0;
    std::optional<QString> _currentId;
    QString _busyId;
};
