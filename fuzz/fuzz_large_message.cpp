// Messages of many megabytes, as the service may send within the receive limit: an input with
// repeated parts (see FuzzSupport.h) stands for a message of about 4 MB (a long Base64 field,
// a long attribute, a deep nesting, many small elements), read by the framework's message
// reader and by its XML parser directly. A message that does not parse is read a second time
// for the error's report; both passes together must stay linear in the message and within a
// small multiple of its size, which the run's time and memory limits hold them to.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "messaging/QvkMessage.h"
#include "messaging/QvkXMLParser.h"

namespace {

// Well past the first pass's own block size (1 MB), so the report's pass meets fields that
// outgrow it, and well under the receive limit of 64 MB.
constexpr size_t kExpandedBytes = size_t(4) << 20;

void read(const std::string& text)
{
    ZRef<QvkMessage> message(new QvkMessage(nullptr));
    message->ParseText(text.data(), int32_t(text.size()));
    std::vector<ZRef<iXMLNode>> nodes;
    QvkXMLParser::ParseBuffer(nullptr, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), nodes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> large = fuzzing::repeatedParts(input, kExpandedBytes))
        read(*large);
    return 0;
}
