#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <csignal>

#ifdef Q_OS_MACOS
#include "MacProcess.h"
#endif

// Whether any of the processes noted by the fake interpreter still runs (zombies count as gone:
// they have ended and wait only to be reaped).
inline bool anyAlive(const QList<int>& pids) {
    for (int pid : pids) {
#ifdef Q_OS_MACOS
        if (MacProcess::isRunning(pid)) return true;
        continue;
#endif
        if (::kill(pid, 0) != 0) continue;
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype afterName = text.lastIndexOf(')');
        if (afterName >= 0 && text.mid(afterName + 2, 1) != "Z") return true;
    }
    return false;
}

inline QList<int> notedPids(const QString& path) {
    QFile file(path);
    QList<int> pids;
    if (!file.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& word : file.readAll().simplified().split(' '))
        if (word.toInt() > 0) pids.append(word.toInt());
    return pids;
}
