#include "RefusedAllocation.h"

#include <cstddef>
#include <new>

// The test program is linked with --wrap for the global operator new (see messaging's
// CMakeLists.txt): the calls of its own objects and static libraries come here, while the
// shared libraries it loads (Qt, the C++ runtime) keep the real allocator. Replacing the
// allocator for the whole process instead would route Qt's thread-pool tasks through this file,
// where the thread sanitizer no longer sees them as Qt's and reports their hand-over as a race.
extern "C" {
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);
void* __real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t&) noexcept;
void* __real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t&) noexcept;
}

namespace {

thread_local std::size_t tRefusedSize = 0;
thread_local int tRefused = 0;

bool refuse(std::size_t size)
{
    if (tRefusedSize == 0 || size != tRefusedSize)
        return false;
    ++tRefused;
    return true;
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

// operator new(size_t), operator new[](size_t) and their no-throw forms. What they return is
// the real allocator's, so the real operator delete releases it.
extern "C" {
void* __wrap__Znwm(std::size_t size)
{
    if (refuse(size))
        throw std::bad_alloc();
    return __real__Znwm(size);
}

void* __wrap__Znam(std::size_t size)
{
    if (refuse(size))
        throw std::bad_alloc();
    return __real__Znam(size);
}

void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept
{
    return refuse(size) ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept
{
    return refuse(size) ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}
}
