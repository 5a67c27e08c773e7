#include "platform/desktop_platform.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QCoroProcess>

using namespace std::chrono_literals;

namespace DesktopPlatform {

QString releasePlatform()
{
    return QStringLiteral("macos");
}

namespace {

// Notices through the system's script runner: no permission prompt of our own, and no
// framework bindings to maintain. Such notices cannot be withdrawn, so a newer one is simply
// posted on top of the last.
class ScriptNotificationCenter final : public NotificationCenter {
public:
    QCoro::Task<QString> initialize() override
    {
        _program = QStandardPaths::findExecutable(QStringLiteral("osascript"));
        co_return _program.isEmpty() ? QStringLiteral("osascript not found") : QString();
    }

    QCoro::Task<QString> show(QString title, QString body) override
    {
        if (_program.isEmpty())
            co_return QStringLiteral("osascript not found");
        QProcess process;
        auto coro = qCoro(process);
        const QStringList arguments{QStringLiteral("-e"), notificationAppleScript(title, body)};
        const bool started = co_await coro.start(_program, arguments, QIODevice::ReadOnly, 5s);
        if (!started)
            co_return QStringLiteral("osascript did not start: ") + process.errorString();
        const bool finished = co_await coro.waitForFinished(15s);
        if (!finished) {
            process.kill();
            co_return QStringLiteral("osascript did not finish");
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            co_return QStringLiteral("osascript failed: ") + QString::fromUtf8(process.readAllStandardError()).trimmed();
        co_return QString();
    }

private:
    QString _program;
};

UrlOpener &opener()
{
    static UrlOpener o;
    return o;
}

} // namespace

std::unique_ptr<NotificationCenter> makeNotificationCenter()
{
    return std::make_unique<ScriptNotificationCenter>();
}

bool openUrl(const QUrl &url)
{
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

void setUrlOpenerForTesting(UrlOpener o)
{
    opener() = std::move(o);
}

InstallerCommand installerFor(const QString &savedFile)
{
    return macosOpenInstaller(savedFile);
}

} // namespace DesktopPlatform
