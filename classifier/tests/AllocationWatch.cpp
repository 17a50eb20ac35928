// Replaces the global allocation functions of the test program to record the largest request
// made while an AllocationWatch is active.
#include <atomic>
#include <cstdlib>
#include <new>

#include "ClassifierTestSupport.h"

namespace {

std::atomic<int> watching{0};
std::atomic<size_t> largestRequest{0};

void* allocate(size_t size)
{
    if (watching.load(std::memory_order_relaxed) > 0) {
        size_t seen = largestRequest.load(std::memory_order_relaxed);
        while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size)
{
    return allocate(size);
}

void* operator new[](size_t size)
{
    return allocate(size);
}

// The no-throw forms too, so that every allocation and release of the program (GDAL's among
// them) goes through one pair; a sanitizer's own no-throw new does not pair with this delete.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace classifier_test {

AllocationWatch::AllocationWatch()
{
    largestRequest.store(0);
    watching.fetch_add(1);
}

AllocationWatch::~AllocationWatch()
{
    watching.fetch_sub(1);
}

size_t AllocationWatch::largest() const
{
    return largestRequest.load();
}

} // namespace classifier_test
