#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

// A programmable HTTP/1.1 server on 127.0.0.1 for tests that need answers the development
// service would never give (odd documents, silent hangs). Each path answers a fixed reply.
class RouteServer final : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hang = false; // accept and never answer
    };

    RouteServer();
    [[nodiscard]] QString url() const;
    void route(const QString &path, Reply reply) { _routes.insert(path, std::move(reply)); }
    [[nodiscard]] QStringList hits() const { return _hits; }

private:
    void serve(QTcpSocket *socket);
    QTcpServer _server;
    QHash<QString, Reply> _routes;
    QStringList _hits;
};
