/*
 * Keeps the finished order rows and serves their fields to views by role, with the replacement of
 * the list left to the base class.
 */
#include "screens/console/sections/order_list_model.h"

void OrderListModel::setRows(QList<Row> rows)
{
    replaceRows(_rows, std::move(rows));
}

QVariant OrderListModel::data(const QModelIndex &index, int role) const
{
    // Turns away an invalid index and one with a parent, so at() below gets a row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows.at(index.row());
    switch (role) {
    case ServiceRole:
        return row.service;
    case AmountRole:
        return row.amount;
    case MethodRole:
        return row.method;
    case StatusRole:
        // The enum travels as its integer, for example Paid as 0.
        return static_cast<int>(row.status);
    case StatusLabelRole:
        return row.statusLabel;
    case StatusIconRole:
        return row.statusIcon;
    case TimeRole:
        return row.time;
    default:
        return {};
    }
}

QHash<int, QByteArray> OrderListModel::roleNames() const
{
    // QML delegates read the fields under these names, so renaming one here breaks them.
    return {{ServiceRole, "service"}, {AmountRole, "amount"},           {MethodRole, "method"},
            {StatusRole, "status"},   {StatusLabelRole, "statusLabel"}, {StatusIconRole, "statusIcon"},
            {TimeRole, "time"}};
}
