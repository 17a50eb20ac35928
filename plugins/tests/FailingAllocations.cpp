#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool tFailing = false;
thread_local int tRefused = 0;

void* allocate(std::size_t size)
{
    if (tFailing) {
        ++tRefused;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace plugintest {

FailingAllocations::FailingAllocations()
{
    tRefused = 0;
    tFailing = true;
}

FailingAllocations::~FailingAllocations() { tFailing = false; }

int FailingAllocations::refused() { return tRefused; }

} // namespace plugintest

// The replaceable global allocation functions; the nothrow, array and sized forms of the
// library call these, and the library's operator delete frees with std::free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
