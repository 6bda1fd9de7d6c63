#pragma once

#include <cstdio>
#include <cstdlib>

// A failed check names its file and line, then aborts: libFuzzer keeps the input.
inline void check(bool condition, int line = __builtin_LINE(), const char* file = __builtin_FILE()) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d of %s\n", line, file);
    std::abort();
}
