#include "platform/Memory.h"

#include <cstdlib> // defines __GLIBC__ with the C library
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define PLATFORM_MEMORY_MAPS 1
#endif

namespace platform::memory {

namespace {

bool mapped(std::size_t bytes)
{
#if defined(PLATFORM_MEMORY_MAPS)
    return bytes >= kLargestZeroedFromHeap;
#else
    (void)bytes;
    return false;
#endif
}

} // namespace

bool keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Fixed values also end the allocator's own adjustment of the mapping threshold.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestFromHeap)) == 1 &&
           mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes)) == 1;
#else
    return false;
#endif
}

void* allocateZeroed(std::size_t bytes)
{
#if defined(PLATFORM_MEMORY_MAPS)
    if (mapped(bytes)) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
#endif
    return std::calloc(bytes ? bytes : 1, 1);
}

void freeZeroed(void* block, std::size_t bytes)
{
    if (!block)
        return;
#if defined(PLATFORM_MEMORY_MAPS)
    if (mapped(bytes)) {
        munmap(block, bytes);
        return;
    }
#endif
    std::free(block);
}

void zeroAgain(void* block, std::size_t bytes)
{
    if (!block)
        return;
#if defined(__linux__)
    // Linux refills a private anonymous page given back this way with zeros when next touched.
    if (mapped(bytes) && madvise(block, bytes, MADV_DONTNEED) == 0)
        return;
#endif
    std::memset(block, 0, bytes);
}

} // namespace platform::memory
