#include "messaging/ZRefCounted.h"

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
