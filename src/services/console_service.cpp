#include "services/console_service.h"

#include "core/log.h"
#include "backend/backend_client.h"
#include "backend/client_ref.h"
#include "backend/row_values.h"
#include "services/plan_values.h"
#include "services/subscription_service.h"

#include <QRegularExpression>

#include <cmath>
#include <exception>
#include <limits>

namespace {

BackendClientRef _client;

// An exception while obtaining the client is treated as having no client, so callers need a null
// test and no try block around this step.
BackendClient *_resolveClient()
{
    try {
        return _client.get();
    } catch (...) {
        return nullptr;
    }
}

const QString kNoBackend = QStringLiteral("Backend is not configured.");
const QString kNotSignedIn = QStringLiteral("Not signed in.");

ConsoleChange done()
{
    return {};
}

ConsoleChange refused(ConsoleChangeFailure kind, const QString &message)
{
    return {ConsoleChangeError{kind, message}};
}

ConsoleReadError readError(ConsoleReadFailure kind, const QString &detail = {})
{
    return {kind, detail};
}

// The failure of a change that reached the backend: its refusal in its own words, or that
// nothing could be changed. The log gets the whole story.
ConsoleChange changeFailed(const std::exception &e, const QString &what)
{
    tvxlog::error(lcServices, "ConsoleService", what, errorDetail(e));
    if (const auto *auth = dynamic_cast<const AuthError *>(&e); auth && auth->isRefusal())
        return refused(ConsoleChangeFailure::refused, auth->message());
    if (dynamic_cast<const TransportError *>(&e))
        return refused(ConsoleChangeFailure::unreachable, errorDetail(e));
    return refused(ConsoleChangeFailure::serviceFailed, errorDetail(e));
}

ConsoleReadError readFailed(const std::exception &e, const QString &what)
{
    tvxlog::error(lcServices, "ConsoleService", what, errorDetail(e));
    return readError(ConsoleService::readFailureOf(e), errorDetail(e));
}

// Runs an update of the signed-in user.
QCoro::Task<ConsoleChange> applyUpdate(BackendClient *client, UserAttributes attributes)
{
    try {
        co_await client->updateUser(std::move(attributes));
        co_return done();
    } catch (const std::exception &e) {
        co_return changeFailed(e, QStringLiteral("the account change failed"));
    }
}

std::optional<QString> textOrNone(const QVariant &value)
{
    if (RowValues::isAbsent(value))
        return std::nullopt;
    return RowValues::text(value);
}

bool inThePast(const std::optional<QString> &when)
{
    const std::optional<QDateTime> at = when ? RowValues::parseIsoDateTime(*when) : std::nullopt;
    return at && *at <= QDateTime::currentDateTimeUtc();
}

} // namespace

// An empty id counts as signed out, so the queries below do not filter on an empty user_id.
std::optional<QString> ConsoleService::_userId()
{
    BackendClient *client = _resolveClient();
    const std::optional<AuthUser> user = client ? client->currentUser() : std::nullopt;
    if (!user || user->id.isEmpty())
        return std::nullopt;
    return user->id;
}

std::optional<QString> ConsoleService::email()
{
    BackendClient *client = _resolveClient();
    const std::optional<AuthUser> user = client ? client->currentUser() : std::nullopt;
    if (!user || user->email.isEmpty())
        return std::nullopt;
    return user->email;
}

std::optional<QString> ConsoleService::nickname()
{
    BackendClient *client = _resolveClient();
    const std::optional<AuthUser> user = client ? client->currentUser() : std::nullopt;
    if (!user)
        return std::nullopt;
    const QVariant name = user->userMetadata.value(QStringLiteral("name"));
    // A missing or non-text entry gives none; an empty text is returned as such.
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    return name.toString();
}

QCoro::Task<ConsoleDevices> ConsoleService::listDevices()
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return ConsoleDevices{{}, readError(ConsoleReadFailure::noBackend)};
    const std::optional<QString> uid = _userId();
    if (!uid)
        co_return ConsoleDevices{{}, readError(ConsoleReadFailure::notSignedIn)};
    QVariantList rows;
    try {
        rows = co_await client->select(RestQuery(QStringLiteral("devices"))
                                           .select(QStringLiteral("*"))
                                           .eq(QStringLiteral("user_id"), *uid)
                                           .orderBy(QStringLiteral("last_connected_at"), false)
                                           .orderBy(QStringLiteral("created_at"), false));
    } catch (const std::exception &e) {
        co_return ConsoleDevices{{}, readFailed(e, QStringLiteral("could not list the devices"))};
    }
    ConsoleDevices out;
    out.devices.reserve(rows.size());
    for (const QVariant &row : std::as_const(rows)) {
        if (row.typeId() != QMetaType::QVariantMap) {
            tvxlog::error(lcServices, "ConsoleService", QStringLiteral("the devices answer is not a list of rows"),
                          row.toString());
            co_return ConsoleDevices{{}, readError(ConsoleReadFailure::serviceFailed, QStringLiteral("not rows"))};
        }
        out.devices.append(deviceOf(row.toMap()));
    }
    co_return out;
}

QCoro::Task<ConsoleOrderPage> ConsoleService::listOrders(int offset)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return ConsoleOrderPage{{}, 0, readError(ConsoleReadFailure::noBackend)};
    const std::optional<QString> uid = _userId();
    if (!uid)
        co_return ConsoleOrderPage{{}, 0, readError(ConsoleReadFailure::notSignedIn)};
    QVariantList rows;
    try {
        rows = co_await client->select(RestQuery(QStringLiteral("orders"))
                                           .select(QStringLiteral("*"))
                                           .eq(QStringLiteral("user_id"), *uid)
                                           .orderBy(QStringLiteral("created_at"), false)
                                           .offset(offset)
                                           .limit(pageSize));
    } catch (const std::exception &e) {
        co_return ConsoleOrderPage{{}, 0, readFailed(e, QStringLiteral("could not list the orders"))};
    }
    ConsoleOrderPage page;
    page.orders.reserve(rows.size());
    for (const QVariant &row : std::as_const(rows)) {
        if (row.typeId() != QMetaType::QVariantMap) {
            tvxlog::error(lcServices, "ConsoleService", QStringLiteral("the orders answer is not a list of rows"),
                          row.toString());
            co_return ConsoleOrderPage{{}, 0, readError(ConsoleReadFailure::serviceFailed, QStringLiteral("not rows"))};
        }
        page.orders.append(orderOf(row.toMap()));
    }
    qint64 total = qint64(offset) + rows.size();
    try {
        total = co_await client->count(RestQuery(QStringLiteral("orders")).eq(QStringLiteral("user_id"), *uid));
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "ConsoleService",
                      QStringLiteral("could not count the orders, estimating from the page"), errorDetail(e));
    }
    // A count that no int holds is no count at all.
    page.total = total >= 0 && total <= std::numeric_limits<int>::max() ? int(total) : int(offset + rows.size());
    co_return page;
}

QCoro::Task<ConsoleMembershipRead> ConsoleService::membership()
{
    using Kind = ConsoleMembership::Kind;
    BackendClient *client = _resolveClient();
    if (!client)
        co_return ConsoleMembershipRead{{}, readError(ConsoleReadFailure::noBackend)};
    const std::optional<QString> uid = _userId();
    if (!uid || !client->currentSession())
        co_return ConsoleMembershipRead{{}, readError(ConsoleReadFailure::notSignedIn)};

    const CurrentSubscription current = co_await SubscriptionService::getCurrentSubscription();
    if (const std::optional<SubscriptionSummary> &sub = current.subscription)
        co_return ConsoleMembershipRead{
            {Kind::paid, sub->planName.value_or(QString()), sub->expiresAt, sub->maxDevices}, {}};
    switch (current.reason) {
    case NoSubscription::noBackend:
        co_return ConsoleMembershipRead{{}, readError(ConsoleReadFailure::noBackend)};
    case NoSubscription::unread:
        co_return ConsoleMembershipRead{{},
                                        readError(ConsoleReadFailure::serviceFailed, QStringLiteral("query_failed"))};
    case NoSubscription::unverifiedNoExpiry:
        co_return ConsoleMembershipRead{{Kind::unverified, {}, {}, 0}, {}};
    case NoSubscription::none:
    case NoSubscription::expired:
        break;
    }

    // No plan in force: the free time (what the connect screen's drawer counts down), else what
    // ended last, so that a lapsed account is not told it never had anything.
    std::optional<QVariantMap> grant;
    QVariantList last;
    try {
        grant = co_await client->selectMaybeSingle(RestQuery(QStringLiteral("my_entitlement")));
        last = co_await client->select(RestQuery(QStringLiteral("subscriptions"))
                                           .select(QStringLiteral("*,plan:plans(*)"))
                                           .eq(QStringLiteral("user_id"), *uid)
                                           .orderBy(QStringLiteral("expires_at"), false)
                                           .limit(1));
    } catch (const std::exception &e) {
        co_return ConsoleMembershipRead{{}, readFailed(e, QStringLiteral("could not read the free time"))};
    }
    std::optional<QString> grantEnd;
    if (grant) {
        grantEnd = textOrNone(grant->value(QStringLiteral("expires_at")));
        const bool free = RowValues::text(grant->value(QStringLiteral("tier"))) == QLatin1String("free");
        if (free && grantEnd && !inThePast(grantEnd))
            co_return ConsoleMembershipRead{
                {Kind::freeTime, {}, grantEnd, PlanValues::limit(grant->value(QStringLiteral("max_devices")))}, {}};
    }
    std::optional<ConsoleMembership> lapsed;
    if (!last.isEmpty() && last.first().typeId() == QMetaType::QVariantMap) {
        const SubscriptionSummary ended = SubscriptionSummary::of(last.first().toMap());
        if (inThePast(ended.expiresAt))
            lapsed =
                ConsoleMembership{Kind::lapsed, ended.planName.value_or(QString()), ended.expiresAt, ended.maxDevices};
    }
    const bool grantEnded = grant && inThePast(grantEnd);
    if (lapsed && grantEnded
        && *RowValues::parseIsoDateTime(*grantEnd) > *RowValues::parseIsoDateTime(*lapsed->expiresAt))
        lapsed.reset();
    if (lapsed)
        co_return ConsoleMembershipRead{*lapsed, {}};
    if (grantEnded)
        co_return ConsoleMembershipRead{{Kind::freeTimeEnded, {}, grantEnd, 0}, {}};
    co_return ConsoleMembershipRead{{Kind::none, {}, {}, 0}, {}};
}

QCoro::Task<ConsoleChange> ConsoleService::removeDevice(QString deviceId)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(ConsoleChangeFailure::noBackend, kNoBackend);
    const std::optional<QString> uid = _userId();
    if (!uid)
        co_return refused(ConsoleChangeFailure::notSignedIn, kNotSignedIn);
    try {
        co_await client->remove(RestQuery(QStringLiteral("devices"))
                                    .eq(QStringLiteral("id"), deviceId)
                                    .eq(QStringLiteral("user_id"), *uid));
        co_return done();
    } catch (const std::exception &e) {
        co_return changeFailed(e, QStringLiteral("could not remove the device"));
    }
}

QCoro::Task<ConsoleChange> ConsoleService::changePassword(QString currentPassword, QString newPassword)
{
    using F = ConsoleChangeFailure;
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(F::noBackend, kNoBackend);
    const std::optional<QString> address = email();
    if (!address)
        co_return refused(F::notSignedIn, kNotSignedIn);
    if (newPassword.size() < 8)
        co_return refused(F::passwordTooShort, QStringLiteral("New password must be at least 8 characters."));
    if (newPassword == currentPassword)
        co_return refused(F::passwordUnchanged, QStringLiteral("New password must differ from the current one."));

    std::optional<ConsoleChange> verifyFailure;
    const QString unverified = QStringLiteral("Could not verify the current password.");
    try {
        const AuthResponse r = co_await client->signInWithPassword(*address, currentPassword);
        if (!r.session)
            verifyFailure = refused(F::currentPasswordUnverified, unverified);
    } catch (const AuthError &e) {
        // A refusal means the password is wrong; a failing service says nothing about it.
        tvxlog::error(lcServices, "ConsoleService", QStringLiteral("could not verify the current password"),
                      errorDetail(e));
        verifyFailure = e.status() >= 400 && e.status() < 500
            ? refused(F::currentPasswordIncorrect, QStringLiteral("Current password is incorrect."))
            : refused(F::currentPasswordUnverified, unverified);
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "ConsoleService", QStringLiteral("could not verify the current password"),
                      errorDetail(e));
        verifyFailure = refused(
            dynamic_cast<const TransportError *>(&e) ? F::unreachable : F::currentPasswordUnverified, unverified);
    }
    if (verifyFailure)
        co_return *verifyFailure;

    UserAttributes change;
    change.password = newPassword;
    co_return co_await applyUpdate(client, std::move(change));
}

QCoro::Task<ConsoleChange> ConsoleService::changeEmail(QString address)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(ConsoleChangeFailure::noBackend, kNoBackend);
    const QString wanted = address.trimmed();
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.match(wanted).hasMatch())
        co_return refused(ConsoleChangeFailure::invalidEmail, QStringLiteral("Enter a valid email address."));
    if (wanted == email())
        co_return refused(ConsoleChangeFailure::sameEmail, QStringLiteral("That is already your email address."));
    // Without a session the client would refuse in its own (developer's) words.
    if (!_userId())
        co_return refused(ConsoleChangeFailure::notSignedIn, kNotSignedIn);
    UserAttributes change;
    change.email = wanted;
    co_return co_await applyUpdate(client, std::move(change));
}

QCoro::Task<ConsoleChange> ConsoleService::updateNickname(QString name)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(ConsoleChangeFailure::noBackend, kNoBackend);
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        co_return refused(ConsoleChangeFailure::nicknameEmpty, QStringLiteral("Nickname cannot be empty."));
    if (wanted.size() > 20)
        co_return refused(ConsoleChangeFailure::nicknameTooLong,
                          QStringLiteral("Nickname must be 20 characters or fewer."));
    if (!_userId())
        co_return refused(ConsoleChangeFailure::notSignedIn, kNotSignedIn);
    UserAttributes change;
    change.data = QVariantMap{{QStringLiteral("name"), wanted}};
    co_return co_await applyUpdate(client, std::move(change));
}

QCoro::Task<std::optional<ConsoleReadError>> ConsoleService::reloadUser()
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return readError(ConsoleReadFailure::noBackend);
    if (!client->currentSession())
        co_return readError(ConsoleReadFailure::notSignedIn);
    try {
        // A fresh token pair carries the user as the backend has it now.
        co_await client->refreshSession();
        co_return std::nullopt;
    } catch (const std::exception &e) {
        co_return readFailed(e, QStringLiteral("could not read the user again"));
    }
}

bool ConsoleService::watchUser(QObject *context, std::function<void()> changed)
{
    BackendClient *client = _resolveClient();
    if (!client || !context)
        return false;
    QObject::connect(client, &BackendClient::authStateChanged, context,
                     [changed = std::move(changed)](BackendClient::AuthEvent) { changed(); });
    return true;
}

QCoro::Task<void> ConsoleService::signOut()
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return;
    // A std::exception is logged and goes no further, so the caller cannot tell it from a
    // completed sign-out.
    try {
        co_await client->signOut();
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "ConsoleService", QStringLiteral("sign-out failed"), errorDetail(e));
    }
}

ConsoleDevice ConsoleService::deviceOf(const QVariantMap &row)
{
    const QVariant active = row.value(QStringLiteral("is_active"));
    return {
        textOrNone(row.value(QStringLiteral("id"))).value_or(QString()),
        RowValues::text(row.value(QStringLiteral("device_id"))),
        RowValues::text(row.value(QStringLiteral("name"))).trimmed(),
        RowValues::text(row.value(QStringLiteral("device_type"))),
        RowValues::text(row.value(QStringLiteral("ip_address"))),
        active.typeId() == QMetaType::Bool && active.toBool(),
        textOrNone(row.value(QStringLiteral("last_connected_at"))),
        textOrNone(row.value(QStringLiteral("created_at"))),
    };
}

ConsoleOrder ConsoleService::orderOf(const QVariantMap &row)
{
    ConsoleOrder order;
    order.planName = textOrNone(row.value(QStringLiteral("plan_name"))).value_or(QString());
    bool readable = false;
    const double amount =
        textOrNone(row.value(QStringLiteral("amount"))).value_or(QStringLiteral("0")).toDouble(&readable);
    order.amount = readable && std::isfinite(amount) ? amount : 0;
    const QString currency = textOrNone(row.value(QStringLiteral("currency"))).value_or(QString());
    if (!currency.isEmpty())
        order.currency = currency;
    order.paymentMethod = textOrNone(row.value(QStringLiteral("payment_method"))).value_or(QString());
    order.status = textOrNone(row.value(QStringLiteral("status"))).value_or(QString());
    order.createdAt = textOrNone(row.value(QStringLiteral("created_at"))).value_or(QString());
    order.outTradeNo = RowValues::text(row.value(QStringLiteral("out_trade_no")));
    return order;
}

ConsoleReadFailure ConsoleService::readFailureOf(const std::exception &e)
{
    return dynamic_cast<const TransportError *>(&e) ? ConsoleReadFailure::unreachable
                                                    : ConsoleReadFailure::serviceFailed;
}

std::optional<QDateTime> ConsoleService::timeOf(const QString &text)
{
    return RowValues::parseIsoDateTime(text);
}

void ConsoleService::resetForTesting()
{
    _client.resetForTesting();
}
