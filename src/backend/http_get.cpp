#include "backend/http_get.h"

#include "core/wait_within.h"

#include <QNetworkReply>
#include <QPointer>

QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager *http, QUrl url, std::chrono::milliseconds limit)
{
    HttpResponse out;
    if (!url.isValid() || url.scheme().isEmpty()) {
        out.error = QStringLiteral("invalid URL: ") + url.toString();
        co_return out;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const QPointer<QNetworkReply> reply = http->get(request);
    const bool finished = co_await waitWithin(reply.data(), &QNetworkReply::finished, limit);
    if (!reply) {
        out.error = QStringLiteral("the request was closed");
        co_return out;
    }
    if (!finished) {
        // Nothing waits on the reply any more: aborting it resumes nobody.
        reply->abort();
        out.timedOut = true;
        out.error = QStringLiteral("timed out after %1 ms").arg(limit.count());
    } else {
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (out.status == 0)
            out.error = reply->errorString();
        else
            out.body = reply->readAll();
    }
    reply->deleteLater();
    co_return out;
}
