#include "base/cIDEA.h"

#include <array>
#include <cstring> // also explicit_bzero

namespace {

constexpr const char* kErrorKeyNotSet = "Error: Key is not set.";
constexpr const char* kErrorInvalid = "Error: Invalid key or corrupted data.";

// Multiplication modulo 65537, where 0 stands for 65536.
uint16_t mulMod(uint16_t a, uint16_t b)
{
    const uint64_t x = a ? a : 0x10000u;
    const uint64_t y = b ? b : 0x10000u;
    return static_cast<uint16_t>((x * y) % 0x10001u); // 65536 wraps to 0, as it should
}

// Multiplicative inverse modulo 65537 by Fermat (65537 is prime): x^(65537-2).
uint16_t mulInverse(uint16_t a)
{
    if (a <= 1)
        return a; // 0 (= 65536 = -1) and 1 are their own inverses
    uint64_t result = 1;
    uint64_t base = a;
    for (uint32_t e = 0x10001u - 2; e; e >>= 1) {
        if (e & 1)
            result = (result * base) % 0x10001u;
        base = (base * base) % 0x10001u;
    }
    return static_cast<uint16_t>(result);
}

uint16_t addInverse(uint16_t a)
{
    return static_cast<uint16_t>(0x10000u - a);
}

void crypt(const uint16_t* k, uint8_t* block)
{
    uint16_t x1 = static_cast<uint16_t>(block[0] | block[1] << 8);
    uint16_t x2 = static_cast<uint16_t>(block[2] | block[3] << 8);
    uint16_t x3 = static_cast<uint16_t>(block[4] | block[5] << 8);
    uint16_t x4 = static_cast<uint16_t>(block[6] | block[7] << 8);
    for (int round = 0; round < 8; ++round, k += 6) {
        const uint16_t a = mulMod(x1, k[0]);
        const uint16_t b = static_cast<uint16_t>(x2 + k[1]);
        const uint16_t c = static_cast<uint16_t>(x3 + k[2]);
        const uint16_t d = mulMod(x4, k[3]);
        uint16_t e = mulMod(static_cast<uint16_t>(a ^ c), k[4]);
        const uint16_t f = mulMod(static_cast<uint16_t>((b ^ d) + e), k[5]);
        e = static_cast<uint16_t>(e + f);
        x1 = static_cast<uint16_t>(a ^ f);
        x2 = static_cast<uint16_t>(c ^ f); // the middle words swap places each round
        x3 = static_cast<uint16_t>(b ^ e);
        x4 = static_cast<uint16_t>(d ^ e);
    }
    const uint16_t y1 = mulMod(x1, k[0]);
    const uint16_t y2 = static_cast<uint16_t>(x3 + k[1]); // undo the last round's swap
    const uint16_t y3 = static_cast<uint16_t>(x2 + k[2]);
    const uint16_t y4 = mulMod(x4, k[3]);
    const uint16_t out[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        block[2 * i] = static_cast<uint8_t>(out[i] & 0xFF);
        block[2 * i + 1] = static_cast<uint8_t>(out[i] >> 8);
    }
}

std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

cIDEA::~cIDEA()
{
    clearKey();
}

bool cIDEA::makeKey(const char* keyText, uint8_t key[kKeyBytes])
{
    const size_t length = keyText ? std::strlen(keyText) : 0;
    if (length == 0) {
        std::memset(key, 0, kKeyBytes);
        return false;
    }
    for (size_t i = 0; i < kKeyBytes; ++i)
        key[i] = static_cast<uint8_t>(keyText[i % length]);
    return true;
}

void cIDEA::setKey(const char* keyText)
{
    uint8_t key[kKeyBytes];
    if (makeKey(keyText, key))
        setKeyBytes(key);
    else
        clearKey();
    explicit_bzero(key, sizeof key);
}

void cIDEA::setKeyBytes(const uint8_t key[kKeyBytes])
{
    // 128-bit key, rotated left by 25 bits after every eight subkeys.
    unsigned __int128 k = 0;
    for (size_t i = 0; i < kKeyBytes; ++i)
        k = (k << 8) | key[i];
    for (int i = 0; i < kSubkeys; ++i) {
        const int word = i % 8;
        encryptKeys_[i] = static_cast<uint16_t>(k >> (112 - 16 * word));
        if (word == 7)
            k = (k << 25) | (k >> 103);
    }
    k = 0;

    const uint16_t* ek = encryptKeys_;
    uint16_t* dk = decryptKeys_;
    dk[0] = mulInverse(ek[48]);
    dk[1] = addInverse(ek[49]);
    dk[2] = addInverse(ek[50]);
    dk[3] = mulInverse(ek[51]);
    for (int round = 1; round < 8; ++round) {
        const int base = 48 - 6 * round;
        dk[6 * round - 2] = ek[base + 4];
        dk[6 * round - 1] = ek[base + 5];
        dk[6 * round] = mulInverse(ek[base]);
        dk[6 * round + 1] = addInverse(ek[base + 2]); // middle subkeys swap in the inner rounds
        dk[6 * round + 2] = addInverse(ek[base + 1]);
        dk[6 * round + 3] = mulInverse(ek[base + 3]);
    }
    dk[46] = ek[4];
    dk[47] = ek[5];
    dk[48] = mulInverse(ek[0]);
    dk[49] = addInverse(ek[1]);
    dk[50] = addInverse(ek[2]);
    dk[51] = mulInverse(ek[3]);
    keySet_ = true;
}

void cIDEA::clearKey()
{
    explicit_bzero(encryptKeys_, sizeof encryptKeys_);
    explicit_bzero(decryptKeys_, sizeof decryptKeys_);
    keySet_ = false;
}

void cIDEA::encryptBlock(uint8_t block[kBlockBytes]) const
{
    if (keySet_)
        crypt(encryptKeys_, block);
}

void cIDEA::decryptBlock(uint8_t block[kBlockBytes]) const
{
    if (keySet_)
        crypt(decryptKeys_, block);
}

int cIDEA::encrypt(const void* data, size_t length, std::vector<uint8_t>& out)
{
    out.clear();
    if (!keySet_) {
        setError(kErrorKeyNotSet);
        return -1;
    }
    const uint32_t crc = crc32(data, length);
    const size_t pad = (8 - length % 8) % 8;
    out.assign(length + pad + 8, 0);
    if (length)
        std::memcpy(out.data(), data, length);
    putLE32(out.data() + length + pad, static_cast<uint32_t>(pad));
    putLE32(out.data() + length + pad + 4, crc);
    for (size_t offset = 0; offset < out.size(); offset += kBlockBytes)
        crypt(encryptKeys_, out.data() + offset);
    return 0;
}

int cIDEA::decrypt(const void* data, size_t length, std::vector<uint8_t>& out)
{
    out.clear();
    if (!keySet_) {
        setError(kErrorKeyNotSet);
        return -1;
    }
    if (length < 8 || length % 8 != 0 || !data) {
        setError(kErrorInvalid);
        return -1;
    }
    std::vector<uint8_t> plain(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    for (size_t offset = 0; offset < length; offset += kBlockBytes)
        crypt(decryptKeys_, plain.data() + offset);
    const uint32_t pad = getLE32(plain.data() + length - 8);
    const uint32_t storedCrc = getLE32(plain.data() + length - 4);
    if (pad > 7 || pad > length - 8 || crc32(plain.data(), length - 8 - pad) != storedCrc) {
        explicit_bzero(plain.data(), plain.size());
        setError(kErrorInvalid);
        return -1;
    }
    plain.resize(length - 8 - pad);
    out = std::move(plain);
    return 0;
}

uint32_t cIDEA::crc32(const void* data, size_t length)
{
    static const std::array<uint32_t, 256> table = makeCrcTable();
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void cIDEA::setError(const char* text)
{
    lastError_ = text;
    hasError_ = true;
}
