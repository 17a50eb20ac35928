/*
 * Binds the functions of a shared library on first use and forwards the cipher calls to them.
 * Encrypt and Decrypt both go through load(), which tries the candidate files in order and keeps
 * the first that has both cipher exports. A failure is remembered in error_ and handed to the
 * caller as text.
 */
#include "shell/HalvernLibrary.h"

#include <cstring>
#include <system_error>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace shell {

namespace {

constexpr const char* kLibraryFile = "libHalvern.so";

} // namespace

HalvernLibrary::HalvernLibrary(fs::path file) : file_(std::move(file)) {}

std::vector<fs::path> HalvernLibrary::candidatePaths()
{
    return platform::paths::shippedLibraryCandidates(kLibraryFile);
}

bool HalvernLibrary::load()
{
    if (isLoaded())
        return true;
    // One attempt per object: after a failure later calls answer false at once, with error_ still
    // holding the first attempt's reason.
    if (tried_)
        return false;
    tried_ = true;
    std::vector<fs::path> candidates;
    if (!file_.empty())
        candidates.push_back(file_);
    else
        candidates = candidatePaths();
    error_ = "cannot find " + std::string(kLibraryFile);
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // A file given explicitly skips this check, so its failure is reported with the module's
        // own error text and not as "cannot find".
        if (file_.empty() && !fs::exists(candidate, ec))
            continue;
        if (!module_.load(candidate)) {
            error_ = module_.errorText();
            continue;
        }
        encrypt_ = module_.function<HalvernEncryptFn>("Encrypt");
        decrypt_ = module_.function<HalvernDecryptFn>("Decrypt");
        curTime_ = module_.function<HalvernCurTimeUTCFn>("CurTimeUTC");
        installPath_ = module_.function<HalvernAppInstallPathFn>("AppInstallPath");
        if (isLoaded()) {
            error_.clear();
            return true;
        }
        error_ = candidate.string() + " lacks the cipher exports";
        // Pointers into the module must not outlive it, and isLoaded() judges by them, so they are
        // reset before the unload.
        encrypt_ = nullptr;
        decrypt_ = nullptr;
        curTime_ = nullptr;
        installPath_ = nullptr;
        module_.unload();
    }
    return false;
}

int32_t HalvernLibrary::failLoad(int32_t outSize, char* out)
{
    if (out && outSize > 0) {
        // One byte is kept for the terminator: with outSize 8, at most 7 characters of the reason
        // are copied.
        const size_t n = std::min(error_.size(), static_cast<size_t>(outSize) - 1);
        std::memcpy(out, error_.data(), n);
        out[n] = '\0';
    }
    return HALVERN_CIPHER_FAILED;
}

int32_t HalvernLibrary::Encrypt(const char* text, int32_t outSize, char* out, const char* keyText)
{
    if (!load())
        return failLoad(outSize, out);
    return encrypt_(text, outSize, out, keyText);
}

int32_t HalvernLibrary::Decrypt(const char* cipherText, int32_t outSize, char* out, const char* keyText)
{
    if (!load())
        return failLoad(outSize, out);
    return decrypt_(cipherText, outSize, out, keyText);
}

} // namespace shell
