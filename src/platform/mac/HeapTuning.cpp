#include "platform/HeapTuning.h"

// The system allocator serves large blocks from regions of their own already: nothing to set.
namespace HeapTuning {

void keepLargeBlocksApart() {}

} // namespace HeapTuning
