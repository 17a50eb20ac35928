#include "base/ShortcutResolver.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

inline bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

inline bool endsWithLnk(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".lnk") == 0;
}

// The target of the link at `link` as an absolute (or, for a relative input, joined) path,
// or nothing when it is no link or its target does not exist.
std::optional<std::string> linkTarget(const std::string& link)
{
    struct stat st{};
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    std::string target(kMaxShortcutPath, '\0');
    const ssize_t n = readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return std::nullopt;
    target.resize(static_cast<size_t>(n));
    std::filesystem::path resolved(target);
    if (resolved.is_relative())
        resolved = std::filesystem::path(link).parent_path() / resolved;
    resolved = resolved.lexically_normal();
    if (stat(resolved.c_str(), &st) != 0)
        return std::nullopt; // a dangling shortcut cannot be resolved
    return resolved.string();
}

std::optional<std::string> resolve(const char* path)
{
    const std::string in = path ? path : "";
    if (in.size() >= kMaxShortcutPath)
        return std::nullopt;

    std::string out;
    size_t i = 0;
    if (!in.empty() && isSeparator(in[0])) {
        out = "/";
        i = 1;
        if (i < in.size() && isSeparator(in[i])) {
            // A network prefix: two separators and the server name.
            out = "//";
            ++i;
            while (i < in.size() && !isSeparator(in[i]))
                out.push_back(in[i++]);
        }
    }

    while (i < in.size()) {
        if (!out.empty() && out.back() != '/')
            out.push_back('/');
        while (i < in.size() && isSeparator(in[i]))
            ++i;
        if (i == in.size())
            break; // a trailing separator stays as one
        const size_t end = in.find_first_of("/\\", i);
        const std::string component = in.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? in.size() : end;

        const std::string candidate = out + component + (endsWithLnk(component) ? "" : ".lnk");
        struct stat st{};
        if (lstat(candidate.c_str(), &st) != 0) {
            out += component;
            continue;
        }
        auto target = linkTarget(candidate);
        if (!target)
            return std::nullopt;
        out = *target;
    }
    if (out.size() >= kMaxShortcutPath)
        return std::nullopt;
    return out;
}

} // namespace

bool resolveShortcuts(const char* path, char* out, size_t outSize)
{
    const auto resolved = resolve(path);
    if (!resolved || !out || resolved->size() >= outSize)
        return false;
    std::memcpy(out, resolved->c_str(), resolved->size() + 1);
    return true;
}

bool resolveShortcuts(cString& path)
{
    const auto resolved = resolve(path.c_str());
    if (!resolved)
        return false;
    path.assign(resolved->c_str());
    return true;
}

bool resolveShortcuts(const char* path, cString& resolved)
{
    const auto result = resolve(path);
    if (!result)
        return false;
    resolved.assign(result->c_str());
    return true;
}
