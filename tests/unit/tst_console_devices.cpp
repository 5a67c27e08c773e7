// The console's devices section: what a row shows, and loading and removal against the
// development service.
#include "backend/backend_client.h"
#include "await_task.h"
#include "screen_messages.h"
#include "test_env.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "screens/console/sections/devices_section.h"
#include "services/console_service.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using M = QVariantMap;
using Icon = DevicesSectionState::PlatformIcon;
using Empty = DevicesSectionState::EmptyKind;
// Lets an optional failure travel as a test data column in loadOutcomes, where an empty optional
// stands for a load that worked. The macro has to stand at global scope, ahead of the first use of
// the type in a column.
Q_DECLARE_METATYPE(std::optional<ConsoleReadFailure>)

namespace {
// Ids of the demo account's devices as the development service holds them. kWorkMac is row 0 and
// kHomePc row 1 of the loaded list.
const QString kWorkMac = QStringLiteral("e0000000-0000-4000-8000-000000000001");
const QString kHomePc = QStringLiteral("e0000000-0000-4000-8000-000000000002");
const QString kIphone = QStringLiteral("e0000000-0000-4000-8000-000000000003");
} // namespace

// The row texts, icons and times are checked on static helpers with hand-made rows, and loading
// and removal on a whole section talking to the development service. Every test, and each data row
// of one, runs between init() and cleanup(), so none sees the devices, faults or messages of
// another.
class TestConsoleDevices : public QObject {
    Q_OBJECT

    TestEnv _env;
    // A reference obtained from _env, so _env has to stay declared above it: members are
    // initialized in the order of declaration.
    DevServer &_server = _env.startServer();
    // Owns the client that TestEnv::shareClient() gets only as a raw pointer. It has to live as
    // long as a section may use the shared client.
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<DevicesSectionState> _state;
    QStringList _messages;
    QStringList _styles;

    // A fresh shared client, signed in as `email` unless empty.
    void signIn(const QString &email)
    {
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
    }

    // A new section, loaded.
    DevicesSectionState *open()
    {
        // Replaces the section of an earlier open(), which is destroyed here, so a pointer
        // returned by that earlier call must not be used afterwards.
        _state = std::make_unique<DevicesSectionState>();
        recordMessages(_state.get(), this, _messages, &_styles);
        _state->start();
        // On a timeout QTRY_VERIFY leaves its function with a plain return, which cannot stand in
        // a function returning a pointer. The lambda takes that return, so a timeout is recorded
        // as a failure while open() itself carries on and still returns the section.
        [&] { QTRY_VERIFY(!_state->loading()); }();
        return _state.get();
    }

    static QStringList names(DevicesSectionState *state)
    {
        QStringList out;
        for (const DeviceRow &row : state->devices()->rows())
            out << row.name;
        return out;
    }

    // Asks the service anew instead of reading the section's rows, so a test can tell a device
    // really deleted from a row that only went from the list. It goes through the shared client,
    // so signIn() has to come first.
    static QStringList backendNames()
    {
        QStringList out;
        for (const ConsoleDevice &d : awaitTask(ConsoleService::listDevices()).devices)
            out << d.name;
        return out;
    }

    // Loading the list and removing a device use the same path, so the method tells them apart.
    // Each comparison adds 1 or 0.
    int deletes() const
    {
        int n = 0;
        for (const QJsonObject &call : _server.callsTo("/rest/v1/devices"))
            n += call.value("method").toString() == "DELETE";
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
        // Many expected texts below are written out in English. A test that switches the language
        // has to switch it back, since this runs only once.
        MyAppState::instance()->setLocale("en");
    }

    void init()
    {
        // Brings back devices that an earlier test removed: several tests count on the demo
        // account having all three.
        _server.reset();
        _messages.clear();
        _styles.clear();
    }

    void cleanup()
    {
        // The section goes first, while its client still exists. Then the shared pointer is
        // withdrawn, and only then is the client it pointed to freed.
        _state.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    // --- what a row shows ----------------------------------------------------------------------

    void rowTexts_data()
    {
        // A row as the backend would send it, before ConsoleService::deviceOf() turns it into a
        // device.
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Icon>("icon");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("active");

        const QString at = "2025-03-07T09:05:00Z";
        // The name is trimmed, only the first letter of the type is raised (macOS becomes MacOS),
        // and last_connected_at wins over created_at. Type and address are joined by a narrow dot,
        // the time follows after a wider one.
        QTest::newRow("everything") << M{{"name", " Work Mac "},
                                         {"device_type", "macOS"},
                                         {"ip_address", "203.0.113.10"},
                                         {"last_connected_at", at},
                                         {"created_at", "2024-01-01T00:00:00Z"},
                                         {"is_active", true}}
                                    << "Work Mac" << Icon::mac << "MacOS"
                                    << "MacOS · 203.0.113.10  ·  Last seen 2025/3/7 09:05" << true;
        // A name of blanks counts as no name. With no type, address or time the meta line is
        // empty, with no separators left over.
        QTest::newRow("blank name, absent type, nothing else")
            << M{{"name", "  "}, {"is_active", false}} << "Unknown device" << Icon::other << ""
            << "" << false;
        // A null value that is present has to give the same result as a key that is absent.
        QTest::newRow("null name and type")
            << M{{"name", QVariant::fromValue(nullptr)}, {"device_type", QVariant::fromValue(nullptr)}}
            << "Unknown device" << Icon::other << ""
            << "" << false;
        // last_connected_at is present but null, which must not hide created_at.
        QTest::newRow("ipados, created_at fallback")
            << M{{"name", "Tab"}, {"device_type", "ipados"}, {"created_at", at}, {"last_connected_at", QVariant()}}
            << "Tab" << Icon::iphone << "Ipados"
            << "Ipados  ·  Last seen 2025/3/7 09:05" << false;
        QTest::newRow("Windows 11, address only")
            << M{{"name", "PC"}, {"device_type", "Windows 11"}, {"ip_address", "10.0.0.2"}} << "PC" << Icon::windows
            << "Windows 11"
            << "Windows 11 · 10.0.0.2" << false;
        QTest::newRow("time that does not parse, shown as stored")
            << M{{"name", "Box"}, {"device_type", "linux"}, {"last_connected_at", "yesterday"}} << "Box" << Icon::laptop
            << "Linux"
            << "Linux  ·  Last seen yesterday" << false;
        // Without a type the address leads the line, with no separator in front of it.
        QTest::newRow("address and time, no type")
            << M{{"name", "X"}, {"ip_address", "10.0.0.3"}, {"last_connected_at", at}} << "X" << Icon::other << ""
            << "10.0.0.3  ·  Last seen 2025/3/7 09:05" << false;
        // Only a real boolean true makes a device active; the text "true" here and the number 1 in
        // the next row do not.
        QTest::newRow("is_active as text is not active")
            << M{{"name", "A"}, {"device_type", "Android 14"}, {"is_active", "true"}} << "A" << Icon::android
            << "Android 14"
            << "Android 14" << false;
        QTest::newRow("is_active as a number is not active")
            << M{{"name", "B"}, {"device_type", "iPhone"}, {"is_active", 1}} << "B" << Icon::iphone << "IPhone"
            << "IPhone" << false;
    }

    void rowTexts()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, name);
        QFETCH(Icon, icon);
        QFETCH(QString, label);
        QFETCH(QString, meta);
        QFETCH(bool, active);
        // Going through deviceOf() checks the reading of the raw row together with the formatting.
        const ConsoleDevice device = ConsoleService::deviceOf(row);
        QCOMPARE(DevicesSectionState::_deviceName(device), name);
        QCOMPARE(DevicesSectionState::_platformIcon(device.deviceType), icon);
        QCOMPARE(DevicesSectionState::_platformLabel(device.deviceType), label);
        // The zone is passed in, so the expected 09:05 does not depend on the time zone of the
        // machine running the test.
        QCOMPARE(DevicesSectionState::_metaLine(device, QTimeZone::utc()), meta);
        QCOMPARE(device.active, active);
    }

    // The first substring in the list decides, whatever else the text holds.
    void platformIconOrder_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<Icon>("icon");
        QTest::newRow("ios") << QVariant("iOS 17") << Icon::iphone;
        QTest::newRow("iphone") << QVariant("iPhone 15") << Icon::iphone;
        QTest::newRow("ipad before mac") << QVariant("iPad on Mac") << Icon::iphone;
        QTest::newRow("android before linux") << QVariant("android-linux") << Icon::android;
        // The order of the checks decides, not the position in the text: "windows" comes first
        // here, yet the Mac icon wins.
        QTest::newRow("mac before windows") << QVariant("Windows on Mac") << Icon::mac;
        QTest::newRow("osx") << QVariant("OSX") << Icon::mac;
        QTest::newRow("windows before linux") << QVariant("linux under windows") << Icon::windows;
        QTest::newRow("linux") << QVariant("Ubuntu Linux") << Icon::laptop;
        QTest::newRow("unknown") << QVariant("ChromeOS") << Icon::other;
        QTest::newRow("empty") << QVariant("") << Icon::other;
        QTest::newRow("absent") << QVariant() << Icon::other;
    }

    void platformIconOrder()
    {
        QFETCH(QVariant, type);
        QFETCH(Icon, icon);
        QCOMPARE(DevicesSectionState::_platformIcon(ConsoleService::deviceOf({{"device_type", type}}).deviceType),
                 icon);
    }

    void formatDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no padding of the date") << "2025-03-07T09:05:00Z" << QByteArray("UTC") << "2025/3/7 09:05";
        // Shanghai is eight hours ahead of UTC: 20:30 on the 7th becomes 04:30 on the 8th, so the
        // date has to be converted along with the time.
        QTest::newRow("into the next day") << "2025-03-07T20:30:00Z" << QByteArray("Asia/Shanghai") << "2025/3/8 04:30";
        // Seconds are cut off, not rounded: rounding 23:59:59.999 up would show the first minute
        // of 2026.
        QTest::newRow("offset and fraction")
            << "2025-12-31T23:59:59.999+00:00" << QByteArray("UTC") << "2025/12/31 23:59";
        QTest::newRow("midnight") << "2025-01-01T00:00:00Z" << QByteArray("UTC") << "2025/1/1 00:00";
        QTest::newRow("not a time") << "last week" << QByteArray("UTC") << "last week";
        QTest::newRow("empty") << "" << QByteArray("UTC") << "";
    }

    void formatDateTime()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, zone);
        QFETCH(QString, shown);
        QCOMPARE(DevicesSectionState::_formatDateTime(text, QTimeZone(zone)), shown);
    }

    // What the card stands on after a load: a failure of any kind is the unavailable state with
    // its own reason, never the empty list of an account without devices.
    void loadOutcomes_data()
    {
        QTest::addColumn<std::optional<ConsoleReadFailure>>("failure");
        QTest::addColumn<Empty>("kind");
        QTest::addColumn<QString>("reasonKey");
        using R = ConsoleReadFailure;
        QTest::newRow("no backend") << std::optional(R::noBackend) << Empty::unavailable
                                    << "consoleUnavailableNoBackend";
        QTest::newRow("not signed in") << std::optional(R::notSignedIn) << Empty::unavailable
                                       << "consoleUnavailableSignedOut";
        QTest::newRow("unreachable") << std::optional(R::unreachable) << Empty::unavailable
                                     << "consoleUnavailableUnreachable";
        QTest::newRow("service failed") << std::optional(R::serviceFailed) << Empty::unavailable
                                        << "consoleUnavailableFailed";
        // No failure and no devices: the one case here that may be called an empty list, and it
        // has no reason to show.
        QTest::newRow("none") << std::optional<R>() << Empty::noDevices << "";
    }

    void loadOutcomes()
    {
        QFETCH(std::optional<ConsoleReadFailure>, failure);
        QFETCH(Empty, kind);
        QFETCH(QString, reasonKey);
        // Never started, so what show() is given is all this section knows and no request is
        // needed.
        DevicesSectionState state;
        ConsoleDevices result;
        // The detail is meant to stay out of the card: the text expected below comes from the
        // reason's key alone.
        if (failure)
            result.failure = ConsoleReadError{*failure, "detail for the log"};
        state.show(result);
        QCOMPARE(state.emptyKind(), kind);
        QCOMPARE(state.unavailableText(), reasonKey.isEmpty() ? QString() : AppLocalizations::of().text(reasonKey));
    }

    // --- against the service -------------------------------------------------------------------

    void demoListsItsDevicesInTheServicesOrder()
    {
        signIn("demo@tarvolix.test");
        DevicesSectionState *state = open();
        QCOMPARE(names(state), (QStringList{"Work MacBook", "Home PC", "iPhone"}));
        const QList<DeviceRow> &rows = state->devices()->rows();
        QCOMPARE(rows.at(0).id, kWorkMac);
        // One list compared at once shows all three flags when the check fails.
        QCOMPARE((QList<bool>{rows.at(0).active, rows.at(1).active, rows.at(2).active}),
                 (QList<bool>{true, false, false}));
        QCOMPARE(rows.at(1).iconName, "laptop_windows");
        // Only the start is compared, up to where the time begins.
        QVERIFY2(rows.at(0).meta.startsWith("Macos · 203.0.113.10  ·  Last seen "), qPrintable(rows.at(0).meta));
        QVERIFY2(rows.at(2).meta.startsWith("Ios  ·  Last seen "), qPrintable(rows.at(2).meta)); // created_at
        QCOMPARE(state->countLabel(), "3 registered");
        QCOMPARE(state->emptyKind(), Empty::none);
        // The body is asked for by row number and has to name the device in that row.
        QCOMPARE(state->removalBody(2), AppLocalizations::of().consoleRemoveDeviceBody("iPhone"));
        QVERIFY(_messages.isEmpty());
    }

    void emptyStates()
    {
        // Without a session the list cannot be had.
        signIn({});
        QCOMPARE(open()->emptyKind(), Empty::unavailable);
        QCOMPARE(_state->unavailableText(), AppLocalizations::of().text("consoleUnavailableSignedOut"));

        // This account has a session but no devices, so the same empty list now means something
        // else than it did above.
        signIn("free@tarvolix.test");
        _server.clearFaults();
        QCOMPARE(open()->emptyKind(), Empty::noDevices);
        QCOMPARE(_state->devices()->count(), 0);
    }

    // A failing service is said to fail, in the interface language, and the retry really asks
    // again: once the service is back the rows are there.
    void failedLoadIsUnavailableUntilRetried_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("reasonKey");
        QTest::newRow("500") << QJsonObject{{"status", 500}} << "consoleUnavailableFailed";
        QTest::newRow("dropped") << QJsonObject{{"drop", true}} << "consoleUnavailableUnreachable";
    }
    void failedLoadIsUnavailableUntilRetried()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, reasonKey);
        // With a language other than English, a reason left in English would fail the comparison.
        MyAppState::instance()->setLocale("zh");
        signIn("demo@tarvolix.test");
        // The data rows say only how the service fails; the path is added here for all of them.
        fault.insert("path", "/rest/v1/devices");
        _server.fault(fault);
        DevicesSectionState *state = open();
        QCOMPARE(state->emptyKind(), Empty::unavailable);
        QCOMPARE(state->unavailableText(), AppLocalizations("zh").text(reasonKey));
        // A failed load is told by the card itself, not by a passing message as well.
        QVERIFY(_messages.isEmpty());

        state->retry(); // the service still fails: still unavailable, not empty
        // Loading has to be set before retry() returns. Otherwise the wait on the next line could
        // pass at once on the old state.
        QVERIFY(state->loading());
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->emptyKind(), Empty::unavailable);

        _server.clearFaults();
        state->retry();
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->emptyKind(), Empty::none);
        QCOMPARE(names(state), (QStringList{"Work MacBook", "Home PC", "iPhone"}));
        state->retry(); // a good list is not loaded again
        QVERIFY(!state->loading());
        MyAppState::instance()->setLocale("en");
    }

    void removalGoesToTheBackend()
    {
        signIn("demo@tarvolix.test");
        DevicesSectionState *state = open();
        QSignalSpy removed(state, &DevicesSectionState::removed);
        state->remove(1);
        QCOMPARE(state->removingId(), kHomePc); // at once, before the backend answers
        QTRY_COMPARE(removed.count(), 1);
        QCOMPARE(state->removingId(), QString());
        QCOMPARE(names(state), (QStringList{"Work MacBook", "iPhone"}));
        QCOMPARE(_messages, QStringList{"Device removed."});
        QCOMPARE(_styles, QStringList{"info"});

        QCOMPARE(backendNames(), (QStringList{"Work MacBook", "iPhone"}));
        // open() destroys the section that state points to, so this has to stay the last step.
        QCOMPARE(open()->countLabel(), "2 registered"); // what the console's rebuilt section shows
    }

    void failedRemovalKeepsTheRow()
    {
        signIn("demo@tarvolix.test");
        DevicesSectionState *state = open();
        QSignalSpy removed(state, &DevicesSectionState::removed);
        // Limited to DELETE, so reading the list is not affected. The body carries words of its
        // own, and the check below expects the general service text instead of them.
        _server.fault({{"path", "/rest/v1/devices"},
                       {"method", "DELETE"},
                       {"status", 500},
                       {"content_type", "application/json"},
                       {"body", "{\"message\":\"delete refused\"}"}});
        state->remove(0);
        QTRY_COMPARE(_messages.size(), 1);
        QCOMPARE(_messages.first(), AppLocalizations::of().text("consoleErrServiceFailed"));
        QCOMPARE(_styles, QStringList{"error"});
        QCOMPARE(state->removingId(), QString());
        QCOMPARE(removed.count(), 0);
        QCOMPARE(names(state), (QStringList{"Work MacBook", "Home PC", "iPhone"}));
        _server.clearFaults();
        // The row was kept in the section, and the backend still holds all three devices too.
        QCOMPARE(backendNames().size(), 3);
    }

    void removalWithoutSessionShowsTheServicesWords()
    {
        signIn("demo@tarvolix.test");
        DevicesSectionState *state = open();
        // Signing out only after the load leaves rows to remove but no session to remove them
        // with.
        awaitTask(_client->signOut());
        state->remove(0);
        QTRY_COMPARE(_messages, QStringList{"Not signed in."});
        QCOMPARE(_styles, QStringList{"error"});
        // The refusal comes before anything is sent, so the service sees no DELETE at all.
        QCOMPARE(deletes(), 0);
    }

    // The spinner follows the latest removal; an earlier one finishing leaves it there.
    void secondRemovalTakesTheSpinner()
    {
        signIn("demo@tarvolix.test");
        DevicesSectionState *state = open();
        QSignalSpy removed(state, &DevicesSectionState::removed);
        // Each delay serves one request: the first removal is answered after about 400 ms, the
        // second after about 2000 ms, so the earlier one surely finishes while the later one is
        // still under way.
        _server.fault({{"path", "/rest/v1/devices"}, {"method", "DELETE"}, {"delay_ms", 400}, {"times", 1}});
        state->remove(0);
        QTest::qWait(100); // the first request has taken the short delay
        _server.fault({{"path", "/rest/v1/devices"}, {"method", "DELETE"}, {"delay_ms", 2000}, {"times", 1}});
        // The first removal has not been answered yet, so all three rows are still there and row 1
        // is Home PC.
        state->remove(1);
        QCOMPARE(state->removingId(), kHomePc);
        QTRY_COMPARE(removed.count(), 1);
        QCOMPARE(names(state), (QStringList{"Home PC", "iPhone"}));
        // The end of the first removal may clear the spinner only if it still stands on that row;
        // here it has moved on to Home PC.
        QCOMPARE(state->removingId(), kHomePc);
        QTRY_COMPARE(removed.count(), 2);
        QCOMPARE(state->removingId(), QString());
        QCOMPARE(names(state), QStringList{"iPhone"});
    }

    void rowWithoutIdCannotBeRemoved()
    {
        // Signed in on purpose, so that a missing session cannot be what keeps the request from
        // being sent.
        signIn("demo@tarvolix.test");
        DevicesSectionState state;
        recordMessages(&state, this, _messages);
        // Row 0 has no id and row 1 has one. The list ends there, which puts row 7 out of range.
        state.show({{ConsoleService::deviceOf(M{{"name", "Ghost"}}),
                     ConsoleService::deviceOf(M{{"id", kIphone}, {"name", "iPhone"}})},
                    std::nullopt});
        state.remove(0);
        state.remove(7); // no such row
        QCOMPARE(state.removingId(), QString());
        // Gives a request sent by mistake time to reach the server before the calls are counted.
        QTest::qWait(100);
        QVERIFY(_messages.isEmpty());
        QCOMPARE(deletes(), 0);
    }
};

// Runs with a core application only: the event loop is there for the network and the waits, and no
// display is needed.
QTEST_GUILESS_MAIN(TestConsoleDevices)
#include "tst_console_devices.moc"
