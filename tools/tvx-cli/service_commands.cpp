// tvx-cli commands for servers, profiles, plans and subscriptions.
#include "cli_commands.h"
#include "cli_output.h"

#include "platform/desktop_platform.h"
#include "services/config_service.h"
#include "services/device_identity.h"
#include "services/server_catalog_service.h"
#include "services/subscription_service.h"

#include <QFile>
#include <QHash>
#include <QMetaEnum>
#include <QUrl>

namespace cli {

namespace {

QString sourceName(ServerCatalogSource source)
{
    // valueToKey answers null for a number the enum does not declare; that becomes an empty name
    // instead of a null pointer passed to fromLatin1.
    const char *key = QMetaEnum::fromType<ServerCatalogSource>().valueToKey(static_cast<int>(source));
    return key ? QString::fromLatin1(key) : QString();
}

// A missing time becomes an empty QVariant, so its key stays in the printed record with no value
// instead of vanishing.
QVariant isoTime(const std::optional<QDateTime> &time)
{
    return time ? QVariant(time->toString(Qt::ISODate)) : QVariant();
}

// The profile holds the VPN password: it goes only into a file of the user's own.
QString writePrivately(const QString &path, const QString &text)
{
    QFile file(path);
    // The order is the point: the file is opened and emptied, its permissions are narrowed to the
    // owner, and only then is the text written. Writing first would leave the password readable
    // under the default permissions for a moment. The flush brings out errors, such as a full
    // disk, that buffering would otherwise hide until the file closes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(text.toUtf8()) < 0
        || !file.flush())
        return QStringLiteral("could not write ") + path + QStringLiteral(": ") + file.errorString();
    // An empty string means success; issueCommand tests for exactly that.
    return {};
}

} // namespace

QCoro::Task<int> serversCommand(QStringList)
{
    const ServerCatalog catalog = co_await ServerCatalogService::load();
    QVariantList servers;
    for (const VpnServerModel &server : catalog.servers)
        servers.append(server.toVariantMap());
    // Only a list that came from the backend counts as an answer. For any other source the servers
    // gathered above are dropped, and the refusal names the source, followed by the catalog's
    // message if there is one.
    if (catalog.source != ServerCatalogSource::backend) {
        const QString why = sourceName(catalog.source);
        co_return refuse(catalog.message ? why + QStringLiteral(": ") + *catalog.message : why);
    }
    print(QVariantMap{{QStringLiteral("servers"), servers}});
    co_return 0;
}

// issue SERVER_ID [FILE]: a summary of the profile; the configuration itself only into FILE.
QCoro::Task<int> issueCommand(QStringList a)
{
    // Declared outside the try block because the summary below still needs it.
    IssuedConfig issued;
    try {
        issued = co_await ConfigService::issue(a.value(0));
    } catch (const ConfigFailure &failure) {
        co_return refuse(failure.toString());
    }
    if (a.size() > 1) {
        // Written before the summary is printed, so a file that cannot be written gives a refusal
        // and exit code 1, with no JSON suggesting that the profile was saved.
        if (const QString error = writePrivately(a.at(1), issued.config); !error.isEmpty())
            co_return refuse(error);
    }
    // Holds only facts about the profile, never its text. configLines counts line breaks, so
    // "a\nb\n" gives 2 while "a\nb" gives 1.
    print(QVariantMap{{QStringLiteral("serverId"), issued.serverId},
                      {QStringLiteral("serverName"), issued.serverName},
                      {QStringLiteral("protocol"), issued.protocol},
                      {QStringLiteral("username"), issued.username.value_or(QString())},
                      {QStringLiteral("expiresAt"), isoTime(issued.expiresAt)},
                      {QStringLiteral("certRequired"), issued.certRequired},
                      {QStringLiteral("configLines"), issued.config.count(QLatin1Char('\n'))}});
    co_return 0;
}

QCoro::Task<int> identityCommand(QStringList)
{
    // Plain text, not JSON: the identity stands alone on its line.
    out() << (co_await DeviceIdentityProvider::resolve()).toString() << Qt::endl;
    co_return 0;
}

QCoro::Task<int> plansCommand(QStringList)
{
    const PlansResult result = co_await SubscriptionService::getPlans();
    if (!result.ok())
        co_return refuse(QStringLiteral("No plans could be read: ") + result.failure->detail);
    QVariantList plans;
    // Absent values are filled in: an empty name, and 0 for duration_days or max_devices. A 0 in
    // the output can therefore mean that the offer did not say.
    for (const PlanOffer &offer : result.plans)
        plans.append(QVariantMap{{QStringLiteral("id"), offer.id},
                                 {QStringLiteral("name"), offer.name.value_or(QString())},
                                 {QStringLiteral("price"), offer.price},
                                 {QStringLiteral("duration_days"), offer.durationDays.value_or(0)},
                                 {QStringLiteral("max_devices"), offer.maxDevices.value_or(0)}});
    print(QVariantMap{{QStringLiteral("plans"), plans}});
    co_return 0;
}

// The current subscription (or why there is none) and the end of what the user may use.
QCoro::Task<int> subscriptionCommand(QStringList)
{
    const CurrentSubscription current = co_await SubscriptionService::getCurrentSubscription();
    if (current.reason == NoSubscription::noBackend)
        co_return refuse(QStringLiteral("no_backend"));
    // noBackend is missing here because it was refused above. A reason that is not in the table
    // adds no "reason" key to the record.
    static const QHash<NoSubscription, QString> reasons{
        {NoSubscription::expired, QStringLiteral("expired")},
        {NoSubscription::unverifiedNoExpiry, QStringLiteral("unverified_no_expiry")},
        {NoSubscription::unread, QStringLiteral("query_failed")}};
    const auto text = [](const std::optional<QString> &t) { return t ? QVariant(*t) : QVariant(); };
    QVariantMap record;
    if (const std::optional<SubscriptionSummary> &sub = current.subscription) {
        record.insert(QStringLiteral("subscription"),
                      QVariantMap{{QStringLiteral("plan_id"), text(sub->planId)},
                                  {QStringLiteral("plan_name"), text(sub->planName)},
                                  {QStringLiteral("expires_at"), text(sub->expiresAt)},
                                  {QStringLiteral("max_devices"), sub->maxDevices}});
    } else {
        // The key is written even when there is no subscription, so a reader finds it in both
        // cases.
        record.insert(QStringLiteral("subscription"), QVariant());
        if (reasons.contains(current.reason))
            record.insert(QStringLiteral("reason"), reasons.value(current.reason));
    }
    // Asked for in either case, so the record shows the end of the entitlement even when no
    // current subscription was found.
    record.insert(QStringLiteral("entitlementEndsAt"), isoTime(co_await SubscriptionService::getMyEntitlement()));
    // Uses print and not report, because report takes a bare "reason" as a refusal. Having no
    // subscription is a valid answer here, with exit code 0.
    print(record);
    co_return 0;
}

// buy PLAN_ID: there is no browser to open here, so the payment page's address is printed for the
// user, and the order is then watched as the app watches it.
QCoro::Task<int> buyCommand(QStringList a)
{
    // Must be in place before purchasePlan runs, since the page is opened during that call.
    // Returning true reports the page as opened, so the watch on the order goes ahead. The address
    // goes to stdout and the waiting note to stderr.
    DesktopPlatform::setUrlOpenerForTesting([](const QUrl &url) {
        out() << "Open the payment page: " << url.toString() << Qt::endl;
        err() << "Waiting for the order to be settled…" << Qt::endl;
        return true;
    });
    const PurchaseResult result = co_await SubscriptionService::purchasePlan(a.value(0));
    // Cleared before the result is looked at, so the refusal and the normal answer both leave
    // without this opener in place.
    DesktopPlatform::setUrlOpenerForTesting({});
    if (result.failure)
        co_return refuse(result.failure->detail.isEmpty() ? result.failure->text() : result.failure->detail);
    static const QHash<OrderStatus, QString> names{
        {OrderStatus::paid, QStringLiteral("paid")},         {OrderStatus::pending, QStringLiteral("pending")},
        {OrderStatus::failed, QStringLiteral("failed")},     {OrderStatus::cancelled, QStringLiteral("cancelled")},
        {OrderStatus::refunded, QStringLiteral("refunded")}, {OrderStatus::stopped, QStringLiteral("stopped")},
        {OrderStatus::unknown, QStringLiteral("unknown")}};
    print(QVariantMap{{QStringLiteral("status"), names.value(result.status)}});
    // Only a paid order gives 0. A pending or cancelled one still prints its status but exits with
    // 1, so a script can rely on the code alone.
    co_return result.status == OrderStatus::paid ? 0 : 1;
}

// proxy [--show-link]: the link carries the subscription's token, so it is shown only on request.
QCoro::Task<int> proxyCommand(QStringList a)
{
    // value(0) is an empty string when no argument was given, so a plain "proxy" gets past the
    // check below with the link hidden.
    const bool showLink = a.value(0) == QLatin1String("--show-link");
    if (!a.isEmpty() && !showLink)
        co_return badUsage(QStringLiteral("proxy takes only --show-link, not \"%1\"").arg(a.first()));
    const std::optional<ProxySubscription> proxy = co_await SubscriptionService::getProxySubscription();
    if (!proxy)
        co_return refuse(QStringLiteral("No proxy subscription."));
    const bool available = proxy->state == ProxySubscription::State::available;
    QVariantMap shown{{QStringLiteral("available"), available},
                      {QStringLiteral("expires_at"), proxy->expiresAt ? QVariant(*proxy->expiresAt) : QVariant()}};
    if (available) {
        // The "url" key is present either way; without the flag its value is a hint on how to see
        // the link.
        shown.insert(QStringLiteral("url"), showLink ? proxy->url : QStringLiteral("(hidden: add --show-link)"));
        // A count that is not known stays empty instead of becoming 0, which would read as no
        // usage or no allowance.
        const auto count = [](const std::optional<qint64> &n) { return n ? QVariant(*n) : QVariant(); };
        shown.insert(QStringLiteral("bytes_used"), count(proxy->bytesUsed));
        shown.insert(QStringLiteral("bytes_limit"), count(proxy->bytesLimit));
    } else {
        // Any state other than available or expired is reported as "disabled".
        shown.insert(QStringLiteral("reason"),
                     proxy->state == ProxySubscription::State::expired ? QStringLiteral("expired")
                                                                       : QStringLiteral("disabled"));
    }
    // As in subscriptionCommand, print keeps the "reason" from being taken for a refusal: an
    // expired or disabled proxy is still an answer with exit code 0.
    print(shown);
    co_return 0;
}

} // namespace cli
