#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

// Gives back memory the window no longer needs once it has settled: the pages of font files
// that drawing the current screen's text mapped (see DesktopPlatform::releaseFontPages). The
// shell calls settle() after start-up, each screen change and each language switch; the work
// runs once things have been still for a moment, so a burst of changes costs one pass.
class MemoryKeeper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged FINAL)
    // How many passes have run (for tests and benchmarks).
    Q_PROPERTY(int passes READ passes NOTIFY passed FINAL)
    Q_DISABLE_COPY_MOVE(MemoryKeeper)

public:
    explicit MemoryKeeper(QObject *parent = nullptr);

    Q_INVOKABLE void settle();

    [[nodiscard]] int delay() const { return _timer.interval(); }
    void setDelay(int ms);
    [[nodiscard]] int passes() const { return _passes; }

Q_SIGNALS:
    void delayChanged();
    void passed();

private:
    void release();

    QTimer _timer;
    int _passes = 0;
};
