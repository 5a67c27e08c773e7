/*
 * Turns service records into terminal output and exit codes: refusalOf decides whether a record is
 * a refusal, and report then sends it to stderr or prints it as JSON.
 */
#include "cli_output.h"

#include <QJsonDocument>

namespace cli {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Flushes by hand because the stream buffers and, unlike the Qt::endl used for errors, the JSON
// text does not flush it.
void print(const QVariant &record)
{
    out() << QJsonDocument::fromVariant(record).toJson(QJsonDocument::Indented);
    out().flush();
}

int refuse(const QString &why)
{
    err() << why << Qt::endl;
    return 1;
}

int badUsage(const QString &why)
{
    err() << "tvx-cli: " << why << Qt::endl;
    return 2;
}

QString refusalOf(const QVariantMap &record)
{
    const QString reason = record.value(QStringLiteral("reason")).toString();
    const QString message = record.value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        return reason.isEmpty() ? message : reason + QStringLiteral(": ") + message;
    if (!reason.isEmpty())
        return reason;
    // A record without "ok" yields an invalid QVariant, which does not equal false, so it counts
    // as an answer.
    if (record.value(QStringLiteral("ok")) == QVariant(false))
        return QStringLiteral("refused");
    return {};
}

int report(const QVariantMap &record)
{
    const QString refusal = refusalOf(record);
    if (!refusal.isEmpty())
        return refuse(refusal);
    print(record);
    return 0;
}

} // namespace cli
