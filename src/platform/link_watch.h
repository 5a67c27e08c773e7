#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Whether the machine has a way out, from the kernel's own view of its links, addresses and
// routes: online while a default route leaves through a link that is up. Linux's connectivity
// signal; macOS keeps the toolkit's network information. Only changes are signalled; `online`
// is the state now.
class LinkWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    [[nodiscard]] virtual bool online() const = 0;

Q_SIGNALS:
    void changed(bool online);
    void failed(const QString &error);
};

#ifdef Q_OS_LINUX
// An rtnetlink watcher of the network namespace the calling thread is in. Null with *error
// set when the kernel cannot be asked.
[[nodiscard]] std::unique_ptr<LinkWatch> systemLinkWatch(QString *error);
#endif
