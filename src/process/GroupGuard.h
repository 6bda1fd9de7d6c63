#pragma once

#include <sys/types.h>

// Stops a process group that this process leaves behind: when this process dies without a word
// (killed, crashed, its session ended), when it hands the group over on its way out, or when it
// drops the guard. A small process outside the group, forked without exec (so it runs only
// async-signal-safe calls), waits on a socket whose other end only this process holds. At the
// end of the socket it sends SIGTERM to the group, gives it a grace to end and sends SIGKILL to
// what is left. It is this process's grandchild, in a session of its own: nothing needs to reap
// it, and the terminal's signals do not reach it.
class GroupGuard {
  public:
    // The grace after SIGTERM when this process has died: short, the group is gone within
    // a couple of seconds, whether or not it heeds SIGTERM.
    static constexpr int deathGraceMs = 1000;
    // The grace after a hand-over on quitting: long enough for a script's own cleanup.
    static constexpr int quitGraceMs = 3000;

    // Guards `group`. When no guard can be started the group stays unguarded (`isActive` false).
    explicit GroupGuard(pid_t group);
    // Without `release` or `handOver` first, the guard acts as after this process's death.
    ~GroupGuard();
    GroupGuard(const GroupGuard&) = delete;
    GroupGuard& operator=(const GroupGuard&) = delete;

    bool isActive() const { return m_socket >= 0; }
    // The group's leader has ended and has not been reaped: the guard leaves without sending
    // anything, so it never signals a group id that a new process may have taken.
    void release();
    // The group has been sent SIGTERM: the guard gives it `quitGraceMs` to end, then kills what
    // is left. Returns at once.
    void handOver();

  private:
    void tell(char word);

    int m_socket = -1;
};
