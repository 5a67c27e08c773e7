#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The development service as a test peer: `python3 <source>/devserver --port 0 --control [extra]`
// on a free port, stopped with SIGTERM when the fixture goes away. The control calls block on a
// local event loop (10 s at most) so tests can set the scene in straight-line code.
class DevServer final {
public:
    explicit DevServer(const QStringList &extraArgs = {});
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // False (after a warning with the service's error output) when it did not print its
    // listening line within 10 s.
    [[nodiscard]] bool isReady() const { return !_siteUrl.isEmpty(); }
    [[nodiscard]] QString siteUrl() const { return _siteUrl; }
    [[nodiscard]] QString apiUrl() const { return _siteUrl + QStringLiteral("/api"); }
    [[nodiscard]] QString directUrl() const { return _siteUrl; }
    [[nodiscard]] QString anonKey() const { return _anonKey; }
    // With --openvpn: the network namespace the OpenVPN server runs in; else empty.
    [[nodiscard]] QString openvpnNamespace() const { return _openvpnNamespace; }

    // One request to the control endpoint ("/__control/" + path when path has no leading "/").
    // A null document when the call failed (a warning says why).
    QJsonDocument control(const QString &method, const QString &path, const QJsonObject &body = {});

    void reset();
    // Answers the fault's id, for removeFault.
    int fault(const QJsonObject &rule);
    void removeFault(int id);
    void clearFaults();
    QJsonArray outbox();
    QJsonArray calls();
    // The recorded calls to one route ("/rest/v1/orders"), oldest first.
    QList<QJsonObject> callsTo(const QString &route);
    void clearCalls();
    void set(const QString &table, const QJsonObject &match, const QJsonObject &values);

private:
    [[nodiscard]] QString errorOutput() const;

    QTemporaryDir _dir;
    QProcess _process;
    QNetworkAccessManager _network;
    QString _siteUrl;
    QString _anonKey;
    QString _openvpnNamespace;
};
