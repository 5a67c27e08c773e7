#include "platform/desktop_platform.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The release of mapped font pages: what it drops comes back unchanged on the next read, and
// it never touches a mapping that may have been written or one that is not a font.
class TestFontPages : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    // A file of `size` bytes with a pattern, mapped (read-only unless `privateCopy`).
    struct Mapped {
        std::unique_ptr<QFile> file;
        uchar *data = nullptr;
        qint64 size = 0;
    };
    Mapped map(const QString &name, qint64 size, bool privateCopy = false)
    {
        Mapped m;
        m.file = std::make_unique<QFile>(_dir.filePath(name));
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 31 % 251);
        if (!m.file->open(QIODevice::WriteOnly) || m.file->write(bytes) != size)
            return m;
        m.file->close();
        // Read-only, as a font is opened; a private copy may be written all the same.
        if (!m.file->open(QIODevice::ReadOnly))
            return m;
        m.data = m.file->map(0, size, privateCopy ? QFile::MapPrivateOption : QFile::NoOptions);
        m.size = size;
        return m;
    }
    static quint64 sum(const Mapped &m)
    {
        quint64 total = 0;
        for (qint64 i = 0; i < m.size; ++i)
            total += m.data[i];
        return total;
    }
    // The resident kB of the mapping that starts at `data`, from /proc/self/smaps.
    static long residentKb(const uchar *data)
    {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        if (!smaps.open(QIODevice::ReadOnly))
            return -1;
        static const QRegularExpression header(QStringLiteral("^([0-9a-f]+)-[0-9a-f]+ "));
        bool inside = false;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            const QRegularExpressionMatch m = header.match(QString::fromLatin1(line));
            if (m.hasMatch())
                inside = m.captured(1).toULongLong(nullptr, 16) == quintptr(data);
            else if (inside && line.startsWith("Rss:"))
                return line.mid(4).trimmed().split(' ').value(0).toLong();
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifndef Q_OS_LINUX
        QSKIP("fonts are the system's business here");
#endif
        QVERIFY(_dir.isValid());
    }

    void readOnlyFontPagesGoAndComeBackUnchanged()
    {
        Mapped font = map(QStringLiteral("Face.TTC"), 1 << 20);
        QVERIFY(font.data);
        const quint64 before = sum(font);
        QVERIFY(residentKb(font.data) >= 1000);
        QVERIFY(DesktopPlatform::releaseFontPages() >= 1);
        QCOMPARE(residentKb(font.data), 0L);
        QCOMPARE(sum(font), before);
    }

    void writtenAndOtherMappingsAreLeftAlone()
    {
        Mapped written = map(QStringLiteral("patched.ttf"), 64 * 1024, true);
        Mapped other = map(QStringLiteral("cache.bin"), 256 * 1024);
        QVERIFY(written.data && other.data);
        written.data[100] = 7; // a private copy now holds what the file does not
        QVERIFY(sum(other) > 0);
        const long otherBefore = residentKb(other.data);
        QVERIFY2(otherBefore >= 250, QByteArray::number(otherBefore));
        DesktopPlatform::releaseFontPages();
        QCOMPARE(int(written.data[100]), 7);
        QCOMPARE(residentKb(other.data), otherBefore);
    }
};

QTEST_GUILESS_MAIN(TestFontPages)
#include "tst_font_pages.moc"
