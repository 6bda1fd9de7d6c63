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
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A later launch gives up on the running one well within a second, and on its answer after a
// few seconds (a running application that is busy reads the launch later all the same).
constexpr int passTimeoutMs = 500;
constexpr int answerTimeoutMs = 5000;
constexpr int lockTimeoutMs = 2000;
// A command line is short; anything longer is not one of ours.
constexpr qsizetype messageLimit = 64 * 1024;
constexpr quint32 messageVersion = 1;
// Later launches that arrive while the running application is busy wait in the queue.
constexpr int backlog = 16;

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

// The running application's answer: what it writes before it hangs up. An application that
// answers nothing hangs up at once; one that is busy is not waited for past answerTimeoutMs.
QString readAnswer(int fd) {
    const QDeadlineTimer deadline(answerTimeoutMs);
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        bytes.append(chunk, count);
        if (bytes.size() > messageLimit) return {};
    }
    QDataStream stream(bytes);
    quint32 version = 0;
    QString answer;
    stream >> version >> answer;
    return stream.status() == QDataStream::Ok && version == messageVersion ? answer : QString();
}

enum class Passed { Delivered, NobodyListens, NoAnswer };

// Sends the command line to the application listening at `address`. The message waits in the
// connection until the running application, which may be busy for a while, reads it. Connecting
// and sending give up after passTimeoutMs (a blocking Unix-domain socket honours its send
// timeout in connect as well). Delivered, the whole message sent: `*connection` is the
// connection its answer comes on, for the caller to read and close.
Passed pass(const sockaddr_un& address, const QStringList& arguments,
            const QVariantMap& platformData, int* connection) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Passed::NoAnswer;
    auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    const timeval timeout{passTimeoutMs / 1000, (passTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int connected = -1;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0)
        return errno == ECONNREFUSED || errno == ENOENT ? Passed::NobodyListens : Passed::NoAnswer;
    // Once connected, a running application holds the path: even when the message does not go
    // out whole, this launch must not take the path over.
    if (!sendAll(fd, message(arguments, platformData))) return Passed::Delivered;
    ::shutdown(fd, SHUT_WR);
    closeSocket.dismiss();
    *connection = fd;
    return Passed::Delivered;
}

// A listening socket at `address`, its file readable and writable by this user alone; -1 when
// it cannot be made. The file's rights are narrowed before it listens, so nobody else can
// connect in between.
int listenAt(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, backlog) != 0) {
        ::unlink(address.sun_path);
        return -1;
    }
    closeSocket.dismiss();
    return fd;
}

bool fromThisUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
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
    case Passed::Delivered:
        // The answer is awaited without the lock: launches that come meanwhile take their turn.
        lock.unlock();
        if (connection >= 0) {
            *answer = readAnswer(connection);
            ::close(connection);
        }
        return Outcome::Taken;
    case Passed::NoAnswer:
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

void InstanceSocket::acceptPending() {
    for (;;) {
        const int connection =
            ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // EAGAIN: all taken; anything else: tried again on the next notification
        }
        if (!fromThisUser(connection)) {
            ::close(connection);
            continue;
        }
        auto* notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, connection] { read(connection); });
        m_callers[connection].notifier = notifier;
        read(connection);
    }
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
    // Nothing more is read: the connection stays open for the answer only.
    caller->second.notifier->setEnabled(false);
    QTimer::singleShot(0, this, [this, connection, arguments, platformData] {
        answer(connection, m_handler(arguments, platformData));
    });
}

// A launch of an earlier version has hung up already; it gets nothing, as it expects.
void InstanceSocket::answer(int connection, const QString& answer) {
    if (m_callers.find(connection) == m_callers.end()) return;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << messageVersion << answer;
    sendAll(connection, bytes); // a few bytes: they fit the connection's buffer
    hangUp(connection);
}

// The notifier may be the one whose signal runs now, so it goes later; it is off already, and
// the descriptor is closed now.
void InstanceSocket::hangUp(int connection) {
    const auto caller = m_callers.find(connection);
    if (caller == m_callers.end()) return;
    caller->second.notifier->setEnabled(false);
    caller->second.notifier->deleteLater();
    m_callers.erase(caller);
    ::close(connection);
}
