#pragma once
// What the settings code needs of the cipher library: the Encrypt and Decrypt functions with
// their contract (8-bit zero-terminated texts, a caller's buffer of outSize bytes, result 0 on
// success, -1 when the result would need outSize characters or more, -2 with the cipher's
// message in the buffer, -3 for a missing argument). The real one is HalvernLibrary; tests
// may put a fake in its place.
#include <cstdint>

namespace shell {

class CipherService {
public:
    virtual ~CipherService() = default;
    virtual int32_t Encrypt(const char* text, int32_t outSize, char* out, const char* keyText) = 0;
    virtual int32_t Decrypt(const char* cipherText, int32_t outSize, char* out, const char* keyText) = 0;
};

} // namespace shell
