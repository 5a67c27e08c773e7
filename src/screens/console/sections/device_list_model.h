#pragma once

#include "screens/row_list_model.h"

#include <QQmlEngine>
#include <QString>

// One device as its row shows it; the texts are already in the interface language.
struct DeviceRow {
    QString id; // empty: the backend gave none, so the row cannot be removed
    QString name;
    QString iconName;
    QString platformLabel;
    QString meta;
    bool active = false;
    // The meta line's halves, for a row too narrow to hold it on one line.
    QString metaWhere;
    QString metaSeen;

    friend bool operator==(const DeviceRow &, const DeviceRow &) = default;
};

// The devices section's rows, in the order the service delivered them.
class DeviceListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The devices section's state owns its rows.")
    Q_DISABLE_COPY_MOVE(DeviceListModel)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        IconNameRole,
        PlatformLabelRole,
        MetaRole,
        ActiveRole,
        MetaWhereRole,
        MetaSeenRole
    };

    using RowListModel::RowListModel;

    void setRows(QList<DeviceRow> rows);
    // Drops every row with this id.
    void removeId(const QString &id);

    [[nodiscard]] const QList<DeviceRow> &rows() const { return _rows; }
    [[nodiscard]] int count() const override { return static_cast<int>(_rows.size()); }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<DeviceRow> _rows;
};
