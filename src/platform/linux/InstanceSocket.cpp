#include "platform/linux/InstanceSocket.h"

#include "process/NativePath.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A later launch gives up connecting to the running one well within a second, and on its
// acknowledgement after about two: a running application acknowledges once it has acted on the
// launch, which takes a moment unless it is frozen (stopped, or hung).
constexpr int passTimeoutMs = 500;
constexpr int acknowledgementTimeoutMs = 2000;
constexpr int lockTimeoutMs = 2000;
// A command line is short; anything longer is not one of ours.
constexpr qsizetype messageLimit = 64 * 1024;
constexpr quint32 messageVersion = 1;
// Later launches that arrive while the running application is busy wait in the queue.
constexpr int backlog = 16;
// A later launch sends its whole message at once: a caller that has not within this time is
// not one, and goes. At most this many callers are held at once; past that the oldest one still
// sending goes, so that callers that never send cannot exhaust the descriptors.
constexpr int callerDeadlineMs = 1000;
constexpr int maxCallers = 32;
// Out of descriptors (or memory), accepting fails until callers go: the listener rests this long
// instead of being woken again at once for the same pending connection.
constexpr int acceptPauseMs = 200;

QByteArray message(const QStringList& arguments, const QVariantMap& platformData) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << messageVersion << arguments << platformData;
    return bytes;
}

// The socket's address, or false when `path` does not fit. `sun_path` holds 108 bytes with the
// terminating zero; a runtime or temporary folder deep enough to exceed that leaves the
// application without its single-instance door (every launch runs on its own), rather than
// failing to start or binding to a cut-off name that another file may own.
bool addressOf(const QByteArray& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += count;
    }
    return true;
}

// The running application's acknowledgement: the answer it writes before it hangs up. None
// when it hangs up without one, or has not sent it within acknowledgementTimeoutMs.
std::optional<QString> readAcknowledgement(int fd) {
    const QDeadlineTimer deadline(acknowledgementTimeoutMs);
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        bytes.append(chunk, count);
        if (bytes.size() > messageLimit) return std::nullopt;
    }
    QDataStream stream(bytes);
    quint32 version = 0;
    QString answer;
    stream >> version >> answer;
    if (stream.status() != QDataStream::Ok || version != messageVersion) return std::nullopt;
    return answer;
}

// The process at the other end of `fd` runs as this user: the kernel took its credentials when
// it called listen (a listener) or connect (a caller).
bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

enum class Passed { Delivered, NobodyListens, NotAccepted, Foreign, Failed };

// Sends the command line to the application listening at `address`, when it runs as this user.
// Connecting and sending give up after passTimeoutMs (a blocking Unix-domain socket honours its
// send timeout in connect as well): NotAccepted, the running application holds the path but
// does not take the launch. Delivered, the whole message sent: `*connection` is the connection
// its acknowledgement comes on, for the caller to read and close.
Passed pass(const sockaddr_un& address, const QStringList& arguments,
            const QVariantMap& platformData, int* connection) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Passed::Failed;
    auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    const timeval timeout{passTimeoutMs / 1000, (passTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int connected = -1;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) return Passed::NobodyListens;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Passed::NotAccepted : Passed::Failed;
    }
    // Nothing of the launch, its activation token among it, goes to another user.
    if (!peerIsThisUser(fd)) return Passed::Foreign;
    if (!sendAll(fd, message(arguments, platformData))) return Passed::NotAccepted;
    ::shutdown(fd, SHUT_WR);
    closeSocket.dismiss();
    *connection = fd;
    return Passed::Delivered;
}

// A listening socket at `address`, its file readable and writable by this user alone from the
// moment it exists (the socket's own mode, set before bind, is the file's); -1 when it cannot be
// made.
int listenAt(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    if (::listen(fd, backlog) != 0) {
        ::unlink(address.sun_path);
        return -1;
    }
    closeSocket.dismiss();
    return fd;
}

} // namespace

InstanceSocket::InstanceSocket(int listener, const QByteArray& path, Handler handler,
                               QObject* parent)
    : QObject(parent), m_listener(listener), m_path(path), m_handler(std::move(handler)) {
    struct stat file {};
    if (::lstat(m_path.constData(), &file) == 0) {
        m_device = file.st_dev;
        m_inode = file.st_ino;
    }
    m_acceptor = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &InstanceSocket::acceptPending);
    m_acceptPause = new QTimer(this);
    m_acceptPause->setSingleShot(true);
    m_acceptPause->setInterval(acceptPauseMs);
    connect(m_acceptPause, &QTimer::timeout, m_acceptor, [this] { m_acceptor->setEnabled(true); });
}

// The socket file goes with the door, as long as it is still the one this object made.
InstanceSocket::~InstanceSocket() {
    while (!m_callers.empty())
        hangUp(m_callers.begin()->first);
    delete m_acceptor;
    ::close(m_listener);
    struct stat file {};
    if (::lstat(m_path.constData(), &file) == 0 && file.st_dev == m_device &&
        file.st_ino == m_inode)
        ::unlink(m_path.constData());
}

InstanceSocket::Outcome InstanceSocket::openOrPass(const QString& path,
                                                   const QStringList& arguments,
                                                   const QVariantMap& platformData, Handler handler,
                                                   QObject* parent, QString* answer) {
    const QByteArray nativePath = NativePath::encode(path);
    sockaddr_un address{};
    if (!addressOf(nativePath, &address)) return Outcome::Unavailable;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) return Outcome::Unavailable;
    int connection = -1;
    switch (pass(address, arguments, platformData, &connection)) {
    case Passed::Delivered: {
        // The acknowledgement is awaited without the lock: launches that come meanwhile take
        // their turn.
        lock.unlock();
        const std::optional<QString> acknowledgement = readAcknowledgement(connection);
        ::close(connection);
        if (!acknowledgement) return Outcome::Unresponsive;
        *answer = *acknowledgement;
        return Outcome::Taken;
    }
    case Passed::NotAccepted:
        return Outcome::Unresponsive;
    case Passed::Foreign:
    case Passed::Failed:
        return Outcome::Unavailable;
    case Passed::NobodyListens:
        break;
    }
    // Nobody listens: what is left at `path` is a crashed application's socket.
    ::unlink(nativePath.constData());
    const int listener = listenAt(address);
    if (listener < 0) return Outcome::Unavailable;
    new InstanceSocket(listener, nativePath, std::move(handler), parent);
    return Outcome::Owned;
}

// At most maxCallers connections a round: a steady stream of callers does not hold the event
// loop here.
void InstanceSocket::acceptPending() {
    for (int round = 0; round < maxCallers; ++round) {
        const int connection =
            ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) pauseAccepting();
            return;
        }
        if (!peerIsThisUser(connection)) {
            ::close(connection);
            continue;
        }
        admit(connection);
    }
}

// The pending connection stays in the queue, and would wake the listener at once again.
void InstanceSocket::pauseAccepting() {
    m_acceptor->setEnabled(false);
    m_acceptPause->start();
}

void InstanceSocket::admit(int connection) {
    if (m_callers.size() >= size_t(maxCallers) && !dropOldestReader()) {
        ::close(connection); // every one held is being answered: this one is one too many
        return;
    }
    Caller& caller = m_callers[connection];
    caller.order = ++m_accepted;
    caller.notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
    connect(caller.notifier, &QSocketNotifier::activated, this,
            [this, connection] { read(connection); });
    caller.deadline = new QTimer(this);
    caller.deadline->setSingleShot(true);
    connect(caller.deadline, &QTimer::timeout, this, [this, connection] { hangUp(connection); });
    caller.deadline->start(callerDeadlineMs);
    read(connection);
}

// The caller that has been sending the longest goes; false when every caller held has sent its
// message (those are answered shortly).
bool InstanceSocket::dropOldestReader() {
    auto oldest = m_callers.end();
    for (auto caller = m_callers.begin(); caller != m_callers.end(); ++caller)
        if (caller->second.deadline->isActive() &&
            (oldest == m_callers.end() || caller->second.order < oldest->second.order))
            oldest = caller;
    if (oldest == m_callers.end()) return false;
    hangUp(oldest->first);
    return true;
}

void InstanceSocket::read(int connection) {
    const auto caller = m_callers.find(connection);
    if (caller == m_callers.end()) return;
    QByteArray& bytes = caller->second.bytes;
    bool ended = false;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(connection, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ended = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
        if (count == 0) {
            ended = true;
            break;
        }
        bytes.append(chunk, count);
        if (bytes.size() > messageLimit) {
            hangUp(connection);
            return;
        }
    }

    QDataStream stream(bytes);
    quint32 version = 0;
    QStringList arguments;
    QVariantMap platformData;
    stream >> version >> arguments >> platformData;
    const QDataStream::Status status = stream.status();
    if (status == QDataStream::ReadPastEnd && !ended) return; // the rest is still on its way
    if (status != QDataStream::Ok || version != messageVersion) return hangUp(connection);
    // Nothing more is read: the connection stays open for the acknowledgement only.
    caller->second.notifier->setEnabled(false);
    caller->second.deadline->stop();
    QTimer::singleShot(0, this, [this, connection, arguments, platformData] {
        answer(connection, m_handler(arguments, platformData));
    });
}

// Sent once the handler has acted on the launch. A launch of an earlier version has hung up
// already; it gets nothing, as it expects.
void InstanceSocket::answer(int connection, const QString& answer) {
    if (m_callers.find(connection) == m_callers.end()) return;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << messageVersion << answer;
    sendAll(connection, bytes); // a few bytes: they fit the connection's buffer
    hangUp(connection);
}

// The notifier and the timer may be the ones whose signal runs now, so they go later; both are
// off already, and the descriptor is closed now.
void InstanceSocket::hangUp(int connection) {
    const auto caller = m_callers.find(connection);
    if (caller == m_callers.end()) return;
    caller->second.notifier->setEnabled(false);
    caller->second.notifier->deleteLater();
    caller->second.deadline->stop();
    caller->second.deadline->deleteLater();
    m_callers.erase(caller);
    ::close(connection);
}
