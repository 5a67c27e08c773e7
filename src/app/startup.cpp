#include "app/startup.h"

#include "app/build_settings.h"
#include "app/log.h"
#include "backend/backend_client.h"
#include "services/endpoint_resolver.h"
#include "services/notification_service.h"

Startup *Startup::instance()
{
    static Startup *s = new Startup();
    return s;
}

Startup *Startup::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

QCoro::Task<void> Startup::run()
{
    if (_started)
        co_return;
    _started = true;
    const EndpointChoice choice = co_await EndpointResolver::resolve();
    tvxlog::line("main", QStringLiteral("control plane at ") + choice.toString());
    _url = choice.url;
    co_await BackendClient::initialize(choice.url, BuildSettings::anonKey());
    try {
        co_await NotificationService::initialize();
    } catch (const std::exception &e) {
        // C++ carries no stack trace with the error; the message is what there is to log.
        tvxlog::error("main", QStringLiteral("notifications unavailable, continuing without them"), QString::fromUtf8(e.what()));
    }
    _ready = true;
    Q_EMIT readyChanged();
}
