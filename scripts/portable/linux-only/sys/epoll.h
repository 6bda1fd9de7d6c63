#error "<sys/epoll.h> is Linux's own: macOS has none"
