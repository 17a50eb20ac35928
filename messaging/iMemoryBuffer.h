#pragma once
// A counted block of raw memory with a use count and an available event: users mark their
// use with Lock and end it with Unlock, and releasing the block waits until every Lock has
// been matched. A user between Lock and Unlock also holds a counted reference, so the buffer
// is never freed under it. Buffers are always held through ZRef.
#include <cstdint>

#include "messaging/ZRefCounted.h"
#include "platform/Event.h"

class iMemoryBuffer : public ZRefCounted {
public:
    ~iMemoryBuffer() override = default;

    virtual uint8_t* GetData() = 0;
    virtual const uint8_t* GetData() const = 0;
    virtual uint32_t GetSize() const = 0;
    virtual int32_t Allocate(const uint32_t& size) = 0;
    virtual int32_t Deallocate() = 0;
    virtual int32_t Lock(const char* holder) = 0;
    virtual int32_t Unlock(const char* holder) = 0;
    virtual platform::Event* GetAvailableEvent() = 0;
};

// Result codes of the buffers.
enum : int32_t {
    kBufferOk = 1,
    kBufferRefused = 2,
    kBufferNullData = 11,
    kBufferStillInUse = 85,
    kBufferFailed = 89,
};
