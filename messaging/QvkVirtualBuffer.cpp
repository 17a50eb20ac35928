/*
 * Gives a buffer a private anonymous mapping of its own and takes it back once its users are done
 * with it. Allocate starts with Deallocate, which waits for the buffer to become available and
 * unmaps nothing when that wait fails. fData and fSize change together, and a size of 0 means that
 * no block is held. An exception inside Allocate, Deallocate, Lock or Unlock is logged and comes
 * back as kBufferFailed.
 */
#include "messaging/QvkVirtualBuffer.h"

#include <cerrno>
#include <sys/mman.h>

QvkVirtualBuffer::~QvkVirtualBuffer()
{
    Deallocate();
}

int32_t QvkVirtualBuffer::Allocate(const uint32_t& size)
{
    try {
        // Replacing a held block without releasing it would leave the old mapping behind.
        const int32_t released = Deallocate();
        // When users keep the old block past the wait, it stays mapped and fData and fSize still
        // describe it, so the refusal is returned before anything is replaced.
        if (released != kBufferOk)
            return released;
        const uint32_t requested = size;
        // mmap refuses a length of 0, so a zero request skips the call and takes the failure path
        // directly; errno would then be stale, and EINVAL stands in for it.
        void* block = requested > 0 ? ::mmap(nullptr, requested, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : MAP_FAILED;
        if (block == MAP_FAILED) {
            const int error = requested > 0 ? errno : EINVAL;
            TraceError(1, __LINE__, "VirtualAlloc failed.  Size requested: %d  GetLastError = %d",
                       static_cast<int>(requested), error);
            fData = nullptr;
            fSize = 0;
            return kBufferRefused;
        }
        fData = static_cast<uint8_t*>(block);
        fSize = requested;
        Trace(1, __LINE__, "Buffer (%p) allocated.  Size %d", static_cast<void*>(fData), static_cast<int>(fSize));
        return kBufferOk;
    } catch (...) {
        TraceId(true, 0, __LINE__, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}

int32_t QvkVirtualBuffer::Deallocate()
{
    try {
        if (fSize == 0)
            return kBufferOk;
        Trace(2, __LINE__, "Begin deallocating buffer (%p)", static_cast<void*>(fData));
        if (!WaitAvailable()) {
            TraceError(0, __LINE__, "Buffer (%p) - available event is not signaled after 10 mins",
                       static_cast<void*>(fData));
            return kBufferStillInUse;
        }
        if (fData) {
            Trace(1, __LINE__, "Buffer (%p) deallocated (size: %d)", static_cast<void*>(fData), static_cast<int>(fSize));
            ::madvise(fData, fSize, MADV_DONTNEED);
            ::munmap(fData, fSize);
        }
        // With fSize at 0 a second call returns at once, as when the destructor follows an
        // explicit Deallocate.
        fData = nullptr;
        fSize = 0;
        return kBufferOk;
    } catch (...) {
        TraceId(true, 0, __LINE__, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}

int32_t QvkVirtualBuffer::Lock(const char* holder)
{
    try {
        return CountLock(holder, "Buffer (%p) now in use by %s", __LINE__, __LINE__);
    } catch (...) {
        TraceId(true, 0, __LINE__, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}

int32_t QvkVirtualBuffer::Unlock(const char* holder)
{
    try {
        return CountUnlock(holder, "Buffer (%p) available", __LINE__, __LINE__);
    } catch (...) {
        TraceId(true, 0, __LINE__, kQvkMsgUnexpectedException);
        return kBufferFailed;
    }
}
