// The test executable's operator new: forwards to malloc unless this thread armed a failure.
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define OBJTEST_FAILING_ALLOCATION 0 // the sanitizer owns the allocator
#else
#define OBJTEST_FAILING_ALLOCATION 1
#endif

namespace {
thread_local bool tArmed = false;
thread_local bool tHappened = false;
thread_local std::size_t tSize = 0;
} // namespace

#if OBJTEST_FAILING_ALLOCATION
void* operator new(std::size_t size)
{
    if (tArmed && (tSize == objtest::FailNextAllocation::kAnySize || tSize == size)) {
        tArmed = false;
        tHappened = true;
        throw std::bad_alloc();
    }
    for (;;) {
        if (void* p = std::malloc(size ? size : 1))
            return p;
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

FailNextAllocation::FailNextAllocation(std::size_t size)
{
    tSize = size;
    tHappened = false;
    tArmed = true;
}

FailNextAllocation::~FailNextAllocation()
{
    tArmed = false;
}

bool FailNextAllocation::happened() const
{
    return tHappened;
}

} // namespace objtest
