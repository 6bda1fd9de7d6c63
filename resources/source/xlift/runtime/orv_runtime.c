/* The sample game's entry point and runtime.
 *
 * orv_main prints what it was given, the game's title from its data folder, then runs the
 * recompiled program and returns 0. Two environment variables serve demonstrations and tests:
 *   ORV_SAMPLE_TICK_MS  milliseconds per tick of the program's waits (default 400; 0 for none)
 *   ORV_SAMPLE_END      how the game ends after its program: "crash" returns 3, "unloadable"
 *                       returns 2, "signal" dies of SIGSEGV; anything else returns 0 */
#include "orv_runtime.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define ORV_EXPORT __attribute__((visibility("default")))

static long tick_ms = 400;

void orv_say(int32_t string_index) {
    fputs(orv_strings[string_index], stdout);
}
void orv_num(int32_t value) {
    printf("%d", (int)value);
}
void orv_nl(void) {
    putchar('\n');
}

void orv_wait(int32_t ticks) {
    if (ticks <= 0 || tick_ms <= 0) return;
    long long total = (long long)ticks * tick_ms;
    struct timespec rest = {(time_t)(total / 1000), (long)(total % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

static void read_settings(void) {
    const char* text = getenv("ORV_SAMPLE_TICK_MS");
    if (text && *text) {
        char* end = NULL;
        long value = strtol(text, &end, 10);
        if (*end == '\0' && value >= 0 && value <= 60000) tick_ms = value;
    }
}

static void print_arguments(int argc, char** argv) {
    printf("Orvanta sample game %s, given %d arguments:\n", orv_program_version, argc);
    for (int i = 0; i < argc; ++i)
        printf("  [%d] %s\n", i, argv[i]);
}

static const char* game_folder(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--game") == 0) return argv[i + 1];
    return NULL;
}

static void print_title(const char* folder) {
    if (!folder) {
        puts("No game folder given (--game); playing without the title.");
        return;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/DATA/TITLE.TXT", folder);
    FILE* title = fopen(path, "r");
    if (!title) {
        printf("Cannot read %s: %s\n", path, strerror(errno));
        return;
    }
    char line[256];
    while (fgets(line, sizeof line, title))
        fputs(line, stdout);
    fclose(title);
}

static int end_as_told(void) {
    const char* end = getenv("ORV_SAMPLE_END");
    if (!end) return 0;
    if (strcmp(end, "crash") == 0) {
        puts("ORV_SAMPLE_END=crash: ending with status 3.");
        return 3;
    }
    if (strcmp(end, "unloadable") == 0) {
        puts("ORV_SAMPLE_END=unloadable: ending with status 2.");
        return 2;
    }
    if (strcmp(end, "signal") == 0) {
        puts("ORV_SAMPLE_END=signal: ending by SIGSEGV.");
        fflush(stdout);
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    return 0;
}

ORV_EXPORT int orv_main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    read_settings();
    print_arguments(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--run") == 0) puts("Mode: --run, straight into the game.");
        if (strcmp(argv[i], "--resolution") == 0 && i + 1 < argc)
            printf("Resolution: %s%s\n", argv[i + 1],
                   strcmp(argv[i + 1], "native") == 0 ? " (first launch)" : "");
    }
    print_title(game_folder(argc, argv));
    int32_t result = orv_program_run();
    printf("The program ended with %d.\n", (int)result);
    int status = end_as_told();
    fflush(stdout);
    return status;
}
