#include "app/memory_keeper.h"

#include "core/log.h"
#include "platform/desktop_platform.h"

#include <QGuiApplication>
#include <QPixmapCache>
#include <QQuickWindow>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
constexpr int kLateTrimMs = 2000;
} // namespace

MemoryKeeper::MemoryKeeper(QObject *parent)
    : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setInterval(2000);
    connect(&_timer, &QTimer::timeout, this, &MemoryKeeper::release);
}

void MemoryKeeper::prepareProcess()
{
#ifdef __GLIBC__
    // The window's own thread keeps the main heap; the QML loader, the network, D-Bus, the X event
    // reader and Qt's workers allocate little and seldom, and contend little for a second arena.
    mallopt(M_ARENA_MAX, 2);
#endif
    // The scene graph packs small pictures into one texture about the window's size (512 x 1024
    // RGBA, 2 MiB at 420 x 760), made with the first picture and kept for the whole run. Only the
    // splash has pictures, two, shown for a moment: each in a texture of its own, they take a few
    // KiB and go with the splash. A limit set by the user is kept.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_SIZE_LIMIT"))
        qputenv("QSG_ATLAS_SIZE_LIMIT", "1");
}

void MemoryKeeper::settle()
{
    _timer.start();
}

void MemoryKeeper::settle(const QList<QObject *> &screens)
{
    // A screen seen at the last settle and gone now was closed or replaced; one destroyed since
    // reads as null.
    for (const QPointer<QObject> &was : std::as_const(_screens))
        if (!was || !screens.contains(was.data()))
            _screenLeft = true;
    _screens.clear();
    for (QObject *screen : screens)
        _screens.append(screen);
    settle();
}

void MemoryKeeper::setDelay(int ms)
{
    ms = qBound(0, ms, 60000);
    if (ms == _timer.interval())
        return;
    _timer.setInterval(ms);
    Q_EMIT delayChanged();
}

void MemoryKeeper::release()
{
    const int mappings = DesktopPlatform::releaseFontPages();
    if (_passes == 0)
        tvxlog::line(lcApp, "MemoryKeeper", QStringLiteral("released the pages of %1 font mappings").arg(mappings));
    // Objects the collector frees are deleted later from the event loop: the types they held
    // can only be dropped after that.
    if (QQmlEngine *engine = qmlEngine(this))
        engine->collectGarbage();
    QTimer::singleShot(0, this, &MemoryKeeper::finish);
}

void MemoryKeeper::finish()
{
    if (QQmlEngine *engine = qmlEngine(this))
        engine->trimComponentCache();
    if (_screenLeft) {
        _screenLeft = false;
        QPixmapCache::clear();
        // What is still drawn is made again with the next frame; the rest stays gone.
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (auto *quick = qobject_cast<QQuickWindow *>(window))
                quick->releaseResources();
        // The scene graph lets go of what the screen drew over the next frames, on its render
        // thread where it has one: that heap is handed back once more a moment later (2 MiB
        // after the console on GL).
        QTimer::singleShot(kLateTrimMs, this, [] { DesktopPlatform::releaseFreeHeap(); });
    }
    DesktopPlatform::releaseFreeHeap();
    ++_passes;
    Q_EMIT passed();
}
