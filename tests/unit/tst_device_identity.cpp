// The device identity: its sources in order, the hardware query, and one identity per run.
#include "backend/secure_store.h"
#include "platform/device_platform.h"
#include "services/device_identity.h"
#include "platform/platform_io.h"
#include "await_task.h"
#include "keyring_session.h"
#include "test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QCoroTimer>

#include <stdexcept>

namespace {

const char *kIoregOutput = "+-o J314sAP  <class IOPlatformExpertDevice, id 0x100000211, registered, matched, active, "
                           "busy 0 (0 ms), retain 37>\n"
                           "    {\n"
                           "      \"IOPlatformSerialNumber\" = \"C02XXXXXXX\"\n"
                           "      \"IOPlatformUUID\" = \"1A2B3C4D-0000-4000-8000-ABCDEF012345\"\n"
                           "      \"model\" = <\"MacBookPro18,3\">\n"
                           "    }\n";

QCoro::Task<QVariant> answerAfter(QVariant answer, int *calls)
{
    ++*calls;
    QTimer wait;
    wait.start(200);
    co_await wait;
    co_return answer;
}

} // namespace

class TestDeviceIdentity : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    QTemporaryDir _dir;

    QString writeFile(const QString &name, const QByteArray &content, bool executable = false)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        if (executable)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Inside the keyring session the parent gave this child its config folder.
        QVERIFY(_env.isolate(TestEnv::ConfigFolder::keepGiven));
    }

    void init()
    {
        DeviceIdentityProvider::resetForTesting();
        DeviceIdentityChannel::setHandler({});
        DevicePlatform::setHardwareIdSourceForTesting({});
    }

    void hashAndUuid()
    {
        QCOMPARE(DeviceIdentityProvider::hashDeviceId(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223"));
        QVERIFY(DeviceIdentityProvider::hashDeviceId(QStringLiteral("ABC"))
                != DeviceIdentityProvider::hashDeviceId(QStringLiteral("abc")));
        const QRegularExpression shape(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 500; ++i) {
            const QString uuid = DeviceIdentityProvider::generateUuidV4();
            QVERIFY2(shape.match(uuid).hasMatch(), qPrintable(uuid));
            seen.insert(uuid);
        }
        QCOMPARE(seen.size(), 500);
    }

    void textFormShowsOnlyAShortId()
    {
        const DeviceIdentity long_{QStringLiteral("ba7816bf8f01cfea414140de5dae2223"), QStringLiteral("Mac"),
                                   QStringLiteral("macos"), QStringLiteral("hardware-uuid")};
        QCOMPARE(long_.toString(), QStringLiteral("DeviceIdentity(macos, source=hardware-uuid, id=ba7816bf…)"));
        const DeviceIdentity short_{QStringLiteral("12345678"), QStringLiteral("Mac"), QStringLiteral("macos"),
                                    QStringLiteral("native")};
        QVERIFY(short_.toString().endsWith(QStringLiteral(", id=12345678)")));
    }

    void ioregParser_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("uuid"); // empty: none
        QTest::newRow("real shape") << QString::fromUtf8(kIoregOutput) << "1A2B3C4D-0000-4000-8000-ABCDEF012345";
        QTest::newRow("no blanks") << "\"IOPlatformUUID\"=\"X-1\""
                                   << "X-1";
        QTest::newRow("blanks inside the quotes are trimmed") << "\"IOPlatformUUID\" = \"  X-2  \""
                                                              << "X-2";
        QTest::newRow("only blanks") << "\"IOPlatformUUID\" = \"   \""
                                     << "";
        QTest::newRow("empty value") << "\"IOPlatformUUID\" = \"\""
                                     << "";
        QTest::newRow("key missing") << "\"IOPlatformSerialNumber\" = \"C02\""
                                     << "";
        QTest::newRow("first match wins") << "\"IOPlatformUUID\" = \"A\"\n\"IOPlatformUUID\" = \"B\""
                                          << "A";
        QTest::newRow("unquoted key") << "IOPlatformUUID = \"A\""
                                      << "";
    }

    void ioregParser()
    {
        QFETCH(QString, output);
        QFETCH(QString, uuid);
        QCOMPARE(PlatformIo::parseIoregPlatformUuid(output).value_or(QString()), uuid);
    }

    void ioregProgram()
    {
        const QString args = _dir.filePath(QStringLiteral("args"));
        const QString good =
            writeFile(QStringLiteral("ioreg-good"),
                      "#!/bin/sh\necho \"$@\" > '" + args.toUtf8() + "'\ncat <<'EOF'\n" + kIoregOutput + "EOF\n", true);
        QCOMPARE(awaitTask(PlatformIo::ioMacHardwareUuid(good)),
                 std::optional<QString>(QStringLiteral("1A2B3C4D-0000-4000-8000-ABCDEF012345")));
        QFile sent(args);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        QCOMPARE(sent.readAll().trimmed(), QByteArray("-rd1 -c IOPlatformExpertDevice"));

        const QString failing =
            writeFile(QStringLiteral("ioreg-fails"),
                      "#!/bin/sh\ncat <<'EOF'\n" + QByteArray(kIoregOutput) + "EOF\nexit 1\n", true);
        QCOMPARE(awaitTask(PlatformIo::ioMacHardwareUuid(failing)), std::nullopt);
        const QString binary = writeFile(QStringLiteral("ioreg-binary"),
                                         "#!/bin/sh\nprintf '\"IOPlatformUUID\" = \"\\377\\376\"'\n", true);
        QCOMPARE(awaitTask(PlatformIo::ioMacHardwareUuid(binary)), std::nullopt);
        QCOMPARE(awaitTask(PlatformIo::ioMacHardwareUuid(_dir.filePath(QStringLiteral("no-such-program")))),
                 std::nullopt);
    }

    void nativeAnswerComesFirst()
    {
        DeviceIdentityChannel::setHandler([](QString method) -> QCoro::Task<QVariant> {
            if (method != QLatin1String("getDeviceId"))
                throw DeviceChannelHostError(QStringLiteral("unknown"));
            co_return QStringLiteral("  host-id-1  ");
        });
        const DeviceIdentity identity = awaitTask(DeviceIdentityProvider::resolve());
        QCOMPARE(identity.deviceId, QStringLiteral("host-id-1"));
        QCOMPARE(identity.source, QStringLiteral("native"));
        QCOMPARE(identity.displayName, DevicePlatform::displayName());
        QCOMPARE(identity.deviceType, DevicePlatform::deviceType());
    }

    void hardwareIdWhenTheHostHasNone_data()
    {
        QTest::addColumn<int>("host"); // 0 no handler, 1 host error, 2 blank answer, 3 null answer
        QTest::newRow("no handler") << 0;
        QTest::newRow("host error") << 1;
        QTest::newRow("blank answer") << 2;
        QTest::newRow("no answer") << 3;
    }

    void hardwareIdWhenTheHostHasNone()
    {
        QFETCH(int, host);
        if (host > 0) {
            DeviceIdentityChannel::setHandler([host](QString) -> QCoro::Task<QVariant> {
                if (host == 1)
                    throw DeviceChannelHostError(QStringLiteral("UNAVAILABLE"), QStringLiteral("no id"));
                co_return host == 2 ? QVariant(QStringLiteral("   ")) : QVariant();
            });
        }
        DevicePlatform::setHardwareIdSourceForTesting(
            writeFile(QStringLiteral("machine-id"), "0123456789abcdef0123456789abcdef\n"));
        const DeviceIdentity identity = awaitTask(DeviceIdentityProvider::resolve());
        QCOMPARE(identity.source, QStringLiteral("hardware-uuid"));
        QCOMPARE(identity.deviceId,
                 DeviceIdentityProvider::hashDeviceId(QStringLiteral("0123456789abcdef0123456789abcdef")));
        // The next run (here: a forgotten identity) finds the same id.
        DeviceIdentityProvider::resetForTesting();
        QCOMPARE(awaitTask(DeviceIdentityProvider::resolve()).deviceId, identity.deviceId);
    }

    void anUnexpectedHostFailureEndsTheResolution()
    {
        DeviceIdentityChannel::setHandler([](QString) -> QCoro::Task<QVariant> {
            throw std::runtime_error("channel broke");
            co_return QVariant();
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(DeviceIdentityProvider::resolve()));
    }

    void concurrentCallersShareOneComputation()
    {
        int calls = 0;
        DeviceIdentityChannel::setHandler(
            [&calls](QString) { return answerAfter(QStringLiteral("shared-id"), &calls); });
        QCoro::Task<DeviceIdentity> first = DeviceIdentityProvider::resolve();
        QCoro::Task<DeviceIdentity> second = DeviceIdentityProvider::resolve();
        const DeviceIdentity a = awaitTask(std::move(first));
        const DeviceIdentity b = awaitTask(std::move(second));
        QCOMPARE(calls, 1);
        QCOMPARE(a, b);
        QCOMPARE(awaitTask(DeviceIdentityProvider::resolve()), a);
        QCOMPARE(calls, 1);
    }

    void withoutAnyStoreTheIdLastsOneRun()
    {
        if (KeyringSession::inside())
            QSKIP("this case is about having no secure store");
        DevicePlatform::setHardwareIdSourceForTesting(_dir.filePath(QStringLiteral("missing-machine-id")));
        const DeviceIdentity identity = awaitTask(DeviceIdentityProvider::resolve());
        QCOMPARE(identity.source, QStringLiteral("random-per-session (storage unavailable)"));
        QCOMPARE(awaitTask(DeviceIdentityProvider::resolve()), identity);
        DeviceIdentityProvider::resetForTesting();
        QVERIFY(awaitTask(DeviceIdentityProvider::resolve()).deviceId != identity.deviceId);
    }

    void secureStoreKeepsTheIdAcrossRuns()
    {
        IN_KEYRING_SESSION(true);
        DevicePlatform::setHardwareIdSourceForTesting(_dir.filePath(QStringLiteral("missing-machine-id")));
        const DeviceIdentity first = awaitTask(DeviceIdentityProvider::resolve());
        QCOMPARE(first.source, QStringLiteral("secure-storage (new)"));
        DeviceIdentityProvider::resetForTesting();
        const DeviceIdentity next = awaitTask(DeviceIdentityProvider::resolve());
        QCOMPARE(next.source, QStringLiteral("secure-storage"));
        QCOMPARE(next.deviceId, first.deviceId);
        const SecureStore::ReadResult stored =
            awaitTask(SecureStore::read(QString::fromUtf8(DeviceIdentityProvider::secureStoreKey)));
        QCOMPARE(stored.value, first.deviceId);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
