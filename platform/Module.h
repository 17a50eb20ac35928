#pragma once
// A loaded shared library (the Windows module of the same name): dlopen by absolute path,
// dlsym, and dlclose when the owner lets go. Movable, not copyable.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class Module {
public:
    Module() = default;
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The file that stands for a Windows module name: "Name.dll" and "Name" give "libName.so";
    // a folder part (either separator) is dropped; "libName.so" stays as it is.
    static std::string fileNameFor(std::string_view dllName);

    // Loads the library at `absolutePath` (RTLD_NOW | RTLD_LOCAL), after unloading any library
    // this object held. A relative path is refused: modules never come from the current folder.
    bool load(const std::filesystem::path& absolutePath);
    // The exported symbol, or nullptr (errorText() says why).
    void* symbol(const char* name) const;
    template <class F>
    F function(const char* name) const
    {
        return reinterpret_cast<F>(symbol(name));
    }
    void unload();
    // Lets go of the library without unloading it: it stays in the process for good (for code
    // of it that may still run, such as threads it started).
    void keepLoaded();
    bool isLoaded() const { return handle_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    // Why the last load, symbol look-up or unload failed.
    const std::string& errorText() const { return error_; }

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    mutable std::string error_;
};

} // namespace platform
