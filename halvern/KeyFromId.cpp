#include "halvern/KeyFromId.h"

#include <array>
#include <cstdint>

namespace {

constexpr size_t kMaskBytes = 10;

// The mask is built at run time rather than kept as one literal: a plain byte string is easy
// to lift from the binary. Every byte is non-zero, so the padding of a short id never ends the
// key text early.
std::array<uint8_t, kMaskBytes> idMask()
{
    std::array<uint8_t, kMaskBytes> mask{};
    uint32_t state = 0x2F6B41D3u;
    for (size_t i = 0; i < kMaskBytes; ++i) {
        state = state * 1103515245u + 12345u;
        mask[i] = static_cast<uint8_t>((state >> 16) | 0x01u);
    }
    return mask;
}

} // namespace

std::string deriveKeyFromId(std::string_view id)
{
    std::string key(id);
    if (key.size() < kMaskBytes)
        key.resize(kMaskBytes, '\0');
    const auto mask = idMask();
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<char>(static_cast<uint8_t>(key[i]) ^ mask[i % kMaskBytes]);
    // Callers pass key.c_str(): the key text ends at its first zero byte.
    return key;
}
