// The test executable's operator new: forwards to malloc unless this thread armed a failure, and
// records the allocation while this thread keeps a trace.
#include "FailingAllocation.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define OBJTEST_FAILING_ALLOCATION 0 // the sanitizer owns the allocator
#else
#define OBJTEST_FAILING_ALLOCATION 1
#endif

namespace {
thread_local bool tArmed = false;
thread_local bool tHappened = false;
// Aimed by place: the number of allocations still to serve before the failing one.
thread_local std::size_t tServedBeforeFailure = 0;
// Aimed by site (null: by place).
thread_local const void* tFailingSite = nullptr;
thread_local objtest::AllocationTrace::Allocations* tTraceAllocations = nullptr;

bool failsHere(const void* site)
{
    if (!tArmed)
        return false;
    if (tFailingSite)
        return site == tFailingSite;
    if (tServedBeforeFailure == 0)
        return true;
    --tServedBeforeFailure;
    return false;
}

void arm(std::size_t served, const void* site)
{
    tServedBeforeFailure = served;
    tFailingSite = site;
    tHappened = false;
    tArmed = true;
}
} // namespace

#if OBJTEST_FAILING_ALLOCATION
void* operator new(std::size_t size)
{
    const void* site = __builtin_return_address(0);
    if (failsHere(site)) {
        tArmed = false;
        tHappened = true;
        throw std::bad_alloc();
    }
    for (;;) {
        if (void* p = std::malloc(size ? size : 1)) {
            if (tTraceAllocations)
                tTraceAllocations->push_back({size, p, {site}});
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace objtest {

bool allocationFailuresAvailable()
{
    return OBJTEST_FAILING_ALLOCATION != 0;
}

FailNextAllocation::FailNextAllocation(std::size_t served)
{
    arm(served, nullptr);
}

FailNextAllocation::FailNextAllocation(AllocationSite site)
{
    arm(0, site.returnAddress);
}

FailNextAllocation::~FailNextAllocation()
{
    tArmed = false;
}

bool FailNextAllocation::happened() const
{
    return tHappened;
}

AllocationTrace::AllocationTrace()
{
    tTraceAllocations = &allocations_;
}

AllocationTrace::~AllocationTrace()
{
    stop();
}

void AllocationTrace::stop()
{
    if (tTraceAllocations == &allocations_)
        tTraceAllocations = nullptr;
}

std::vector<std::size_t> AllocationTrace::sizes() const
{
    std::vector<std::size_t> sizes;
    sizes.reserve(allocations_.size());
    for (const Allocation& a : allocations_)
        sizes.push_back(a.size);
    return sizes;
}

} // namespace objtest
