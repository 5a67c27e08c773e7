/*
 * Keeps what the tray shows in step with the VPN service's stage and the chosen server, and passes
 * requests to the window on as signals. Stage changes arrive through the service's stageChanged
 * and are stored by setStage; icon, tooltip and action text are worked out from that stored state
 * whenever they are read. Quitting runs through quitFor, which sets a deadline, arms a thread that
 * ends the process whatever happens, and starts a coroutine that stops the tunnel and then leaves
 * the event loop.
 */
#include "desktop/desktop_presence.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/my_app_state.h"
#include "core/wait_within.h"
#include "desktop/autostart.h"
#include "desktop/diagnostics.h"
#include "desktop/log_file.h"
#include "platform/vpn_platform.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/tunnel_blocking.h"
#include "vpn/vpn_service.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QDeadlineTimer>
#include <QUrl>

#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *kWho = "DesktopPresence";

QString text(TextKey key)
{
    return MyAppState::instance()->text(key);
}

// The last word on quitting: whatever the stop is doing, the process ends with 0 shortly after
// the limit, even when the event loop never gets back to us.
void armQuitWatchdog(std::chrono::milliseconds after)
{
    // Detached, so it needs neither an owner nor the event loop, and it cannot be cancelled: with
    // several armed, the first to wake ends the process. _Exit skips destructors and atexit
    // handlers, so a stuck cleanup cannot hold it up.
    std::thread([after] {
        std::this_thread::sleep_for(after);
        std::_Exit(0);
    }).detach();
}

} // namespace

DesktopPresence::DesktopPresence()
{
    // The tray tells the truth while the window is closed too: it follows the service itself.
    VpnService &vpn = VpnService::instance();
    connect(&vpn, &VpnService::stageChanged, this, [this, &vpn] { setStage(vpn.stage()); });
    // The tooltip and the action text are translated, so a new locale has to make QML read them
    // again.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &DesktopPresence::trayChanged);
}

DesktopPresence *DesktopPresence::instance()
{
    static DesktopPresence *presence = new DesktopPresence();
    return presence;
}

DesktopPresence *DesktopPresence::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could delete the singleton along with itself, and instance()
    // would hand out a dangling pointer.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

DesktopPresence::TrayState DesktopPresence::trayState() const
{
    // No stage reported yet reads as disconnected, and so does any stage that is neither connected
    // nor in progress.
    if (!_stage)
        return TrayState::disconnected;
    if (*_stage == VPNStage::connected)
        return TrayState::connected;
    if (isInProgressStage(*_stage))
        return TrayState::inProgress;
    return TrayState::disconnected;
}

bool DesktopPresence::_darkPanel() const
{
    // Panels follow the desktop's colours; a dark window colour means a dark panel.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QString DesktopPresence::trayIcon() const
{
    // The name must match an asset file: connected on a dark panel gives tray-connected-dark.png.
    // In progress uses the "connecting" picture for a disconnect under way as well.
    const char *state = trayState() == TrayState::connected ? "connected"
        : trayState() == TrayState::inProgress              ? "connecting"
                                                            : "disconnected";
    return QStringLiteral("qrc:/qt/qml/Tarvolix/qml/assets/tray-%1-%2.png")
        .arg(QString::fromLatin1(state), _darkPanel() ? QStringLiteral("dark") : QStringLiteral("light"));
}

QString DesktopPresence::trayTooltip() const
{
    QString status;
    switch (trayState()) {
    case TrayState::connected:
        status = text("statusConnected");
        break;
    case TrayState::inProgress:
        // trayState() folds both directions into inProgress, so the raw stage decides which word
        // is shown.
        status = _stage == VPNStage::disconnecting ? text("statusDisconnecting") : text("statusConnecting");
        break;
    case TrayState::disconnected:
        status = text("statusNotConnected");
        break;
    }
    QString tip = QStringLiteral("TarvolixVPN — ") + status;
    if (!_serverName.isEmpty())
        tip += QStringLiteral(" — ") + _serverName;
    return tip;
}

QString DesktopPresence::connectActionText() const
{
    // Also true while a connection is still being made, so the action then reads as disconnect.
    if (trayState() != TrayState::disconnected)
        return text("trayDisconnect");
    if (_serverName.isEmpty())
        return text("trayConnect");
    return MyAppState::instance()->fill(QStringLiteral("trayConnectTo"), {{QStringLiteral("server"), _serverName}});
}

bool DesktopPresence::trayPossible() const
{
#ifdef Q_OS_MACOS
    return true;
#else
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // interface() is checked before it is used, and a failed call's value() is false, so a bus
    // error counts as no tray.
    return bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
#endif
}

void DesktopPresence::setTrayAvailable(bool available)
{
    if (available == _trayAvailable)
        return;
    _trayAvailable = available;
    tvxlog::line(lcDesktop, kWho,
                 available ? QStringLiteral("tray icon shown") : QStringLiteral("no tray on this desktop"));
    Q_EMIT trayAvailableChanged();
}

bool DesktopPresence::startAtLogin() const
{
    return autostart::isEnabled();
}

void DesktopPresence::setStartAtLogin(bool enabled)
{
    QString error;
    // The entry gets the path of the executable running now.
    if (!autostart::setEnabled(enabled, QCoreApplication::applicationFilePath(), &error)) {
        tvxlog::error(lcDesktop, kWho, QStringLiteral("start at login unchanged"), error);
        Q_EMIT message(text("startAtLoginFailed"), MessageStyle::error);
    }
    // Emitted after a failure too: QML then reads startAtLogin again, which asks the entry itself,
    // so a switch that was flipped goes back.
    Q_EMIT startAtLoginChanged();
}

void DesktopPresence::setStage(std::optional<VPNStage> stage)
{
    _stage = stage;
    Q_EMIT trayChanged();
}

void DesktopPresence::setServerName(const QString &name)
{
    if (name == _serverName)
        return;
    _serverName = name;
    Q_EMIT trayChanged();
}

void DesktopPresence::toggleConnection()
{
    // The connect screen owns the chosen server and the connect flow; without it (signed out)
    // the window is what the user needs.
    if (receivers(SIGNAL(connectionToggleRequested())) == 0) {
        showWindow();
        return;
    }
    Q_EMIT connectionToggleRequested();
}

void DesktopPresence::showWindow()
{
    Q_EMIT showWindowRequested();
}

void DesktopPresence::quit()
{
    quitFor(QuitCause::user);
}

void DesktopPresence::quitFor(QuitCause cause)
{
    // A user's quit gets 120 s, a session's end or a signal 8 s.
    const std::chrono::milliseconds limit = cause == QuitCause::user ? userQuitLimit : sessionQuitLimit;
    // This flag keeps the stopping coroutine to a single start. If the session ends 10 s into a
    // user's quit, 110 s remain, more than 8 s, so the deadline moves to 8 s from now. A second
    // user quit finds no more than 120 s left and changes nothing.
    if (_quitting) {
        // Already on the way out; only a shorter limit changes anything.
        if (_quitDeadline.remainingTime() > std::chrono::milliseconds(limit).count()) {
            _quitDeadline.setRemainingTime(limit);
            // The first watchdog cannot be moved, so a sooner one is added beside it.
            armQuitWatchdog(limit + std::chrono::seconds(2));
            tvxlog::line(lcDesktop, kWho,
                         QStringLiteral("quit: asked again, waiting at most %1 s").arg(limit.count() / 1000));
        }
        return;
    }
    _quitting = true;
    _quitDeadline.setRemainingTime(limit);
    Q_EMIT quittingChanged();
    // Two seconds beyond the deadline (122 s or 10 s) leave the coroutine time to finish by
    // itself. It is armed before the coroutine starts, so a stop that blocks this thread is
    // covered as well.
    armQuitWatchdog(limit + std::chrono::seconds(2));
    fireAndForget(_stopTunnelThenQuit(), kWho);
}

QCoro::Task<void> DesktopPresence::_stopTunnelThenQuit()
{
    VpnService &vpn = VpnService::instance();
    // Asked afresh after each wait, because the stage changes while the coroutine is suspended. A
    // service that is not initialized or has no stage counts as not running, so the quit goes
    // straight through.
    const auto running = [&vpn] {
        const std::optional<VPNStage> s = vpn.stage();
        // A firewall still blocking after the service gave up goes with the quit too.
        return vpn.isInitialized() && s
            && (isLiveStage(*s) || isInProgressStage(*s) || TunnelBlocking::instance()->active());
    };
    if (running()) {
        tvxlog::line(lcDesktop, kWho, QStringLiteral("quit: stopping the tunnel first"));
        vpn.disconnect();
        // Each stage the service reports is a chance to be done; the user may be answering the
        // stop's administrator prompt. A later, shorter limit takes effect at the next wake-up.
        while (running() && !_quitDeadline.hasExpired()) {
            // Slices of at most 1 s bound how late a shortened deadline or a firewall change
            // without a stage signal is noticed; with 350 ms left the slice is 350 ms. The wait's
            // result is dropped, since the loop condition checks everything again.
            const auto slice = std::min<qint64>(_quitDeadline.remainingTime(), 1000);
            (void)co_await waitWithin(&vpn, &VpnService::stageChanged, std::chrono::milliseconds(slice));
        }
        if (running())
            tvxlog::line(lcDesktop, kWho,
                         QStringLiteral("quit: the tunnel did not stop in time; the next start finds it"));
    }
    tvxlog::line(lcDesktop, kWho, QStringLiteral("quit"));
    // exit, not quit: Qt's quit asks the windows first, and a window may refuse.
    QCoreApplication::exit(0);
}

QString DesktopPresence::diagnostics() const
{
    const std::optional<VPNStage> s = VpnService::instance().stage();
    // The facts are left out, so the report probes the machine on the calling thread and this call
    // can take seconds. A missing stage is passed as an empty string, which the report prints as
    // "none".
    return diagnosticsReport({QCoreApplication::applicationVersion(), s ? vpnStageName(*s) : QString(), _serverName,
                              logfile::fileTail(200),
                              OpenVpnMacInstall::runDirFor(VpnPlatform::current(), ::getuid())});
}

void DesktopPresence::copyDiagnostics()
{
    QGuiApplication::clipboard()->setText(diagnostics());
    tvxlog::line(lcDesktop, kWho, QStringLiteral("diagnostics copied"));
    Q_EMIT message(text("diagnosticsCopied"), MessageStyle::success);
}

void DesktopPresence::openLogFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(logfile::directory()));
}
