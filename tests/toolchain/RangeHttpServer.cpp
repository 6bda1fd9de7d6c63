#include "RangeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>

RangeHttpServer::RangeHttpServer(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {
    connect(&m_server, &QTcpServer::newConnection, this, &RangeHttpServer::accept);
}

bool RangeHttpServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString RangeHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

void RangeHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void RangeHttpServer::serve(QTcpSocket* socket) {
    QByteArray& data = m_pending[socket];
    data += socket->readAll();
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = data.left(end);
    data.clear();
    answer(socket, head);
}

void RangeHttpServer::answer(QTcpSocket* socket, const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    Request request;
    request.path = QString::fromUtf8(lines.value(0).split(' ').value(1));
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("range:")) request.range = line.mid(6).trimmed();
    }
    QFile file(QDir(m_folder).filePath(QFileInfo(request.path).fileName()));
    if (!request.path.startsWith(QLatin1Char('/')) || request.path.count(QLatin1Char('/')) != 1 ||
        !file.open(QIODevice::ReadOnly)) {
        request.status = 404;
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
        const QByteArray body = file.readAll();
        const auto range = QRegularExpression(QStringLiteral("^bytes=(\\d+)-$"))
                               .match(QString::fromLatin1(request.range));
        const qsizetype from = range.hasMatch() ? range.captured(1).toLongLong() : 0;
        if (range.hasMatch() && from < body.size()) {
            request.status = 206;
            socket->write("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                          QByteArray::number(from) + '-' + QByteArray::number(body.size() - 1) +
                          '/' + QByteArray::number(body.size()) + "\r\n");
        } else {
            request.status = 200;
            socket->write("HTTP/1.1 200 OK\r\n");
        }
        const QByteArray sent = request.status == 206 ? body.mid(from) : body;
        socket->write("Content-Length: " + QByteArray::number(sent.size()) +
                      "\r\nConnection: close\r\n\r\n");
        socket->write(sent);
    }
    m_requests.append(request);
    socket->disconnectFromHost();
}
