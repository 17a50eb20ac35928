#pragma once
// Intrusive reference counting of the messaging framework. Objects start with no holders;
// the holder whose release brings the count back to 0 ends the object, on whatever thread it
// runs, so objects can be handed between the user-interface thread and receive threads.
#include <atomic>
#include <cstdint>

// Interlocked +1 on a reference count.
inline void ZAtomicIncrement(std::atomic<int32_t>* count)
{
    count->fetch_add(1, std::memory_order_relaxed);
}

// Interlocked -1; true when the count is exactly 0 afterwards. acq_rel: the thread that ends
// the object sees every write the other holders made.
inline bool ZAtomicDecrement(std::atomic<int32_t>* count)
{
    return count->fetch_sub(1, std::memory_order_acq_rel) == 1;
}

class ZRefCounted {
public:
    ZRefCounted() = default;
    // A copy is a new object without holders: the source's count is not copied.
    ZRefCounted(const ZRefCounted&) {}
    ZRefCounted& operator=(const ZRefCounted&) { return *this; }
    virtual ~ZRefCounted() = default;

    int32_t GetRefCount() const { return fRefCount.load(std::memory_order_relaxed); }

    std::atomic<int32_t> fRefCount{0};
};

// The base of loggers and transports: the last release calls Finalize, which deletes.
class ZRefCountedWithFinalization {
public:
    ZRefCountedWithFinalization() = default;
    ZRefCountedWithFinalization(const ZRefCountedWithFinalization&) {}
    ZRefCountedWithFinalization& operator=(const ZRefCountedWithFinalization&) { return *this; }
    virtual ~ZRefCountedWithFinalization() = default;
    virtual void Finalize();

    int32_t GetRefCount() const { return fRefCount.load(std::memory_order_relaxed); }

    std::atomic<int32_t> fRefCount{0};
};

// The checks of a ZRef before a member access and before a dereference: `count` is the
// reference count of the object held (null when none). Unless it is positive the check prints
// its fatal report and aborts.
void ZRefCheckAccess(const std::atomic<int32_t>* count);
void ZRefCheckDereference(const std::atomic<int32_t>* count);

// Drops one reference from the object that *cell points to (nothing for null); the last
// reference finalises it. The cell itself is left as it is.
void ZRefRelease(ZRefCountedWithFinalization* const* cell);

template <class T>
void ZRefRelease(T* const* cell)
{
    ZRefCountedWithFinalization* base = *cell;
    ZRefRelease(&base);
}
