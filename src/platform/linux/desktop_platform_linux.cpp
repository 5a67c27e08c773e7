#include "platform/desktop_platform.h"

#include "core/wait_within.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QVariantMap>

#include <atomic>
#include <unistd.h>

using namespace std::chrono_literals;

namespace DesktopPlatform {

QString releasePlatform()
{
    return QStringLiteral("linux");
}

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr auto kCallLimit = 5s;

// Asynchronous on purpose: a notification server in this very process (tests) must be able to answer.
QCoro::Task<QDBusMessage> callBus(QDBusConnection bus, QDBusMessage message)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, int(std::chrono::milliseconds(kCallLimit).count())));
    if (!watcher.isFinished())
        (void)co_await waitWithin(&watcher, &QDBusPendingCallWatcher::finished, kCallLimit + 1s);
    co_return watcher.reply();
}

QString errorText(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return QStringLiteral("no answer from ") + kService;
}

// The freedesktop notification server on the session bus. The id it gives our last notice is
// passed back as replaces_id, so each notice replaces the one before.
class DBusNotificationCenter final : public NotificationCenter {
public:
    DBusNotificationCenter()
        : _name(QStringLiteral("tarvolix-notifications-%1").arg(++s_instances))
    {}
    ~DBusNotificationCenter() override { QDBusConnection::disconnectFromBus(_name); }

    QCoro::Task<QString> initialize() override
    {
        // Our own connection to the address set now (libdbus would keep the first one it read
        // for the whole process); without one, the system's usual session bus lookup.
        QDBusConnection::disconnectFromBus(_name);
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QDBusConnection bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, _name)
                                                : QDBusConnection::connectToBus(address, _name);
        if (!bus.isConnected()) {
            const QString why = bus.lastError().message();
            QDBusConnection::disconnectFromBus(_name);
            co_return why.isEmpty() ? QStringLiteral("no D-Bus session bus")
                                    : QStringLiteral("no D-Bus session bus (") + why + QStringLiteral(")");
        }
        // Asking the server who it is also starts a server that is only activated on demand.
        const QDBusMessage reply = co_await callBus(
            bus, QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetServerInformation")));
        if (QString error = errorText(reply); !error.isEmpty()) {
            QDBusConnection::disconnectFromBus(_name);
            co_return error;
        }
        _connected = true;
        co_return QString();
    }

    QCoro::Task<QString> show(QString title, QString body) override
    {
        if (!_connected)
            co_return QStringLiteral("not connected to ") + kService;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tarvolix-vpn")},
                                {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
        call << QStringLiteral("TarvolixVPN") << _lastId << QString() << title << body << QStringList() << hints << -1;
        const QDBusMessage reply = co_await callBus(QDBusConnection(_name), call);
        if (QString error = errorText(reply); !error.isEmpty())
            co_return error;
        _lastId = reply.arguments().value(0).toUInt();
        co_return QString();
    }

private:
    static inline std::atomic<int> s_instances{0};
    QString _name;
    bool _connected = false;
    uint _lastId = 0;
};

UrlOpener &opener()
{
    static UrlOpener o;
    return o;
}

} // namespace

std::unique_ptr<NotificationCenter> makeNotificationCenter()
{
    return std::make_unique<DBusNotificationCenter>();
}

bool openUrl(const QUrl &url)
{
    if (opener())
        return opener()(url);
    if (QDesktopServices::openUrl(url))
        return true;
    // Without a desktop platform plugin (offscreen, minimal) Qt has no opener; xdg-open is what it would use.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

void setUrlOpenerForTesting(UrlOpener o)
{
    opener() = std::move(o);
}

InstallerCommand linuxPackageInstaller(const QString &savedFile, bool alreadyRoot)
{
    InstallerCommand c;
    if (!savedFile.endsWith(QLatin1String(".deb"))) {
        c.refusal = QStringLiteral("not a .deb package: ") + savedFile;
        return c;
    }
    // apt-get resolves the package's dependencies, which dpkg -i would leave broken.
    const QStringList aptArgs{QStringLiteral("install"), QStringLiteral("-y"), savedFile};
    c.installedCodes = {0};
    // By absolute path: a program found on the user's PATH would run as root.
    if (alreadyRoot) {
        c.program = QStringLiteral("/usr/bin/apt-get");
        c.arguments = aptArgs;
    } else {
        c.program = QStringLiteral("/usr/bin/pkexec");
        c.arguments = QStringList{QStringLiteral("/usr/bin/apt-get")} + aptArgs;
        c.cancelledCodes = {126}; // the authentication dialog was dismissed
    }
    return c;
}

InstallerCommand installerFor(const QString &savedFile)
{
    return linuxPackageInstaller(savedFile, ::geteuid() == 0);
}

} // namespace DesktopPlatform
