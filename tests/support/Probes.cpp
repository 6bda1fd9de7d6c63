#include "Probes.h"

#include <QDir>
#include <QFile>

#include <csignal>

#ifdef Q_OS_MACOS
#include "MacProcess.h"

#include <sys/resource.h>
#endif

namespace {

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces.
QList<QByteArray> statFields(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

qint64 statusValueKiB(const char* key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

namespace Probes {

bool isAlive(pid_t pid) {
#ifdef Q_OS_MACOS
    return MacProcess::isRunning(pid);
#endif
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.first() != "Z" && fields.first() != "X";
}

QList<pid_t> alive(const QList<pid_t>& pids) {
    QList<pid_t> living;
    for (pid_t pid : pids)
        if (isAlive(pid)) living.append(pid);
    return living;
}

QList<pid_t> childrenOf(pid_t parent) {
#ifdef Q_OS_MACOS
    return MacProcess::childrenOf(parent);
#endif
    QList<pid_t> children;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1 && fields.at(1).toInt() == parent) children.append(pid);
    }
    return children;
}

int openDescriptors() {
#ifdef Q_OS_MACOS
    return MacProcess::openDescriptors();
#endif
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

qint64 peakMemoryKiB() {
#ifdef Q_OS_MACOS
    // The peak since the process started (bytes on macOS): macOS cannot reset it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
#endif
    return statusValueKiB("VmHWM:");
}

void resetPeakMemory() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly)) file.write("5");
}

QList<pid_t> readPids(const QString& path) {
    QFile file(path);
    QList<pid_t> pids;
    if (!file.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) pids.append(line.toInt());
    return pids;
}

} // namespace Probes

StallWatch::StallWatch() {
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    });
    m_timer.start(10);
}
