#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestEnvironment::TestEnvironment() {
    for (const char* folder : {"/home", "/data", "/state", "/runtime"})
        QDir().mkpath(root() + folder);
    QFile::setPermissions(root() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root() + "/runtime"));
    for (const char* name : {"ORV_HOME", "ORV_PLAY", "ORV_SNAPSHOT", "ORV_ISO", "ORV_PATCH",
                             "ORV_PLAY_NOW", "ORV_BUILD_NOW", "ORV_PGROUP"})
        qunsetenv(name);
}

void TestEnvironment::writeExecutable(const QString& path, const QByteArray& text) {
    writeFile(path, text);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup |
                                    QFile::ExeOther);
}

void TestEnvironment::writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QByteArray TestEnvironment::readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
