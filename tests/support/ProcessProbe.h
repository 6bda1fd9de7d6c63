#pragma once

#include <QByteArrayList>
#include <QList>
#include <QStringList>

#include <sys/types.h>

// What the tests look at from outside a process: its state, parent, group, name, arguments and
// open descriptors, and this process's descriptors. Linux reads /proc; macOS asks libproc and
// sysctl. Processes of another user may show less (no arguments, no descriptors).
namespace ProcessProbe {

enum class State {
    Gone,    // no such process (a reaped child is gone)
    Running, // running or sleeping
    Stopped, // stopped by a signal (a terminal's, a debugger's)
    Zombie,  // ended, waiting to be reaped
};

State stateOf(pid_t pid);
// Any state but Gone: a zombie still exists.
bool exists(pid_t pid);
// Running or stopped: a zombie has ended.
bool isAlive(pid_t pid);
QList<pid_t> alive(const QList<pid_t>& pids);
bool anyAlive(const QList<pid_t>& pids);

// Every process whose parent is `parent`, zombies included (an unreaped child is one).
QList<pid_t> childrenOf(pid_t parent);
// The members of group `group` that are alive.
QList<pid_t> aliveInGroup(pid_t group);
// The processes that are alive and lead their own group.
QList<pid_t> groupLeaders();

// The program's name as the kernel keeps it (at most 15 bytes on Linux, 16 on macOS).
QByteArray command(pid_t pid);
// Whether one of `pids` runs the program named `command`.
bool anyRuns(const QList<pid_t>& pids, const QByteArray& command);
// The process's arguments, argument 0 first.
QByteArrayList arguments(pid_t pid);

// Each open descriptor of `pid`, in order, as "<number> <what>": what is "socket", "pipe", the
// path of a file, or the kernel's name of anything else.
QStringList descriptorsOf(pid_t pid);
// How many descriptors this process has open.
int openDescriptors();

} // namespace ProcessProbe
