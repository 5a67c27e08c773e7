#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

// Gives back memory the window no longer needs once it has settled. The shell calls settle()
// after start-up, each screen change and each language switch, with the screens on the stack
// after a change; the work runs once things have been still for a moment, so a burst of changes
// costs one pass. Every pass collects the script heap, drops compiled types nothing uses any
// more and hands freed heap back to the system. After a screen has left the stack (closed, or
// replaced: the splash by the first screen, the entry screens by the connect screen) it also
// lets the window drop the textures, glyphs, images and shader programs only that screen drew.
class MemoryKeeper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged FINAL)
    // How many passes have run (for tests and benchmarks).
    Q_PROPERTY(int passes READ passes NOTIFY passed FINAL)
    Q_DISABLE_COPY_MOVE(MemoryKeeper)

public:
    explicit MemoryKeeper(QObject *parent = nullptr);

    // Call first in main, before any thread or window:
    // - the threads share two heap arenas instead of one each, whose touched pages would
    //   otherwise stay with the process (where the allocator has arenas);
    // - the scene graph packs no pictures into a shared texture (see the source).
    static void prepareProcess();

    // Nothing left the stack (a language switch).
    Q_INVOKABLE void settle();
    // `screens`: what the stack holds now, bottom first.
    Q_INVOKABLE void settle(const QList<QObject *> &screens);

    [[nodiscard]] int delay() const { return _timer.interval(); }
    void setDelay(int ms);
    [[nodiscard]] int passes() const { return _passes; }

Q_SIGNALS:
    void delayChanged();
    void passed();

private:
    void release();
    void finish();

    QTimer _timer;
    int _passes = 0;
    QList<QPointer<QObject>> _screens;
    bool _screenLeft = false;
};
