#include "platform/Memory.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A freed view-sized buffer stays with the process, ready for the next one, instead of going
// back to the system (which the default does for a buffer this large).
TEST(Memory, AFreedViewSizedBufferIsKeptForReuse)
{
    ASSERT_TRUE(platform::memory::keepFreedMemoryForReuse());
    constexpr size_t kBytes = 8u << 20;
    const size_t freeBefore = mallinfo2().fordblks;
    auto* buffer = static_cast<char*>(std::malloc(kBytes));
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 1, kBytes);
    std::free(buffer);
    EXPECT_GE(mallinfo2().fordblks, freeBefore + kBytes);
}
#endif

// A zeroed block reads zero, small or mapped, and reads zero again after zeroAgain.
TEST(Memory, AZeroedBlockReadsZeroAndIsZeroedAgain)
{
    for (const size_t bytes : {size_t(64), platform::memory::kLargestZeroedFromHeap * 3 + 100}) {
        auto* block = static_cast<unsigned char*>(platform::memory::allocateZeroed(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes / 2], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        std::memset(block, 7, bytes);
        platform::memory::zeroAgain(block, bytes);
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; ++i)
            nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        platform::memory::freeZeroed(block, bytes);
    }
}
