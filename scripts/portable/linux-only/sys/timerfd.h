#error "<sys/timerfd.h> is Linux's own: macOS has none"
