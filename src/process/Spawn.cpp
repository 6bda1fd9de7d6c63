#include "process/Spawn.h"

#include "process/NativePath.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace {

// A null-terminated array of pointers into `strings`, which must outlive it.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Some C libraries report failures with codes that have no description of their own.
int knownErrorOr(int code, int fallback) {
    const bool known = code > 0 && std::strncmp(std::strerror(code), "Unknown error", 13) != 0;
    return known ? code : fallback;
}

} // namespace

Spawn::Spawn() {
    posix_spawn_file_actions_init(&m_actions);
    posix_spawnattr_init(&m_attributes);
}

Spawn::~Spawn() {
    posix_spawnattr_destroy(&m_attributes);
    posix_spawn_file_actions_destroy(&m_actions);
}

void Spawn::redirect(int target, int fd) {
    posix_spawn_file_actions_adddup2(&m_actions, fd, target);
    markRedirected(target);
}

void Spawn::redirect(int target, const std::string& path, int flags, mode_t mode) {
    posix_spawn_file_actions_addopen(&m_actions, target, path.c_str(), flags, mode);
    markRedirected(target);
}

void Spawn::markRedirected(int target) {
    if (target >= 0 && target <= 2) m_redirected[target] = true;
}

void Spawn::newProcessGroup() {
    posix_spawnattr_setpgroup(&m_attributes, 0);
    m_flags |= POSIX_SPAWN_SETPGROUP;
}

pid_t Spawn::start(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    keepStandardDescriptorsOnly();
    resetSignals();
    posix_spawnattr_setflags(&m_attributes, m_flags);
    std::vector<char*> argumentVector = pointersTo(arguments);
    std::vector<char*> environmentVector = pointersTo(environment);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, program.c_str(), &m_actions, &m_attributes,
                                     argumentVector.data(), environmentVector.data());
    if (result != 0) throw std::system_error(knownErrorOr(result, EIO), std::generic_category());
    return pid;
}

pid_t Spawn::start(const QString& program, const QStringList& arguments,
                   const std::vector<std::string>& environment) {
    std::vector<std::string> argumentBytes{NativePath::encode(program).toStdString()};
    for (const QString& argument : arguments)
        argumentBytes.push_back(NativePath::encode(argument).toStdString());
    return start(argumentBytes.front(), argumentBytes, environment);
}

std::vector<std::string>
Spawn::environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    const auto overridden = [&](std::string_view entry) {
        for (const auto& [name, value] : overrides) {
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                return true;
        }
        return false;
    };
    std::vector<std::string> entries;
    for (char** variable = environ; *variable; ++variable) {
        if (!overridden(*variable)) entries.emplace_back(*variable);
    }
    for (const auto& [name, value] : overrides)
        entries.push_back(name + '=' + value);
    return entries;
}

void Spawn::keepStandardDescriptorsOnly() {
#ifdef __APPLE__
    // Apple's posix_spawn fails as a whole when an inherited descriptor is not open, so a
    // standard descriptor that this process has closed (and that no redirect gives) becomes
    // the null device in the child instead.
    m_flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!m_redirected[fd] && ::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null",
                                             fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_addinherit_np(&m_actions, fd);
        }
    }
#else
    posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
#endif
}

// Ignored signals stay ignored across exec and a blocked signal stays blocked: a child must
// not inherit this process's choices (SIGXFSZ is ignored here, and a thread may block some).
void Spawn::resetSignals() {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&m_attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&m_attributes, &none);
    m_flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
}
