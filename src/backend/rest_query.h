#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

// One read or delete on a table or view, built fluently:
//   RestQuery("orders").select("*").eq("user_id", id).orderBy("created_at", false).limit(20)
// Values are percent-encoded on the way out, so no outside text can change the query's meaning.
class RestQuery {
public:
    enum class Nulls { unspecified, first, last };

    explicit RestQuery(QString table);

    RestQuery &select(QString columns);
    // Equality filter "column=eq.value"; booleans are sent as true/false, numbers in text form.
    RestQuery &eq(QString column, QVariant value);
    // Appends a sort key; several keys sort in the order given.
    RestQuery &orderBy(QString column, bool ascending, Nulls nulls = Nulls::last);
    RestQuery &limit(int rows);
    RestQuery &offset(int rows);
    // Time limit of this request (the client's default otherwise).
    RestQuery &timeout(std::chrono::milliseconds limit);

    [[nodiscard]] QString table() const { return _table; }
    [[nodiscard]] std::optional<std::chrono::milliseconds> timeLimit() const { return _timeout; }
    // The encoded query string without "?": select first, then filters, order, limit, offset.
    // withSelect=false leaves out select (deletes, counts).
    [[nodiscard]] QByteArray encodedQuery(bool withSelect = true) const;

private:
    struct Order {
        QString column;
        bool ascending;
        Nulls nulls;
    };
    QString _table;
    QString _select = QStringLiteral("*");
    QList<std::pair<QString, QString>> _filters;
    QList<Order> _order;
    std::optional<int> _limit;
    std::optional<int> _offset;
    std::optional<std::chrono::milliseconds> _timeout;
};
