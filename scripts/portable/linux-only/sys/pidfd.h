#error "<sys/pidfd.h> is Linux's own: macOS has none"
