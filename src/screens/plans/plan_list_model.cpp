/*
 * Serves plans as list rows together with three marks: recommended, current and busy. The marks
 * are not stored per row; data() works them out from one index and two ids, so the setters only
 * change that value and announce the role it affects.
 */
#include "screens/plans/plan_list_model.h"

#include "l10n/my_app_state.h"

PlanListModel::PlanListModel(QObject *parent)
    : RowListModel(parent)
{
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, [this] { rowsChanged({PlanRole}); });
}

void PlanListModel::setPlans(QList<Plan> plans)
{
    // Must come before the list is moved from below. The new index is also stored before the rows
    // are replaced, so a view reading them meanwhile gets the matching mark.
    const int recommended = recommendedPlanIndex(plans);
    const bool recommendationMoves = recommended != _recommended;
    _recommended = recommended;
    replaceRows(_plans, std::move(plans));
    if (recommendationMoves)
        Q_EMIT recommendedChanged();
}

void PlanListModel::setCurrentId(const std::optional<QString> &id)
{
    if (id == _currentId)
        return;
    _currentId = id;
    rowsChanged({CurrentRole});
}

void PlanListModel::setBusyId(const QString &id)
{
    if (id == _busyId)
        return;
    _busyId = id;
    rowsChanged({BusyRole});
}

bool PlanListModel::isCurrent(int row) const
{
    return _currentId && row >= 0 && row < count() && _plans.at(row).id == *_currentId;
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
        // The empty check keeps a plan with an empty id from looking busy when no purchase runs.
        return !_busyId.isEmpty() && _plans.at(index.row()).id == _busyId;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlanListModel::roleNames() const
{
    return {{PlanRole, "plan"}, {RecommendedRole, "recommended"}, {CurrentRole, "current"}, {BusyRole, "busy"}};
}
