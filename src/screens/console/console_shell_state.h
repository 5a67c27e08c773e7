#pragma once

#include "screens/console/console_section.h"
#include "screens/screen_guard.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

// The account console's frame: which section is shown, the key that re-creates it, the
// navigation titles, who is signed in, and sign-out. QML draws the sidebar or the app bar.
class ConsoleShellState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT

    // The section shown when the console opens; ignored once the user has moved on.
    Q_PROPERTY(
        ConsoleSection::Section initialSection READ initialSection WRITE setInitialSection NOTIFY sectionChanged FINAL)
    Q_PROPERTY(ConsoleSection::Section section READ section NOTIFY sectionChanged FINAL)
    Q_PROPERTY(int refreshCount READ refreshCount NOTIFY bodyKeyChanged FINAL)
    // "devices-0": a new key means a freshly created section that loads again.
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY bodyKeyChanged FINAL)
    // The sections' titles in navigation order, and the current one's, in the interface language.
    Q_PROPERTY(QStringList titles READ titles NOTIFY titlesChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY titlesChanged FINAL)
    // The signed-in address; empty when no session is known.
    Q_PROPERTY(QString email READ email NOTIFY emailChanged FINAL)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged FINAL)
    Q_DISABLE_COPY_MOVE(ConsoleShellState)

public:
    explicit ConsoleShellState(QObject *parent = nullptr);

    // Shows `section`; answers false (and changes nothing) when it is already shown.
    Q_INVOKABLE bool go(ConsoleSection::Section section);
    // Re-creates the current section.
    Q_INVOKABLE void refresh();
    // The confirmed sign-out: the backend session, then the VPN service, then `signedOut`.
    Q_INVOKABLE void signOut();

    QCoro::Task<void> _signOut();
    // Asks the backend for the user again, so that the address shown is the current one.
    Q_INVOKABLE void reloadUser();
    QCoro::Task<void> _reloadUser();

    [[nodiscard]] static QString bodyKeyFor(ConsoleSection::Section section, int refreshCount);

    [[nodiscard]] ConsoleSection::Section initialSection() const { return _initialSection; }
    void setInitialSection(ConsoleSection::Section section);
    [[nodiscard]] ConsoleSection::Section section() const { return _section; }
    [[nodiscard]] int refreshCount() const { return _refreshCount; }
    [[nodiscard]] QString bodyKey() const { return bodyKeyFor(_section, _refreshCount); }
    [[nodiscard]] QStringList titles() const;
    [[nodiscard]] QString title() const { return text(ConsoleSection::titleKey(_section)); }
    [[nodiscard]] QString email() const;
    [[nodiscard]] bool signingOut() const { return _signingOut; }

Q_SIGNALS:
    void sectionChanged();
    void bodyKeyChanged();
    void titlesChanged();
    void emailChanged();
    void signingOutChanged();
    // The session is gone and the VPN service disposed: the screen leaves for the welcome screen.
    void signedOut();

private:
    ConsoleSection::Section _initialSection = ConsoleSection::overview;
    ConsoleSection::Section _section = ConsoleSection::overview;
    int _refreshCount = 0;
    bool _moved = false;
    bool _signingOut = false;
};
