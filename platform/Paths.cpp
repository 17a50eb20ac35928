/*
 * Resolves the program's folders from environment variables with fixed fallbacks, and supplies the
 * file operations that need care with partial results or other processes. Nothing is cached, so a
 * changed variable takes effect at the next call. The folder functions only compute a path, except
 * tempDir, which also creates its folder through ensureDir. createTempFile builds on tempDir, and
 * writeFileAtomic uses ensureDir for the folder of its target.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#ifndef LUCIVUE_INSTALL_PREFIX
#define LUCIVUE_INSTALL_PREFIX "/usr/local"
#endif

namespace fs = std::filesystem;

namespace platform::paths {
namespace {

std::optional<fs::path> fromEnv(const char* name)
{
    const char* v = std::getenv(name);
    // A variable set to an empty text counts as unset, so the caller's fallback applies instead of
    // an empty path.
    if (!v || !*v)
        return std::nullopt;
    return fs::path(v);
}

fs::path home()
{
    if (auto h = fromEnv("HOME"))
        return *h;
    return fs::path("/tmp");
}

// $XDG_<kind>_HOME, else ~/<fallback>, with our folder below it.
fs::path xdg(const char* var, const char* fallback)
{
    // A relative value is ignored, because the folder would then depend on the working directory.
    // With XDG_CONFIG_HOME=cfg and HOME=/home/u the result is /home/u/.config/lucivue.
    if (auto base = fromEnv(var); base && base->is_absolute())
        return *base / "lucivue";
    return home() / fallback / "lucivue";
}

} // namespace

fs::path installDir()
{
    return fromEnv("LUCIVUE_INSTALL_DIR").value_or(fs::path(LUCIVUE_INSTALL_PREFIX));
}

fs::path machineDir()
{
    if (auto d = fromEnv("LUCIVUE_MACHINE_DIR"))
        return *d;
    // Follows XDG_CONFIG_HOME but not LUCIVUE_USER_DIR: overriding the user folder leaves this one
    // where it was.
    return xdg("XDG_CONFIG_HOME", ".config") / "machine";
}

fs::path userDir()
{
    return fromEnv("LUCIVUE_USER_DIR").value_or(xdg("XDG_CONFIG_HOME", ".config"));
}

fs::path dataDir()
{
    return fromEnv("LUCIVUE_DATA_DIR").value_or(xdg("XDG_DATA_HOME", ".local/share"));
}

fs::path stateDir()
{
    return fromEnv("LUCIVUE_STATE_DIR").value_or(xdg("XDG_STATE_HOME", ".local/state"));
}

fs::path cacheDir()
{
    return fromEnv("LUCIVUE_CACHE_DIR").value_or(xdg("XDG_CACHE_HOME", ".cache"));
}

fs::path tempDir()
{
    fs::path dir;
    if (auto d = fromEnv("LUCIVUE_TEMP_DIR"))
        dir = *d;
    else if (auto run = fromEnv("XDG_RUNTIME_DIR"))
        dir = *run / "lucivue";
    else
        dir = fs::path("/tmp") / ("lucivue-" + std::to_string(getuid()));
    ensureDir(dir, fs::perms::owner_all);
    return dir;
}

bool ensureDir(const fs::path& dir, fs::perms mode)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return true;
    // Every folder made here gets the mode, not only the last one.
    if (dir.has_parent_path() && dir.parent_path() != dir && !ensureDir(dir.parent_path(), mode))
        return false;
    // The second test accepts a folder that another process created since the check above.
    if (!fs::create_directory(dir, ec) && !fs::is_directory(dir, ec))
        return false;
    fs::permissions(dir, mode, ec);
    return true;
}

std::optional<fs::path> createTempFile(const std::string& prefix, const std::string& suffix)
{
    std::string name = (tempDir() / (prefix + "XXXXXX" + suffix)).string();
    // mkstemps replaces the six X in place and needs the suffix length to find them.
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return std::nullopt;
    close(fd);
    return fs::path(name);
}

std::optional<fs::path> findFileNoCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    const fs::path exact = folder / name;
    if (fs::exists(exact, ec))
        return exact;
    // The error code form ends the search without a result, rather than throwing, when the folder
    // is missing or unreadable. If several entries differ only in case, the first one the
    // directory lists wins.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (strcasecmp(entry.c_str(), name.c_str()) == 0)
            return it->path();
    }
    return std::nullopt;
}

bool writeFileAtomic(const fs::path& target, std::string_view data, fs::perms mode)
{
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!ensureDir(dir))
        return false;
    // rename cannot cross file systems, so the temporary file has to start out beside the target.
    std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    // write may take only a part: if 4,096 of 10,000 bytes go out, the next round starts at 4,096
    // with 5,904 left.
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    ok = ok && fsync(fd) == 0;
    const int savedErrno = errno;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(tmp.c_str(), target.c_str()) == 0)
        return true;
    unlink(tmp.c_str());
    errno = savedErrno ? savedErrno : EIO;
    return false;
}

std::string fromWindowsPath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::vector<std::filesystem::path> shippedLibraryCandidates(const std::string& file)
{
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A program at /opt/app/bin/view gives /opt/app/lib as the folder.
    if (!ec && program.has_parent_path())
        out.push_back((program.parent_path().parent_path() / "lib" / file).lexically_normal());
    const std::filesystem::path installed = installDir() / "lib" / file;
    // A relative install folder is left out, and a path equal to the first candidate is not listed
    // twice.
    if (installed.is_absolute() && (out.empty() || out.front() != installed))
        out.push_back(installed);
    return out;
}

} // namespace platform::paths
