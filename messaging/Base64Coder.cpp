/*
 * Converts between bytes and base64 text, holding one library-wide lock during each conversion.
 * Both directions drop the coder's previous buffer, write the result into a new one and return a
 * pointer into it, so a caller copies what it needs before calling again. Decoding first turns
 * characters into 6-bit values in that buffer and then packs them in place, four values into three
 * bytes.
 */
#include "messaging/Base64Coder.h"

#include <cstring>
#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, or 0xFF.
struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = 0xFF;
        // Runs after the fill, so "=" and everything else outside the alphabet keep 0xFF, which is
        // what ends the reading in Base64Decode().
        for (int i = 0; i < 64; ++i)
            value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
};
constexpr DecodeTable kDecode;

// Releases the lock on every way out, including an exception from the buffer allocation.
class CodingLockScope {
public:
    CodingLockScope() { Base64Coder::codingLock.Lock(); }
    ~CodingLockScope() { Base64Coder::codingLock.Unlock(); }
    CodingLockScope(const CodingLockScope&) = delete;
    CodingLockScope& operator=(const CodingLockScope&) = delete;
};

} // namespace

CountingCriticalSection Base64Coder::codingLock;

void CountingCriticalSection::Lock()
{
    // Counted before the lock is held, which is why this counter is atomic. The other two change
    // only while the section is locked.
    ++fWaiting;
    fSection.lock();
    --fWaiting;
    ++fHeld;
    ++fAcquired;
}

void CountingCriticalSection::Unlock()
{
    --fHeld;
    fSection.unlock();
}

const char* Base64Coder::Base64Encode(const uint8_t* data, uint32_t length, int32_t* outLength)
{
    CodingLockScope lock;
    // Frees the previous result first, so data must not point into this coder's own buffer.
    fBuffer.reset();
    const size_t textLength = (static_cast<size_t>(length) + 2) / 3 * 4;
    fBuffer.reset(new uint8_t[textLength + 1]);
    char* out = reinterpret_cast<char*>(fBuffer.get());
    uint32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One byte left: 0x4D gives the values 19 and 16, so "TQ==".
    if (length - i == 1) {
        *out++ = kAlphabet[data[i] >> 2];
        *out++ = kAlphabet[(data[i] & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (length - i == 2) {
        // Two bytes left: 0x4D 0x61 give 19, 22 and 4, so "TWE=".
        const uint32_t v = (uint32_t(data[i]) << 8) | data[i + 1];
        *out++ = kAlphabet[(v >> 10) & 63];
        *out++ = kAlphabet[(v >> 4) & 63];
        *out++ = kAlphabet[(v << 2) & 63];
        *out++ = '=';
    }
    *out = '\0';
    if (outLength)
        *outLength = static_cast<int32_t>(textLength);
    return reinterpret_cast<const char*>(fBuffer.get());
}

const uint8_t* Base64Coder::Base64Decode(const char* text, int32_t* outLength)
{
    // A null text counts as empty and yields length 0 with a valid pointer to a 0 byte.
    return Base64Decode(text, text ? std::strlen(text) : 0, outLength);
}

const uint8_t* Base64Coder::Base64Decode(const char* text, size_t n, int32_t* outLength)
{
    CodingLockScope lock;
    fBuffer.reset();
    fBuffer.reset(new uint8_t[n > 0 ? n + 1 : 1]);
    uint8_t* buffer = fBuffer.get();

    // Values in place, up to the first character outside the alphabet.
    size_t v = 0;
    for (; v < n; ++v) {
        const uint8_t value = kDecode.value[static_cast<uint8_t>(text[v])];
        if (value == 0xFF)
            break;
        buffer[v] = value;
    }
    // For "TWFuTQ==" n is 8 and v is 6, so p is 2: one whole group, and a tail of one byte, four
    // bytes in all.
    const size_t p = n - v;
    size_t groups = 0, tail = 0;
    if (p == 0) {
        groups = n / 4; // a final group without padding is left out
    } else if ((p == 1 || p == 2) && n >= 4) {
        groups = (n - 4) / 4;
        tail = p == 1 ? 2 : 1;
    } else {
        // Junk inside the data, more than two pads or a cut-off group: the whole groups of
        // the characters read so far, nothing past them.
        groups = v / 4;
    }

    // Bytes are written behind the values still to be read (3 per 4), so in place is safe.
    size_t out = 0;
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* q = buffer + 4 * g;
        // Copied out first, because in group 0 the three writes land on the very values being
        // read.
        const uint8_t a = q[0], b = q[1], c = q[2], d = q[3];
        buffer[out++] = static_cast<uint8_t>((a << 2) | (b >> 4));
        buffer[out++] = static_cast<uint8_t>(((b & 15) << 4) | (c >> 2));
        buffer[out++] = static_cast<uint8_t>(((c & 3) << 6) | d);
    }
    if (tail > 0) {
        const uint8_t* q = buffer + 4 * groups;
        const uint8_t a = q[0], b = q[1];
        const uint8_t c = tail == 2 ? q[2] : 0;
        buffer[out++] = static_cast<uint8_t>((a << 2) | (b >> 4));
        if (tail == 2)
            buffer[out++] = static_cast<uint8_t>(((b & 15) << 4) | (c >> 2));
    }
    buffer[out] = 0;
    if (outLength)
        *outLength = static_cast<int32_t>(out);
    return buffer;
}
