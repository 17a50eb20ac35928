/*
 * Replaces the program's global operator new and delete with a malloc and free pair that can
 * refuse requests, note the largest one and count live blocks. The operators all forward to
 * allocate or release, and the scope classes steer allocate through thread-local switches, so a
 * scope on one thread leaves the others alone. Only the live count is shared between threads. The
 * switches are plain flags, so scopes of the same kind must not be nested: the inner one's end
 * would switch off the outer.
 */
#include "FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool tFailing = false;
thread_local int tRefused = 0;
thread_local bool tWatching = false;
thread_local std::size_t tLargest = 0;
// Constant initialisation makes the counter usable by allocations that run during other files'
// static initialisation.
constinit std::atomic<long> gLive{0};

void* allocate(std::size_t size)
{
    if (tFailing) {
        ++tRefused;
        throw std::bad_alloc();
    }
    if (tWatching && size > tLargest)
        tLargest = size;
    // malloc(0) may return null, which would look like exhaustion here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) {
        gLive.fetch_add(1, std::memory_order_relaxed);
        return p;
    }
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    if (!p)
        return;
    gLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace plugintest {

FailingAllocations::FailingAllocations()
{
    // Reset on entry rather than on exit, so the count can still be read after the scope ends.
    tRefused = 0;
    tFailing = true;
}

FailingAllocations::~FailingAllocations() { tFailing = false; }

int FailingAllocations::refused() { return tRefused; }

LargestAllocation::LargestAllocation()
{
    tLargest = 0;
    tWatching = true;
}

LargestAllocation::~LargestAllocation() { tWatching = false; }

std::size_t LargestAllocation::largest() { return tLargest; }

long liveAllocations() { return gLive.load(std::memory_order_relaxed); }

} // namespace plugintest

// The replaceable global allocation functions. The nothrow forms are replaced too: the standard
// library's own call the throwing forms, but a sanitizer's runtime brings its own, whose memory
// this file's operator delete would free with the wrong function.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program; a refusal is still
    // counted before it becomes null.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
