#include "messaging/ZRefCounted.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void ZRefCheckFailed(ZRefUse use)
{
    const char* text = use == ZRefUse::Access
        ? "ZRef accessed with nil object or invalid reference count"
        : "ZRef dereferenced with nil object or invalid reference count";
    const char* file = __FILE__;
    if (const char* slash = std::strrchr(file, '/'))
        file = slash + 1;
    std::fprintf(stderr, "%s, %s:%d\n", text, file, __LINE__);
    std::fflush(stderr);
    // A failed check is a programming fault: end with a failing status, never 0.
    std::abort();
}
