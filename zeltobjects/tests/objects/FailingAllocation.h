#pragma once
// Out-of-memory on demand for the tests of failure paths: while armed, the next allocation
// through operator new made by the arming thread throws std::bad_alloc, as an exhausted heap
// makes it throw. Every other allocation, and every other thread, is served as usual.
#include <cstddef>

namespace objtest {

// False where the allocator cannot be replaced (under the address sanitizer).
bool allocationFailuresAvailable();

// Armed for the scope of the object, on this thread: the next allocation of `size` bytes
// (of any size with kAnySize) fails, once.
class FailNextAllocation {
public:
    static constexpr std::size_t kAnySize = 0;
    explicit FailNextAllocation(std::size_t size = kAnySize);
    ~FailNextAllocation();
    FailNextAllocation(const FailNextAllocation&) = delete;
    FailNextAllocation& operator=(const FailNextAllocation&) = delete;
    // Whether the failure has happened.
    bool happened() const;
};

} // namespace objtest
