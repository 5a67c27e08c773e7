/*
 * Checks how backend answers become failures the app can show, for HTTP errors on a configuration
 * request and for the rows a device registration returns. Each table slot ending in _data fills
 * rows, and the slot of the same name then runs once per row, turning the row's text into a
 * variant with json() before handing it to the code under test. The remaining slots need no table:
 * they check the printed forms of a failure and how a row is taken from a list.
 */
#include "services/config_failure.h"
#include "services/config_service.h"
#include "services/registration_outcome.h"

#include <QJsonDocument>
#include <QTest>

using Kind = ConfigFailureKind;
// Lets the enum be used as a column type: addColumn and QFETCH handle values through Qt's metatype
// system. It has to stand at global scope, ahead of the first such use.
Q_DECLARE_METATYPE(ConfigFailureKind)

namespace {
// Test bodies are written with single quotes for readability.
QVariant json(const QString &text)
{
    // A copy, since replace() works in place. Every single quote is converted, so a test text
    // cannot contain an apostrophe.
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1Char('"'));
    // The text is wrapped in a list because QJsonDocument expects an object or array at the top,
    // and value(0) unwraps it again. So "5" is parsed as [5] and comes back as the number 5. Text
    // that does not parse gives an invalid variant, not an error.
    return QJsonDocument::fromJson(QStringLiteral("[%1]").arg(doubled).toUtf8()).toVariant().toList().value(0);
}
} // namespace

class TestConfigFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin an order of precedence. The body's code decides first, then its status key,
    // then the HTTP status. For the text, message comes before error, and a fixed sentence per
    // kind is the last resort; some kinds ignore the body's text.
    void failureFor_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // JSON object, or empty for none
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");
        // Separate from the status column because the code can override the HTTP status that came
        // in.
        QTest::addColumn<int>("expectedStatus");

        QTest::newRow("no_entitlement, no message")
            << 403 << "{'code':'no_entitlement'}" << Kind::noEntitlement << "Your free time is used up." << 403;
        QTest::newRow("no_entitlement, message x")
            << 403 << "{'code':'no_entitlement','message':'x'}" << Kind::noEntitlement << "x" << 403;
        // The text kept is the fixed sentence: "token expired" from the body is not shown.
        QTest::newRow("not_authenticated keeps its text")
            << 401 << "{'code':'not_authenticated','message':'token expired'}" << Kind::notAuthenticated
            << "Please sign in again." << 401;
        // The code sets the status too: 400 goes in, 401 comes out.
        QTest::newRow("not_authenticated under another status is 401")
            << 400 << "{'code':'not_authenticated'}" << Kind::notAuthenticated << "Please sign in again." << 401;
        QTest::newRow("403 without body")
            << 403 << "" << Kind::deviceLimitReached << "All device slots are in use." << 403;
        // Without a code, the body's text is not used for a 403. The device_limit_reached row
        // below has a code, and there the text is shown.
        QTest::newRow("403 with Forbidden")
            << 403 << "{'message':'Forbidden'}" << Kind::deviceLimitReached << "All device slots are in use." << 403;
        QTest::newRow("404 uses error text")
            << 404 << "{'error':'no such server'}" << Kind::serverUnavailable << "no such server" << 404;
        QTest::newRow("404 without text")
            << 404 << "" << Kind::serverUnavailable << "That server is unavailable." << 404;
        QTest::newRow("429 without body")
            << 429 << "" << Kind::transient << "Could not prepare the connection (429)." << 429;
        QTest::newRow("429 with message") << 429 << "{'message':'slow down'}" << Kind::transient << "slow down" << 429;
        // This status is a text key inside the body, not the HTTP status, and is read when code is
        // missing.
        QTest::newRow("status key stands in for code") << 400 << "{'status':'pool_exhausted'}" << Kind::poolExhausted
                                                       << "No capacity is available on this server right now." << 400;
        QTest::newRow("code wins over status key")
            << 400 << "{'code':'device_conflict','status':'pool_exhausted'}" << Kind::deviceConflict
            << "This device is registered to another account." << 400;
        // A number in code is not taken for an HTTP status, or this row would give noSubscription.
        // It becomes the text "402", matches no known code, and the HTTP status 403 decides.
        QTest::newRow("numeric code is text 402")
            << 403 << "{'code':402}" << Kind::deviceLimitReached << "All device slots are in use." << 403;
        QTest::newRow("402 without code")
            << 402 << "{'message':'pay'}" << Kind::noSubscription << "This account has no active plan." << 402;
        QTest::newRow("409 without code")
            << 409 << "" << Kind::deviceConflict << "This device is registered to another account." << 409;
        // A 500 without a code counts as lack of capacity rather than transient, and "boom" is not
        // shown.
        QTest::newRow("500 without code") << 500 << "{'message':'boom'}" << Kind::poolExhausted
                                          << "No capacity is available on this server right now." << 500;
        QTest::newRow("401 without code")
            << 401 << "{'message':'Invalid JWT'}" << Kind::notAuthenticated << "Please sign in again." << 401;
        QTest::newRow("no_subscription with message")
            << 402 << "{'code':'no_subscription','message':'buy'}" << Kind::noSubscription << "buy" << 402;
        QTest::newRow("premium_node_required") << 403 << "{'code':'premium_node_required'}" << Kind::premiumNodeRequired
                                               << "This location needs a plan. The free location still works." << 403;
        QTest::newRow("device_limit") << 403 << "{'code':'device_limit'}" << Kind::deviceLimitReached
                                      << "All device slots are in use." << 403;
        QTest::newRow("device_limit_reached with text")
            << 403 << "{'code':'device_limit_reached','error':'full'}" << Kind::deviceLimitReached << "full" << 403;
        QTest::newRow("server_unavailable") << 503 << "{'code':'server_unavailable'}" << Kind::serverUnavailable
                                            << "That server is unavailable." << 503;
        // Same HTTP status as the row above but another kind: for a 503 with a known code, the
        // code decides.
        QTest::newRow("config_unavailable") << 503 << "{'code':'config_unavailable'}" << Kind::poolExhausted
                                            << "No capacity is available on this server right now." << 503;
        QTest::newRow("account_disabled") << 403 << "{'code':'account_disabled'}" << Kind::accountDisabled
                                          << "This account has been disabled." << 403;
        // The upper-case code matches nothing and 418 has no kind of its own, so the result is
        // transient, with the number in the text.
        QTest::newRow("code is compared case-sensitively") << 418 << "{'code':'NO_ENTITLEMENT'}" << Kind::transient
                                                           << "Could not prepare the connection (418)." << 418;
        QTest::newRow("null message counts as none")
            << 418 << "{'message':null,'error':'teapot'}" << Kind::transient << "teapot" << 418;
    }

    void failureFor()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(Kind, kind);
        QFETCH(QString, message);
        QFETCH(int, expectedStatus);
        // An empty body becomes nullopt, which is not the same as a map without entries.
        const std::optional<QVariantMap> map =
            body.isEmpty() ? std::nullopt : std::optional<QVariantMap>(json(body).toMap());
        const ConfigFailure failure = ConfigService::failureFor(status, map);
        // Compared by name so that a mismatch prints readable words.
        QCOMPARE(configFailureKindName(failure.kind()), configFailureKindName(kind));
        QCOMPARE(failure.message(), message);
        QCOMPARE(failure.status(), std::optional<int>(expectedStatus));
    }

    void textForms()
    {
        QCOMPARE(configFailureKindText(Kind::deviceLimitReached),
                 QStringLiteral("ConfigFailureKind.deviceLimitReached"));
        const ConfigFailure failure(Kind::noBackend, QStringLiteral("The app is not connected to a backend."));
        QCOMPARE(failure.toString(),
                 QStringLiteral("ConfigFailure(noBackend, The app is not connected to a backend.)"));
        // A failure built without a status has none at all, rather than 0.
        QCOMPARE(failure.status(), std::nullopt);
    }

    void registration_data()
    {
        QTest::addColumn<QString>("answer");
        // Also selects the branch in registration(). In rows with an id, the kind and message
        // columns are fillers that are never compared.
        QTest::addColumn<QString>("deviceId"); // empty: failed
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");

        QTest::newRow("list with ok row") << "[{'status':'ok','created_device_id':'d-1'}]"
                                          << "d-1" << Kind::transient << "";
        // A single object is accepted as well as a list, and the numeric id 17 comes out as the
        // text "17".
        QTest::newRow("object, numeric id") << "{'status':'ok','created_device_id':17}"
                                            << "17" << Kind::transient << "";
        QTest::newRow("empty list") << "[]"
                                    << "" << Kind::transient << "Device registration returned nothing.";
        QTest::newRow("null") << "null"
                              << "" << Kind::transient << "Device registration returned nothing.";
        QTest::newRow("a number") << "5"
                                  << "" << Kind::transient << "Device registration returned nothing.";
        QTest::newRow("list of non-rows") << "[3]"
                                          << "" << Kind::transient << "Device registration returned nothing.";
        // An ok without a usable id is still a failure, and its message quotes the status
        // received.
        QTest::newRow("ok with empty id") << "[{'status':'ok','created_device_id':''}]"
                                          << "" << Kind::transient << "Device registration failed (ok).";
        QTest::newRow("ok without id") << "{'status':'ok'}"
                                       << "" << Kind::transient << "Device registration failed (ok).";
        QTest::newRow("not_authenticated") << "{'status':'not_authenticated'}"
                                           << "" << Kind::notAuthenticated << "Please sign in again.";
        // Registration has its own wording: this sentence ends in "yet", unlike the one in the
        // HTTP table above.
        QTest::newRow("no_subscription") << "{'status':'no_subscription'}"
                                         << "" << Kind::noSubscription << "This account has no active plan yet.";
        QTest::newRow("device_limit") << "{'status':'device_limit'}"
                                      << "" << Kind::deviceLimitReached << "All device slots for this plan are in use.";
        QTest::newRow("device_conflict") << "{'status':'device_conflict'}"
                                         << "" << Kind::deviceConflict
                                         << "This device is registered to another account.";
        QTest::newRow("invalid_request") << "{'status':'invalid_request'}"
                                         << "" << Kind::transient
                                         << "This device could not be identified. Please contact support.";
        QTest::newRow("other status") << "{'status':'weird'}"
                                      << "" << Kind::transient << "Device registration failed (weird).";
        // A missing status leaves the parentheses empty.
        QTest::newRow("no status") << "{'created_device_id':'x'}"
                                   << "" << Kind::transient << "Device registration failed ().";
    }

    void registration()
    {
        QFETCH(QString, answer);
        QFETCH(QString, deviceId);
        QFETCH(Kind, kind);
        QFETCH(QString, message);
        const RegistrationOutcome outcome = parseRegistrationResponse(json(answer));
        if (!deviceId.isEmpty()) {
            QCOMPARE(outcome.status(), QStringLiteral("ok"));
            QCOMPARE(outcome.deviceId(), std::optional<QString>(deviceId));
            QVERIFY(!outcome.failure());
            return;
        }
        // The outcome's own status is "failed" whatever the server sent; a word such as "weird"
        // survives only in the message.
        QCOMPARE(outcome.status(), QStringLiteral("failed"));
        QVERIFY(!outcome.deviceId());
        QVERIFY(outcome.failure());
        QCOMPARE(configFailureKindName(outcome.failure()->kind()), configFailureKindName(kind));
        QCOMPARE(outcome.failure()->message(), message);
        // Registration failures are read from a row, so they carry no HTTP status.
        QCOMPARE(outcome.failure()->status(), std::nullopt);
    }

    void firstRowCopiesOtherMaps()
    {
        // A row may also be a QVariantHash, which is a different type from QVariantMap; firstRow()
        // must hand it back as a map with the same entries.
        QVariantHash hash{{QStringLiteral("status"), QStringLiteral("ok")}};
        const auto row = firstRow(QVariantList{hash});
        QVERIFY(row);
        QCOMPARE(row->value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestConfigFailure)
#include "tst_config_failure.moc"
