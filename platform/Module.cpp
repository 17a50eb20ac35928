#include "platform/Module.h"

#include "platform/Text.h"

#include <dlfcn.h>
#include <utility>

namespace platform {

Module::~Module()
{
    unload();
}

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_))
{
}

Module& Module::operator=(Module&& other) noexcept
{
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

std::string Module::fileNameFor(std::string_view dllName)
{
    const size_t sep = dllName.find_last_of("/\\");
    if (sep != std::string_view::npos)
        dllName.remove_prefix(sep + 1);
    if (dllName.empty())
        return {};
    if (dllName.starts_with("lib") && dllName.ends_with(".so"))
        return std::string(dllName);
    if (iendsWith(dllName, ".dll"))
        dllName.remove_suffix(4);
    else if (dllName.ends_with(".so"))
        dllName.remove_suffix(3);
    return "lib" + std::string(dllName) + ".so";
}

bool Module::load(const std::filesystem::path& absolutePath)
{
    unload();
    error_.clear();
    if (absolutePath.empty() || !absolutePath.is_absolute()) {
        error_ = "refusing to load a module by a relative path: \"" + absolutePath.string() + "\"";
        return false;
    }
    dlerror();
    void* handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + absolutePath.string();
        return false;
    }
    handle_ = handle;
    path_ = absolutePath;
    return true;
}

void* Module::symbol(const char* name) const
{
    error_.clear();
    if (!handle_) {
        error_ = std::string("no module loaded to look up \"") + (name ? name : "") + "\" in";
        return nullptr;
    }
    if (!name || !*name) {
        error_ = "empty symbol name";
        return nullptr;
    }
    dlerror();
    void* sym = dlsym(handle_, name);
    if (const char* why = dlerror()) {
        error_ = why;
        return nullptr;
    }
    if (!sym)
        error_ = std::string("symbol \"") + name + "\" is null in " + path_.string();
    return sym;
}

void Module::unload()
{
    if (!handle_)
        return;
    void* handle = std::exchange(handle_, nullptr);
    path_.clear();
    if (dlclose(handle) != 0) {
        const char* why = dlerror();
        error_ = why ? why : "dlclose failed";
    }
}

void Module::keepLoaded()
{
    handle_ = nullptr;
    path_.clear();
}

} // namespace platform
