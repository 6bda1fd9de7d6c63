/* Stands in for the install script, in one of two shapes (ORV_BENCH_SHAPE):
 *
 * "stress" (the default): the loudest output there is. Two million lines (or as many as
 * ORV_BENCH_LINES says) as fast as it can, mostly compiler output, with a step line every 16
 * lines, progress and bracket lines, and lines holding invalid UTF-8 among them.
 *
 * "build": output shaped like a build's, paced over ORV_BENCH_SECONDS (1.2 unless set): five
 * steps of equal length, each with a hundred progress figures (at most one per percent, as the
 * install script gives them; bracket lines in the last step, as its compile gives them),
 * between loud plain lines, ORV_BENCH_LINES of them in all (120000 unless set), and "@done".
 *
 * Either ends with status 0. With ORV_BENCH_TIMES naming a file, it writes there at its end, one
 * line per change of the build's state that its output makes, the moment (CLOCK_MONOTONIC, in
 * nanoseconds) the chunk holding it was written: "<ns> step <index>", "<ns> progress
 * <thousandths>", "<ns> done". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { bufferSize = 1 << 18, buildSteps = 5, figuresPerStep = 100 };

static char buffer[bufferSize];
static size_t used;

struct Change {
    long long nanoseconds; /* 0 until its chunk is written */
    char kind;             /* 's' step, 'p' progress, 'd' done */
    int value;
};
static struct Change* changes;
static size_t changeCount, changeCapacity, changesUnwritten;

static long long monotonicNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void flushBuffer(void)
{
    const long long now = monotonicNs();
    for (size_t i = changesUnwritten; i < changeCount; ++i) changes[i].nanoseconds = now;
    changesUnwritten = changeCount;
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

/* Only kept when asked for: the stress flood makes hundreds of thousands. */
static int keepChanges;

static void changed(char kind, int value)
{
    if (!keepChanges) return;
    if (changeCount == changeCapacity) {
        changeCapacity = changeCapacity ? 2 * changeCapacity : 1024;
        changes = realloc(changes, changeCapacity * sizeof *changes);
        if (!changes) _exit(1);
    }
    changes[changeCount++] = (struct Change){0, kind, value};
}

static void writeChanges(const char* path)
{
    FILE* out = fopen(path, "w");
    if (!out) return;
    for (size_t i = 0; i < changeCount; ++i) {
        const char* kind = changes[i].kind == 's' ? "step" : changes[i].kind == 'p' ? "progress" : "done";
        if (changes[i].kind == 'd')
            fprintf(out, "%lld %s\n", changes[i].nanoseconds, kind);
        else
            fprintf(out, "%lld %s %d\n", changes[i].nanoseconds, kind, changes[i].value);
    }
    fclose(out);
}

static int countFrom(const char* name, int fallback)
{
    const char* wanted = getenv(name);
    return wanted && atoi(wanted) > 0 ? atoi(wanted) : fallback;
}

static void stress(int lineCount)
{
    char line[256];
    for (int i = 0; i < lineCount; ++i) {
        int length;
        switch (i % 16) {
        case 0:
            length = snprintf(line, sizeof line, "@step %d %d Compiling part %d of the game\n", i / 16,
                              lineCount / 16, i / 16);
            changed('s', i / 16);
            break;
        case 5:
            length = snprintf(line, sizeof line, "@progress %.4f\n", (double)i / lineCount);
            changed('p', (int)(1000.0 * i / lineCount));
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
}

/* The output of the build's `k`th moment of `total`, evenly spaced: a step line at the start of
 * each step, a progress figure at each hundredth of a step, plain lines in between. */
static void buildMoment(long k, long total)
{
    static const char* titles[buildSteps] = {"Checking the files", "Unpacking the disc image", "Applying the patch",
                                             "Translating the game's program", "Compiling the game"};
    const long perStep = total / buildSteps;
    const int step = (int)(k / perStep);
    const long intoStep = k % perStep;
    char line[256];
    int length;
    if (step < buildSteps && intoStep == 0) {
        length = snprintf(line, sizeof line, "@step %d %d %s\n", step + 1, buildSteps, titles[step]);
        emit(line, length);
        changed('s', step + 1);
    }
    const long figureGap = perStep / figuresPerStep;
    if (step < buildSteps && intoStep % figureGap == figureGap - 1) {
        const int figure = (int)(intoStep / figureGap) + 1; /* 1..100 */
        if (step == buildSteps - 1)
            length = snprintf(line, sizeof line,
                              "[%d/%d] Building C object obj/recomp_%04d.c.o\n", figure,
                              figuresPerStep, figure);
        else
            length = snprintf(line, sizeof line, "@progress %.2f\n", figure / 100.0);
        emit(line, length);
        changed('p', figure * 10);
        return;
    }
    length = snprintf(line, sizeof line,
                      "src/recomp/gen/recomp_%04ld.c:%ld:5: note: in expansion of macro 'ORV_STACK_SLOT'\n",
                      k % 9973, 10 + k % 400);
    emit(line, length);
}

static void build(long lineCount, double seconds)
{
    const long long start = monotonicNs();
    const long long span = (long long)(seconds * 1e9);
    long written = 0;
    while (written < lineCount) {
        const long long into = monotonicNs() - start;
        long due = into >= span ? lineCount : (long)((double)lineCount * (double)into / (double)span);
        if (due > lineCount) due = lineCount;
        for (; written < due; ++written) buildMoment(written, lineCount);
        flushBuffer();
        if (written < lineCount) {
            const struct timespec tick = {0, 1000000}; /* 1 ms */
            nanosleep(&tick, NULL);
        }
    }
    emit("@done\n", 6);
    changed('d', 0);
    flushBuffer();
}

int main(void)
{
    const char* times = getenv("ORV_BENCH_TIMES");
    keepChanges = times && *times;
    const char* shape = getenv("ORV_BENCH_SHAPE");
    if (shape && strcmp(shape, "build") == 0) {
        const char* seconds = getenv("ORV_BENCH_SECONDS");
        const double span = seconds && atof(seconds) > 0 ? atof(seconds) : 1.2;
        build(countFrom("ORV_BENCH_LINES", 120000), span);
    } else {
        stress(countFrom("ORV_BENCH_LINES", 2000000));
    }
    if (keepChanges) writeChanges(times);
    return 0;
}
