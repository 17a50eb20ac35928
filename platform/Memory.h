#pragma once
// How the process's allocator treats freed memory.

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

} // namespace platform::memory
