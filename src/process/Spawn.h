#pragma once

#include <QStringList>

#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

// Starts one child process with posix_spawn: no shell, and the program, its arguments and its
// environment as bytes, exactly as given. The child keeps descriptors 0, 1 and 2 only, each
// as the caller arranged it (unchanged unless redirected; on macOS one that is closed here
// is the null device there); every other descriptor of this process is closed in the child. Signals
// start at their default handling and unblocked, whatever this process ignores or blocks.
class Spawn {
  public:
    Spawn();
    ~Spawn();
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    // The child's descriptor `target` becomes a copy of this process's `fd`.
    void redirect(int target, int fd);
    // The child's descriptor `target` is `path` opened with `flags`, created with `mode`.
    void redirect(int target, const std::string& path, int flags, mode_t mode = 0644);
    // The child leads a process group of its own from its first instruction, so a signal to
    // the group reaches it and everything it starts, however early.
    void newProcessGroup();

    // Starts the child and returns its process id. Call once.
    // Throws std::system_error (generic category) when the child cannot start.
    pid_t start(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment);
    // The same with `program` as argv[0] followed by `arguments`, each turned back into the
    // bytes it was decoded from (see NativePath).
    pid_t start(const QString& program, const QStringList& arguments,
                const std::vector<std::string>& environment);

    // This process's environment as "NAME=value" entries, with each of `overrides` set
    // (replacing a value already there).
    static std::vector<std::string>
    environment(const std::vector<std::pair<std::string, std::string>>& overrides = {});

  private:
    void markRedirected(int target);
    void keepStandardDescriptorsOnly();
    void resetSignals();

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
    short m_flags = 0;
    bool m_redirected[3] = {false, false, false}; // standard descriptors given by a redirect
};
