/*
 * Runs a dbus-daemon as a child process and learns its address from the line it prints. The
 * constructor does all the starting and leaves either an address or a problem. After that, use()
 * exports the address in the variable for this kind of bus, and the destructor removes it and ends
 * the daemon, by force if asking does not help.
 */
#include "private_bus.h"

#include <QFile>
#include <QStandardPaths>

namespace {
// Limits each wait on its own, not the whole start.
constexpr int kStartLimitMs = 5000;

const char *const kSystemConfig = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>system</type>\n"
                                  "  <listen>unix:path=%1/bus</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow user=\"*\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "    <allow send_destination=\"*\"/>\n"
                                  "    <allow receive_sender=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n";
} // namespace

PrivateBus::PrivateBus(Kind kind)
    : _kind(kind)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !_dir.isValid()) {
        _problem = QStringLiteral("dbus-daemon is needed for this test");
        return;
    }
    // Without forking, the daemon stays the direct child, so terminate() and kill() reach it.
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address")};
    if (kind == Kind::session) {
        arguments.prepend(QStringLiteral("--session"));
    } else {
        const QString config = _dir.filePath(QStringLiteral("system.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            _problem = file.errorString();
            return;
        }
        file.write(QString::fromLatin1(kSystemConfig).arg(_dir.path()).toUtf8());
        // Closing flushes the text, which must be in the file before the daemon reads it.
        file.close();
        arguments.prepend(QStringLiteral("--config-file=") + config);
    }
    _daemon.start(daemon, arguments);
    bool started = _daemon.waitForStarted(kStartLimitMs);
    // Output can come in pieces, so this waits for a whole line. A daemon that exits early makes
    // the wait fail, which ends the loop.
    while (started && !_daemon.canReadLine())
        started = _daemon.waitForReadyRead(kStartLimitMs);
    if (!started) {
        _problem = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(_daemon.readAllStandardError());
        return;
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // If another bus has called use() since, the variable holds that address and must survive this
    // object.
    if (!_address.isEmpty() && qEnvironmentVariable(variable()) == _address)
        qunsetenv(variable());
    if (_daemon.state() == QProcess::NotRunning)
        return;
    _daemon.terminate();
    if (!_daemon.waitForFinished(3000)) {
        _daemon.kill();
        _daemon.waitForFinished(2000);
    }
}

const char *PrivateBus::variable() const
{
    return _kind == Kind::session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
}

void PrivateBus::use() const
{
    qputenv(variable(), _address.toUtf8());
}
