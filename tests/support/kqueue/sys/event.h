#pragma once

// A stand-in for macOS's <sys/event.h> on Linux, so that the exit watch's macOS side
// (src/process/mac/ExitEvent.cpp) builds and runs here: kqueue() and kevent() with the one filter
// the watch uses, EVFILT_PROC with NOTE_EXIT. A kqueue is an epoll descriptor (a QSocketNotifier
// or a poll can wait on it), each registered child a pidfd in it. As on macOS, registering a
// child that has ended already (a zombie) fails with ESRCH, NOTE_EXIT is delivered once (the
// registration is gone with it) with EV_EOF, and a change that fails is reported through errno
// when there is no room for events. Closing a kqueue drops what it held.
//
// The two orders in which a child's end can reach the watch (KqueueStandIn::setOrder): Linux's,
// where the event comes once the child can be waited for, and XNU's, where NOTE_EXIT is posted
// while the child is still exiting and not yet a zombie. In XNU's order the stand-in has the
// watch meet that moment at its worst: for every child it registered (or refused as ended), the
// first non-blocking wait (WNOHANG) that would find the child's end finds nothing yet, as a look
// that comes before the zombie does; a blocking wait waits that moment out. That needs the
// program linked with -Wl,--wrap=waitid,--wrap=waitpid (tests/process/CMakeLists.txt).

#include <stdint.h>
#include <time.h>

struct kevent {
    uintptr_t ident; // the process id, for EVFILT_PROC
    int16_t filter;
    uint16_t flags;
    uint32_t fflags;
    intptr_t data;
    void* udata;
};

#define EV_SET(event, ident_, filter_, flags_, fflags_, data_, udata_)                             \
    do {                                                                                           \
        struct kevent* ev_set_ = (event);                                                          \
        ev_set_->ident = (ident_);                                                                 \
        ev_set_->filter = (filter_);                                                               \
        ev_set_->flags = (flags_);                                                                 \
        ev_set_->fflags = (fflags_);                                                               \
        ev_set_->data = (data_);                                                                   \
        ev_set_->udata = (udata_);                                                                 \
    } while (0)

#define EVFILT_PROC (-5)

#define EV_ADD 0x0001
#define EV_DELETE 0x0002
#define EV_ONESHOT 0x0010
#define EV_CLEAR 0x0020
#define EV_ERROR 0x4000
#define EV_EOF 0x8000

#define NOTE_EXIT 0x80000000U

int kqueue(void);
int kevent(int kq, const struct kevent* changes, int changeCount, struct kevent* events,
           int eventCount, const struct timespec* timeout);

// Not in XNU: the stand-in's own switch.
namespace KqueueStandIn {

enum class Order {
    AfterWaitable,  // the end event comes once the child can be waited for (Linux's order)
    BeforeWaitable, // the end event comes while the child is still exiting (XNU's order)
};

// For the registrations that follow.
void setOrder(Order order);

} // namespace KqueueStandIn
