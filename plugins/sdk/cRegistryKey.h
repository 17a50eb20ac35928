#pragma once
// A root and a current key path of the settings registry, so that a caller creates or opens a
// key once and then writes or deletes values under it. No handle stays open between calls.
#include <cstdint>
#include <string>

class cRegistryKey {
public:
    // The predefined roots, with their Win32 handle values.
    static constexpr uint32_t kClassesRoot = 0x80000000u;
    static constexpr uint32_t kCurrentUser = 0x80000001u;
    static constexpr uint32_t kLocalMachine = 0x80000002u;
    static constexpr uint32_t kUsers = 0x80000003u;

    cRegistryKey() = default;
    ~cRegistryKey() { reset(); }

    int reset();
    // 1 for one of the predefined roots, else 0 with the root unchanged.
    int setRoot(uint32_t root);
    uint32_t root() const { return root_; }
    int createKey(std::string subKey);
    int open(std::string subKey, bool create);
    int setString(std::string name, std::string value);
    int deleteValue(std::string name);

    const std::string& path() const { return path_; }
    int lastError() const { return lastError_; }

private:
    int lastError_ = 0;
    uint32_t root_ = kCurrentUser;
    int lazyWrite_ = 1;
    std::string path_;
};
