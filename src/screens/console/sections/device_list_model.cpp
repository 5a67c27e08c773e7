#include "screens/console/sections/device_list_model.h"

void DeviceListModel::setRows(QList<DeviceRow> rows)
{
    const bool countChanges = rows.size() != _rows.size();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void DeviceListModel::removeId(const QString &id)
{
    bool removed = false;
    for (int row = count() - 1; row >= 0; --row) {
        if (_rows.at(row).id != id)
            continue;
        beginRemoveRows({}, row, row);
        _rows.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        Q_EMIT countChanged();
}

int DeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DeviceRow &row = _rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case IconNameRole:
        return row.iconName;
    case PlatformLabelRole:
        return row.platformLabel;
    case MetaRole:
        return row.meta;
    case ActiveRole:
        return row.active;
    case MetaWhereRole:
        return row.metaWhere;
    case MetaSeenRole:
        return row.metaSeen;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {{IdRole, "deviceId"},         {NameRole, "name"},
            {IconNameRole, "iconName"},   {PlatformLabelRole, "platformLabel"},
            {MetaRole, "meta"},           {ActiveRole, "active"},
            {MetaWhereRole, "metaWhere"}, {MetaSeenRole, "metaSeen"}};
}
