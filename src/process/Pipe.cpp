#include "process/Pipe.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

Pipe::Pipe() {
    if (::pipe(m_ends) != 0) throw std::system_error(errno, std::generic_category());
    for (int end : m_ends)
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    ::fcntl(readEnd(), F_SETFL, ::fcntl(readEnd(), F_GETFL) | O_NONBLOCK);
}

Pipe::~Pipe() {
    for (int end : m_ends) {
        if (end >= 0) ::close(end);
    }
}

void Pipe::setCapacity([[maybe_unused]] int bytes) {
#ifdef F_SETPIPE_SZ
    ::fcntl(readEnd(), F_SETPIPE_SZ, bytes);
#endif
}

void Pipe::closeWriteEnd() {
    if (m_ends[1] >= 0) ::close(m_ends[1]);
    m_ends[1] = -1;
}

int Pipe::takeReadEnd() {
    const int end = m_ends[0];
    m_ends[0] = -1;
    return end;
}
