#pragma once
// Base64 (RFC 4648 section 4, "=" padding, no line breaks) for the binary fields of the
// framework's messages. A coder keeps the result of its last call; the pointer it returns is
// valid until its next call or its destruction. Every coding call of the library runs under
// one lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A re-entrant lock that counts its waiters, holds and acquisitions.
class CountingCriticalSection {
public:
    void Lock();
    void Unlock();
    int32_t Waiting() const { return fWaiting.load(); }
    int32_t Held() const { return fHeld; }
    int32_t Acquired() const { return fAcquired; }

private:
    std::recursive_mutex fSection;
    std::atomic<int32_t> fWaiting{0};
    int32_t fHeld = 0;
    int32_t fAcquired = 0;
};

class Base64Coder {
public:
    Base64Coder() = default;
    Base64Coder(const Base64Coder&) = delete;
    Base64Coder& operator=(const Base64Coder&) = delete;

    // The text of `length` bytes (4 x ceil(length / 3) characters and a 0 byte).
    const char* Base64Encode(const uint8_t* data, uint32_t length, int32_t* outLength);
    // The bytes of a zero-terminated text, followed by a 0 byte the length does not count.
    // Decoding stops at the first character outside the alphabet; only the characters
    // before it are read.
    const uint8_t* Base64Decode(const char* text, int32_t* outLength);
    // The same for a text of known length (the data is decoded once, into the coder's buffer).
    const uint8_t* Base64Decode(const char* text, size_t textLength, int32_t* outLength);

    static CountingCriticalSection codingLock;

private:
    std::unique_ptr<uint8_t[]> fBuffer;
};
