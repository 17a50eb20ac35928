#pragma once
// Allocation failure on request, for showing what the framework does when a working buffer
// cannot be had: while a RefusedAllocation lives, every global operator new of exactly the
// given size on its thread throws std::bad_alloc (and the no-throw forms give null). Only the
// test program's own code (its objects and static libraries) is refused: it links with
// `refused_allocation`, which wraps its calls of operator new; the shared libraries it loads,
// other sizes and other threads allocate as usual.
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
