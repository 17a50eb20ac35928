#pragma once
// The receive thread of the video control: reads every message of its connection and hands
// it, on this thread, to the handler its MessageType names in VideoHandlerTable.
#include <string>

#include "messaging/ZRef.h"
#include "messaging/iLogger.h"
#include "messaging/iServerFactory.h"
#include "messaging/iTransport.h"
#include "platform/Event.h"

namespace vistrel {

class CControllerVideo;
struct ReplyHolder;

struct VideoPumpContext {
    ZRef<iLogger> logger;
    ZRef<iServerFactory> factory;
    ZRef<iSocketTransport> transport;
    CControllerVideo* control = nullptr;
    platform::Event* stopRequest = nullptr;
    // Set when the thread ends, so waits for replies end with it.
    platform::Event* stopped = nullptr;
};

using VideoHandler = void (CControllerVideo::*)(const ReplyHolder&);

// The first row whose MessageType equals `messageType` without regard to case, else the
// default handler.
VideoHandler FindVideoHandler(const std::string& messageType);

// Runs until the transport is closed, the stop request is set or no message can be made.
int VideoRecvPump(VideoPumpContext context);

} // namespace vistrel
