#include "app/app_look.h"

#include "core/log.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>

void applyAppLook()
{
    // Theme and accent come from :/qtquickcontrols2.conf; the font from here, since the window
    // is a plain Window (no control is needed for the first frame) and popups take the
    // application's font.
    QQuickStyle::setStyle(QStringLiteral("Material"));
#ifdef Q_OS_MACOS
    QFont font(QStringLiteral("PingFang SC"));
#else
    QFont font(QStringLiteral("Noto Sans CJK SC"));
#endif
    QGuiApplication::setFont(font);
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) < 0)
        tvxlog::line(lcApp, "main", QStringLiteral("icon font missing from the build; icons fall back to text"));
}
