#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// Secure-store tests run twice over: the test process itself never reaches a real keyring (it is
// pointed at a bus that does not exist, so the owner-only file fallback is what it sees), and a
// test that needs a real keyring runs this binary again inside a private D-Bus session with an
// unlocked gnome-keyring of its own (own HOME: the user's keyring is never touched).
namespace KeyringSession {

inline bool inside()
{
    return qEnvironmentVariableIsSet("TVX_KEYRING_SESSION");
}

// Inside a session that has a secret service but no keyring yet.
inline bool withoutKeyring()
{
    return qEnvironmentVariable("TVX_KEYRING_SESSION") == QLatin1String("no-keyring");
}

// Call first thing in initTestCase.
inline void isolate()
{
    if (!inside())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvolix-test-bus");
}

struct Result {
    QString skipReason; // non-empty: the tools are missing here
    int exitCode = -1;
    QString output;
};

// Runs `testFunction` of this binary inside the private session; the child's TVX_CONFIG_DIR is
// a fresh directory too. Without `unlockedKeyring` the session has no keyring yet: the secret
// service starts on demand with no default collection, as on a desktop before the first login
// keyring is made (using one would ask the user to create it).
inline Result run(const QString &testFunction, bool unlockedKeyring = true)
{
    Result result;
    for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            result.skipReason = QStringLiteral("%1 is not installed; the real secure store cannot be tested here")
                                    .arg(QLatin1String(tool));
            return result;
        }
    }
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("TVX_CONFIG_DIR"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("TVX_KEYRING_SESSION"),
               unlockedKeyring ? QStringLiteral("1") : QStringLiteral("no-keyring"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The password creates the login keyring on first use and unlocks it.
    const QString script = unlockedKeyring
        ? QStringLiteral(
            "printf 'tarvolix-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 90; "
            "exec \"$0\" \"$@\"")
        : QStringLiteral("exec \"$0\" \"$@\"");
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                 QCoreApplication::applicationFilePath(), testFunction});
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.output = QString::fromUtf8(child.readAll());
    if (result.exitCode == 90)
        result.skipReason = QStringLiteral("gnome-keyring-daemon did not start in a private session");
    return result;
}

} // namespace KeyringSession

// In the parent process: runs the calling test function again inside the private session (with
// an unlocked keyring, or with none yet) and answers its outcome; inside, it goes on.
#define IN_KEYRING_SESSION(unlockedKeyring)                                                                            \
    do {                                                                                                               \
        if (!KeyringSession::inside()) {                                                                               \
            const KeyringSession::Result child = KeyringSession::run(QString::fromLatin1(__func__), unlockedKeyring);  \
            if (!child.skipReason.isEmpty())                                                                           \
                QSKIP(qPrintable(child.skipReason));                                                                   \
            if (child.exitCode != 0)                                                                                   \
                qWarning().noquote() << child.output;                                                                  \
            QCOMPARE(child.exitCode, 0);                                                                               \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
