#pragma once

#include <QDebug>
#include <QString>

// One diagnostic line: "Who: message". Errors go after " — ".
// Secrets never reach here; use tvxlog::masked for anything that identifies a user or device.
namespace tvxlog {

inline void line(const char *who, const QString &message)
{
    qDebug().noquote() << QString::fromUtf8(who) + QStringLiteral(": ") + message;
}

inline void error(const char *who, const QString &message, const QString &error)
{
    line(who, message + QStringLiteral(" — ") + error);
}

// First characters of an identifier and an ellipsis, enough to tell two apart in a log.
inline QString masked(const QString &secret, int keep = 8)
{
    return secret.size() > keep ? secret.left(keep) + QStringLiteral("…") : secret;
}

} // namespace tvxlog
