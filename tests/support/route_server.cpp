/*
 * A small HTTP server on a free localhost port that answers from a table of routes and records the
 * path of each request. Input is kept on the socket until the blank line after the headers has
 * arrived; then one reply goes out and the connection closes.
 */
#include "route_server.h"

#include <QTcpSocket>

RouteServer::RouteServer()
{
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QString RouteServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

void RouteServer::serve(QTcpSocket *socket)
{
    QByteArray request = socket->property("buffer").toByteArray() + socket->readAll();
    if (!request.contains("\r\n\r\n")) {
        socket->setProperty("buffer", request);
        return;
    }
    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1": a query stays in the path, so a route must include it
    // to match.
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = first.size() > 1 ? QString::fromLatin1(first.at(1)) : QString();
    _hits.append(path);
    const auto it = _routes.constFind(path);
    const Reply reply = it != _routes.constEnd() ? *it : Reply{404, "not found", false};
    // The request is recorded but the socket stays open without an answer, as from a stalled
    // server.
    if (reply.hang)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
        + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}
