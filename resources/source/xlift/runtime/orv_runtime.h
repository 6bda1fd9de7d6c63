/* The runtime that recompiled code of the sample game calls: output, waiting and arithmetic
 * with the machine's rules (32-bit values that wrap; division by zero gives 0). */
#pragma once

#include <stdint.h>

void orv_say(int32_t string_index);
void orv_num(int32_t value);
void orv_nl(void);
void orv_wait(int32_t ticks);

/* Written by xlift into orv_program.c. */
extern const char orv_program_version[];
extern int32_t orv_globals[];
extern const char* const orv_strings[];
int32_t orv_program_run(void);

static inline int32_t orv_add(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}
static inline int32_t orv_sub(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a - (uint32_t)b);
}
static inline int32_t orv_mul(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a * (uint32_t)b);
}
static inline int32_t orv_div(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return orv_sub(0, a);
    return a / b;
}
static inline int32_t orv_mod(int32_t a, int32_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}
