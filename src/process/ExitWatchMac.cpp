#include "process/ExitWatch.h"

#include <dispatch/dispatch.h>
#include <sys/wait.h>

struct ExitWatch::State {
    pid_t pid = 0;
    dispatch_source_t source = nullptr;
    std::function<void(int)> ended;
};

// The source delivers on the main queue, which Qt's event loop on macOS drains.
ExitWatch::ExitWatch(pid_t pid, std::function<void(int status)> ended)
    : m_state(std::make_shared<State>()) {
    State* state = m_state.get();
    state->pid = pid;
    state->ended = std::move(ended);
    state->source = dispatch_source_create(DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(pid),
                                           DISPATCH_PROC_EXIT, dispatch_get_main_queue());
    dispatch_source_set_event_handler(state->source, ^{
      int status = 0;
      if (::waitpid(state->pid, &status, 0) != state->pid) status = 0;
      dispatch_source_cancel(state->source);
      state->ended(status);
    });
    dispatch_resume(state->source);
}

ExitWatch::~ExitWatch() {
    if (m_state->source) {
        dispatch_source_cancel(m_state->source);
        dispatch_release(m_state->source);
    }
}
