#error "<sys/sysinfo.h> is Linux's own: macOS has none"
