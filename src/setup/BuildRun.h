#pragma once

#include "setup/BuildReader.h"

#include <QObject>
#include <QThread>

#include <memory>

// One run of the install script for a build, seen from the main thread. The script's output is
// read on a thread of the run's own (see BuildReader); this object delivers its lines, one
// batch per chunk read, and then its exit status, on the thread that made it, in that order.
class BuildRun final : public QObject {
    Q_OBJECT

  public:
    using Launch = BuildReader::Launch;

    explicit BuildRun(Launch launch, QObject* parent = nullptr);
    // Stops a script that is still running (SIGTERM to its group; the group's guard kills what
    // is left after a grace) and waits for the run's thread to end, not for the script.
    ~BuildRun() override;

    // Starts the script and its reader's thread. A failure is reported by `failedToStart`,
    // later. Call once.
    void start();
    // True from a successful start until the script has ended.
    bool isRunning() const { return m_flow->running; }
    // Sends SIGTERM to the script's process group, the script and everything it started, once
    // for the run (see BuildReader::terminate).
    void terminate();

  signals:
    void linesRead(const LineBatch& lines);
    void finished(int status);
    // The script could not start (`reason` says why); nothing else follows.
    void failedToStart(const QString& reason);

  private:
    void deliverLines(const LineBatch& lines);

    std::shared_ptr<BuildReader::Flow> m_flow;
    QThread m_thread;
    BuildReader* m_reader;
};
