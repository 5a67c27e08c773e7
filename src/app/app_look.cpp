#include "app/app_look.h"

#include "core/log.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QResource>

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
    // Handed over in place when the resource is stored uncompressed: loading it by name would
    // read the whole file into a private copy for as long as the program runs.
    const QResource icons(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const int id = icons.isValid() && icons.compressionAlgorithm() == QResource::NoCompression
        ? QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(icons.data()), int(icons.size())))
        : QFontDatabase::addApplicationFont(icons.fileName());
    if (id < 0)
        tvxlog::line(lcApp, "main", QStringLiteral("icon font missing from the build; icons fall back to text"));
}
