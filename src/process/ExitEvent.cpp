#include "process/ExitEvent.h"

#include "process/Pipe.h"

#include <cerrno>

#include <unistd.h>

ExitEvent::ExitEvent(pid_t pid) {
    openNative(pid);
}

ExitEvent::~ExitEvent() {
    if (!m_pipe && m_descriptor >= 0) ::close(m_descriptor);
}

void ExitEvent::acknowledge() {
    if (!m_pipe) {
        takeNativeEvent();
        return;
    }
    char byte = 0;
    while (::read(m_descriptor, &byte, 1) < 0 && errno == EINTR) {
    }
}

std::shared_ptr<Pipe> ExitEvent::usePipe() {
    m_pipe = std::make_shared<Pipe>();
    m_descriptor = m_pipe->readEnd();
    return m_pipe;
}

void ExitEvent::makeReadable(Pipe& pipe) {
    const char ended = 1;
    while (::write(pipe.writeEnd(), &ended, 1) < 0 && errno == EINTR) {
    }
}
