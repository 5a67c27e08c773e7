#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own, so that nothing reaches the desktop or the machine of whoever
// runs the tests. The session kind is a plain `dbus-daemon --session`; the system kind a bus
// anyone may use and own names on (a stand-in logind needs that). The daemon ends with the
// object, and the address variable goes with it when it still points here.
class PrivateBus final {
public:
    enum class Kind { session, system };

    explicit PrivateBus(Kind kind = Kind::session);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon runs, else why not.
    [[nodiscard]] const QString &problem() const { return _problem; }
    [[nodiscard]] const QString &address() const { return _address; }
    // Points DBUS_SESSION_BUS_ADDRESS (or DBUS_SYSTEM_BUS_ADDRESS) at it, for whatever opens the
    // bus from now on.
    void use() const;

private:
    [[nodiscard]] const char *variable() const;

    Kind _kind;
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QString _problem;
};
