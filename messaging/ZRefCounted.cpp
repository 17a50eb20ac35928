#include "messaging/ZRefCounted.h"

void ZAtomicIncrement(std::atomic<int32_t>* count)
{
    count->fetch_add(1, std::memory_order_relaxed);
}

bool ZAtomicDecrement(std::atomic<int32_t>* count)
{
    // acq_rel: the thread that ends the object sees every write the other holders made.
    return count->fetch_sub(1, std::memory_order_acq_rel) == 1;
}

void ZRefCountedWithFinalization::Finalize()
{
    delete this;
}

void ZRefRelease(ZRefCountedWithFinalization* const* cell)
{
    ZRefCountedWithFinalization* object = *cell;
    if (object && ZAtomicDecrement(&object->fRefCount))
        object->Finalize();
}
