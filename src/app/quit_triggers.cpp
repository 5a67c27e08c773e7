#include "app/quit_triggers.h"

#include "core/log.h"
#include "desktop/desktop_presence.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char *kWho = "QuitTriggers";

// A signal handler may only write to a descriptor; the event loop reads the other end.
int g_signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signo)
{
    const char byte = static_cast<char>(signo);
    const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
    (void)written; // a full pipe already holds a quit request
}

} // namespace

QuitTriggers::QuitTriggers(QObject *parent)
    : QObject(parent)
{
    // The window's close decides by itself whether closing quits; the last window going is
    // no quit of its own (it may just be hidden to the tray).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &QuitTriggers::_signalArrived);
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signo : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signo, &action, nullptr);
    } else {
        tvxlog::line(lcApp, kWho, QStringLiteral("no signal channel; signals end the app at once"));
    }

    const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (gui)
        connect(gui, &QGuiApplication::commitDataRequest, this, [](QSessionManager &manager) {
            // The session is ending: no prompt can be answered now, so none is asked for.
            manager.setRestartHint(QSessionManager::RestartNever);
            tvxlog::line(lcApp, kWho, QStringLiteral("the session ends"));
            DesktopPresence::instance()->quitFor(DesktopPresence::QuitCause::session);
        });

#ifndef Q_OS_MACOS
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
#endif
}

QuitTriggers::~QuitTriggers()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
    for (int &fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void QuitTriggers::_signalArrived()
{
    char bytes[16];
    const ssize_t got = ::read(g_signalPipe[1], bytes, sizeof bytes);
    if (got <= 0)
        return;
    const int signo = static_cast<unsigned char>(bytes[0]);
    tvxlog::line(lcApp, kWho, QStringLiteral("signal %1 received").arg(signo));
    DesktopPresence::instance()->quitFor(DesktopPresence::QuitCause::session);
}

void QuitTriggers::prepareForShutdown(bool start)
{
    if (!start)
        return;
    tvxlog::line(lcApp, kWho, QStringLiteral("the system shuts down"));
    DesktopPresence::instance()->quitFor(DesktopPresence::QuitCause::session);
}

bool QuitTriggers::eventFilter(QObject *watched, QEvent *event)
{
    // The system's Quit arrives as a quit event for the application; Qt would ask the windows
    // and end the loop without stopping the tunnel. Ours stops it and then exits by itself.
    if (watched == qApp && event->type() == QEvent::Quit) {
        event->ignore();
        DesktopPresence::instance()->quit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
