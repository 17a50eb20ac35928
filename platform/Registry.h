#pragma once
// The registry of the Windows programs, kept in INI files: HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT
// and HKEY_USERS in paths::machineDir(), HKEY_CURRENT_USER in paths::userDir(), one file
// per root with one section per key path. Every call reads the file afresh, so writes of other
// processes are seen; writes are read-modify-write under a file lock and replace the file
// atomically (mode 0600). Safe to call from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser, ClassesRoot, Users }; // HKLM, HKCU, HKCR, HKU
enum class RegType { String, DWord, Binary };

struct RegValue {
    std::string name;
    RegType type = RegType::String;
    std::string text;            // RegType::String
    uint32_t dword = 0;          // RegType::DWord
    std::vector<uint8_t> binary; // RegType::Binary
    uint32_t binaryType = 3;     // RegType::Binary: the registry type code of the bytes (3 REG_BINARY)
};

class Registry {
public:
    // Key paths use '\' (a leading/trailing '\' is ignored); names compare case-insensitively.
    // The value name "" is the key's default value. Typed reads give nothing for a value of
    // another type. Setting a value creates missing keys.
    // A key that this call creates gets `keyClass` as its class text; an existing key keeps its own.
    static bool createKey(RegRoot root, std::string_view key, std::string_view keyClass = {});
    // The class text of a key; empty when it has none or does not exist.
    static std::string keyClass(RegRoot root, std::string_view key);
    static bool keyExists(RegRoot root, std::string_view key);
    static std::optional<std::string> getString(RegRoot root, std::string_view key, std::string_view name);
    static std::optional<uint32_t> getDWord(RegRoot root, std::string_view key, std::string_view name);
    static std::optional<std::vector<uint8_t>> getBinary(RegRoot root, std::string_view key, std::string_view name);
    static std::optional<RegValue> getValue(RegRoot root, std::string_view key, std::string_view name);
    static bool setString(RegRoot root, std::string_view key, std::string_view name, std::string_view value);
    static bool setDWord(RegRoot root, std::string_view key, std::string_view name, uint32_t value);
    // Bytes of any registry type other than text and number (REG_EXPAND_SZ, REG_MULTI_SZ, ...).
    static bool setBinary(RegRoot root, std::string_view key, std::string_view name, const std::vector<uint8_t>& value,
                          uint32_t binaryType = 3);
    // False when the value (key) did not exist or the file could not be written.
    static bool deleteValue(RegRoot root, std::string_view key, std::string_view name);
    static bool deleteKey(RegRoot root, std::string_view key); // with its subkeys; never the root itself
    static std::vector<std::string> subKeys(RegRoot root, std::string_view key); // direct children, creation order
    static std::vector<RegValue> values(RegRoot root, std::string_view key);     // creation order
    // HKLM "SOFTWARE\Velmora Technologies, Inc.\Installed Software\" value "InstallPath", else paths::installDir().
    static std::string installPath();

    // The file that holds a root.
    static std::filesystem::path fileFor(RegRoot root);
    // Why the last call of this thread failed (a file that cannot be read, parsed or written);
    // empty after a call that failed only because a key or value does not exist.
    static std::string lastErrorText();

    // "A\\B\" and "\A\B" are "A\B"; empty components are dropped.
    static std::string normalizeKey(std::string_view key);
};

} // namespace platform
