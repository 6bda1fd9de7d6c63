#pragma once

#include <functional>
#include <string>
#include <vector>

// Running the built game: `play` hosts it in this process (play mode); `start` runs it as a
// child copy of this executable and reports how it ended.
namespace Game {

constexpr int crashedExitCode = 3;    // the exit code that counts as a crash
constexpr int unloadableExitCode = 2; // the exit code of a game that could not be loaded

// Loads the built library, calls its orv_main and returns its result, or 2 when the library
// or its entry point cannot be loaded (one line on standard error says why).
int play();

// The game's argument vector: argv[0], "--game" and the game folder, "--run", on a first launch
// "--resolution" "native", then the process's own arguments without "-psn_…" and "--setup".
std::vector<std::string> arguments(const std::vector<std::string>& own,
                                   const std::string& gameFolder, bool firstLaunch);

// Starts this executable again with ORV_PLAY=1 and the same arguments. Without a terminal on
// standard error the child's output goes to the game log, the previous one kept as orv.1.log.
// `done` later receives the child's raw wait status, once, on the main thread. A Wayland
// `activationToken` (none: empty) goes to the child as XDG_ACTIVATION_TOKEN, so that its window
// may take the focus.
// Throws std::system_error (generic category) when the child cannot be started.
void start(std::function<void(int status)> done, const std::string& activationToken = {});

// Ended by a signal, or exited with code 3.
bool crashed(int status);

// Exited normally with code 2.
bool unloadable(int status);

} // namespace Game
