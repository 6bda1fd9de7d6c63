#include "setup/BuildLog.h"

#include "process/NativePath.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The paths whose lock a log of this process holds, each with the number of logs holding it (a
// superseded build holds its unlinked file, its successor the new one under the same name).
std::mutex heldMutex;
QHash<QString, int> heldPaths;

bool heldHere(const QString& path) {
    const std::lock_guard lock(heldMutex);
    return heldPaths.value(path) > 0;
}

void hold(const QString& path) {
    const std::lock_guard lock(heldMutex);
    ++heldPaths[path];
}

void letGo(const QString& path) {
    const std::lock_guard lock(heldMutex);
    if (--heldPaths[path] <= 0) heldPaths.remove(path);
}

// A link planted where the log belongs is replaced, never written through.
int openWithoutFollowing(const QString& path) {
    const QByteArray name = NativePath::encode(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(name.constData(), flags, 0644);
    if (fd < 0 && errno == ELOOP && ::unlink(name.constData()) == 0)
        fd = ::open(name.constData(), flags | O_EXCL, 0644);
    return fd;
}

} // namespace

BuildLog::~BuildLog() {
    close();
}

void BuildLog::open(const QString& path) {
    close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!openLocked(path)) openLocked(secondPath(path));
}

// False only when a build of another process holds `path`: any other failure leaves the build
// without a log. A file system without locks is written as if it had them.
bool BuildLog::openLocked(const QString& path) {
    if (heldHere(path)) QFile::remove(path);
    const int fd = openWithoutFollowing(path);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
    m_file.setFileName(path);
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return true;
    }
    hold(path);
    m_held = path;
    return true;
}

void BuildLog::close() {
    m_file.close();
    if (m_held.isEmpty()) return;
    letGo(m_held);
    m_held.clear();
}

QString BuildLog::secondPath(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".2.") +
           info.suffix();
}
