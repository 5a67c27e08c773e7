#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Network namespaces for the tunnel tests. A NetNamespace made here is deleted (with every
// process still running inside it) when the object goes, on every path out of a test.
class NetNamespace final {
public:
    // Empty when tunnel tests can run here (root, /dev/net/tun, the ip program), else why not.
    [[nodiscard]] static QString missingPrerequisite();

    // Creates "tvx-cli-<pid>-<n>" with its loopback up; check isValid().
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace &) = delete;
    NetNamespace &operator=(const NetNamespace &) = delete;

    [[nodiscard]] bool isValid() const { return _created; }
    [[nodiscard]] QString error() const { return _error; }
    [[nodiscard]] const QString &name() const { return _name; }
    // "ip netns exec <name>": what runs a program inside.
    [[nodiscard]] QStringList execPrefix() const;

    // A veth pair from here into `peerNamespace` (a /30 of 10.215.0.0/16), and a host route
    // from here to `destination` through it. The pair goes when either namespace goes.
    bool linkTo(const QString &peerNamespace, const QString &destination);
    // The address of this end of the link (after linkTo).
    [[nodiscard]] const QString &address() const { return _address; }

    // Ends every process running inside (SIGKILL).
    void killProcesses() const;
    [[nodiscard]] QList<qint64> processes() const;

    [[nodiscard]] static QList<qint64> processesIn(const QString &netns);
    // Whether a device of this name exists in the namespace (empty: the test's own).
    [[nodiscard]] static bool hasTunDevice(const QString &netns);

    // Runs one program and waits (10 s at most); false with *error set on a failure.
    static bool run(const QString &program, const QStringList &arguments, QString *output = nullptr,
                    QString *error = nullptr);

private:
    QString _name;
    QString _address;
    QString _error;
    bool _created = false;
};
