#pragma once

#include <QFile>
#include <QString>

// The file that one build's output is copied to. While a build writes its log it holds an
// advisory lock (flock) on it, so that a build of another launch (another ORV_HOME, or a launch
// racing the single-instance handoff) never empties a log that is still being written: it
// writes to the second log beside it ("install.2.log") instead, and keeps none when that one is
// taken too. With one build at a time, the log named is the latest build's. A build of this
// same process that supersedes an earlier one still running replaces the log as ever: the
// earlier build goes on writing to its own, unlinked file.
class BuildLog {
  public:
    BuildLog() = default;
    ~BuildLog();
    BuildLog(const BuildLog&) = delete;
    BuildLog& operator=(const BuildLog&) = delete;

    // Opens `path`, or its second, as a new, empty log; on failure the build keeps none.
    void open(const QString& path);
    bool isOpen() const { return m_file.isOpen(); }
    // The file to write the output to while open; none otherwise.
    QIODevice* device() { return isOpen() ? &m_file : nullptr; }
    void close();
    // The file written, while open.
    QString fileName() const { return m_file.fileName(); }

    // The log a concurrent build writes to instead of `path`.
    static QString secondPath(const QString& path);

  private:
    bool openLocked(const QString& path);

    QFile m_file;
    QString m_held; // the path whose lock this log holds
};
