#error "<sys/inotify.h> is Linux's own: macOS has none"
