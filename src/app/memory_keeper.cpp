#include "app/memory_keeper.h"

#include "core/log.h"
#include "platform/desktop_platform.h"

MemoryKeeper::MemoryKeeper(QObject *parent)
    : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setInterval(2000);
    connect(&_timer, &QTimer::timeout, this, &MemoryKeeper::release);
}

void MemoryKeeper::settle()
{
    _timer.start();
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
    ++_passes;
    if (_passes == 1)
        tvxlog::line(lcApp, "MemoryKeeper", QStringLiteral("released the pages of %1 font mappings").arg(mappings));
    Q_EMIT passed();
}
