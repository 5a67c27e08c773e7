// tvx-cli: drives the client's services from a terminal, against the devserver or any backend.
//   tvx-cli [--url BASE | --site DOWNLOAD_SITE] [--key ANON_KEY] <command> [arguments]
// Without --url it connects where the app would: the endpoint EndpointResolver picks from the
// download site's list (--site names another download site). The session is kept like the app
// keeps it (secure store, else the owner-only file), so one invocation can sign in and the next
// ones act as that user. Tokens, passwords and profiles are never printed.
// Add a command: one row in commands() and a coroutine in cli_commands.h.
#include "cli_commands.h"
#include "cli_output.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "backend/backend_client.h"
#include "backend/backend_client.h"
#include "services/endpoint_resolver.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace {

using namespace cli;

struct Command {
    const char *name;
    const char *usage;
    int minArguments;
    int maxArguments;
    std::function<QCoro::Task<int>(QStringList)> run;
};

const QList<Command> &commands()
{
    static const QList<Command> list = {
        {"register", "register EMAIL NAME PASSWORD|-", 3, 3, registerCommand},
        {"login", "login EMAIL PASSWORD|-", 2, 2, loginCommand},
        {"resend", "resend EMAIL", 1, 1, resendCommand},
        {"reset-password", "reset-password EMAIL", 1, 1, resetPasswordCommand},
        {"whoami", "whoami", 0, 0, whoamiCommand},
        {"servers", "servers", 0, 0, serversCommand},
        {"issue", "issue SERVER_ID [CONFIG_FILE]", 1, 2, issueCommand},
        {"identity", "identity", 0, 0, identityCommand},
        {"plans", "plans", 0, 0, plansCommand},
        {"subscription", "subscription", 0, 0, subscriptionCommand},
        {"buy", "buy PLAN_ID", 1, 1, buyCommand},
        {"proxy", "proxy [--show-link]", 0, 1, proxyCommand},
        {"devices", "devices", 0, 0, devicesCommand},
        {"remove-device", "remove-device ID", 1, 1, removeDeviceCommand},
        {"orders", "orders [PAGE]", 0, 1, ordersCommand},
        {"nickname", "nickname NAME", 1, 1, nicknameCommand},
        {"email", "email NEW_EMAIL", 1, 1, emailCommand},
        {"password", "password CURRENT|- NEW|-", 2, 2, passwordCommand},
        {"logout", "logout", 0, 0, logoutCommand},
    };
    return list;
}

int usage()
{
    err() << "usage: tvx-cli [--url BASE | --site DOWNLOAD_SITE] [--key ANON_KEY] <command>\n"
             "  (a password given as - is read from standard input, one line each)\n";
    for (const Command &c : commands())
        err() << "  " << c.usage << "\n";
    err().flush();
    return 2;
}

struct Options {
    QString url;
    QString site;
    QString key = BuildSettings::anonKey();
    QStringList command;
};

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The leading options; none when one is malformed (after saying why).
std::optional<Options> parseOptions(QStringList args)
{
    Options o;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString name = args.takeFirst();
        QString *target = name == QLatin1String("--url") ? &o.url
            : name == QLatin1String("--site")            ? &o.site
            : name == QLatin1String("--key")             ? &o.key
                                                         : nullptr;
        if (!target || args.isEmpty()) {
            badUsage(target ? name + QStringLiteral(" needs a value") : QStringLiteral("unknown option ") + name);
            return std::nullopt;
        }
        *target = args.takeFirst();
        if (target != &o.key && !isWebAddress(*target)) {
            badUsage(name + QStringLiteral(" needs an http:// or https:// address, not \"") + *target
                     + QLatin1Char('"'));
            return std::nullopt;
        }
    }
    if (!o.url.isEmpty() && !o.site.isEmpty()) {
        badUsage(QStringLiteral("give --url or --site, not both"));
        return std::nullopt;
    }
    o.command = args;
    return o;
}

// --url as given; otherwise the endpoint the app would choose.
QCoro::Task<QString> endpoint(Options o)
{
    if (!o.url.isEmpty())
        co_return o.url;
    if (!o.site.isEmpty()) {
        // The resolver's only way to another download site; its built-in fallbacks follow that site.
        EndpointResolver::setDownloadSiteForTesting(o.site, {o.site + QStringLiteral("/api"), o.site});
    }
    const EndpointChoice choice = co_await EndpointResolver::resolve();
    tvxlog::line(lcTools, "tvx-cli", QStringLiteral("control plane at ") + choice.toString());
    co_return choice.url;
}

QCoro::Task<int> dispatch(QStringList args)
{
    const std::optional<Options> options = parseOptions(std::move(args));
    if (!options)
        co_return 2;
    if (options->command.isEmpty())
        co_return usage();
    const QString name = options->command.first();
    const QStringList arguments = options->command.mid(1);
    for (const Command &c : commands()) {
        if (name != QLatin1String(c.name))
            continue;
        if (arguments.size() < c.minArguments || arguments.size() > c.maxArguments)
            co_return badUsage(QStringLiteral("usage: tvx-cli ") + QLatin1String(c.usage));
        co_await BackendClient::initialize(co_await endpoint(*options), options->key);
        co_return co_await c.run(arguments);
    }
    badUsage(QStringLiteral("unknown command ") + name);
    co_return usage();
}

QCoro::Task<int> main_(QStringList args)
{
    int code = 1;
    try {
        code = co_await dispatch(std::move(args));
    } catch (const std::exception &e) {
        err() << "tvx-cli: " << e.what() << Qt::endl;
    }
    // Session writes run in the background: let them land before the process ends.
    if (BackendClient *client = BackendClient::instance())
        co_await client->flushStore(std::chrono::seconds(10));
    co_return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tvxlog::keepLinesPlain();
    QCoreApplication::setApplicationName(QStringLiteral("tarvolix-vpn"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvolix"));
    int code = 0;
    QTimer::singleShot(0, &app, [&code, &app] {
        QCoro::connect(main_(app.arguments().mid(1)), &app, [&code](int result) {
            code = result;
            QCoreApplication::exit(result);
        });
    });
    app.exec();
    return code;
}
