#pragma once
// Apple's per-locale functions (strtod_l, newlocale, ...): glibc declares the same in <stdlib.h>
// and <locale.h>.
#include <locale.h>
#include <stdlib.h>
