#pragma once
// IDEA block cipher wrapped in a framed buffer format with a CRC-32 check.
//
// Frame before enciphering: data (n bytes), p zero bytes (p = (8 - n % 8) % 8), p as 32-bit
// little-endian, CRC-32 of the data as 32-bit little-endian. Every 8-byte block is enciphered on
// its own with the same key (no chaining). The four 16-bit words of a block are stored low byte
// first; the 16 key bytes are eight words high byte first. The image server and the other
// deliverables read this exact format, so it must not change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class cIDEA {
public:
    static constexpr size_t kKeyBytes = 16;
    static constexpr size_t kBlockBytes = 8;
    static constexpr int kSubkeys = 52;

    cIDEA() = default;
    virtual ~cIDEA();
    cIDEA(const cIDEA&) = delete;
    cIDEA& operator=(const cIDEA&) = delete;

    // The 16-byte key of a key text: its first 16 bytes, or the text repeated end to end and cut
    // at 16 bytes. False (key zeroed) for a null or empty text.
    static bool makeKey(const char* keyText, uint8_t key[kKeyBytes]);

    // Keys the cipher from a key text; a null or empty text leaves it without a key.
    void setKey(const char* keyText);
    // Keys the cipher from 16 raw key bytes.
    void setKeyBytes(const uint8_t key[kKeyBytes]);
    // Wipes both subkey tables and forgets the key.
    void clearKey();
    bool isKeySet() const { return keySet_; }

    // Enciphers `data` into a new frame. 0 on success; -1 without a key ("Error: Key is not set.").
    int encrypt(const void* data, size_t length, std::vector<uint8_t>& out);
    // Deciphers a frame; `out` receives the plain data. -1 on failure with the last error
    // "Error: Key is not set." or "Error: Invalid key or corrupted data."; `out` is then empty.
    int decrypt(const void* data, size_t length, std::vector<uint8_t>& out);

    // One 8-byte block in place, words low byte first. Nothing happens without a key.
    void encryptBlock(uint8_t block[kBlockBytes]) const;
    void decryptBlock(uint8_t block[kBlockBytes]) const;

    // CRC-32 of IEEE 802.3 / zlib (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement).
    static uint32_t crc32(const void* data, size_t length);

    // The last error text, or null when none has occurred.
    const char* lastError() const { return hasError_ ? lastError_.c_str() : nullptr; }

private:
    void setError(const char* text);

    uint16_t encryptKeys_[kSubkeys] = {};
    uint16_t decryptKeys_[kSubkeys] = {};
    bool keySet_ = false;
    bool hasError_ = false;
    std::string lastError_;
};
