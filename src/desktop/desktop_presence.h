#pragma once

#include "core/message_style.h"
#include "vpn/vpn_types.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <chrono>
#include <optional>

class QQmlEngine;
class QJSEngine;

// What the app shows beyond its window: the tray icon's state, start at login, diagnostics,
// and the requests that reach the window from outside it (tray, a second start).
class DesktopPresence final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Desktop)
    QML_SINGLETON
    Q_PROPERTY(TrayState trayState READ trayState NOTIFY trayChanged FINAL)
    Q_PROPERTY(QString trayIcon READ trayIcon NOTIFY trayChanged FINAL)
    Q_PROPERTY(QString trayTooltip READ trayTooltip NOTIFY trayChanged FINAL)
    Q_PROPERTY(QString connectActionText READ connectActionText NOTIFY trayChanged FINAL)
    Q_PROPERTY(bool trayAvailable READ trayAvailable WRITE setTrayAvailable NOTIFY trayAvailableChanged FINAL)
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged FINAL)
    Q_PROPERTY(bool startedAtLogin READ startedAtLogin CONSTANT FINAL)
    Q_PROPERTY(bool trayPossible READ trayPossible CONSTANT FINAL)
    // True from the first quit request on: the window lets itself be closed, nothing waits.
    Q_PROPERTY(bool quitting READ quitting NOTIFY quittingChanged FINAL)
    Q_DISABLE_COPY_MOVE(DesktopPresence)

public:
    enum class TrayState { disconnected, inProgress, connected };
    Q_ENUM(TrayState)
    // Who asked to quit. The user can answer an administrator prompt for the stop; the
    // session's end and a signal cannot wait for one.
    enum class QuitCause { user, session };

    // How long the stop of a running tunnel may take before the app ends anyway.
    static constexpr std::chrono::seconds userQuitLimit{120};
    static constexpr std::chrono::seconds sessionQuitLimit{8};

    [[nodiscard]] static DesktopPresence *instance();
    static DesktopPresence *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] TrayState trayState() const;
    [[nodiscard]] QString trayIcon() const;
    [[nodiscard]] QString trayTooltip() const;
    [[nodiscard]] QString connectActionText() const;
    [[nodiscard]] bool trayAvailable() const { return _trayAvailable; }
    void setTrayAvailable(bool available);
    [[nodiscard]] bool startAtLogin() const;
    void setStartAtLogin(bool enabled);
    [[nodiscard]] bool startedAtLogin() const { return _startedAtLogin; }
    // Whether a tray can be shown at all: on Linux a status-notifier host must be on the bus.
    [[nodiscard]] bool trayPossible() const;
    void setStartedAtLogin(bool yes) { _startedAtLogin = yes; }

    // The VPN service's stage and the chosen server, as the tray shows them.
    void setStage(std::optional<VPNStage> stage);
    void setServerName(const QString &name);
    [[nodiscard]] std::optional<VPNStage> stage() const { return _stage; }

    Q_INVOKABLE void toggleConnection();
    Q_INVOKABLE void showWindow();
    // Disconnects a running tunnel (one administrator prompt at most), then ends the app.
    Q_INVOKABLE void quit();
    // The same from outside the window (a signal, the session's end, the system's Quit). A
    // later request while quitting only shortens the wait when it cannot wait for the user.
    void quitFor(QuitCause cause);
    [[nodiscard]] bool quitting() const { return _quitting; }
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void openLogFolder();
    // The diagnostics text the drawer copies.
    [[nodiscard]] Q_INVOKABLE QString diagnostics() const;

Q_SIGNALS:
    void trayChanged();
    void trayAvailableChanged();
    void quittingChanged();
    void startAtLoginChanged();
    void showWindowRequested();
    void connectionToggleRequested();
    void message(const QString &text, MessageStyles::MessageStyle style);

private:
    DesktopPresence();
    QCoro::Task<void> _stopTunnelThenQuit();
    bool _darkPanel() const;

    std::optional<VPNStage> _stage;
    QString _serverName;
    bool _trayAvailable = false;
    bool _startedAtLogin = false;
    bool _quitting = false;
    QDeadlineTimer _quitDeadline;
};
