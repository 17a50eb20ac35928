/*
 * Checks that cLock lets its holder enter again and keeps other threads out, and what its counters
 * read afterwards: depth goes back to 0, while total keeps counting entries, nested ones included.
 */
#include "base/cLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(cLock, RecursiveForItsOwnerWithCounters)
{
    cLock lock;
    lock.lock();
    lock.lock(); // the holder may enter again
    EXPECT_EQ(lock.depth(), 2);
    EXPECT_EQ(lock.total(), 2);
    EXPECT_EQ(lock.owner(), std::this_thread::get_id());
    lock.unlock();
    lock.unlock();
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_EQ(lock.total(), 2);
    EXPECT_EQ(lock.owner(), std::this_thread::get_id()); // not cleared on leaving
    EXPECT_EQ(lock.waiting(), 0);
}

TEST(cLock, MutualExclusionAcrossThreads)
{
    cLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard<cLock> hold(lock);
                // A plain long: without the lock, increments could be lost and the sum fall short
                // of 4 * 10000.
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_EQ(lock.total(), 40000);
    EXPECT_EQ(lock.depth(), 0);
}

} // namespace
