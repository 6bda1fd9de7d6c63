#include "RangeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

// A connection is pending once it can be served: a TLS one once its handshake is done.
RangeHttpServer::RangeHttpServer(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {
    for (QTcpServer* listener : {&m_server, static_cast<QTcpServer*>(&m_tlsServer)})
        connect(listener, &QTcpServer::pendingConnectionAvailable, this, &RangeHttpServer::accept);
}

void RangeHttpServer::useTls(const QSslConfiguration& identity) {
    m_tlsServer.setSslConfiguration(identity);
    m_tls = true;
}

bool RangeHttpServer::listen() {
    return server().listen(QHostAddress::LocalHost, 0);
}

QString RangeHttpServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2/")
        .arg(m_tls ? QLatin1String("https") : QLatin1String("http"))
        .arg(server().serverPort());
}

void RangeHttpServer::accept() {
    while (QTcpSocket* socket = server().nextPendingConnection()) {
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
        if (lie(socket, request, body)) {
            m_requests.append(request);
            return;
        }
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
        if (m_pace > 0) {
            m_requests.append(request);
            return sendSlowly(socket, sent);
        }
        socket->write(sent);
    }
    m_requests.append(request);
    socket->disconnectFromHost();
}

// Answers `request` falsely when told to lie; false when the answer is to be the true one.
bool RangeHttpServer::lie(QTcpSocket* socket, Request& request, const QByteArray& body) {
    const bool firstAsk = std::none_of(m_requests.cbegin(), m_requests.cend(),
                                       [&](const Request& r) { return r.path == request.path; });
    request.status = 200;
    switch (m_lie) {
    case Lie::None:
        return false;
    case Lie::Endless:
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        sendWithoutEnd(socket, body);
        return true;
    case Lie::Oversized:
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size() * 2) +
                      "\r\nConnection: close\r\n\r\n" + body + body);
        socket->disconnectFromHost();
        return true;
    case Lie::Stalls:
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body.left(4096));
        return true; // and the rest never comes
    case Lie::EndsEarly:
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body.left(body.size() / 2));
        socket->disconnectFromHost();
        return true;
    case Lie::DamagedOnce:
        if (!firstAsk || !request.range.isEmpty()) return false;
        QByteArray damaged = body;
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(damaged.size()) +
                      "\r\nConnection: close\r\n\r\n" + damaged);
        socket->disconnectFromHost();
        return true;
    }
    return false;
}

// Sends `body` over and over as the client takes it, up to a cap that keeps a client that does
// not stop from filling the disc.
void RangeHttpServer::sendWithoutEnd(QTcpSocket* socket, const QByteArray& body) {
    constexpr qint64 cap = 64 * 1024 * 1024;
    auto sent = std::make_shared<qint64>(0);
    const auto more = [socket, body, sent] {
        if (socket->bytesToWrite() > 0) return;
        if (*sent >= cap) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(body);
        *sent += body.size();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

void RangeHttpServer::sendSlowly(QTcpSocket* socket, const QByteArray& body) {
    auto* ticks = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(ticks, &QTimer::timeout, socket, [this, socket, ticks, body, sent] {
        if (*sent >= body.size()) {
            ticks->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(*sent, m_pace));
        *sent += m_pace;
    });
    ticks->start(10);
}
