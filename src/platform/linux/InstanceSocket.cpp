#include "platform/linux/InstanceSocket.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

namespace {

// A later launch gives up on the running one well within a second.
constexpr int passTimeoutMs = 500;
constexpr int lockTimeoutMs = 2000;
// A command line is short; anything longer is not one of ours.
constexpr qint64 messageLimit = 64 * 1024;
constexpr quint32 messageVersion = 1;

QByteArray message(const QStringList& arguments, const QVariantMap& platformData) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << messageVersion << arguments << platformData;
    return bytes;
}

// Sends the command line to the application listening at `path`; false when none listens. The
// message waits in the connection until the running application, which may be busy for a
// while, reads it.
bool pass(const QString& path, const QStringList& arguments, const QVariantMap& platformData) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(passTimeoutMs)) return false;
    socket.write(message(arguments, platformData));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(passTimeoutMs)) {
    }
    socket.disconnectFromServer();
    return true;
}

} // namespace

InstanceSocket::InstanceSocket(QLocalServer* server, Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {
    server->setParent(this);
    connect(server, &QLocalServer::newConnection, this, [this, server] { accept(server); });
}

InstanceSocket::Outcome InstanceSocket::openOrPass(const QString& path,
                                                   const QStringList& arguments,
                                                   const QVariantMap& platformData, Handler handler,
                                                   QObject* parent) {
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) return Outcome::Unavailable;
    if (pass(path, arguments, platformData)) return Outcome::Taken;
    // Nobody listens: what is left at `path` is a crashed application's socket.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return Outcome::Unavailable;
    }
    new InstanceSocket(server, std::move(handler), parent);
    return Outcome::Owned;
}

void InstanceSocket::accept(QLocalServer* server) {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void InstanceSocket::read(QLocalSocket* socket) {
    if (socket->bytesAvailable() > messageLimit) {
        socket->abort();
        return;
    }
    QDataStream stream(socket);
    stream.startTransaction();
    quint32 version = 0;
    QStringList arguments;
    QVariantMap platformData;
    stream >> version >> arguments >> platformData;
    if (!stream.commitTransaction()) return; // the rest is still on its way
    socket->disconnectFromServer();
    if (version != messageVersion) return;
    QTimer::singleShot(0, this,
                       [this, arguments, platformData] { m_handler(arguments, platformData); });
}
