#pragma once
// The object factory of the messaging framework: every object it makes is bound to the
// factory's logger and handed out with no holders, so the caller's ZRef takes the first
// reference. Beside it, a table from message type to a handler and a context value.
#include <cstdint>

#include "messaging/ZRef.h"
#include "messaging/iImage.h"
#include "messaging/iMemoryBuffer.h"
#include "messaging/iMessage.h"
#include "messaging/iMessageDispatcher.h"
#include "messaging/iSession.h"
#include "messaging/iTransport.h"
#include "messaging/iXMLNode.h"

// The factory stores a handler and gives it back; it never calls it.
using QvkMessageHandler = int32_t (*)(void* context, iMessage* message);

class iServerFactory : public ZRefCounted {
public:
    ~iServerFactory() override = default;

    virtual iMessage* CreateMessage(int32_t kind) = 0;
    // iTransport::kNoSocket gives the transport without a socket.
    virtual iSocketTransport* CreateTransport(int socket) = 0;
    virtual iSession* CreateSession() = 0;
    virtual iIndirectSession* CreateIndirectSession() = 0;
    virtual iMessageDispatcher* CreateMessageDispatcher() = 0;
    virtual iImage* CreateImage() = 0;
    virtual iMemoryBuffer* CreateVirtualBuffer() = 0;
    virtual iMemoryBuffer* CreateHeapBuffer() = 0;
    virtual iMemoryBuffer* CreateManagedBuffer() = 0;
    virtual iXMLNode* CreateXMLNode() = 0;
    virtual int32_t RegisterHandler(const char* type, QvkMessageHandler handler, void* const& context) = 0;
    virtual int32_t FindHandler(iMessage* message, QvkMessageHandler& handler, void*& context) = 0;
};
