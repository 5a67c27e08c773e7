#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

// One logging category per layer, so a layer can be silenced or singled out
// (QT_LOGGING_RULES="tarvolix.vpn.debug=false"); the line's text stays "Who: message".
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcBackend)
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcScreens)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcTools)
Q_DECLARE_LOGGING_CATEGORY(lcVpn)

// One diagnostic line: "Who: message". Errors go after " — ".
// Secrets never reach here; use tvxlog::masked for anything that identifies a user or device.
namespace tvxlog {

using Category = const QLoggingCategory &(*)();

inline void line(Category category, const char *who, const QString &message)
{
    qCDebug(category).noquote() << QString::fromUtf8(who) + QStringLiteral(": ") + message;
}

inline void error(Category category, const char *who, const QString &message, const QString &error)
{
    line(category, who, message + QStringLiteral(" — ") + error);
}

// Qt's default pattern puts a category's name before the message; our lines read "Who: message"
// on the terminal as in the log file. Call once at start.
void keepLinesPlain();

// First characters of an identifier and an ellipsis, enough to tell two apart in a log.
inline QString masked(const QString &secret, int keep = 8)
{
    return secret.size() > keep ? secret.left(keep) + QStringLiteral("…") : secret;
}

} // namespace tvxlog
