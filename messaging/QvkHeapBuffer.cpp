/*
 * Gives a buffer a heap block and holds back its release until its users are done. Allocate and
 * Deallocate own fData and fSize, while Lock and Unlock pass to the base's counting, which
 * WaitAvailable in Deallocate depends on.
 */
#include "messaging/QvkHeapBuffer.h"

#include <new>

QvkHeapBuffer::~QvkHeapBuffer()
{
    // Within a destructor this runs the class's own version, which catches its exceptions; one
    // that escaped here would end the program.
    Deallocate();
}

int32_t QvkHeapBuffer::Allocate(const uint32_t& size)
{
    // Should the release time out, the old block stays with its users and is not freed; it
    // is no longer the buffer's.
    Deallocate();
    fSize = size;
    fData = static_cast<uint8_t*>(::operator new(fSize, std::nothrow));
    if (!fData) {
        TraceId(true, 1, __LINE__, kQvkMsgOutOfMemory);
        fSize = 0;
        return kBufferRefused;
    }
    Trace(1, __LINE__, "Buffer (%p) allocated.  Size %d", static_cast<void*>(fData), static_cast<int>(fSize));
    return kBufferOk;
}

int32_t QvkHeapBuffer::Deallocate()
{
    try {
        // Both are tested because Allocate(0) still gets a real block from operator new, which has
        // to be freed although fSize is 0.
        if (fSize == 0 && !fData)
            return kBufferOk;
        Trace(2, __LINE__, "Buffer (%p) waiting for available event", static_cast<void*>(fData));
        // Must come before the delete, since a holder may still be using the block.
        if (!WaitAvailable()) {
            TraceError(0, __LINE__, "Buffer (%p) - available event is not signaled after 10 mins",
                       static_cast<void*>(fData));
            return kBufferStillInUse;
        }
        Trace(2, __LINE__, "Buffer (%p) finished waiting for available event", static_cast<void*>(fData));
        if (fData) {
            Trace(2, __LINE__, "Buffer (%p) freeing memory (size: %d)", static_cast<void*>(fData), static_cast<int>(fSize));
            ::operator delete(fData);
        }
        fData = nullptr;
        fSize = 0;
        return kBufferOk;
    } catch (...) {
        TraceId(true, 0, __LINE__, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}

int32_t QvkHeapBuffer::Lock(const char* holder)
{
    return CountLock(holder, "Buffer (%p) resetting available event", __LINE__, __LINE__);
}

int32_t QvkHeapBuffer::Unlock(const char* holder)
{
    return CountUnlock(holder, "Buffer (%p) Setting available event", __LINE__, __LINE__);
}
