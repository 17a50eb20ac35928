#pragma once
// The cipher and utility library libHalvern.so, loaded by absolute path when it is first
// used: beside the program (<program folder>/../lib) or in the install's lib folder. Never
// from the current folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "halvern/Halvern.h"
#include "platform/Module.h"
#include "shell/CipherService.h"

namespace shell {

class HalvernLibrary : public CipherService {
public:
    // Looks for the library in the default places on first use.
    HalvernLibrary() = default;
    // Uses exactly this file (an absolute path).
    explicit HalvernLibrary(std::filesystem::path file);

    // <folder of the running program>/../lib/libHalvern.so, then <install folder>/lib/libHalvern.so.
    static std::vector<std::filesystem::path> candidatePaths();

    // Loads and binds the exports once; false (errorText() says why) when the library or one
    // of the two cipher exports is missing.
    bool load();
    bool isLoaded() const { return encrypt_ && decrypt_; }
    const std::filesystem::path& path() const { return module_.path(); }
    const std::string& errorText() const { return error_; }

    // When the library cannot be loaded these answer -2 with the reason in the buffer.
    int32_t Encrypt(const char* text, int32_t outSize, char* out, const char* keyText) override;
    int32_t Decrypt(const char* cipherText, int32_t outSize, char* out, const char* keyText) override;

    // The other exports; nothing when the library lacks them.
    HalvernCurTimeUTCFn curTimeUTC() const { return curTime_; }
    HalvernAppInstallPathFn appInstallPath() const { return installPath_; }

private:
    int32_t failLoad(int32_t outSize, char* out);

    std::filesystem::path file_;
    platform::Module module_;
    bool tried_ = false;
    std::string error_;
    HalvernEncryptFn encrypt_ = nullptr;
    HalvernDecryptFn decrypt_ = nullptr;
    HalvernCurTimeUTCFn curTime_ = nullptr;
    HalvernAppInstallPathFn installPath_ = nullptr;
};

} // namespace shell
