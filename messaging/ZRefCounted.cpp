/*
 * Ends counted objects and reports misuse of their holders. ZRefRelease drops a reference and
 * calls Finalize when it was the last; the two checks return only if the count is positive,
 * otherwise they print one line and abort.
 */
#include "messaging/ZRefCounted.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void ZRefCountedWithFinalization::Finalize()
{
    // Requires an object made with new; the virtual destructor lets the delete reach the derived
    // class.
    delete this;
}

void ZRefRelease(ZRefCountedWithFinalization* const* cell)
{
    ZRefCountedWithFinalization* object = *cell;
    if (object && ZAtomicDecrement(&object->fRefCount))
        object->Finalize();
}

namespace {

bool live(const std::atomic<int32_t>* count)
{
    return count && count->load(std::memory_order_relaxed) > 0;
}

[[noreturn]] void checkFailed(const char* text, int line)
{
    const char* file = __FILE__;
    if (const char* slash = std::strrchr(file, '/'))
        file = slash + 1;
    std::fprintf(stderr, "%s, %s:%d\n", text, file, line);
    std::fflush(stderr);
    // A failed check is a programming fault: end with a failing status, never 0.
    std::abort();
}

} // namespace

void ZRefCheckAccess(const std::atomic<int32_t>* count)
{
    if (!live(count))
        checkFailed("ZRef accessed with nil object or invalid reference count", __LINE__);
}

void ZRefCheckDereference(const std::atomic<int32_t>* count)
{
    if (!live(count))
        checkFailed("ZRef dereferenced with nil object or invalid reference count", __LINE__);
}
