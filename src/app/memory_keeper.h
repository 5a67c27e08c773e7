#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

// Gives back memory the window no longer needs once it has settled. The shell calls settle()
// after start-up, each screen change and each language switch, with the stack's depth; the work
// runs once things have been still for a moment, so a burst of changes costs one pass. Every
// pass collects the script heap, drops compiled types nothing uses any more and hands freed heap
// back to the system; after a screen has left the stack (the depth went down) it also lets the
// window drop the textures, glyphs and images that only that screen drew.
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

    // `depth`: how many screens the stack holds now (-1 when not known).
    Q_INVOKABLE void settle(int depth = -1);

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
    int _depth = -1;
    bool _screenLeft = false;
};
