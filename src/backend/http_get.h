#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>

struct HttpResponse {
    int status = 0; // 0 when no HTTP answer arrived
    QByteArray body;
    QString error; // transport failure text; empty when an answer arrived
    bool timedOut = false;

    [[nodiscard]] bool answered() const { return error.isEmpty(); }
};

// A plain GET with a hard limit on the whole exchange (Qt's transfer timeout only bounds idle time).
QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager *http, QUrl url, std::chrono::milliseconds limit);
