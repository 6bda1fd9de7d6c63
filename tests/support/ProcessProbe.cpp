#include "ProcessProbe.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

#ifdef Q_OS_MACOS
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>
#else
#include <unistd.h>
#endif

namespace {

struct Record {
    ProcessProbe::State state = ProcessProbe::State::Gone;
    pid_t parent = 0;
    pid_t group = 0;
};

#ifdef Q_OS_MACOS

// The kernel's record of a process, zombies included.
std::optional<Record> record(pid_t pid) {
    proc_bsdinfo info{};
    const int size = int(sizeof info);
    if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, size) != size) return std::nullopt;
    const ProcessProbe::State state = info.pbi_status == SZOMB   ? ProcessProbe::State::Zombie
                                      : info.pbi_status == SSTOP ? ProcessProbe::State::Stopped
                                                                 : ProcessProbe::State::Running;
    return Record{state, pid_t(info.pbi_ppid), pid_t(info.pbi_pgid)};
}

// The processes that proc_listpids selects by `type` and `value`, zombies included.
QList<pid_t> listed(uint32_t type, pid_t value) {
    const int bytes = proc_listpids(type, uint32_t(value), nullptr, 0);
    // Room for some more: processes may start between the two calls.
    QList<pid_t> pids(std::max(bytes, 0) / qsizetype(sizeof(pid_t)) + 64);
    const int filled =
        proc_listpids(type, uint32_t(value), pids.data(), int(pids.size() * sizeof(pid_t)));
    pids.resize(filled > 0 ? qsizetype(filled / sizeof(pid_t)) : 0);
    pids.removeAll(0);
    return pids;
}

QList<pid_t> allProcesses() {
    return listed(PROC_ALL_PIDS, 0);
}

#else

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces.
std::optional<Record> record(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 3 || fields[0].isEmpty()) return std::nullopt;
    const char letter = fields[0][0];
    if (letter == 'X') return std::nullopt; // dead: about to be gone
    const ProcessProbe::State state = letter == 'Z' ? ProcessProbe::State::Zombie
                                      : letter == 'T' || letter == 't'
                                          ? ProcessProbe::State::Stopped
                                          : ProcessProbe::State::Running;
    return Record{state, pid_t(fields[1].toInt()), pid_t(fields[2].toInt())};
}

QList<pid_t> allProcesses() {
    QList<pid_t> pids;
    for (const QString& entry :
         QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && pid > 0) pids.append(pid);
    }
    return pids;
}

QByteArray readProcFile(pid_t pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#endif

} // namespace

namespace ProcessProbe {

State stateOf(pid_t pid) {
    const std::optional<Record> found = record(pid);
    return found ? found->state : State::Gone;
}

bool exists(pid_t pid) {
    return stateOf(pid) != State::Gone;
}

bool isAlive(pid_t pid) {
    const State state = stateOf(pid);
    return state == State::Running || state == State::Stopped;
}

QList<pid_t> alive(const QList<pid_t>& pids) {
    QList<pid_t> living;
    for (pid_t pid : pids)
        if (isAlive(pid)) living.append(pid);
    return living;
}

bool anyAlive(const QList<pid_t>& pids) {
    return std::any_of(pids.begin(), pids.end(), isAlive);
}

QList<pid_t> childrenOf(pid_t parent) {
#ifdef Q_OS_MACOS
    return listed(PROC_PPID_ONLY, parent);
#else
    QList<pid_t> children;
    for (pid_t pid : allProcesses()) {
        const std::optional<Record> found = record(pid);
        if (found && found->parent == parent) children.append(pid);
    }
    return children;
#endif
}

QList<pid_t> aliveInGroup(pid_t group) {
    QList<pid_t> members;
    for (pid_t pid : allProcesses()) {
        const std::optional<Record> found = record(pid);
        if (found && found->group == group && found->state != State::Zombie) members.append(pid);
    }
    return members;
}

QList<pid_t> groupLeaders() {
    QList<pid_t> leaders;
    for (pid_t pid : allProcesses()) {
        const std::optional<Record> found = record(pid);
        if (found && found->group == pid && found->state != State::Zombie) leaders.append(pid);
    }
    return leaders;
}

QByteArray command(pid_t pid) {
#ifdef Q_OS_MACOS
    char name[2 * MAXCOMLEN + 1] = {};
    return proc_name(pid, name, sizeof name) > 0 ? QByteArray(name) : QByteArray();
#else
    return readProcFile(pid, "comm").trimmed();
#endif
}

bool anyRuns(const QList<pid_t>& pids, const QByteArray& command) {
    return std::any_of(pids.begin(), pids.end(),
                       [&](pid_t pid) { return ProcessProbe::command(pid) == command; });
}

QByteArrayList arguments(pid_t pid) {
#ifdef Q_OS_MACOS
    // KERN_PROCARGS2: the argument count, the executable's path, padding, then the arguments
    // and the environment, each ending in a NUL.
    int argumentsMax = 0;
    size_t size = sizeof argumentsMax;
    int maxName[] = {CTL_KERN, KERN_ARGMAX};
    if (sysctl(maxName, 2, &argumentsMax, &size, nullptr, 0) != 0) return {};
    QByteArray bytes(argumentsMax, '\0');
    size = size_t(argumentsMax);
    int name[] = {CTL_KERN, KERN_PROCARGS2, int(pid)};
    if (sysctl(name, 3, bytes.data(), &size, nullptr, 0) != 0 || size < sizeof(int)) return {};
    int count = 0;
    memcpy(&count, bytes.constData(), sizeof count);
    qsizetype at = bytes.indexOf('\0', qsizetype(sizeof count)); // past the executable's path
    while (at >= 0 && at < qsizetype(size) && bytes[at] == '\0')
        ++at;
    QByteArrayList found;
    while (at >= 0 && at < qsizetype(size) && found.size() < count) {
        const qsizetype end = bytes.indexOf('\0', at);
        if (end < 0) break;
        found.append(bytes.mid(at, end - at));
        at = end + 1;
    }
    return found;
#else
    QByteArrayList found = readProcFile(pid, "cmdline").split('\0');
    if (!found.isEmpty() && found.last().isEmpty()) found.removeLast();
    return found;
#endif
}

QStringList descriptorsOf(pid_t pid) {
    QStringList descriptors;
#ifdef Q_OS_MACOS
    const int bytes = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
    if (bytes <= 0) return descriptors;
    QList<proc_fdinfo> entries(bytes / qsizetype(sizeof(proc_fdinfo)));
    const int filled = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, entries.data(),
                                    int(entries.size() * sizeof(proc_fdinfo)));
    entries.resize(filled > 0 ? qsizetype(filled / sizeof(proc_fdinfo)) : 0);
    for (const proc_fdinfo& entry : entries) {
        QString what = QStringLiteral("other");
        if (entry.proc_fdtype == PROX_FDTYPE_SOCKET) {
            what = QStringLiteral("socket");
        } else if (entry.proc_fdtype == PROX_FDTYPE_PIPE) {
            what = QStringLiteral("pipe");
        } else if (entry.proc_fdtype == PROX_FDTYPE_KQUEUE) {
            what = QStringLiteral("kqueue");
        } else if (entry.proc_fdtype == PROX_FDTYPE_VNODE) {
            vnode_fdinfowithpath file{};
            const int size = int(sizeof file);
            if (proc_pidfdinfo(pid, entry.proc_fd, PROC_PIDFDVNODEPATHINFO, &file, size) == size)
                what = QFile::decodeName(file.pvip.vip_path);
        }
        descriptors << QString::number(entry.proc_fd) + QLatin1Char(' ') + what;
    }
#else
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    QList<int> numbers;
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::System))
        numbers.append(entry.toInt());
    std::sort(numbers.begin(), numbers.end());
    for (int fd : numbers) {
        char target[4096] = {};
        const QByteArray link = QFile::encodeName(folder + QLatin1Char('/') + QString::number(fd));
        const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
        QString what = QFile::decodeName(QByteArray(target, std::max<ssize_t>(size, 0)));
        // "socket:[1234]", "pipe:[1234]": the kind without the kernel's inode number
        for (const QString& kind : {QStringLiteral("socket"), QStringLiteral("pipe")})
            if (what.startsWith(kind + QLatin1String(":["))) what = kind;
        descriptors << QString::number(fd) + QLatin1Char(' ') + what;
    }
#endif
    return descriptors;
}

int openDescriptors() {
#ifdef Q_OS_MACOS
    const QString folder = QStringLiteral("/dev/fd");
#else
    const QString folder = QStringLiteral("/proc/self/fd");
#endif
    return int(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace ProcessProbe
