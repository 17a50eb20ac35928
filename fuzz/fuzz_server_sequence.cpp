// Image-server conversations: the input is a sequence of whole HTTP responses separated by zero
// bytes, given in turn to the requests of a remote slide's open and first tile, a folder
// listing, an algorithm run with its status polls and the annotations, so that each request
// meets a reply meant for another. The settings cipher deciphers the input as stored text.
#include "file/cImageDir.h"
#include "file/cImageFileRemote.h"
#include "halvern/cDecipher.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "testing/LoopbackServer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex replyMutex;
std::vector<std::string> replies;
size_t nextReply = 0;

std::string takeReply()
{
    std::lock_guard<std::mutex> lock(replyMutex);
    if (replies.empty())
        return {};
    return replies[nextReply++ % replies.size()];
}

// Reads one request (headers and any body the headers announce); false when none came.
bool readRequest(fixture::LoopbackConnection& connection)
{
    const auto head = connection.readUntil("\r\n\r\n", 2000);
    if (!head)
        return false;
    const size_t at = head->find("Content-length:");
    if (at != std::string::npos) {
        const size_t length = std::strtoul(head->c_str() + at + 15, nullptr, 10);
        if (length > 0 && length < (1u << 20))
            connection.readExactly(length, 2000);
    }
    return true;
}

fixture::LoopbackServer& server()
{
    static fixture::LoopbackServer instance([](fixture::LoopbackConnection& connection) {
        // Keep-alive: every request on the connection takes the next reply.
        // An empty reply closes the connection, as a server that drops it does.
        for (int i = 0; i < 64 && !connection.isClosed() && readRequest(connection); ++i) {
            const std::string reply = takeReply();
            if (reply.empty() || !connection.write(reply))
                break;
        }
    });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::lock_guard<std::mutex> lock(replyMutex);
        replies.clear();
        nextReply = 0;
        for (size_t start = 0; start <= input.size() && replies.size() < 16;) {
            const size_t zero = input.find('\0', start);
            replies.push_back(input.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
            if (zero == std::string::npos)
                break;
            start = zero + 1;
        }
    }
    for (uint16_t form : {uint16_t{0}, uint16_t{1}, uint16_t{2}}) {
        cDecipher decipher("tinderquay", form);
        uint32_t count = static_cast<uint32_t>(size);
        (void)decipher.decryptString(input.c_str(), &count);
    }
    if (!server().ok())
        return 0;

    const std::string host = "http://127.0.0.1:" + std::to_string(server().port());
    cClientContext context;
    {
        cRemoteConnection connection;
        connection.setReceiveTimeout(300);
        connection.setConnectTimeout(1000);
        if (connection.parseUrl(context, (host + "/slides/a.svs").c_str())) {
            cImageFileRemote file(&connection);
            if (file.open(context, false)) {
                std::unique_ptr<uint8_t[]> pixels;
                int pixelSize = 0;
                file.getBlock(context, 0, 0, 0, pixels, pixelSize);
                int runId = 0;
                if (file.runAlgorithm(context, "Count", 0, 0, runId, "<Parameters/>", 1, 0)) {
                    int16_t status = 0, progress = 0;
                    int outputLayer = 0;
                    for (int poll = 0; poll < 3; ++poll)
                        file.getAlgorithmStatus(context, runId, status, progress, outputLayer);
                }
                (void)file.getAnnotations(context);
            }
            connection.close();
        }
    }
    {
        cRemoteConnection connection;
        connection.setReceiveTimeout(300);
        connection.setConnectTimeout(1000);
        if (connection.parseUrl(context, (host + "/slides/").c_str())) {
            if (auto directory = cImageDir::create(&connection))
                directory->load(context, false, false, false, false);
            connection.close();
        }
    }
    return 0;
}
