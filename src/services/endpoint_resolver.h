#pragma once

#include <QString>
#include <QStringList>
#include <QCoroTask>

class QNetworkAccessManager;

enum class EndpointSource { probed, noneAnswered };

struct EndpointChoice {
    QString url;
    EndpointSource source = EndpointSource::noneAnswered;

    [[nodiscard]] QString toString() const;
};

// Picks the control-plane base URL at start-up: the published list, else the built-in one,
// each candidate probed in turn. Never fails.
class EndpointResolver final {
public:
    static QCoro::Task<EndpointChoice> resolve();
    [[nodiscard]] static QString healthPathFor(const QString &baseUrl);
    [[nodiscard]] static QStringList builtInList();

    // The download site the published list is read from; tests point it elsewhere.
    static void setDownloadSiteForTesting(const QString &url, const QStringList &builtIn);

private:
    static QCoro::Task<QStringList> _loadCandidates(QNetworkAccessManager *http);
    static QCoro::Task<bool> _healthy(QNetworkAccessManager *http, QString url);
};
