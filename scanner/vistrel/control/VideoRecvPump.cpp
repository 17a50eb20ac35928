/*
 * Reads messages from one connection on the calling thread and hands each to a member function of
 * the control, looked up by message type in a fixed table of names. Each pass of the loop makes a
 * new message, fills it from the transport and wraps it in a ReplyHolder for the handler; a type
 * without a row goes to OnOtherMessage. The loop ends on the stop request, a closed transport, a
 * closed connection found by a read, or a factory that gives no message.
 */
#include "scanner/vistrel/control/VideoRecvPump.h"

#include <strings.h>

#include "messaging/iMessage.h"
#include "scanner/vistrel/control/CControllerVideo.h"

namespace vistrel {

namespace {

struct VideoHandlerRow {
    const char* messageType;
    VideoHandler handler;
};

const VideoHandlerRow VideoHandlerTable[] = {
    {"Authenticate", &CControllerVideo::OnAuthenticateMessage},
    {"AreaCamModes", &CControllerVideo::OnAreaCamModesMessage},
    {"NextVideoCapture", &CControllerVideo::OnNextVideoCaptureMessage},
    {"ChangeVideoSize", &CControllerVideo::OnChangeVideoSizeMessage},
    {"GetProperty", &CControllerVideo::OnGetPropertyMessage},
    {"SetProperty", &CControllerVideo::OnSetPropertyMessage},
    {"Move", &CControllerVideo::OnMoveMessage},
    {"StartManualFocus", &CControllerVideo::OnStartManualFocusMessage},
};

} // namespace

VideoHandler FindVideoHandler(const std::string& messageType)
{
    for (const VideoHandlerRow& row : VideoHandlerTable) {
        if (::strcasecmp(row.messageType, messageType.c_str()) == 0)
            return row.handler;
    }
    return &CControllerVideo::OnOtherMessage;
}

int VideoRecvPump(VideoPumpContext context)
{
    if (context.control && context.transport && context.factory) {
        ZRef<iMessage> message;
        for (;;) {
            // Looked at once per pass, so a stop request takes effect after the read under way and
            // its handler have returned.
            if (context.stopRequest && context.stopRequest->isSet())
                break;
            message = context.factory->CreateMessage(kKindReceiving);
            if (!message) {
                context.control->logError(__LINE__, "Unable to create message");
                break;
            }
            if (context.transport->IsClosed() == 1)
                break;
            const int32_t read = message->ReadFrom(context.transport.Get());
            if (read != kMsgOk) {
                context.control->logError(__LINE__, "Error receiving message");
                if (read != kMsgConnectionClosed)
                    continue; // a message that did not parse: the next one follows
                // Nothing more comes: the peer closed its end, or this side is closing it and
                // may still be draining it, so that it does not show itself closed yet.
                context.transport->Close();
                break;
            }
            std::string type;
            message->GetFieldText("MESSAGETYPE", type);
            const ReplyHolder holder{message};
            (context.control->*FindVideoHandler(type))(holder);
        }
    }
    // Also reached when the control, transport or factory is null and the loop never ran, so a
    // waiter on this event is released in that case too.
    if (context.stopped)
        context.stopped->set();
    return 1;
}

} // namespace vistrel
