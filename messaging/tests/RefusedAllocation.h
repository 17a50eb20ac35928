#pragma once
// Allocation failure on request, for showing what the framework does when a working buffer
// cannot be had: while a RefusedAllocation lives, every global operator new of exactly the
// given size on its thread throws std::bad_alloc (and the no-throw forms give null). The test
// program replaces the global allocation functions; other sizes and threads allocate as usual.
#include <cstddef>

namespace msgtest {

class RefusedAllocation {
public:
    explicit RefusedAllocation(std::size_t bytes);
    ~RefusedAllocation();
    RefusedAllocation(const RefusedAllocation&) = delete;
    RefusedAllocation& operator=(const RefusedAllocation&) = delete;

    // How many requests of that size were refused in this scope.
    static int refused();
};

} // namespace msgtest
