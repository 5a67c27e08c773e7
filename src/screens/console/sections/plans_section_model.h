#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <optional>

// One tile of the console's plans section, read once from its plan row.
struct PlanTile {
    // What the tile's button says; only `choose` has an action.
    enum class Action { currentPlan, freePlan, choose };

    QString id;   // empty when the row has none
    QString name; // empty when the row has none (`unnamed`)
    bool unnamed = true;
    QString priceText; // "¥30"; empty for a free plan
    bool free = true;
    bool current = false;
    std::optional<QString> devices;  // the count label of "max_devices", when present
    std::optional<QString> duration; // the count label of "duration_days", when present

    [[nodiscard]] Action action() const
    {
        return current ? Action::currentPlan : free ? Action::freePlan : Action::choose;
    }
    [[nodiscard]] bool actionable() const { return action() == Action::choose; }

    // `currentId`: the id of the account's plan; none marks no tile.
    [[nodiscard]] static PlanTile fromRow(const QVariantMap &row, const std::optional<QString> &currentId);

    friend bool operator==(const PlanTile &, const PlanTile &) = default;
};

// The plans section's tiles as rows, with the mark of the plan being bought.
class PlansSectionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plans section's state owns its tiles.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_DISABLE_COPY_MOVE(PlansSectionModel)

public:
    enum Role {
        PlanIdRole = Qt::UserRole + 1,
        NameRole,
        UnnamedRole,
        PriceTextRole,
        FreeRole,
        CurrentRole,
        BusyRole,
        HasDevicesRole,
        DevicesRole,
        HasDurationRole,
        DurationRole,
        ActionRole,
        ActionableRole,
    };
    // The button's label, as QML reads it (PlansSectionModel.CurrentPlanAction, ...).
    enum ButtonLabel { CurrentPlanAction, FreePlanAction, ChoosePlan };
    Q_ENUM(ButtonLabel)

    using QAbstractListModel::QAbstractListModel;

    void setTiles(QList<PlanTile> tiles);
    // The plan whose purchase runs (empty: none); only that tile is busy.
    void setBusyId(const QString &id);

    [[nodiscard]] const QList<PlanTile> &tiles() const { return _tiles; }
    [[nodiscard]] int count() const { return static_cast<int>(_tiles.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    [[nodiscard]] bool isBusy(int row) const;

    QList<PlanTile> _tiles;
    QString _busyId;
};
