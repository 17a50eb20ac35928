#pragma once
// How the process's allocator treats freed memory, and zeroed blocks that cost nothing until used.
#include <cstddef>

namespace platform::memory {

// A viewer allocates and frees many buffers of a few hundred kilobytes (decoded tiles) and of
// a few megabytes (views). The C library's default hands a freed heap top back to the system
// as soon as it passes a small threshold, and serves buffers above another (that it adjusts
// as it goes) with fresh mappings: each new client's tiles then fault their pages in again,
// a page at a time, which costs a quarter of a tile's decode. Called once at start, before
// other threads run, this keeps up to kKeptFreeBytes of freed memory for reuse and serves
// buffers below kLargestFromHeap from the heap. False where the allocator takes no such
// settings (nothing is changed then).
bool keepFreedMemoryForReuse();

inline constexpr long kKeptFreeBytes = 128L << 20;
inline constexpr long kLargestFromHeap = 32L << 20;

// A zero-filled block of bytes, nullptr when there is no memory. A large one (from
// kLargestZeroedFromHeap on) is mapped from the system, whose pages are zero and are supplied only
// where touched: a big, sparsely used table then costs what is used of it. The heap cannot
// promise that once it keeps freed memory for reuse (above), as calloc must then clear what it
// hands out, page by page. Free with freeZeroed, giving the same size.
void* allocateZeroed(std::size_t bytes);
void freeZeroed(void* block, std::size_t bytes);
// Sets a block from allocateZeroed to zero again; a large one gives its pages back instead of
// writing them, so that clearing a table costs what was used of it.
void zeroAgain(void* block, std::size_t bytes);

inline constexpr std::size_t kLargestZeroedFromHeap = std::size_t(1) << 20;

} // namespace platform::memory
