#include "app/app_look.h"

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

namespace {
// An installed font that calls itself "Material Icons", the icons' upstream name, but has none of
// their ligatures: the only font fontconfig sees, set up before the application starts.
const char kImpostor[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QTemporaryDir &installed()
{
    static QTemporaryDir dir;
    return dir;
}

void installImpostor()
{
    QTemporaryDir &dir = installed();
    const QString fonts = dir.filePath(QStringLiteral("fonts"));
    QDir().mkpath(fonts);
    QFile::copy(QString::fromLatin1(kImpostor), fonts + QStringLiteral("/Impostor.ttf"));
    QFile conf(dir.filePath(QStringLiteral("fonts.conf")));
    if (conf.open(QIODevice::WriteOnly))
        conf.write(QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                                  "<dir>%1</dir><cachedir>%2</cachedir>"
                                  "<match target=\"scan\"><edit name=\"family\" mode=\"assign\">"
                                  "<string>Material Icons</string></edit></match></fontconfig>")
                       .arg(fonts, dir.filePath(QStringLiteral("cache")))
                       .toUtf8());
    qputenv("FONTCONFIG_FILE", conf.fileName().toLocal8Bit());
}
Q_CONSTRUCTOR_FUNCTION(installImpostor)
} // namespace

class TestAppLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Icons come from the bundled font even where the upstream font is installed: that one may be
    // another version, or a compressed web font unpacked into memory for the whole run.
    void test_iconsDrawnFromTheBundledFont()
    {
        if (!QFile::exists(QString::fromLatin1(kImpostor)))
            QSKIP("no DejaVu Sans to install as the other font");
        applyAppLook();
        const QFont icons(QStringLiteral("Tarvolix Icons"));
        QCOMPARE(QFontInfo(icons).family(), icons.family());
        QTextLayout layout(QStringLiteral("bolt"), icons);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        qsizetype glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns())
            glyphs += run.glyphIndexes().size();
        QCOMPARE(glyphs, 1); // the ligature: the word drawn as one icon
    }
};

QTEST_MAIN(TestAppLook)
#include "tst_app_look.moc"
