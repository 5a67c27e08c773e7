#pragma once

#include "devserver_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

// Opens the link of the newest mail in the service's outbox as a browser would, without
// following its redirect (which may name any address). Answers the HTTP status; 0 without mail.
inline int openNewestMailLink(DevServer &server)
{
    const QJsonArray mails = server.outbox();
    if (mails.isEmpty())
        return 0;
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(mails.last().toObject().value(QStringLiteral("link")).toString()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}
