// The default thread counts of a client's view decoding and of a region writer follow the
// processors the process may run on (taskset, a container's CPU set), not the machine's.
#include "client/cKov.h"
#include "output/cPem.h"
#include "output/cPemBody.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace {

struct Counts {
    int decodeThreads = -1;
    int writerThreads = -1;
};

// The counts a client and a writer made on a thread held to `processors` of the test's own
// processors take.
Counts countsOn(const cpu_set_t& own, int processors)
{
    cpu_set_t held;
    CPU_ZERO(&held);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu)
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &held);
            ++taken;
        }
    Counts counts;
    std::thread made([&] {
        if (sched_setaffinity(0, sizeof(held), &held) != 0)
            return;
        cKov client(0, 64LL << 20);
        cPem writer(nullptr);
        counts = {client.GetDecodeThreads(), writer.GetThreadCount()};
    });
    made.join();
    return counts;
}

TEST(ThreadCounts, FollowTheProcessorsTheProcessMayRunOn)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
    const int available = CPU_COUNT(&own);
    for (int processors : {1, 2, 3, available}) {
        if (processors > available)
            continue;
        SCOPED_TRACE(processors);
        const Counts counts = countsOn(own, processors);
        EXPECT_EQ(counts.decodeThreads, std::clamp(processors - 1, 1, cKov::kMaxDecodeThreads));
        EXPECT_EQ(counts.writerThreads, std::min(processors, cPemBody::kMaxThreads));
    }
}

} // namespace
