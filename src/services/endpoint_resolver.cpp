/*
 * Chooses the control-plane address by trying candidates one after another. resolve() gets them
 * from the download site, or from the built-in list when that yields nothing, and returns the
 * first whose health check passes, so the order of the list is the order of preference. When no
 * candidate passes or an exception is caught, it still returns an address, marked noneAnswered. A
 * test override replaces the download site and the built-in list together.
 */
#include "services/endpoint_resolver.h"

#include "services/endpoint_list.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "backend/http_get.h"
#include "core/wait_within.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {
std::optional<std::pair<QString, QStringList>> g_override;

QString downloadSite()
{
    return g_override ? g_override->first : BuildSettings::downloadSiteUrl();
}
} // namespace

QString EndpointChoice::toString() const
{
    return url + QStringLiteral(" (")
        + (source == EndpointSource::probed ? QStringLiteral("probed") : QStringLiteral("noneAnswered"))
        + QStringLiteral(")");
}

QString EndpointResolver::healthPathFor(const QString &baseUrl)
{
    // A base ending in /api is asked at /api/__health, another at /healthz. The test is exact: a
    // base with a slash after /api would get /healthz.
    return baseUrl.endsWith(QLatin1String("/api")) ? QStringLiteral("/__health") : QStringLiteral("/healthz");
}

QStringList EndpointResolver::builtInList()
{
    if (g_override)
        return g_override->second;
    // The first entry is also the fallback when no probe succeeds, so swapping the two changes
    // where such a run ends up.
    return {BuildSettings::downloadSiteUrl() + QStringLiteral("/api"), BuildSettings::directControlPlaneUrl()};
}

void EndpointResolver::setDownloadSiteForTesting(const QString &url, const QStringList &builtIn)
{
    g_override = std::make_pair(url, builtIn);
}

QCoro::Task<QStringList> EndpointResolver::_loadCandidates(QNetworkAccessManager *http)
{
    const HttpResponse r = co_await httpGet(http, QUrl(downloadSite() + QStringLiteral("/endpoints.json")), 8s);
    if (!r.answered()) {
        tvxlog::line(lcServices, "EndpointResolver",
                     QStringLiteral("could not read the published list (") + r.error + QStringLiteral(")"));
        co_return builtInList();
    }
    if (r.status != 200)
        co_return builtInList();
    QString parseError;
    const QStringList out = EndpointList::parse(r.body, &parseError);
    if (!parseError.isEmpty())
        tvxlog::line(lcServices, "EndpointResolver",
                     QStringLiteral("could not read the published list (") + parseError + QStringLiteral(")"));
    // resolve() calls first() on this list, so an empty published list has to be swapped for the
    // built-in one here.
    co_return out.isEmpty() ? builtInList() : out;
}

QCoro::Task<bool> EndpointResolver::_healthy(QNetworkAccessManager *http, QString url)
{
    const HttpResponse r = co_await httpGet(http, QUrl(url + healthPathFor(url)), 5s);
    if (!r.answered()) {
        tvxlog::line(lcServices, "EndpointResolver", url + QStringLiteral(" probe failed: ") + r.error);
        co_return false;
    }
    if (r.status != 200)
        co_return false;
    // Status 200 isn't enough: a web page starting with < is turned down. Only the first character
    // after white space is looked at; the JSON isn't parsed.
    if (QString::fromUtf8(r.body).trimmed().startsWith(QLatin1Char('{')))
        co_return true;
    tvxlog::line(lcServices, "EndpointResolver",
                 url + QStringLiteral(" answered ") + QString::number(r.status)
                     + QStringLiteral(" with something that is not JSON — treating it as unhealthy"));
    co_return false;
}

QCoro::Task<EndpointChoice> EndpointResolver::resolve()
{
    // Released on every path when the resolution ends, from a later turn of the event loop: the
    // last reply may still be inside its own abort() when this returns.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> http(new QNetworkAccessManager);
    try {
        const QStringList candidates = co_await _loadCandidates(http.get());
        // Probes run in turn, so waits add up: 8 s for the list and 5 s for each of two silent
        // candidates make 18 s.
        for (const QString &url : candidates) {
            const bool healthy = co_await _healthy(http.get(), url);
            if (healthy)
                co_return EndpointChoice{url, EndpointSource::probed};
            tvxlog::line(lcServices, "EndpointResolver", url + QStringLiteral(" did not answer, trying the next"));
        }
        tvxlog::line(lcServices, "EndpointResolver",
                     QStringLiteral("no endpoint answered; falling back to ") + candidates.first());
        co_return EndpointChoice{candidates.first(), EndpointSource::noneAnswered};
    } catch (const std::exception &e) {
        tvxlog::line(lcServices, "EndpointResolver",
                     QStringLiteral("resolve failed (") + QString::fromUtf8(e.what())
                         + QStringLiteral("); using the built-in list"));
    }
    // Reached only after an exception was caught. value(0) yields an empty text for an empty list,
    // where first() would not be allowed.
    co_return EndpointChoice{builtInList().value(0), EndpointSource::noneAnswered};
}
