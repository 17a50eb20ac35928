#pragma once
// Folders of the installation and of the user, each overridable by an environment variable
// so that tests run in temporary folders.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::paths {

// Read-only data and plug-ins: LUCIVUE_INSTALL_DIR, else the install prefix of the build.
std::filesystem::path installDir();
// Machine-wide registry files (HKLM, HKCR): LUCIVUE_MACHINE_DIR, else <config>/lucivue/machine.
std::filesystem::path machineDir();
// Per-user registry and settings files (HKCU): LUCIVUE_USER_DIR, else <config>/lucivue.
std::filesystem::path userDir();
// The user's own data (markup images): LUCIVUE_DATA_DIR, else $XDG_DATA_HOME/lucivue.
std::filesystem::path dataDir();
// Logs: LUCIVUE_STATE_DIR, else $XDG_STATE_HOME/lucivue.
std::filesystem::path stateDir();
// Caches: LUCIVUE_CACHE_DIR, else $XDG_CACHE_HOME/lucivue.
std::filesystem::path cacheDir();
// Private temporary folder (mode 0700): LUCIVUE_TEMP_DIR, else $XDG_RUNTIME_DIR/lucivue or
// /tmp/lucivue-<uid>. Created on first use.
std::filesystem::path tempDir();

// Where a library that ships with the program is looked for, in order: the lib folder beside
// the running program's folder (<program>/../lib/<file>), then <installDir()>/lib/<file>.
std::vector<std::filesystem::path> shippedLibraryCandidates(const std::string& file);

// Creates the folder (and parents) when missing; false when it cannot.
bool ensureDir(const std::filesystem::path& dir, std::filesystem::perms mode = std::filesystem::perms::owner_all);

// A new, exclusively created file in tempDir() named <prefix>XXXXXX<suffix>.
// Returns the path, or nothing (with errno set) on failure. The file is empty and closed.
std::optional<std::filesystem::path> createTempFile(const std::string& prefix, const std::string& suffix = {});

// The entry of `folder` named `name`: the exact name first, then a case-insensitive match.
std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder, const std::string& name);

// Writes `data` to `target` atomically: a temporary file in the same folder, fsync, then rename.
// The file gets `mode`. False (errno set) when anything fails; the old file is then untouched.
bool writeFileAtomic(const std::filesystem::path& target, std::string_view data,
                     std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

// A Windows-style path from a stored file: `\` separators become `/`.
std::string fromWindowsPath(std::string path);

} // namespace platform::paths
