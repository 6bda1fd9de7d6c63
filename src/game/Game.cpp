#include "game/Game.h"

#include "base/CommandLine.h"
#include "base/Paths.h"
#include "platform/Bundle.h"
#include "process/ExitWatch.h"
#include "process/NativePath.h"
#include "process/Spawn.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::vector<std::string> childEnvironment(const std::string& activationToken) {
    std::vector<std::pair<std::string, std::string>> overrides{{"ORV_PLAY", "1"}};
    if (!activationToken.empty()) overrides.emplace_back("XDG_ACTIVATION_TOKEN", activationToken);
    return Spawn::environment(overrides);
}

// Keeps the previous game log as orv.1.log; failures only mean there was nothing to keep.
void rotateGameLog() {
    QDir().mkpath(Paths::logs());
    const QString previous = Paths::logs() + QStringLiteral("/orv.1.log");
    QFile::remove(previous);
    QFile::rename(Paths::gameLog(), previous);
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

void start(std::function<void(int status)> done, const std::string& activationToken) {
    Spawn spawn;
    if (!::isatty(STDERR_FILENO)) {
        rotateGameLog();
        spawn.redirect(STDOUT_FILENO, nativePath(Paths::gameLog()), O_WRONLY | O_CREAT | O_TRUNC);
        spawn.redirect(STDERR_FILENO, STDOUT_FILENO);
    }
    const pid_t pid = spawn.start(nativePath(Bundle::ownImage()), ownArguments(),
                                  childEnvironment(activationToken));
    auto watch = std::make_unique<ExitWatch>(pid);
    QObject::connect(watch.get(), &ExitWatch::ended, watch.get(),
                     [done = std::move(done)](int status) { done(status); });
    watching = std::move(watch);
}

bool crashed(int status) {
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == crashedExitCode);
}

bool unloadable(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == unloadableExitCode;
}

} // namespace Game
