#pragma once
// The conference wire's framing: a message is one `ORL_Message` document whose root start tag,
// at its first byte, carries `Length="` and seven digits within the first kHeaderSize bytes;
// the receiver takes exactly that many bytes as the message. Used by the control's reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orl {

// Bytes read before a message's Length is known.
inline constexpr size_t kHeaderSize = 30;

// The length field of a message head: the seven characters after `Length="` read as atoi
// does, when they lie in the head (up to a zero byte). -1 for none or 0; a negative value
// read comes back as it is.
int32_t OrlcParseLength(const std::string& head);

// A length that can frame a message: at least the head it came in.
inline bool usableLength(int32_t value) { return value >= int32_t(kHeaderSize); }

// Whether `held`, the first bytes of what should be a message, can still begin one: they agree
// with the root's start tag as far as they go. After a message whose Length was too short the
// rest of its document follows instead, and shows itself in its first bytes.
bool canStartMessage(std::string_view held);

} // namespace orl
