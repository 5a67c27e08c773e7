#include "screens/plans/plan_list_model.h"

#include "l10n/my_app_state.h"

PlanListModel::PlanListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, [this] {
        if (!_plans.isEmpty())
            Q_EMIT dataChanged(index(0), index(count() - 1), {PlanRole});
    });
}

void PlanListModel::setPlans(QList<Plan> plans)
{
    beginResetModel();
    _plans = std::move(plans);
    _recommended = recommendedPlanIndex(_plans);
    endResetModel();
    Q_EMIT countChanged();
}

void PlanListModel::setCurrentId(const std::optional<QString> &id)
{
    if (id == _currentId)
        return;
    _currentId = id;
    if (!_plans.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {CurrentRole});
}

void PlanListModel::setBusyId(const QString &id)
{
    if (id == _busyId)
        return;
    _busyId = id;
    if (!_plans.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {BusyRole});
}

bool PlanListModel::isCurrent(int row) const
{
    return _currentId && row >= 0 && row < count() && _plans.at(row).id == *_currentId;
}

int PlanListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PlanListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case PlanRole:
        return QVariant::fromValue(_plans.at(index.row()));
    case RecommendedRole:
        return index.row() == _recommended;
    case CurrentRole:
        return isCurrent(index.row());
    case BusyRole:
        return !_busyId.isEmpty() && _plans.at(index.row()).id == _busyId;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlanListModel::roleNames() const
{
    return {{PlanRole, "plan"}, {RecommendedRole, "recommended"}, {CurrentRole, "current"}, {BusyRole, "busy"}};
}
