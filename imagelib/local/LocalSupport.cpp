/*
 * Directs libtiff's messages to the messenger of the running call, words the reason of a failed
 * open, finds files beside a slide and reads files whole. RouteScope swaps the target in a route
 * that both libtiff handlers receive as their user data; the error handler stores its text there
 * before passing the message on. The side-file functions split paths at "/" only and build on one
 * another, and failures come back as return values.
 */
#include "local/LocalSupport.h"

#include "base/cMessenger.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "remote/cClientContext.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/stat.h>

namespace local {

// The old target is saved before the body replaces it, so nested scopes must end in reverse order.
RouteScope::RouteScope(cImageFileLocal::MessageRoute& route, cClientContext& context)
    : route_(route), previous_(route.target)
{
    route_.target = &context.messenger;
    if (context.messenger.logging())
        context.messenger.makeCurrent();
}

RouteScope::~RouteScope()
{
    route_.target = previous_;
}

int tiffRouteHandler(TIFF* tif, void* route, const char* module, const char* fmt, va_list args)
{
    auto* r = static_cast<cImageFileLocal::MessageRoute*>(route);
    if (!r || !r->target)
        return 1;
    cMessenger::tiffHandleMessage(tif, r->target, module, fmt, args);
    // A nonzero result tells libtiff the message is dealt with, so its global handler is not
    // called as well.
    return 1;
}

int tiffRouteErrorHandler(TIFF* tif, void* route, const char* module, const char* fmt, va_list args)
{
    if (auto* r = static_cast<cImageFileLocal::MessageRoute*>(route)) {
        char text[cMessenger::kMaxText + 1];
        va_list copy;
        // The arguments are read twice, here and in tiffRouteHandler; a va_list that has been used
        // up cannot be read again, hence the copy.
        va_copy(copy, args);
        vformatText(text, sizeof text, fmt, copy);
        va_end(copy);
        r->lastError = text;
    }
    return tiffRouteHandler(tif, route, module, fmt, args);
}

namespace {

// A file that begins as every JPEG stream does.
bool startsAsJpeg(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char head[3] = {};
    const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
    std::fclose(file);
    return read && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

} // namespace

std::string openFailureReason(const std::string& path, int error, const std::string& libraryError)
{
    std::error_code ignored;
    // The error_code overloads do not throw, and a failed file_size gives the largest value, which
    // is not taken for an empty file.
    if (std::filesystem::is_regular_file(path, ignored) && std::filesystem::file_size(path, ignored) == 0)
        return "file is empty";
    // A picture saved as JPEG under a TIFF name: libtiff's bad magic number says less.
    if (startsAsJpeg(path))
        return "the file holds a JPEG picture, not a TIFF";
    // libtiff names the file in front of its message; the open error names it already.
    std::string reason = libraryError;
    const std::string named = path + ": ";
    if (reason.compare(0, named.size(), named) == 0)
        reason.erase(0, named.size());
    if (error != 0) {
        const std::string system = std::error_code(error, std::generic_category()).message();
        // The system text is added only if the library has not said it already: "Cannot open" with
        // ENOENT becomes "Cannot open; No such file or directory", while a reason that already
        // contains that text stays as it is.
        if (reason.find(system) == std::string::npos)
            reason += (reason.empty() ? "" : "; ") + system;
    }
    return reason;
}

namespace {

size_t lastSeparator(const std::string& path)
{
    return path.find_last_of('/');
}

} // namespace

std::string sideBase(const std::string& path)
{
    const size_t slash = lastSeparator(path);
    const size_t dot = path.find_last_of('.');
    // In "/data.v2/slide" the last dot (5) stands before the last slash (8), so it belongs to a
    // folder and the path stays whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

bool hasExtension(const std::string& path)
{
    // A cut removes at least the dot, so equal lengths mean there was none.
    return sideBase(path).size() != path.size();
}

std::optional<std::string> findSideFile(const std::string& name)
{
    std::error_code ec;
    // The exact name goes first, so it wins over entries that differ from it only in case.
    if (std::filesystem::exists(name, ec))
        return name;
    const size_t slash = lastSeparator(name);
    const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (file.empty())
        return std::nullopt;
    auto found = platform::paths::findFileNoCase(folder, file);
    if (!found)
        return std::nullopt;
    // A bare name is looked up in "." but returned without a folder, in the form it was given.
    if (slash == std::string::npos)
        return found->filename().string();
    return folder + found->filename().string();
}

std::string sideFileTarget(const std::string& name)
{
    auto found = findSideFile(name);
    return found ? *found : name;
}

ReadResult readWholeFile(const std::string& path, int64_t maxBytes, std::string& out, int& errnoOut)
{
    out.clear();
    errnoOut = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        errnoOut = errno;
        return ReadResult::OpenFailed;
    }
    struct stat st {};
    // The size is taken once, from the open stream: a file that shrinks before the read ends as
    // ShortRead, and bytes added later are not read.
    if (fstat(fileno(file.get()), &st) != 0) {
        errnoOut = errno;
        return ReadResult::ShortRead;
    }
    // Checked before the resize, so maxBytes also bounds the memory taken.
    if (st.st_size < 0 || st.st_size > maxBytes) {
        errnoOut = EFBIG;
        return ReadResult::TooLarge;
    }
    out.resize(static_cast<size_t>(st.st_size));
    const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file.get());
    if (got != out.size()) {
        // An early end of file sets no errno, so EIO stands in for it.
        errnoOut = std::ferror(file.get()) ? errno : EIO;
        out.clear();
        return ReadResult::ShortRead;
    }
    return ReadResult::Ok;
}

int64_t streamFileSize(std::FILE* stream)
{
    struct stat st {};
    if (!stream || fstat(fileno(stream), &st) != 0 || st.st_size < 0)
        return 0;
    return st.st_size;
}

long parseLong(const char* text)
{
    if (!text)
        return 0;
    const long long value = platform::cAtoll(text);
    // Clamps to 32 bits even where long has 64: "3000000000" gives 2147483647.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<long>(value);
}

} // namespace local
