#error "<sys/signalfd.h> is Linux's own: macOS has none"
