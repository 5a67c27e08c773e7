// tvx-cli: drives the client's services from a terminal, against the devserver or any backend.
//   tvx-cli [--url BASE] [--key ANON_KEY] <command> [arguments]
// The session is kept like the app keeps it (secure store, else the owner-only file), so one
// invocation can sign in and the next ones act as that user. Secrets are never printed.
// Add a command: one entry in commands() with its usage and a coroutine.
#include "app/build_settings.h"
#include "backend/backend_client.h"
#include "services/auth_service.h"
#include "services/config_service.h"
#include "services/device_identity.h"
#include "services/server_catalog_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>
#include <QCoroTask>

#include <functional>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

void print(const QVariantMap &record)
{
    out() << QJsonDocument::fromVariant(record).toJson(QJsonDocument::Indented);
    out().flush();
}

// A record's refusal goes to stderr and makes the exit code 1.
int report(const QVariantMap &record)
{
    if (record.contains(QStringLiteral("message"))) {
        err() << record.value(QStringLiteral("message")).toString() << Qt::endl;
        return 1;
    }
    QVariantMap shown = record;
    if (shown.contains(QStringLiteral("token")))
        shown.insert(QStringLiteral("token"), QStringLiteral("(hidden)"));
    print(shown);
    return 0;
}

QString sourceName(ServerCatalogSource source)
{
    switch (source) {
    case ServerCatalogSource::backend: return QStringLiteral("backend");
    case ServerCatalogSource::noBackend: return QStringLiteral("noBackend");
    case ServerCatalogSource::empty: return QStringLiteral("empty");
    case ServerCatalogSource::noneSupported: return QStringLiteral("noneSupported");
    case ServerCatalogSource::failed: return QStringLiteral("failed");
    }
    return {};
}

QCoro::Task<int> registerCommand(QStringList a)
{
    co_return report(co_await AuthService::registerAccount(a.value(0), a.value(1), a.value(2)));
}

QCoro::Task<int> loginCommand(QStringList a)
{
    co_return report(co_await AuthService::login(a.value(0), a.value(1)));
}

QCoro::Task<int> resendCommand(QStringList a)
{
    co_return report(co_await AuthService::resendConfirmation(a.value(0)));
}

QCoro::Task<int> resetCommand(QStringList a)
{
    co_return report(co_await AuthService::resetPassword(a.value(0)));
}

QCoro::Task<int> whoamiCommand(QStringList)
{
    if (!co_await AuthService::isLoggedIn()) {
        err() << "Not signed in." << Qt::endl;
        co_return 1;
    }
    print({{QStringLiteral("email"), AuthService::currentUserEmail().value_or(QString())},
           {QStringLiteral("name"), AuthService::currentUserName().value_or(QString())}});
    co_return 0;
}

QCoro::Task<int> logoutCommand(QStringList)
{
    co_await AuthService::logout();
    co_return 0;
}

QCoro::Task<int> serversCommand(QStringList)
{
    const ServerCatalog catalog = co_await ServerCatalogService::load();
    QVariantList servers;
    for (const VpnServerModel &server : catalog.servers)
        servers.append(server.toVariantMap());
    QVariantMap record{{QStringLiteral("source"), sourceName(catalog.source)}, {QStringLiteral("servers"), servers}};
    if (catalog.message)
        record.insert(QStringLiteral("reason"), *catalog.message);
    print(record);
    co_return catalog.source == ServerCatalogSource::backend ? 0 : 1;
}

// issue SERVER_ID [FILE]: the profile's summary; the configuration itself only into FILE.
QCoro::Task<int> issueCommand(QStringList a)
{
    try {
        const IssuedConfig issued = co_await ConfigService::issue(a.value(0));
        print({{QStringLiteral("serverId"), issued.serverId},
               {QStringLiteral("serverName"), issued.serverName},
               {QStringLiteral("protocol"), issued.protocol},
               {QStringLiteral("username"), issued.username.value_or(QString())},
               {QStringLiteral("expiresAt"), issued.expiresAt ? issued.expiresAt->toString(Qt::ISODate) : QString()},
               {QStringLiteral("certRequired"), issued.certRequired},
               {QStringLiteral("configLines"), issued.config.count(QLatin1Char('\n'))}});
        if (a.size() > 1) {
            QFile file(a.at(1));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                || file.write(issued.config.toUtf8()) < 0) {
                err() << "could not write " << a.at(1) << ": " << file.errorString() << Qt::endl;
                co_return 1;
            }
        }
        co_return 0;
    } catch (const ConfigFailure &failure) {
        err() << failure.toString() << Qt::endl;
        co_return 1;
    }
}

QCoro::Task<int> identityCommand(QStringList)
{
    out() << (co_await DeviceIdentityProvider::resolve()).toString() << Qt::endl;
    co_return 0;
}

struct Command {
    const char *name;
    const char *usage;
    int arguments;
    std::function<QCoro::Task<int>(QStringList)> run;
};

const QList<Command> &commands()
{
    static const QList<Command> list = {
        {"register", "register EMAIL NAME PASSWORD", 3, registerCommand},
        {"login", "login EMAIL PASSWORD", 2, loginCommand},
        {"resend", "resend EMAIL", 1, resendCommand},
        {"reset-password", "reset-password EMAIL", 1, resetCommand},
        {"whoami", "whoami", 0, whoamiCommand},
        {"servers", "servers", 0, serversCommand},
        {"issue", "issue SERVER_ID [CONFIG_FILE]", 1, issueCommand},
        {"identity", "identity", 0, identityCommand},
        {"logout", "logout", 0, logoutCommand},
    };
    return list;
}

int usage()
{
    err() << "usage: tvx-cli [--url BASE] [--key ANON_KEY] <command>\n";
    for (const Command &c : commands())
        err() << "  " << c.usage << "\n";
    err().flush();
    return 2;
}

QCoro::Task<int> dispatch(QStringList args)
{
    QString url = BuildSettings::directControlPlaneUrl();
    QString key = BuildSettings::anonKey();
    while (args.size() >= 2 && (args.first() == QLatin1String("--url") || args.first() == QLatin1String("--key"))) {
        (args.first() == QLatin1String("--url") ? url : key) = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty())
        co_return usage();
    for (const Command &c : commands()) {
        if (args.first() != QLatin1String(c.name))
            continue;
        if (args.size() - 1 < c.arguments)
            co_return usage();
        co_await BackendClient::initialize(url, key);
        co_return co_await c.run(args.mid(1));
    }
    co_return usage();
}

QCoro::Task<int> main_(QStringList args)
{
    try {
        co_return co_await dispatch(std::move(args));
    } catch (const std::exception &e) {
        err() << "tvx-cli: " << e.what() << Qt::endl;
    }
    co_return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
