#include "app/memory_keeper.h"

#include <QFile>
#include <QPixmap>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <vector>

// What a settled pass gives back: freed heap to the system on every pass, images and window
// caches only once a screen has left the stack.
class TestMemoryKeeper : public QObject {
    Q_OBJECT

    // Private dirty kB of the main heap, from the kernel's map.
    static long heapDirtyKb()
    {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        if (!smaps.open(QIODevice::ReadOnly))
            return -1;
        bool inHeap = false;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            if (line.endsWith("[heap]"))
                inHeap = true;
            else if (!line.isEmpty() && !line.contains(':'))
                inHeap = false;
            else if (inHeap && line.startsWith("Private_Dirty:"))
                return line.mid(14).trimmed().split(' ').value(0).toLong();
        }
        return 0;
    }

    // One settle per list of screens on the stack, named by letter; the pass that follows.
    static bool pass(MemoryKeeper &keeper, const QStringList &stacks)
    {
        QSignalSpy passed(&keeper, &MemoryKeeper::passed);
        QHash<QChar, QObject *> screens;
        for (const QString &stack : stacks) {
            QList<QObject *> now;
            for (QChar name : stack) {
                if (!screens.contains(name))
                    screens.insert(name, new QObject(&keeper));
                now.append(screens.value(name));
            }
            keeper.settle(now);
        }
        return passed.wait(5000) && passed.size() == 1;
    }

private Q_SLOTS:
    void imagesGoOnlyAfterAScreenLeft_data()
    {
        QTest::addColumn<QStringList>("stacks");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("start-up") << QStringList{"a"} << false;
        QTest::newRow("a screen opened") << QStringList{"a", "ab"} << false;
        QTest::newRow("the same screens again") << QStringList{"ab", "ab"} << false;
        QTest::newRow("a screen replaced") << QStringList{"a", "b"} << true;
        QTest::newRow("the whole stack replaced") << QStringList{"ab", "c"} << true;
        QTest::newRow("a screen closed") << QStringList{"a", "ab", "a"} << true;
        QTest::newRow("closed, then another opened") << QStringList{"ab", "a", "ac"} << true;
    }

    void imagesGoOnlyAfterAScreenLeft()
    {
        QFETCH(QStringList, stacks);
        QFETCH(bool, cleared);
        QQmlEngine engine;
        MemoryKeeper keeper;
        QQmlEngine::setContextForObject(&keeper, engine.rootContext());
        keeper.setDelay(0);
        QPixmap image(64, 64);
        image.fill(Qt::red);
        QVERIFY(QPixmapCache::insert(QStringLiteral("drawn-by-a-screen"), image));
        QVERIFY(pass(keeper, stacks));
        QPixmap found;
        QCOMPARE(!QPixmapCache::find(QStringLiteral("drawn-by-a-screen"), &found), cleared);
        QPixmapCache::clear();
    }

    // A screen the stack destroyed once it left counts as gone, even when the next screen is made
    // where it lay in memory.
    void aDestroyedScreenLeft()
    {
        QQmlEngine engine;
        MemoryKeeper keeper;
        QQmlEngine::setContextForObject(&keeper, engine.rootContext());
        keeper.setDelay(0);
        auto *shown = new QObject;
        QSignalSpy passed(&keeper, &MemoryKeeper::passed);
        keeper.settle({shown});
        QVERIFY(passed.wait(5000));
        QPixmap image(8, 8);
        QVERIFY(QPixmapCache::insert(QStringLiteral("drawn-by-a-screen"), image));
        delete shown;
        const std::unique_ptr<QObject> next(new QObject);
        keeper.settle({next.get()});
        QVERIFY(passed.wait(5000));
        QPixmap found;
        QVERIFY(!QPixmapCache::find(QStringLiteral("drawn-by-a-screen"), &found));
    }

    void freedHeapGoesBackToTheSystem()
    {
#ifndef Q_OS_LINUX
        QSKIP("the heap's map is read from /proc");
#endif
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer's allocator keeps a heap of its own, outside the process's [heap]");
#endif
        MemoryKeeper keeper;
        keeper.setDelay(0);
        // 32 MiB in small blocks, written, then freed below one block that stays: the heap
        // cannot simply shrink from its top, so only the keeper's trim gives the pages back.
        std::vector<char *> blocks(32 * 1024);
        for (char *&b : blocks) {
            b = static_cast<char *>(std::malloc(1000));
            std::memset(b, 1, 1000);
        }
        const std::unique_ptr<char, decltype(&std::free)> pin(static_cast<char *>(std::malloc(1000)), &std::free);
        std::memset(pin.get(), 1, 1000);
        for (char *b : blocks)
            std::free(b);
        const long before = heapDirtyKb();
        QVERIFY2(before > 30000, QByteArray::number(before));
        QVERIFY(pass(keeper, {QStringLiteral("a")}));
        const long after = heapDirtyKb();
        QVERIFY2(before - after > 25000, QByteArray::number(before) + " -> " + QByteArray::number(after));
    }
};

QTEST_MAIN(TestMemoryKeeper)
#include "tst_memory_keeper.moc"
