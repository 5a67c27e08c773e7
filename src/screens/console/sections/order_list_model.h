#pragma once

#include "screens/row_list_model.h"

#include <QList>
#include <QQmlEngine>
#include <QString>

// The orders of the page on show, one row each.
class OrderListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The orders section's state owns its order list.")
    Q_DISABLE_COPY_MOVE(OrderListModel)

public:
    // The order's state; Other is any status the client does not know, shown as its own text.
    enum class Status { Paid, Pending, Failed, Refunded, Cancelled, Other };
    Q_ENUM(Status)

    // One order with every text already written for the interface.
    struct Row {
        QString service;
        QString amount;
        QString method;
        Status status = Status::Other;
        QString statusLabel;
        QString statusIcon;
        QString time;

        friend bool operator==(const Row &, const Row &) = default;
    };

    enum Role {
        ServiceRole = Qt::UserRole + 1,
        AmountRole,
        MethodRole,
        StatusRole,
        StatusLabelRole,
        StatusIconRole,
        TimeRole,
    };

    using RowListModel::RowListModel;

    void setRows(QList<Row> rows);

    [[nodiscard]] const QList<Row> &rows() const { return _rows; }
    [[nodiscard]] int count() const override { return static_cast<int>(_rows.size()); }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> _rows;
};
