#include "platform/HeapTuning.h"

#include <malloc.h>

namespace HeapTuning {

void keepLargeBlocksApart() {
#ifdef M_MMAP_THRESHOLD // glibc's; another C library keeps its own ways
    // Setting it, even to the default, is what stops glibc from raising it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace HeapTuning
