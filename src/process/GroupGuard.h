#pragma once

#include <QString>

#include <sys/types.h>

// Stops a process group that this process leaves behind: when this process dies without a word
// (killed, crashed, its session ended), when it hands the group over on its way out, or when it
// drops the guard. The guard is a small program of its own (orvanta-guard, shipped beside the
// application) that waits on a socket whose other end only this process holds; at the end of
// the socket it sends SIGTERM to the group, gives it a grace to end and sends SIGKILL to what is
// left. It is nobody's child (the process started here forks it and ends at once, and is reaped
// here), leads a session of its own and ignores a terminal's signals. Starting it costs this
// process one posix_spawn, and nothing while the build runs.
class GroupGuard {
  public:
    // The grace after SIGTERM when this process has died: short, the group is gone within
    // a couple of seconds, whether or not it heeds SIGTERM.
    static constexpr int deathGraceMs = 1000;
    // The grace after a hand-over on quitting: long enough for a script's own cleanup.
    static constexpr int quitGraceMs = 3000;

    // Guards `group` with the guard program at `program`. When it cannot be started the group
    // stays unguarded (`isActive` false) and a warning says why.
    GroupGuard(pid_t group, const QString& program);
    // Without `release` or `handOver` first, the guard acts as after this process's death.
    ~GroupGuard();
    GroupGuard(const GroupGuard&) = delete;
    GroupGuard& operator=(const GroupGuard&) = delete;

    // Waits for the guard's start the first time, which has ended long before.
    bool isActive() const;
    // Readable once the guard has ended (killed by someone: it never writes); -1 when it is not
    // active. Valid until `release` or `handOver`, or this object's end.
    int descriptor() const;
    // The group's leader has ended and has not been reaped: the guard leaves without sending
    // anything, so it never signals a group id that a new process may have taken.
    bool release();
    // The group has been sent SIGTERM: the guard gives it `quitGraceMs` to end, then kills what
    // is left. Returns at once. Both answer false when no guard took the word (it had ended).
    bool handOver();

  private:
    bool tell(char word);
    void settle() const;

    // Both settled lazily, by the first use after the process that starts the guard has ended.
    mutable int m_socket = -1;
    mutable pid_t m_starter = 0; // that process, until it is reaped
};
