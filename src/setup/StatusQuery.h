#pragma once

#include "process/ChildRun.h"

#include <memory>
#include <optional>

class QThread;

// A short program run to its end on a thread of its own, from construction on, so that the
// thread that asked carries on meanwhile; its answer is collected when it is needed.
class StatusQuery final {
  public:
    StatusQuery(ChildRun::Command command, ChildRun::Limits limits);
    // Waits for the program (bounded by its time limit).
    ~StatusQuery();
    StatusQuery(const StatusQuery&) = delete;
    StatusQuery& operator=(const StatusQuery&) = delete;

    // The run's result, as ChildRun::runToEnd gives it; waits until it is there.
    std::optional<ChildRun::Result> answer();

  private:
    std::optional<ChildRun::Result> m_result;
    std::unique_ptr<QThread> m_thread;
};
