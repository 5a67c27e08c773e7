#include "app/startup.h"

#include "app/build_settings.h"
#include "app/log.h"
#include "services/endpoint_resolver.h"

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
    _ready = true;
    Q_EMIT readyChanged();
}
