#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

stack_t alternateStack()
{
    stack_t current{};
    sigaltstack(nullptr, &current);
    return current;
}

// The lowest byte of the calling thread's stack.
const char* stackFloor()
{
    pthread_attr_t attributes;
    void* lowest = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return nullptr;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    return static_cast<const char*>(lowest);
}

} // namespace

// A thread's alternate stack is ours while the thread runs and no longer once its function has
// returned: the memory goes only after the stack stopped being the thread's. One the thread had
// before comes back (a sanitizer gives every thread its own and frees it at the thread's end).
TEST(Thread, TheCrashStackComesAndGoesWithTheThreadsFunction)
{
    // Run on a thread of the test's own, whose alternate stack the test controls; the one it
    // started with comes back at the end.
    std::thread([] {
        const stack_t original = alternateStack();
        for (const bool hadOne : {false, true}) {
            std::vector<char> own(1 << 16);
            if (hadOne) {
                stack_t before{};
                before.ss_sp = own.data();
                before.ss_size = own.size();
                ASSERT_EQ(sigaltstack(&before, nullptr), 0);
            } else {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                ASSERT_EQ(sigaltstack(&off, nullptr), 0);
            }
            stack_t during{};
            {
                platform::CrashStack stack;
                during = alternateStack();
                EXPECT_TRUE(platform::IsStackOverflow(stackFloor() - 8));
                EXPECT_FALSE(platform::IsStackOverflow(nullptr));
                EXPECT_FALSE(platform::IsStackOverflow(own.data()));
                // A second one on the same thread leaves the first in place.
                platform::CrashStack inner;
                EXPECT_EQ(alternateStack().ss_sp, during.ss_sp);
            }
            EXPECT_FALSE(during.ss_flags & SS_DISABLE);
            EXPECT_NE(during.ss_sp, own.data());
            const stack_t after = alternateStack();
            if (hadOne) {
                EXPECT_FALSE(after.ss_flags & SS_DISABLE);
                EXPECT_EQ(after.ss_sp, own.data());
            } else {
                EXPECT_TRUE(after.ss_flags & SS_DISABLE);
            }
            EXPECT_FALSE(platform::IsStackOverflow(stackFloor() - 8)); // no crash stack of ours now
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        if (!(original.ss_flags & SS_DISABLE)) {
            stack_t back = original;
            back.ss_flags = 0;
            sigaltstack(&back, nullptr);
        }
    }).join();
}
