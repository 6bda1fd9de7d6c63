#include "Probes.h"

#include <QFile>

#ifdef Q_OS_MACOS
#include <sys/resource.h>
#endif

namespace Probes {

qint64 peakMemoryKiB() {
#ifdef Q_OS_MACOS
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // bytes on macOS
#else
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
#endif
}

void resetPeakMemory() {
#ifndef Q_OS_MACOS
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly)) file.write("5");
#endif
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
