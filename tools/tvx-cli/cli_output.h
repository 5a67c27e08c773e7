#pragma once

#include <QString>
#include <QTextStream>
#include <QVariant>
#include <QVariantMap>

// How tvx-cli answers: results as indented JSON on stdout, refusals as one line on stderr.
// Exit codes: 0 done, 1 refused by the service or backend, 2 bad command line.
namespace cli {

QTextStream &out();
QTextStream &err();

void print(const QVariant &record);
// Says why on stderr; answers exit code 1.
int refuse(const QString &why);
// Says what is wrong with the command line; answers exit code 2.
int badUsage(const QString &why);

// The refusal a service record carries: its "message" (after its "reason" when it has one),
// a bare "reason", or "refused" for {"ok": false}; empty for an answer.
[[nodiscard]] QString refusalOf(const QVariantMap &record);
// Prints the record (0) or says its refusal (1).
int report(const QVariantMap &record);

} // namespace cli
