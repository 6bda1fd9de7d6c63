#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private world for one test program: HOME, the XDG folders and the runtime folder point
// into a temporary folder, ORV_* variables are cleared. Call before anything reads Paths.
class TestEnvironment {
  public:
    TestEnvironment();

    QString root() const { return m_root.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString stateHome() const { return root() + QStringLiteral("/state"); }
    QString logs() const { return stateHome() + QStringLiteral("/Orvanta"); }

    // Writes `text` to `path` (creating folders) and makes it executable.
    static void writeExecutable(const QString& path, const QByteArray& text);
    // Writes `bytes` to `path`, creating folders.
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);

  private:
    QTemporaryDir m_root;
};
