// Messages of many megabytes, as the service may send within the receive limit: an input with
// repeated parts (see FuzzSupport.h) stands for a message of about 3 MB (a long Base64 field,
// a long attribute, a deep nesting, many small elements), read by the framework's message
// reader. A message that does not parse is read a second time, byte by byte, for the error's
// report; both passes together must stay linear in the message and within a small multiple of
// its size, which the run's time and memory limits hold them to.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "messaging/QvkMessage.h"

namespace {

// Well past the parser's largest block (1 MB), so the report's pass meets fields that
// outgrow it, and small enough that a deep nesting of that size still parses in a fraction
// of the run's time limit with the sanitizers on.
constexpr size_t kExpandedBytes = size_t(3) << 20;

void read(const std::string& text)
{
    ZRef<QvkMessage> message(new QvkMessage(nullptr));
    message->ParseText(text.data(), int32_t(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> large = fuzzing::repeatedParts(input, kExpandedBytes))
        read(*large);
    return 0;
}
