/*
 * Builds a private folder tree and points environment variables into it, then undoes both on
 * destruction. The constructor makes the root and its subfolders and sets variables through
 * setVariable, which records the earlier value in saved_ before overwriting it. The destructor
 * replays saved_ and deletes the tree. The environment belongs to the whole process, so the
 * changes are visible outside the object too. writeFile and readFile work on their own and pass
 * bytes through unchanged.
 */
#include "testing/TempEnv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fixture {

namespace fs = std::filesystem;

namespace {

// Keeps unset (nullopt) apart from set but empty, and copies the text because a later setenv may
// invalidate getenv's pointer.
std::optional<std::string> currentValue(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v)
        return std::nullopt;
    return std::string(v);
}

fs::path baseTempFolder() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t && fs::is_directory(t))
        return t;
    return "/tmp";
}

} // namespace

TempEnv::TempEnv() {
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real folder name.
    std::string pattern = (baseTempFolder() / "lucivue-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error_ = "mkdtemp " + pattern + " failed: " + std::strerror(errno);
        // root_ stays empty here, which makes ok() false and the destructor skip the deletion.
        return;
    }
    root_ = pattern;

    const std::pair<const char*, const char*> folders[] = {
        {"machine", "LUCIVUE_MACHINE_DIR"}, {"user", "LUCIVUE_USER_DIR"},   {"install", "LUCIVUE_INSTALL_DIR"},
        {"state", "LUCIVUE_STATE_DIR"},     {"cache", "LUCIVUE_CACHE_DIR"}, {"tmp", "LUCIVUE_TEMP_DIR"},
        {"data", "LUCIVUE_DATA_DIR"},       {"home", "HOME"},
    };
    for (const auto& [sub, variable] : folders) {
        std::error_code ec;
        fs::create_directory(root_ / sub, ec);
        if (ec) {
            error_ = "cannot create " + (root_ / sub).string() + ": " + ec.message();
            continue;
        }
        // The private temporary folder is expected to be reachable by its owner only.
        if (std::strcmp(sub, "tmp") == 0)
            fs::permissions(root_ / sub, fs::perms::owner_all, ec);
        setVariable(variable, (root_ / sub).string());
    }
    const std::pair<const char*, const char*> xdg[] = {
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_STATE_HOME", ".local/state"},
        {"XDG_CACHE_HOME", ".cache"},
    };
    for (const auto& [variable, sub] : xdg) {
        std::error_code ec;
        fs::create_directories(homeDir() / sub, ec);
        setVariable(variable, (homeDir() / sub).string());
    }
}

TempEnv::~TempEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
    if (!root_.empty()) {
        std::error_code ec;
        // Files a test left read-only must not keep the folder alive.
        for (auto i = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             !ec && i != fs::recursive_directory_iterator(); i.increment(ec)) {
            // Separate from ec, so one failed permission change does not end the loop.
            std::error_code pe;
            // is_directory follows links, so links are excluded to keep the change inside root_.
            // It happens before the increment, which is what opens the subfolder.
            if (i->is_directory(pe) && !i->is_symlink(pe))
                fs::permissions(i->path(), fs::perms::owner_all, fs::perm_options::add, pe);
        }
        fs::remove_all(root_, ec);
    }
}

void TempEnv::remember(const std::string& name) {
    // Only the first value seen is kept: setting a variable twice still restores what was there
    // before this object.
    for (const auto& s : saved_)
        if (s.first == name)
            return;
    saved_.emplace_back(name, currentValue(name));
}

void TempEnv::setVariable(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void TempEnv::unsetVariable(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

bool writeFile(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first makes errors of buffered writes show in the result.
    return static_cast<bool>(out.flush());
}

// An empty file gives an empty string; nullopt means it could not be read.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}

} // namespace fixture
