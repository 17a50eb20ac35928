#include "RefusedAllocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t tRefusedSize = 0;
thread_local int tRefused = 0;

void* allocate(std::size_t size)
{
    if (tRefusedSize != 0 && size == tRefusedSize) {
        ++tRefused;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace msgtest {

RefusedAllocation::RefusedAllocation(std::size_t bytes)
{
    tRefused = 0;
    tRefusedSize = bytes;
}

RefusedAllocation::~RefusedAllocation() { tRefusedSize = 0; }

int RefusedAllocation::refused() { return tRefused; }

} // namespace msgtest

// The replaceable global allocation functions, the no-throw forms included so that every
// allocation and release of the program goes through one pair.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
