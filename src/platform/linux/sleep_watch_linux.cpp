/*
 * Turns logind's sleep announcement on the system bus into the sleeping and woke signals of a
 * SleepWatch. The factory hands the watcher out only when its subscription succeeded; after that
 * the bus drives the slot.
 */
#include "platform/sleep_watch.h"

#include <QDBusConnection>
#include <QDBusError>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

// logind sends PrepareForSleep(true) before the machine sleeps and PrepareForSleep(false)
// after it woke.
class LogindSleepWatch final : public SleepWatch {
    Q_OBJECT

public:
    // error must not be null: a failure writes to it without a check, and success leaves it
    // untouched.
    bool attach(QString *error)
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            *error = QStringLiteral("no system bus: ") + bus.lastError().message();
            return false;
        }
        // The slot is found by its text at run time, so renaming it compiles but breaks the
        // subscription.
        if (!bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)))) {
            *error = QStringLiteral("cannot follow PrepareForSleep: ") + bus.lastError().message();
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void prepareForSleep(bool start)
    {
        if (start)
            Q_EMIT sleeping();
        else
            Q_EMIT woke();
    }
};

} // namespace

std::unique_ptr<SleepWatch> systemSleepWatch(QString *error)
{
    auto watch = std::make_unique<LogindSleepWatch>();
    if (!watch->attach(error))
        return nullptr;
    return watch;
}

#include "sleep_watch_linux.moc"
