#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// The processes of a build's group that the fake interpreter notes in `path`, separated by
// spaces: the script and what it started.
inline QList<int> notedPids(const QString& path) {
    QFile file(path);
    QList<int> pids;
    if (!file.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& word : file.readAll().simplified().split(' '))
        if (word.toInt() > 0) pids.append(word.toInt());
    return pids;
}
