#pragma once

#include "setup/OutputSplitter.h"

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QSemaphore>
#include <QStringList>

#include <atomic>
#include <memory>

// The working half of one build run: lives on the run's own thread, where it starts the install
// script, reads its output, copies every byte to the install log, cuts the output into lines and
// hands each chunk's lines on as one batch. Its signals cross to the main thread queued, so the
// main thread sees the batches in order and the exit after the last of them.
class BuildReader final : public QObject {
    Q_OBJECT

  public:
    // What the run's two threads share: whether the script still runs, and the flow control
    // that keeps the batches in flight bounded (the reader waits for the main thread to catch
    // up, and the script then waits on its full pipe, instead of memory filling up).
    struct Flow {
        // Few: the main thread applies all batches queued to it in one go before it serves
        // anything else, so this bounds its longest block as well as the memory.
        static constexpr int batchesInFlight = 2;
        std::atomic<bool> running{false};
        std::atomic<bool> abandoned{false};
        QSemaphore credits{batchesInFlight};
    };

    struct Launch {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        QString logPath;
    };

    BuildReader(Launch launch, std::shared_ptr<Flow> flow);
    ~BuildReader() override;

    // Prepares the log file and starts the script in a process group of its own. Blocks until
    // the script has started or failed to; on failure `errorString` says why.
    bool start();
    QString errorString() const { return m_errorString; }
    qint64 processId() const { return m_processId; }

  signals:
    // Complete lines, each followed by a line feed: everything one chunk of output completed.
    void linesRead(const QString& lines);
    // The raw exit status: the exit code, or the signal's number for a script ended by a signal.
    void finished(int status);

  private:
    void openLog();
    void readOutput();
    void handleFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void handOn(const QString& lines);

    Launch m_launch;
    std::shared_ptr<Flow> m_flow;
    QProcess* m_process = nullptr;
    QFile m_log;
    OutputSplitter m_splitter;
    QString m_errorString;
    qint64 m_processId = 0;
};
