/*
 * Answers HTTP requests on a loopback port from a table of routes. Each connection gathers its
 * request until the header ends, logs the path, then gets the route's behaviour; a path with no
 * route gets a 404. It all runs on the event loop, so a test must keep that loop turning while it
 * waits.
 */
#include "TestHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer() {
    // No port is given, so the system picks a free one; url() reads it back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
}

QUrl TestHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void TestHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::read(QTcpSocket* socket) {
    // A request may arrive in pieces, so the part so far is kept on the socket until the blank
    // line ends the header.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    socket->setProperty("request", QByteArray());
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = QString::fromLatin1(requestLine.value(1));
    m_requests.append(path);
    respond(socket, path);
}

void TestHttpServer::respond(QTcpSocket* socket, const QString& path) {
    const Route route = m_routes.value(path, Route{Behaviour::Answer, "not here", 404});
    if (route.behaviour == Behaviour::NeverAnswer) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
    if (route.behaviour == Behaviour::Redirect) head += "Location: " + route.location + "\r\n";
    // Content-Length gives the whole body even when half is sent, which lets the client notice the
    // loss.
    head += "Content-Length: " + QByteArray::number(route.body.size()) +
            "\r\nConnection: close\r\n\r\n";
    if (route.behaviour == Behaviour::Trickle) {
        socket->write(head);
        return trickle(socket, route.body);
    }
    const bool halfway =
        route.behaviour == Behaviour::CloseHalfway || route.behaviour == Behaviour::HangHalfway;
    const QByteArray body = halfway ? route.body.left(route.body.size() / 2) : route.body;
    socket->write(head);
    socket->write(body);
    // Counts head and body together, as bytesWritten does not tell them apart; m_sent grows once,
    // when both are out.
    auto unsent = std::make_shared<qint64>(head.size() + body.size());
    connect(socket, &QTcpSocket::bytesWritten, this,
            [this, path, unsent, bodySize = body.size()](qint64 written) {
                *unsent -= written;
                if (*unsent == 0) m_sent[path] += bodySize;
            });
    if (route.behaviour != Behaviour::HangHalfway) socket->disconnectFromHost();
}

void TestHttpServer::trickle(QTcpSocket* socket, const QByteArray& body) {
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, next = qsizetype(0)]() mutable {
        if (next == body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(next++, 1));
    });
    timer->start(trickleInterval);
}
