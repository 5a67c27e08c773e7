/*
 * Serves device rows to a view as a flat list, one role per field. Changes go through the
 * `replaceRows` and `removeRowsWhere` helpers, and `data()` and `roleNames()` must cover the same
 * roles.
 */
#include "screens/console/sections/device_list_model.h"

void DeviceListModel::setRows(QList<DeviceRow> rows)
{
    replaceRows(_rows, std::move(rows));
}

void DeviceListModel::removeId(const QString &id)
{
    removeRowsWhere(_rows, [&id](const DeviceRow &row) { return row.id == id; });
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, out-of-range and nested indexes, and those of another model, so `at()`
    // below stays within the list.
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
    // QML delegates use these names; the id is exposed as `deviceId` because `id` is reserved in
    // QML.
    return {{IdRole, "deviceId"},         {NameRole, "name"},
            {IconNameRole, "iconName"},   {PlatformLabelRole, "platformLabel"},
            {MetaRole, "meta"},           {ActiveRole, "active"},
            {MetaWhereRole, "metaWhere"}, {MetaSeenRole, "metaSeen"}};
}
