#include "backend/http_get.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QCoroNetworkReply>

QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager &http, const QUrl &url, std::chrono::milliseconds limit)
{
    HttpResponse out;
    if (!url.isValid() || url.scheme().isEmpty()) {
        out.error = QStringLiteral("invalid URL: ") + url.toString();
        co_return out;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = http.get(request);
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    guard.start(limit);
    co_await reply;
    guard.stop();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (timedOut) {
        out.timedOut = true;
        out.status = 0;
        out.error = QStringLiteral("timed out after %1 ms").arg(limit.count());
    } else if (out.status == 0) {
        out.error = reply->errorString();
    } else {
        out.body = reply->readAll();
    }
    reply->deleteLater();
    co_return out;
}
