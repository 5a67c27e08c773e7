#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

// The orders of the page on show, one row each.
class OrderListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The orders section's state owns its order list.")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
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

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<Row> rows);

    [[nodiscard]] const QList<Row> &rows() const { return _rows; }
    [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> _rows;
};
