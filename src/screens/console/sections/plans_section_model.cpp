/*
 * Builds tiles from plan rows and serves them to QML as a flat list. PlanTile::fromRow() reads a
 * row once and keeps finished texts, so data() merely hands out stored values and the button
 * action derived from them. The busy mark is not part of a tile: the model keeps one plan id and
 * compares it with the tile's id on each read, so the mark survives a change of tiles.
 */
#include "screens/console/sections/plans_section_model.h"

#include "backend/row_values.h"
#include "screens/console/sections/plans_section.h"
#include "services/plan_values.h"

// QML reads the tile's action as the model's enum.
static_assert(int(PlanTile::Action::currentPlan) == PlansSectionModel::CurrentPlanAction);
// data() sends the action as a plain int, so reordering one enum without the other would put the
// wrong label on a button.
static_assert(int(PlanTile::Action::freePlan) == PlansSectionModel::FreePlanAction);
static_assert(int(PlanTile::Action::choose) == PlansSectionModel::ChoosePlan);

PlanTile PlanTile::fromRow(const QVariantMap &row, const std::optional<QString> &currentId)
{
    PlanTile tile;
    tile.id = RowValues::text(row.value(QStringLiteral("id")));
    const QVariant name = row.value(QStringLiteral("name"));
    tile.unnamed = RowValues::isAbsent(name);
    tile.name = RowValues::text(name);
    // An absent or unreadable price is a free plan, never a checkout.
    const double price = PlanValues::price(row.value(QStringLiteral("price")));
    tile.free = price <= 0;
    if (!tile.free)
        tile.priceText = PlansSectionState::_formatPrice(price);
    // Both ids have gone through RowValues::text(), so they are compared as texts. The has_value()
    // test keeps every tile unmarked when there is no current plan.
    tile.current = currentId.has_value() && *currentId == tile.id;
    const QVariant devices = row.value(QStringLiteral("max_devices"));
    // An absent value leaves the optional empty, which HasDevicesRole reports as false; duration
    // works the same way.
    if (!RowValues::isAbsent(devices))
        tile.devices = PlansSectionState::_asCountLabel(devices);
    const QVariant duration = row.value(QStringLiteral("duration_days"));
    if (!RowValues::isAbsent(duration))
        tile.duration = PlansSectionState::_asCountLabel(duration);
    return tile;
}

void PlansSectionModel::setTiles(QList<PlanTile> tiles)
{
    // Compared before the move replaces the old list; countChanged waits until the reset has
    // ended, so its handlers read the new count.
    const bool countChanges = tiles.size() != _tiles.size();
    beginResetModel();
    _tiles = std::move(tiles);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void PlansSectionModel::setBusyId(const QString &id)
{
    if (id == _busyId)
        return;
    _busyId = id;
    // The old and the new busy tile may both change, so the whole range is announced, limited to
    // BusyRole. With no tiles the last row would be -1, hence the test.
    if (!_tiles.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {BusyRole});
}

bool PlansSectionModel::isBusy(int row) const
{
    // Without the empty test, tiles that lack an id would all look busy while no purchase runs.
    // The row must be in range, which data() checks first.
    return !_busyId.isEmpty() && _tiles.at(row).id == _busyId;
}

int PlansSectionModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : count();
}

QVariant PlansSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const PlanTile &tile = _tiles.at(index.row());
    switch (role) {
    case PlanIdRole:
        return tile.id;
    case NameRole:
        return tile.name;
    case UnnamedRole:
        return tile.unnamed;
    case PriceTextRole:
        return tile.priceText;
    case FreeRole:
        return tile.free;
    case CurrentRole:
        return tile.current;
    case BusyRole:
        return isBusy(index.row());
    case HasDevicesRole:
        return tile.devices.has_value();
    case DevicesRole:
        return tile.devices.value_or(QString());
    case HasDurationRole:
        return tile.duration.has_value();
    case DurationRole:
        return tile.duration.value_or(QString());
    case ActionRole:
        return static_cast<int>(tile.action());
    case ActionableRole:
        return tile.actionable();
    default:
        return {};
    }
}

QHash<int, QByteArray> PlansSectionModel::roleNames() const
{
    // These names are what QML delegates bind to; a role added to the enum needs an entry here and
    // a case in data().
    return {
        {PlanIdRole, "planId"},
        {NameRole, "name"},
        {UnnamedRole, "unnamed"},
        {PriceTextRole, "priceText"},
        {FreeRole, "free"},
        {CurrentRole, "current"},
        {BusyRole, "busy"},
        {HasDevicesRole, "hasDevices"},
        {DevicesRole, "devices"},
        {HasDurationRole, "hasDuration"},
        {DurationRole, "duration"},
        {ActionRole, "action"},
        {ActionableRole, "actionable"},
    };
}
