// Image-server replies: the input is the whole HTTP response a loopback server gives to every
// request of a remote slide's open and first tile (status line, headers, body, and what the
// body holds: the info record, pictures, tiles), and a reply read field by field.
#include "file/cImageFileRemote.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerReply.h"
#include "testing/LoopbackServer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex replyMutex;
std::string reply;

std::string currentReply()
{
    std::lock_guard<std::mutex> lock(replyMutex);
    return reply;
}

fixture::LoopbackServer& server()
{
    static fixture::LoopbackServer instance([](fixture::LoopbackConnection& connection) {
        if (connection.readUntil("\r\n\r\n", 2000))
            connection.write(currentReply());
    });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(replyMutex);
        reply.assign(reinterpret_cast<const char*>(data), size);
    }
    {
        cServerReply fields(std::string_view(reinterpret_cast<const char*>(data), size));
        std::string text;
        for (int i = 0; i < 64 && !fields.atEnd() && fields.nextText(text); ++i) {
        }
    }
    if (!server().ok())
        return 0;
    cClientContext context;
    cRemoteConnection connection;
    connection.setReceiveTimeout(1000);
    connection.setConnectTimeout(1000);
    const std::string location = "http://127.0.0.1:" + std::to_string(server().port()) + "/slides/a.svs";
    if (!connection.parseUrl(context, location.c_str()))
        return 0;
    cImageFileRemote file(&connection);
    if (file.open(context, false)) {
        std::unique_ptr<uint8_t[]> pixels;
        int pixelSize = 0;
        file.getBlock(context, 0, 0, 0, pixels, pixelSize);
    }
    connection.close();
    return 0;
}
