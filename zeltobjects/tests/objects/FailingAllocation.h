#pragma once
// Out-of-memory on demand for the tests of failure paths: while armed, one allocation through
// operator new made by the arming thread throws std::bad_alloc, as an exhausted heap makes it
// throw. Every other allocation, and every other thread, is served as usual.
//
// A failure is aimed at the allocation a test means, never at a size: a size is shared by
// unrelated blocks (a path of that length, a buffer of a library). An AllocationTrace of the same
// call shows where that allocation is made (the code that makes one kind of object) or where it
// falls in the call's sequence.
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace objtest {

// False where the allocator cannot be replaced (under the address sanitizer).
bool allocationFailuresAvailable();

// A place in the code that calls operator new: the return address of the call.
struct AllocationSite {
    const void* returnAddress = nullptr;
    bool operator==(const AllocationSite&) const = default;
};

// Armed for the scope of the object, on this thread; the failure happens once.
class FailNextAllocation {
public:
    // The allocation after `served` others have been served fails.
    explicit FailNextAllocation(std::size_t served = 0);
    // The next allocation made at `site` fails.
    explicit FailNextAllocation(AllocationSite site);
    ~FailNextAllocation();
    FailNextAllocation(const FailNextAllocation&) = delete;
    FailNextAllocation& operator=(const FailNextAllocation&) = delete;
    // Whether the failure has happened.
    bool happened() const;
};

// The allocations this thread makes for the scope of the object, in order (one trace at a time).
class AllocationTrace {
public:
    struct Allocation {
        std::size_t size = 0;
        const void* address = nullptr;
        AllocationSite site;
    };
    // Kept on malloc, so that the trace's own growth is not one of the allocations it records.
    template <class T>
    struct MallocAllocator {
        using value_type = T;
        MallocAllocator() = default;
        template <class U>
        MallocAllocator(const MallocAllocator<U>&) noexcept {}
        T* allocate(std::size_t n)
        {
            if (void* p = std::malloc(n * sizeof(T)))
                return static_cast<T*>(p);
            std::abort();
        }
        void deallocate(T* p, std::size_t) noexcept { std::free(p); }
        template <class U>
        bool operator==(const MallocAllocator<U>&) const noexcept { return true; }
    };
    using Allocations = std::vector<Allocation, MallocAllocator<Allocation>>;

    AllocationTrace();
    ~AllocationTrace();
    AllocationTrace(const AllocationTrace&) = delete;
    AllocationTrace& operator=(const AllocationTrace&) = delete;
    // Ends the recording before the scope does (for the checks that follow the call).
    void stop();
    const Allocations& allocations() const { return allocations_; }
    // The sizes alone, to compare two traces of one call.
    std::vector<std::size_t> sizes() const;

private:
    Allocations allocations_;
};

} // namespace objtest
