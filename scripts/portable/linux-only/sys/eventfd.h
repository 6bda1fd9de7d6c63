#error "<sys/eventfd.h> is Linux's own: macOS has none"
