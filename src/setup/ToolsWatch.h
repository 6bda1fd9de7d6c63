#pragma once

#include "process/ChildRun.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <chrono>
#include <memory>

class QTemporaryDir;
class QTimer;

// The compiler tools: whether they are there, the platform's offer to install them, and the
// watch that notices when they have come. Checks run as child processes on the event loop of
// the object's thread, one check at a time (its commands side by side), and never block it.
class ToolsWatch final : public QObject {
    Q_OBJECT

  public:
    // `check`: the command whose exit status 0 says the tools are there; an empty program means
    // the platform's own check (see CompilerTools::check). `intervalMs`: the time between the
    // watch's checks.
    ToolsWatch(ChildRun::Command check, int intervalMs, QObject* parent = nullptr);
    ~ToolsWatch() override;

    // Checks whether the tools are there; `checked` follows. Asked while a check runs, that
    // check's answer serves.
    void check();
    // As `check`, except that a finding of the tools younger than `maxAge` serves again: the
    // compile is not repeated, and `checked` follows all the same (later, as after a check).
    void checkUnlessFresh(std::chrono::milliseconds maxAge);
    // Asks the platform to offer the installation, then checks at once and every interval
    // until the tools are there.
    void requestInstall();

  signals:
    void checked(bool present);
    // The watch found the tools (just after `checked`) and stopped.
    void appeared();
    // The platform could not be asked to install the tools.
    void requestUnavailable();

  private:
    QList<ChildRun::Command> checkCommands();
    void handleCheck(ChildRun* run, const std::optional<ChildRun::Result>& result);
    void report(bool present);

    // A check's longest run; a compile of one line takes well under a second.
    static constexpr int checkTimeoutMs = 60'000;

    ChildRun::Command m_check;
    QTimer* m_timer;
    bool m_watching = false;
    QList<ChildRun*> m_running; // the running check's commands still running
    bool m_allSucceeded = true; // so far, of the running check's commands
    std::unique_ptr<QTemporaryDir> m_scratch;
    QElapsedTimer m_lastFound; // since the last check that found the tools; invalid when none
};
