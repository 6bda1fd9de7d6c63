#include "game/Game.h"

#include "game/CommandLine.h"
#include "main/NativePath.h"
#include "main/Paths.h"
#include "platform/Bundle.h"
#include "platform/ExitWatch.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using EntryPoint = int (*)(int, char**);

std::string nativePath(const QString& path) {
    return NativePath::encode(path).toStdString();
}

// The command line as stored, or only the executable's path when none was.
std::vector<std::string> ownArguments() {
    const auto& stored = CommandLine::arguments();
    if (stored.empty()) return {nativePath(Bundle::executablePath())};
    return stored;
}

// Copies that live until the process ends: the game may keep pointers into its arguments.
// The process-wide slot keeps them reachable, so leak checkers see memory kept on purpose.
char** permanentArgumentVector(const std::vector<std::string>& arguments) {
    static char** volatile kept = nullptr; // volatile: the store must survive optimisation
    auto** vector = new char*[arguments.size() + 1];
    for (size_t i = 0; i < arguments.size(); ++i)
        vector[i] = strdup(arguments[i].c_str());
    vector[arguments.size()] = nullptr;
    kept = vector;
    return kept;
}

void markFirstLaunch() {
    const int fd =
        ::open(nativePath(Paths::firstLaunch()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// A null-terminated array of strings that frees itself.
class StringVector {
  public:
    void add(std::string text) { m_strings.push_back(std::move(text)); }
    char* const* data() {
        m_pointers.clear();
        for (auto& text : m_strings)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

  private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

StringVector childEnvironment() {
    StringVector environment;
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with("ORV_PLAY=")) environment.add(*variable);
    }
    environment.add("ORV_PLAY=1");
    return environment;
}

StringVector childArguments() {
    StringVector arguments;
    for (auto& argument : ownArguments())
        arguments.add(std::move(argument));
    return arguments;
}

// Keeps the previous game log as orv.1.log; failures only mean there was nothing to keep.
void rotateGameLog() {
    QDir().mkpath(Paths::logs());
    const QString previous = Paths::logs() + QStringLiteral("/orv.1.log");
    QFile::remove(previous);
    QFile::rename(Paths::gameLog(), previous);
}

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    posix_spawnattr_t* get() { return &m_attributes; }

  private:
    posix_spawnattr_t m_attributes;
};

// The child keeps descriptors 0, 1 and 2 only.
void closeOtherDescriptors(FileActions& actions, SpawnAttributes& attributes) {
#ifdef __APPLE__
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_CLOEXEC_DEFAULT);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addinherit_np(actions.get(), fd);
#else
    (void)attributes;
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
#endif
}

int knownErrorOr(int code, int fallback) {
    const bool known = code > 0 && std::strncmp(std::strerror(code), "Unknown error", 13) != 0;
    return known ? code : fallback;
}

std::unique_ptr<ExitWatch> watching; // the watch of the most recent child

} // namespace

namespace Game {

std::vector<std::string> arguments(const std::vector<std::string>& own,
                                   const std::string& gameFolder, bool firstLaunch) {
    std::vector<std::string> result{own.empty() ? std::string() : own.front(), "--game", gameFolder,
                                    "--run"};
    if (firstLaunch) {
        result.emplace_back("--resolution");
        result.emplace_back("native");
    }
    for (size_t i = 1; i < own.size(); ++i) {
        if (own[i].starts_with("-psn_") || own[i] == "--setup") continue;
        result.push_back(own[i]);
    }
    return result;
}

int play() {
    const std::string library = nativePath(Paths::library());
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), ::dlerror());
        return unloadableExitCode;
    }
    auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, "orv_main"));
    if (!entry) {
        std::fprintf(stderr, "%s has no orv_main\n", library.c_str());
        return unloadableExitCode;
    }
    const bool firstLaunch = !Paths::exists(Paths::firstLaunch());
    if (firstLaunch) markFirstLaunch();
    const auto gameArguments = arguments(ownArguments(), nativePath(Paths::game()), firstLaunch);
    return entry(static_cast<int>(gameArguments.size()), permanentArgumentVector(gameArguments));
}

void start(std::function<void(int status)> done) {
    FileActions actions;
    SpawnAttributes attributes;
    if (!::isatty(STDERR_FILENO)) {
        rotateGameLog();
        const std::string log = nativePath(Paths::gameLog());
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    }
    closeOtherDescriptors(actions, attributes);
    StringVector environment = childEnvironment();
    StringVector arguments = childArguments();
    const std::string executable = nativePath(Bundle::executablePath());
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(),
                                     arguments.data(), environment.data());
    if (result != 0) throw std::system_error(knownErrorOr(result, EIO), std::generic_category());
    watching = std::make_unique<ExitWatch>(pid, std::move(done));
}

bool crashed(int status) {
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == crashedExitCode);
}

bool unloadable(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == unloadableExitCode;
}

} // namespace Game
