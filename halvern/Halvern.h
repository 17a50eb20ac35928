#pragma once
// The exported functions of the cipher and utility library (libHalvern.so), bound by name with
// dlsym. Texts are zero-terminated byte strings; every function returns a 32-bit result code:
//    0  success
//   -1  the output buffer is too small (cipher functions leave it holding an empty string;
//       AppInstallPath leaves it untouched and reports the needed length)
//   -2  the cipher failed; its error text is in the output buffer
//   -3  a required pointer argument is null
//   -5  the time buffer is smaller than kHalvernTimeBufferMin
//   -6  the install folder cannot be read
// A cipher result must be shorter than outSize (room for its terminator).
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define HALVERN_OK 0
#define HALVERN_BUFFER_TOO_SMALL (-1)
#define HALVERN_CIPHER_FAILED (-2)
#define HALVERN_NULL_ARGUMENT (-3)
#define HALVERN_TIME_BUFFER_TOO_SMALL (-5)
#define HALVERN_NO_INSTALL_PATH (-6)
#define HALVERN_TIME_BUFFER_MIN 50

// Base64 text of the enciphered input; a null key uses the library's pass phrase.
typedef int32_t (*HalvernEncryptFn)(const char* text, int32_t outSize, char* out, const char* keyText);
typedef int32_t (*HalvernDecryptFn)(const char* cipherText, int32_t outSize, char* out, const char* keyText);
// The URL form of Base64 ("_" and "-" for "+" and "/"), always under the library's pass phrase.
typedef int32_t (*HalvernEncryptForURLFn)(const char* text, int32_t outSize, char* out);
typedef int32_t (*HalvernDecryptFromURLFn)(const char* cipherText, int32_t outSize, char* out);
// Base64 under a key derived from an id text.
typedef int32_t (*HalvernEncryptWithIdFn)(const char* id, const char* text, int32_t outSize, char* out);
typedef int32_t (*HalvernDecryptWithIdFn)(const char* id, const char* cipherText, int32_t outSize, char* out);
// Local time with its offset from UTC: "2012-03-04T05:06:07.0000000+05:30".
typedef int32_t (*HalvernCurTimeUTCFn)(char* out, int32_t size);
// The registered install folder as UTF-16; *size is the capacity in, the length out.
typedef int32_t (*HalvernAppInstallPathFn)(char16_t* out, int32_t* size);

int32_t Encrypt(const char* text, int32_t outSize, char* out, const char* keyText);
int32_t Decrypt(const char* cipherText, int32_t outSize, char* out, const char* keyText);
int32_t EncryptForURL(const char* text, int32_t outSize, char* out);
int32_t DecryptFromURL(const char* cipherText, int32_t outSize, char* out);
int32_t EncryptWithId(const char* id, const char* text, int32_t outSize, char* out);
int32_t DecryptWithId(const char* id, const char* cipherText, int32_t outSize, char* out);
int32_t CurTimeUTC(char* out, int32_t size);
int32_t AppInstallPath(char16_t* out, int32_t* size);

#ifdef __cplusplus
}
#endif
