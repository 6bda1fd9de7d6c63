/*
 * Answers questions about process groups from the live process table, through /proc or, on macOS,
 * MacProcess. members() and leadersRunning() filter one fresh scan, while anyRuns() looks up the
 * names of pids it is given. Each answer is a snapshot, so a caller waiting for a change has to
 * ask again.
 */
#include "ProcessGroups.h"

#include "TestEnvironment.h"

#include <QDir>

#include <algorithm>

#ifdef Q_OS_MACOS
#include "MacProcess.h"
#endif

namespace {

struct Entry {
    pid_t pid = 0;
    QByteArray state;
    pid_t group = 0;
};

QList<Entry> processes() {
    QList<Entry> entries;
    for (const QString& name :
         QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const pid_t pid = name.toInt(&isPid);
        if (!isPid) continue;
        const QByteArray stat = TestEnvironment::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The command name stands in parentheses and may hold spaces or ')', so splitting starts
        // after the last ')': "7 (a b) S 1 7" gives S, 1, 7, with the state first and the group
        // third.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A process that ended since the listing reads as empty and yields too few fields.
        if (fields.size() > 2) entries.append({pid, fields[0], pid_t(fields[2].toInt())});
    }
    return entries;
}

} // namespace

namespace ProcessGroups {

QList<pid_t> members(pid_t group) {
#ifdef Q_OS_MACOS
    return MacProcess::runningInGroup(group);
#endif
    QList<pid_t> pids;
    for (const Entry& entry : processes())
        if (entry.group == group && entry.state != "Z") pids.append(entry.pid);
    return pids;
}

bool anyRuns(const QList<pid_t>& pids, const QByteArray& command) {
    return std::any_of(pids.begin(), pids.end(), [&](pid_t pid) {
#ifdef Q_OS_MACOS
        return MacProcess::command(pid) == command;
#endif
        // The kernel ends comm with a line break, hence the trimming.
        return TestEnvironment::readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() ==
               command;
    });
}

QList<pid_t> leadersRunning(const QByteArray& text) {
    QList<pid_t> pids;
#ifdef Q_OS_MACOS
    for (pid_t pid : MacProcess::groupLeaders())
        if (MacProcess::commandLine(pid).contains(text)) pids.append(pid);
    return pids;
#endif
    for (const Entry& entry : processes()) {
        if (entry.group != entry.pid || entry.state == "Z") continue;
        // Arguments are separated by NUL bytes here, so a `text` with spaces between arguments
        // would not match.
        if (TestEnvironment::readFile(QStringLiteral("/proc/%1/cmdline").arg(entry.pid))
                .contains(text))
            pids.append(entry.pid);
    }
    return pids;
}

} // namespace ProcessGroups
