#pragma once

#include <QAbstractListModel>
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
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The devices section's state owns its rows.")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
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

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<DeviceRow> rows);
    // Drops every row with this id.
    void removeId(const QString &id);

    [[nodiscard]] const QList<DeviceRow> &rows() const { return _rows; }
    [[nodiscard]] int count() const { return static_cast<int>(_rows.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<DeviceRow> _rows;
};
