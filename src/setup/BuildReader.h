#pragma once

#include "process/LineBatch.h"
#include "process/OutputSplitter.h"
#include "setup/BuildLog.h"
#include "setup/LogModel.h"

#include <QObject>
#include <QSemaphore>
#include <QStringList>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class GroupGuard;
class OutputPump;
class QSocketNotifier;

// The working half of one build run: starts the install script on the thread that made it, then
// lives on the run's own thread, where its output pump (OutputPump) reads the script's output and
// copies every byte to the install log, and the reader cuts the output into lines and hands each
// chunk's lines on as one batch. Its signals cross to the main thread queued, so the main thread
// sees the batches in order and the exit after the last of them.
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
        // The group has been sent its one SIGTERM (see `terminate`).
        std::atomic<bool> terminated{false};
        // Set by the reader as its last act on its thread. Reading it after the thread has
        // ended makes all the reader did (the signals it queued among it) visible to the
        // reading thread in a way that race checkers can see, which Qt's own waits are not.
        std::atomic<bool> readerDone{false};
        QSemaphore credits{batchesInFlight};
    };

    struct Launch {
        QString program;
        // File names among them may carry bytes that are not UTF-8 (see NativePath).
        QStringList arguments;
        std::vector<std::string> environment; // "NAME=value" entries
        QString logPath;
        QString guardProgram; // see GroupGuard
    };

    BuildReader(Launch launch, std::shared_ptr<Flow> flow);
    ~BuildReader() override;

    // Starts the script in a process group of its own, on the thread that calls it, before the
    // reader is moved to its own; on failure `errorString` says why.
    bool start();
    // Opens the install log, emptied, on the reader's thread before it reads: at its start.
    void openLog();
    // Watches the group's guard from the reader's thread, at its start: a guard that ends while
    // the script runs is replaced.
    void watchGuard();
    QString errorString() const { return m_errorString; }
    // Sends SIGTERM to the script's process group while the script has not been reaped, once
    // however often it is asked (a cancel, then the quit): a second one would cut the script's
    // own cleanup short. What is left after the grace is killed by the guard (see GroupGuard).
    // Safe from any thread between a successful start and this object's end.
    void terminate();

  signals:
    // Everything one chunk of output completed.
    void linesRead(const LineBatch& lines);
    // The raw exit status: the exit code, or the signal's number for a script ended by a signal.
    void finished(int status);

  private:
    void startScript();
    void unwatchGuard();
    void replaceGuard();
    bool handOverToAGuard();
    void endGroup();
    void handleExit(int status);
    void handOn(const LineBatch& lines);
    void stopAbandonedScript();

    Launch m_launch;
    std::shared_ptr<Flow> m_flow;
    OutputPump* m_pump = nullptr;
    std::unique_ptr<GroupGuard> m_guard;
    QSocketNotifier* m_guardWatch = nullptr; // the guard's end, on the reader's thread
    BuildLog m_log;
    OutputSplitter m_splitter{LogModel::limit};
    QString m_errorString;
};
