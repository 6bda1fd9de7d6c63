#include "setup/StatusQuery.h"

#include <QThread>

// A QThread rather than a bare thread: the run's watch uses socket notifiers, which need one.
StatusQuery::StatusQuery(ChildRun::Command command, ChildRun::Limits limits)
    : m_thread(QThread::create([this, command = std::move(command), limits] {
          m_result = ChildRun::runToEnd(command, limits);
      })) {
    m_thread->start();
}

StatusQuery::~StatusQuery() {
    m_thread->wait();
}

std::optional<ChildRun::Result> StatusQuery::answer() {
    m_thread->wait();
    return m_result;
}
