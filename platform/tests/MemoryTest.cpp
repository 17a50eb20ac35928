#include "platform/Memory.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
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
