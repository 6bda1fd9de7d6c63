/* Stands in for the install script at its loudest: prints two million lines (or as many as
 * ORV_BENCH_LINES says) as fast as it can, mostly compiler output, with bracket progress lines, protocol lines and lines holding
 * invalid UTF-8 among them, and ends with status 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { defaultLineCount = 2000000, bufferSize = 1 << 18 };

static char buffer[bufferSize];
static size_t used;

static void flushBuffer(void)
{
    size_t written = 0;
    while (written < used) {
        const ssize_t n = write(STDOUT_FILENO, buffer + written, used - written);
        if (n <= 0) _exit(1);
        written += (size_t)n;
    }
    used = 0;
}

static void emit(const char* text, int length)
{
    if (used + (size_t)length > bufferSize) flushBuffer();
    memcpy(buffer + used, text, (size_t)length);
    used += (size_t)length;
}

int main(void)
{
    const char* wanted = getenv("ORV_BENCH_LINES");
    const int lineCount = wanted && atoi(wanted) > 0 ? atoi(wanted) : defaultLineCount;
    char line[256];
    for (int i = 0; i < lineCount; ++i) {
        int length;
        switch (i % 16) {
        case 0:
            length = snprintf(line, sizeof line, "@step %d %d Compiling part %d of the game\n", i / 16,
                              lineCount / 16, i / 16);
            break;
        case 5:
            length = snprintf(line, sizeof line, "@progress %.4f\n", (double)i / lineCount);
            break;
        case 9:
            length = snprintf(line, sizeof line, "warning: odd bytes \xff\xfe\xc3 in recomp_%05d.c\n", i % 99991);
            break;
        case 3:
        case 7:
        case 11:
        case 13:
            length = snprintf(line, sizeof line,
                              "[%d/%d] Building C object CMakeFiles/orv_obj.dir/src/recomp/gen/recomp_%05d.c.o\n", i,
                              lineCount, i % 99991);
            break;
        default:
            length = snprintf(line, sizeof line, "  cc -O2 -c src/recomp/gen/recomp_%05d.c -o recomp_%05d.o\n",
                              i % 99991, i % 99991);
            break;
        }
        emit(line, length);
    }
    flushBuffer();
    return 0;
}
