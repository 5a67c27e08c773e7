#pragma once

#include <QObject>
#include <QString>

#include <memory>

// The machine going to sleep and waking up, as the system announces it.
class SleepWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void sleeping();
    void woke();
};

// The system's announcements: logind's PrepareForSleep on the system bus (Linux), the
// workspace's will-sleep and did-wake notifications (macOS). Null with *error set when they
// cannot be had.
[[nodiscard]] std::unique_ptr<SleepWatch> systemSleepWatch(QString *error);
