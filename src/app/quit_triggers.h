#pragma once

#include <QObject>

// Everything outside the window that means "quit": SIGTERM, SIGINT and SIGHUP (log-out and
// shutdown send them), the session manager's commit-data request, logind's PrepareForShutdown,
// and the system's own Quit (the macOS application menu, Cmd-Q, the Dock). Each one goes to
// DesktopPresence, which stops a running tunnel and then ends the process.
class QuitTriggers final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuitTriggers)

public:
    explicit QuitTriggers(QObject *parent = nullptr);
    ~QuitTriggers() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void prepareForShutdown(bool start);

private:
    void _signalArrived();
};
