#pragma once
// Allocation failure on request, for showing what a module does when it cannot make its
// objects: while a FailingAllocations lives, every global operator new called on its thread
// throws std::bad_alloc. The test program replaces the global allocation functions (a
// replacement binds program-wide, so the plug-in modules it loads allocate through it too);
// outside that scope they allocate as usual.
#include <cstddef>

namespace plugintest {

class FailingAllocations {
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // How many allocations failed so far in this scope.
    static int refused();
};

// The largest block operator new made on this thread while a watch lives.
class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    static std::size_t largest();
};

// The blocks the global operator new made and operator delete has not yet freed, counted
// over every thread: a module that frees what it made leaves the count where it found it.
long liveAllocations();

} // namespace plugintest
