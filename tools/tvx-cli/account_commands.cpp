// tvx-cli commands for the session and the account console.
#include "cli_commands.h"
#include "cli_output.h"

#include "core/log.h"
#include "services/auth_service.h"
#include "services/console_service.h"

#include <QTextStream>

#include <limits>

namespace cli {

namespace {

// Who the session belongs to; the tokens stay in the session store.
QVariantMap signedIn()
{
    return {{QStringLiteral("email"), AuthService::currentUserEmail().value_or(QString())},
            {QStringLiteral("name"), AuthService::currentUserName().value_or(QString())}};
}

// A developer's tool: the service's own words where there are any.
QVariantMap failureRecord(const AuthFailure &failure)
{
    return {{QStringLiteral("message"), failure.serviceText.isEmpty() ? failure.text() : failure.serviceText}};
}

// A signed-in answer says who is signed in instead of showing the token.
int reportSignIn(const SignInResult &result)
{
    return report(result.ok() ? signedIn() : failureRecord(*result.failure));
}

int reportSignUp(const RegisterResult &result)
{
    switch (result.outcome) {
    case RegisterResult::Outcome::signedIn:
        return report(signedIn());
    case RegisterResult::Outcome::needsConfirmation:
        return report(
            {{QStringLiteral("needsEmailConfirmation"), true}, {QStringLiteral("email"), result.confirmationAddress}});
    case RegisterResult::Outcome::failed:
        break;
    }
    return report(failureRecord(result.failure.value_or(AuthFailure{AuthFailureKind::noUser, {}})));
}

int reportRequest(const AuthRequestResult &result)
{
    return report(result.ok() ? QVariantMap{{QStringLiteral("ok"), true}} : failureRecord(*result.failure));
}

// A password given as "-" is read as one line from standard input, so it need not appear in
// the process list where other users of the machine can read command lines.
QString secret(const QString &argument)
{
    if (argument != QLatin1String("-"))
        return argument;
    static QTextStream in(stdin);
    return in.readLine();
}

QVariant orNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// A failed read says why ("unreachable: ..."), as the other commands' refusals do.
QVariantMap failureRecord(const ConsoleReadError &failure)
{
    static const char *const names[] = {"no_backend", "not_signed_in", "unreachable", "query_failed"};
    return {{QStringLiteral("reason"), QString::fromLatin1(names[int(failure.kind)])},
            {QStringLiteral("message"), failure.detail}};
}

QVariantMap changeRecord(const ConsoleChange &change)
{
    if (change.ok())
        return {{QStringLiteral("ok"), true}};
    return {{QStringLiteral("ok"), false}, {QStringLiteral("message"), change.failure->message}};
}

} // namespace

QCoro::Task<int> registerCommand(QStringList a)
{
    co_return reportSignUp(co_await AuthService::registerAccount(a.value(0), a.value(1), secret(a.value(2))));
}

QCoro::Task<int> loginCommand(QStringList a)
{
    co_return reportSignIn(co_await AuthService::login(a.value(0), secret(a.value(1))));
}

QCoro::Task<int> resendCommand(QStringList a)
{
    co_return reportRequest(co_await AuthService::resendConfirmation(a.value(0)));
}

QCoro::Task<int> resetPasswordCommand(QStringList a)
{
    co_return reportRequest(co_await AuthService::resetPassword(a.value(0)));
}

QCoro::Task<int> whoamiCommand(QStringList)
{
    const bool loggedIn = co_await AuthService::isLoggedIn();
    if (!loggedIn)
        co_return refuse(QStringLiteral("Not signed in."));
    co_return report(signedIn());
}

QCoro::Task<int> logoutCommand(QStringList)
{
    co_await AuthService::logout();
    co_return report({{QStringLiteral("ok"), true}});
}

QCoro::Task<int> devicesCommand(QStringList)
{
    const ConsoleDevices result = co_await ConsoleService::listDevices();
    if (result.failure)
        co_return report(failureRecord(*result.failure));
    QVariantList devices;
    for (const ConsoleDevice &d : result.devices) {
        devices.append(QVariantMap{
            {QStringLiteral("id"), d.id},
            // A whole device id is a secret; its first characters tell the devices apart.
            {QStringLiteral("device_id"), d.deviceId.isEmpty() ? QVariant() : QVariant(tvxlog::masked(d.deviceId))},
            {QStringLiteral("name"), d.name},
            {QStringLiteral("device_type"), d.deviceType},
            {QStringLiteral("ip_address"), d.ipAddress},
            {QStringLiteral("is_active"), d.active},
            {QStringLiteral("last_connected_at"), orNull(d.lastConnectedAt)},
            {QStringLiteral("created_at"), orNull(d.createdAt)},
        });
    }
    co_return report({{QStringLiteral("devices"), devices}});
}

QCoro::Task<int> removeDeviceCommand(QStringList a)
{
    co_return report(changeRecord(co_await ConsoleService::removeDevice(a.value(0))));
}

// orders [PAGE]: pages of ConsoleService::pageSize rows, counted from 1.
QCoro::Task<int> ordersCommand(QStringList a)
{
    bool number = true;
    const int page = a.isEmpty() ? 1 : a.first().toInt(&number);
    if (!number || page < 1 || page > std::numeric_limits<int>::max() / ConsoleService::pageSize)
        co_return badUsage(QStringLiteral("PAGE must be a whole number from 1, not \"%1\"").arg(a.value(0)));
    const ConsoleOrderPage result = co_await ConsoleService::listOrders((page - 1) * ConsoleService::pageSize);
    if (result.failure)
        co_return report(failureRecord(*result.failure));
    QVariantList orders;
    for (const ConsoleOrder &o : result.orders) {
        orders.append(QVariantMap{
            {QStringLiteral("plan_name"), o.planName},
            {QStringLiteral("amount"), o.amount},
            {QStringLiteral("currency"), o.currency},
            {QStringLiteral("payment_method"), o.paymentMethod},
            {QStringLiteral("status"), o.status},
            {QStringLiteral("created_at"), o.createdAt},
            {QStringLiteral("out_trade_no"), o.outTradeNo},
        });
    }
    co_return report(
        {{QStringLiteral("orders"), orders}, {QStringLiteral("total"), result.total}, {QStringLiteral("page"), page}});
}

QCoro::Task<int> nicknameCommand(QStringList a)
{
    co_return report(changeRecord(co_await ConsoleService::updateNickname(a.value(0))));
}

QCoro::Task<int> emailCommand(QStringList a)
{
    QVariantMap record = changeRecord(co_await ConsoleService::changeEmail(a.value(0)));
    // Done means a confirmation went out; the address changes once its link is followed.
    if (record.value(QStringLiteral("ok")).toBool())
        record.insert(QStringLiteral("pending"), true);
    co_return report(record);
}

QCoro::Task<int> passwordCommand(QStringList a)
{
    const QString current = secret(a.value(0));
    const QString next = secret(a.value(1));
    co_return report(changeRecord(co_await ConsoleService::changePassword(current, next)));
}

} // namespace cli
