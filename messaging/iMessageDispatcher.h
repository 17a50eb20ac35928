#pragma once
// Named mailboxes of counted messages: a consumer registers a name, producers post under it,
// and the consumer takes the oldest message, waiting while there is none.
#include <cstdint>

#include "messaging/ZRef.h"
#include "messaging/iMessage.h"

enum QvkDispatcherResult : int32_t {
    kDispatchOk = 1,
    kDispatchNotRegistered = 6,
    kDispatchNoEvent = 28,
    kDispatchNoQueue = 29,
    kDispatchNoLock = 30,
};

class iMessageDispatcher : public ZRefCounted {
public:
    ~iMessageDispatcher() override = default;
    virtual int32_t Register(const char* name) = 0;
    virtual int32_t Unregister(const char* name) = 0;
    virtual int32_t Receive(const char* name, ZRef<iMessage>& message) = 0;
    virtual int32_t Post(const char* name, const ZRef<iMessage>& message) = 0;
};
