/*
 * Serves the signed-in user's account: it lists devices and orders, removes a device and changes
 * password, email and nickname. A call resolves the client, checks the user where it needs one,
 * validates input locally, then awaits the backend. Outcomes are mostly QVariantMap records: lists
 * carry a reason on failure, changes carry ok and, when refused, a message. The three account
 * changes end in one shared update step that turns exceptions into refusals. One file-wide client
 * reference serves the calls.
 */
#include "services/console_service.h"

#include "core/log.h"
#include "backend/client_ref.h"

#include <QRegularExpression>

#include <exception>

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

// The user reads a text of ours (or the service's refusal of what they sent); the log gets the rest.
QString userFailure(const std::exception &e, const QString &what)
{
    tvxlog::error(lcServices, "ConsoleService", what, errorDetail(e));
    return errorText(e);
}

const QString kNoBackend = QStringLiteral("Backend is not configured.");
const QString kNotSignedIn = QStringLiteral("Not signed in.");

QVariantMap ok()
{
    return {{QStringLiteral("ok"), true}};
}

QVariantMap refused(const QString &message)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("message"), message}};
}

QVariantMap ordersFailure(const QString &reason, const QString &message = {})
{
    QVariantMap m{{QStringLiteral("orders"), QVariantList()},
                  {QStringLiteral("total"), qint64(0)},
                  {QStringLiteral("reason"), reason}};
    // The default argument is a null QString and adds no message entry; a non-null text is added
    // even when empty.
    if (!message.isNull())
        m.insert(QStringLiteral("message"), message);
    return m;
}

// Runs an update of the signed-in user and answers the change record.
QCoro::Task<QVariantMap> applyUpdate(BackendClient *client, UserAttributes attributes, QVariantMap success)
{
    // The success record is prepared by the caller and returned only once updateUser() has
    // finished without throwing; a std::exception discards it for a refusal.
    try {
        co_await client->updateUser(std::move(attributes));
        co_return success;
    } catch (const std::exception &e) {
        co_return refused(userFailure(e, QStringLiteral("the account change failed")));
    }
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

QCoro::Task<QVariantMap> ConsoleService::listDevices()
{
    const QString key = QStringLiteral("devices");
    BackendClient *client = _resolveClient();
    if (!client)
        co_return QVariantMap{{key, QVariantList()}, {QStringLiteral("reason"), QStringLiteral("no_backend")}};
    const std::optional<QString> uid = _userId();
    if (!uid)
        co_return QVariantMap{{key, QVariantList()}, {QStringLiteral("reason"), QStringLiteral("not_signed_in")}};
    try {
        // The filter limits the rows to the current user. last_connected_at sorts first and
        // created_at settles ties. A success has no reason entry, which is how a reader tells an
        // empty list from a failed query.
        const QVariantList rows = co_await client->select(RestQuery(QStringLiteral("devices"))
                                                              .select(QStringLiteral("*"))
                                                              .eq(QStringLiteral("user_id"), *uid)
                                                              .orderBy(QStringLiteral("last_connected_at"), false)
                                                              .orderBy(QStringLiteral("created_at"), false));
        co_return QVariantMap{{key, rows}};
    } catch (const std::exception &e) {
        co_return QVariantMap{
            {key, QVariantList()},
            {QStringLiteral("reason"), QStringLiteral("query_failed")},
            {QStringLiteral("message"), userFailure(e, QStringLiteral("could not list the devices"))}};
    }
}

QCoro::Task<QVariantMap> ConsoleService::listOrders(int offset)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return ordersFailure(QStringLiteral("no_backend"));
    const std::optional<QString> uid = _userId();
    if (!uid)
        co_return ordersFailure(QStringLiteral("not_signed_in"));
    QVariantList rows;
    try {
        rows = co_await client->select(RestQuery(QStringLiteral("orders"))
                                           .select(QStringLiteral("*"))
                                           .eq(QStringLiteral("user_id"), *uid)
                                           .orderBy(QStringLiteral("created_at"), false)
                                           .offset(offset)
                                           .limit(pageSize));
    } catch (const std::exception &e) {
        co_return ordersFailure(QStringLiteral("query_failed"),
                                userFailure(e, QStringLiteral("could not list the orders")));
    }
    // One row of another type rejects the whole page, so readers of the orders can rely on maps.
    // An empty page passes.
    for (const QVariant &row : std::as_const(rows)) {
        if (row.typeId() != QMetaType::QVariantMap)
            co_return ordersFailure(QStringLiteral("query_failed"),
                                    QStringLiteral("the orders answer is not a list of rows"));
    }
    // This estimate stands when the count fails, because the throw happens before the assignment.
    // With offset 20 and 10 rows it is 30, the position where this page ends.
    qint64 total = offset + rows.size();
    try {
        total = co_await client->count(RestQuery(QStringLiteral("orders")).eq(QStringLiteral("user_id"), *uid));
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "ConsoleService",
                      QStringLiteral("could not count the orders, estimating from the page"), errorDetail(e));
    }
    co_return QVariantMap{{QStringLiteral("orders"), rows}, {QStringLiteral("total"), total}};
}

QCoro::Task<QVariantMap> ConsoleService::removeDevice(QString deviceId)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(kNoBackend);
    const std::optional<QString> uid = _userId();
    if (!uid)
        co_return refused(kNotSignedIn);
    try {
        // Both filters must match, so an id belonging to another user selects no row. The result
        // of remove() is not read: ok means no exception came, not that a row was deleted.
        co_await client->remove(RestQuery(QStringLiteral("devices"))
                                    .eq(QStringLiteral("id"), deviceId)
                                    .eq(QStringLiteral("user_id"), *uid));
        co_return ok();
    } catch (const std::exception &e) {
        co_return refused(userFailure(e, QStringLiteral("could not remove the device")));
    }
}

QCoro::Task<QVariantMap> ConsoleService::changePassword(QString currentPassword, QString newPassword)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(kNoBackend);
    const std::optional<QString> address = email();
    if (!address)
        co_return refused(kNotSignedIn);
    // size() counts UTF-16 units: 7 is refused, 8 passes, and a character outside the basic plane
    // counts as two. This and the next check run before any request is sent.
    if (newPassword.size() < 8)
        co_return refused(QStringLiteral("New password must be at least 8 characters."));
    if (newPassword == currentPassword)
        co_return refused(QStringLiteral("New password must differ from the current one."));

    // Empty means verified. Each path below that fails to prove the password fills it, and the
    // update runs only while it is empty.
    QString verifyFailure;
    try {
        // The current password is proved by a fresh sign-in with the user's own address. A status
        // of 400 yields the "incorrect" text, while 503 or an answer without a session yields the
        // "could not verify" text.
        const AuthResponse r = co_await client->signInWithPassword(*address, currentPassword);
        if (!r.session)
            verifyFailure = QStringLiteral("Could not verify the current password.");
    } catch (const AuthError &e) {
        // A refusal means the password is wrong; a failing service says nothing about it.
        verifyFailure = e.status() >= 400 && e.status() < 500
            ? QStringLiteral("Current password is incorrect.")
            : QStringLiteral("Could not verify the current password.");
    } catch (const std::exception &) {
        verifyFailure = QStringLiteral("Could not verify the current password.");
    }
    if (!verifyFailure.isEmpty())
        co_return refused(verifyFailure);

    UserAttributes change;
    change.password = newPassword;
    co_return co_await applyUpdate(client, std::move(change), ok());
}

QCoro::Task<QVariantMap> ConsoleService::changeEmail(QString address)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(kNoBackend);
    const QString wanted = address.trimmed();
    // Needs a single @ and, after it, a dot with text on both sides, with no whitespace anywhere:
    // a host without a dot fails. The Unicode option widens the whitespace class beyond ASCII.
    // Being static, the pattern is built once.
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.match(wanted).hasMatch())
        co_return refused(QStringLiteral("Enter a valid email address."));
    // The comparison is case-sensitive, and with no known address it is false, so the update is
    // still sent.
    if (wanted == email())
        co_return refused(QStringLiteral("That is already your email address."));
    UserAttributes change;
    change.email = wanted;
    // The pending mark sits on the success record alone; a refused update returns a record without
    // it.
    QVariantMap pending = ok();
    pending.insert(QStringLiteral("pending"), true);
    co_return co_await applyUpdate(client, std::move(change), pending);
}

QCoro::Task<QVariantMap> ConsoleService::updateNickname(QString name)
{
    BackendClient *client = _resolveClient();
    if (!client)
        co_return refused(kNoBackend);
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        co_return refused(QStringLiteral("Nickname cannot be empty."));
    // The length is taken after trimming, so 20 letters with spaces around them pass and 21 are
    // refused.
    if (wanted.size() > 20)
        co_return refused(QStringLiteral("Nickname must be 20 characters or fewer."));
    UserAttributes change;
    // Stored under the same key that nickname() reads.
    change.data = QVariantMap{{QStringLiteral("name"), wanted}};
    co_return co_await applyUpdate(client, std::move(change), ok());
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

void ConsoleService::resetForTesting()
{
    _client.resetForTesting();
}
