#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// What every benchmark that floods a build sets up first.
namespace BenchEnvironment {

// A template for a temporary folder named after `benchmark`: in memory where the machine has a
// memory file system, so that the disk's and other programs' writes do not decide the figures.
inline QString workFolder(const QString& benchmark) {
    const QString memory = QStringLiteral("/dev/shm");
    const QString folder =
        QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
    return folder + QLatin1Char('/') + benchmark + QStringLiteral("-XXXXXX");
}

// The user's home, data, state and runtime folders below `root`, and no ORV_HOME: nothing of
// the machine's own setup is read or written.
inline void isolate(const QTemporaryDir& root) {
    for (const char* folder : {"home", "data", "state", "runtime"})
        QDir(root.path()).mkpath(folder);
    QFile::setPermissions(root.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("runtime")));
    qputenv("HOME", QFile::encodeName(root.filePath("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
    qunsetenv("ORV_HOME");
}

} // namespace BenchEnvironment
