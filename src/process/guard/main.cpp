// orvanta-guard: stops a build's process group that the application leaves behind.
//
//   orvanta-guard <group> <grace after death, ms> <grace after a hand-over, ms>
//
// Standard input is one end of a socket whose other end only the application holds. The guard
// waits for one word on it:
//   'r'             the group's leader ended and was not reaped yet: leave without a signal, so
//                   that a group id a new process may take is never signalled;
//   'h'             the application sent the group SIGTERM on quitting: give it the hand-over
//                   grace, then SIGKILL what is left;
//   end of socket   the application died or dropped the guard: SIGTERM to the group, the death
//                   grace, then SIGKILL.
// The process the application starts forks the guard and ends at once, so the guard is nobody's
// child to wait for; the guard leads a session of its own, away from any terminal.
//
// No Qt and no allocation after start: the guard must cost nothing while a build runs.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr char releaseWord = 'r';
constexpr char handOverWord = 'h';
constexpr int lookEveryMs = 20;

// A whole decimal number from 1 to `most`; 0 for anything else.
long parsePositive(const char* text, long most) {
    if (text == nullptr || *text < '1' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > most) return 0;
    return value;
}

long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool groupGone(pid_t group) {
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// The grace is counted on the clock, not in waits: on a loaded machine a wait takes longer than
// asked, and the group would get more than its grace.
[[noreturn]] void stopGroup(pid_t group, bool sendTerm, long graceMs) {
    if (sendTerm) ::kill(-group, SIGTERM);
    const long deadline = nowMs() + graceMs;
    for (long left = graceMs; left > 0 && !groupGone(group); left = deadline - nowMs())
        ::poll(nullptr, 0, int(left < lookEveryMs ? left : lookEveryMs));
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

// The first byte that arrives, or 0 at the end of the socket.
char awaitWord(int fd) {
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR) return 0;
        char word = 0;
        const ssize_t count = ::read(fd, &word, 1);
        if (count == 1) return word;
        if (count == 0 || (errno != EINTR && errno != EAGAIN)) return 0;
    }
}

// A terminal's signals (a Ctrl-C, a closed terminal, a job-control stop) are not for the guard.
void ignoreTerminalSignals() {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        ::signal(signal, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    constexpr long mostGraceMs = 60 * 1000;
    const long group = argc == 4 ? parsePositive(argv[1], 0x7fffffffL) : 0;
    const long deathGraceMs = argc == 4 ? parsePositive(argv[2], mostGraceMs) : 0;
    const long quitGraceMs = argc == 4 ? parsePositive(argv[3], mostGraceMs) : 0;
    // Group 1 would be init's: never a build's.
    if (group <= 1 || deathGraceMs == 0 || quitGraceMs == 0) return 2;
    ignoreTerminalSignals();

    const pid_t guard = ::fork();
    if (guard != 0) return guard > 0 ? 0 : 1;
    ::setsid();

    const char word = awaitWord(STDIN_FILENO);
    if (word == releaseWord) return 0;
    stopGroup(pid_t(group), word != handOverWord,
              word == handOverWord ? quitGraceMs : deathGraceMs);
}
