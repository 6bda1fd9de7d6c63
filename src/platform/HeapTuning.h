#pragma once

// How the C library's allocator keeps the large blocks that a loud build's output passes
// through: the chunks of text the reader thread makes and the main thread frees.
namespace HeapTuning {

// Linux (glibc): keeps the size from which a block gets pages of its own, given back when it is
// freed, at glibc's default of 128 KiB. Left to itself, glibc raises that size to the size of
// each such block freed; the chunks then come from the reader thread's heap, which frees its
// pages less and less readily, and the window's peak memory grows with the length of the output
// (by 3 to 4 MB over 1 GB). Called once at start, before any thread that allocates. macOS:
// nothing.
void keepLargeBlocksApart();

} // namespace HeapTuning
