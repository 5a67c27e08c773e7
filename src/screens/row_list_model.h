#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

// The base of the screens' list models: a flat list of rows with a count QML can bind to. Each
// model keeps its own row type and answers its own roles.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
    Q_DISABLE_COPY_MOVE(RowListModel)

public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] virtual int count() const = 0;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const final { return parent.isValid() ? 0 : count(); }

Q_SIGNALS:
    void countChanged();

protected:
    // Replaces every row in one reset; `countChanged` only when the number moved.
    template <typename Row>
    void replaceRows(QList<Row> &rows, QList<Row> next)
    {
        const bool countChanges = next.size() != rows.size();
        beginResetModel();
        rows = std::move(next);
        endResetModel();
        if (countChanges)
            Q_EMIT countChanged();
    }
    // Removes the rows `drop` picks, each as its own removal so that views keep the rest in place.
    template <typename Row, typename Pick>
    void removeRowsWhere(QList<Row> &rows, Pick drop)
    {
        bool removed = false;
        for (int row = static_cast<int>(rows.size()) - 1; row >= 0; --row) {
            if (!drop(rows.at(row)))
                continue;
            beginRemoveRows({}, row, row);
            rows.removeAt(row);
            endRemoveRows();
            removed = true;
        }
        if (removed)
            Q_EMIT countChanged();
    }
    // Every row's `roles` changed (e.g. texts after a language switch).
    void rowsChanged(const QList<int> &roles)
    {
        if (count() > 0)
            Q_EMIT dataChanged(index(0), index(count() - 1), roles);
    }
};
