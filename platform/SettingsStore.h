#pragma once
// The per-user settings store of the main program: application -> section -> key -> text,
// with the semantics of the classic GetSetting / SaveSetting / DeleteSetting / GetAllSettings.
// One INI file per application in paths::userDir()/settings. Section and key names compare
// without regard to ASCII case; keys keep their creation order; texts of any length and content
// round-trip. Every call reads the file afresh and writes under a file lock, so programs
// running side by side share the store, each key holding what was written last. One object is
// used by one thread at a time (it keeps the last error text); separate objects may be used from
// any thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class SettingsStore {
public:
    using KeyValue = std::pair<std::string, std::string>;

    explicit SettingsStore(std::string application);

    const std::string& application() const { return application_; }
    // The application's file; the name is made safe for a file name, and an existing file
    // whose name differs only in case is used.
    std::filesystem::path filePath() const;

    // The key's value, or `defaultValue` when the key, its section or the file is missing
    // (or the file cannot be read; errorText() then says why).
    std::string getSetting(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
    // Creates the section and the key as needed and replaces the value.
    bool saveSetting(std::string_view section, std::string_view key, std::string_view value);
    // False when the key (section) did not exist or the file could not be written.
    bool deleteSetting(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);
    // The section's (key, value) pairs in creation order; empty when it is missing or empty.
    std::vector<KeyValue> getAllSettings(std::string_view section) const;

    // Why the last call failed to read or write the file; empty when it did not.
    const std::string& errorText() const { return error_; }

private:
    std::string application_;
    mutable std::string error_;
};

} // namespace platform
