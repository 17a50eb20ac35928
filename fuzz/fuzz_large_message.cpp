// Messages of many megabytes, as the service may send within the receive limit: an input with
// repeated parts (see FuzzSupport.h) stands for a message of about 3 MB (a long Base64 field,
// a long attribute, a deep nesting, many small elements), read by the framework's message
// reader. A message that does not parse is read a second time, byte by byte, for the error's
// report; both passes together must stay linear in the message and within a small multiple of
// its size, which the run's time and memory limits hold them to. The same text is then the
// bytes of a connection, read message after message with ReadFrom (a stream of many small
// messages when the repeated part is a whole message), which must stay linear too.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "fuzz/FuzzSupport.h"
#include "messaging/QvkMessage.h"
#include "messaging/QvkTransport.h"

namespace {

// Well past the parser's largest block (1 MB), so the report's pass meets fields that
// outgrow it, and small enough that a deep nesting of that size still parses in a fraction
// of the run's time limit with the sanitizers on.
constexpr size_t kExpandedBytes = size_t(3) << 20;
// The part read as a connection's bytes: tens of thousands of small messages, far past the
// reader's longest look, in a fraction of the run's time limit with the sanitizers on.
constexpr size_t kStreamBytes = size_t(1) << 20;

void read(const std::string& text)
{
    ZRef<QvkMessage> message(new QvkMessage(nullptr));
    message->ParseText(text.data(), int32_t(text.size()));
}

// The text as a connection's bytes, read until the connection is used up; every message read
// takes at least one byte, so the reads are bounded by the text's length.
void readStream(const std::string& text)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return;
    ZRef<QvkTransport> transport(new QvkTransport(ends[0], nullptr));
    std::thread writer([&text, far = ends[1]] {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::send(far, text.data() + done, std::min<size_t>(text.size() - done, 1 << 16), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::shutdown(far, SHUT_WR);
    });
    for (size_t reads = 0; reads <= text.size(); ++reads) {
        ZRef<QvkMessage> message(new QvkMessage(nullptr));
        const int32_t result = message->ReadFrom(transport.Get());
        if (result != kMsgOk && result != kMsgParseFailed)
            break;
    }
    // Wakes a writer still sending into a full connection.
    transport->Close();
    writer.join();
    ::close(ends[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> large = fuzzing::repeatedParts(input, kExpandedBytes))
    {
        read(*large);
        readStream(large->substr(0, kStreamBytes));
    }
    return 0;
}
