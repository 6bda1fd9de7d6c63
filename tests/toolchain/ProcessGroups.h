#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

// What /proc says about process groups.
namespace ProcessGroups {

// The members of group `group` that are still running (zombies left out).
QList<pid_t> members(pid_t group);
// Whether one of `pids` runs the program named `command` (as /proc/<pid>/comm names it).
bool anyRuns(const QList<pid_t>& pids, const QByteArray& command);
// The processes whose command line holds `text` and that lead their own group.
QList<pid_t> leadersRunning(const QByteArray& text);

} // namespace ProcessGroups
