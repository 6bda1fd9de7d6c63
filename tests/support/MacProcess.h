#pragma once

// macOS stand-ins for what the suite reads from /proc on Linux: libproc's view of processes and
// /dev/fd for this process's descriptors. Include only where Q_OS_MACOS is defined.

#include <QByteArray>
#include <QDir>
#include <QList>

#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>

namespace MacProcess {

// The kernel's record of a process; false when there is none.
inline bool info(pid_t pid, proc_bsdinfo& record) {
    const int size = int(sizeof record);
    return proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &record, size) == size;
}

// True when the process exists and is not a zombie waiting to be reaped.
inline bool isRunning(pid_t pid) {
    proc_bsdinfo record{};
    return info(pid, record) && record.pbi_status != SZOMB;
}

// The processes that proc_listpids selects by `type` (PROC_PPID_ONLY, PROC_PGRP_ONLY) and
// `value`, zombies included.
inline QList<pid_t> list(uint32_t type, pid_t value) {
    QList<pid_t> pids(8192);
    const int bytes =
        proc_listpids(type, uint32_t(value), pids.data(), int(pids.size() * sizeof(pid_t)));
    pids.resize(bytes > 0 ? qsizetype(bytes / sizeof(pid_t)) : 0);
    pids.removeAll(0);
    return pids;
}

// Every process whose parent is `parent`, zombies included (an unreaped child is one).
inline QList<pid_t> childrenOf(pid_t parent) {
    return list(PROC_PPID_ONLY, parent);
}

// The members of process group `group` that are still running.
inline QList<pid_t> runningInGroup(pid_t group) {
    QList<pid_t> running;
    for (pid_t pid : list(PROC_PGRP_ONLY, group))
        if (isRunning(pid)) running.append(pid);
    return running;
}

// The program's name, as /proc/<pid>/comm gives it on Linux.
inline QByteArray command(pid_t pid) {
    char name[2 * MAXCOMLEN + 1] = {};
    return proc_name(pid, name, sizeof name) > 0 ? QByteArray(name) : QByteArray();
}

// The running processes that lead their own group.
inline QList<pid_t> groupLeaders() {
    QList<pid_t> leaders;
    for (pid_t pid : list(PROC_ALL_PIDS, 0)) {
        proc_bsdinfo record{};
        if (info(pid, record) && record.pbi_status != SZOMB && pid_t(record.pbi_pgid) == pid)
            leaders.append(pid);
    }
    return leaders;
}

// The program's path and arguments as the kernel keeps them (the /proc/<pid>/cmdline bytes,
// behind a count); empty for another user's process.
inline QByteArray commandLine(pid_t pid) {
    int argumentsMax = 0;
    size_t size = sizeof argumentsMax;
    int maxName[] = {CTL_KERN, KERN_ARGMAX};
    if (sysctl(maxName, 2, &argumentsMax, &size, nullptr, 0) != 0) return {};
    QByteArray bytes(argumentsMax, '\0');
    size = size_t(argumentsMax);
    int name[] = {CTL_KERN, KERN_PROCARGS2, pid};
    if (sysctl(name, 3, bytes.data(), &size, nullptr, 0) != 0) return {};
    bytes.truncate(qsizetype(size));
    return bytes;
}

// Descriptors open in this process.
inline int openDescriptors() {
    return int(QDir(QStringLiteral("/dev/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

} // namespace MacProcess
