#include "platform/Memory.h"

#include <cstdlib> // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::memory {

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

} // namespace platform::memory
