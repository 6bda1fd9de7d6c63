#error "<sys/prctl.h> is Linux's own: macOS has none"
