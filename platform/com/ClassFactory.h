#pragma once
// Creation of COM classes by ProgID or CLSID, and the C boundary of a COM module.
//
// A COM module is a shared library that lists its classes and exports four functions:
//
//   static const com::ClassInfo kClasses[] = {
//       {.clsid = "{79407D0D-5BE6-4B7D-B8CD-AFEC3E304483}", .progId = "Viewport.Annotations",
//        .description = "Annotations Class", .create = &com::createObject<CAnnotations>},
//   };
//   LUCIVUE_COM_MODULE(kClasses)
//
// The exports (C linkage, default visibility, no exception crosses them):
//   com::HResult DllRegisterServer();     writes the classes with this module's absolute path
//   com::HResult DllUnregisterServer();   removes them
//   com::HResult LucivueCreateInstance(const char* clsid, com::IDispatchable** out);
//       creates an object of the class (CLSID compared without regard to case); *out gets one
//       reference for the caller, or null; E_POINTER when out is null;
//       CLASS_E_CLASSNOTAVAILABLE for a class the module does not have
//   uint32_t LucivueGetErrorInfo(char* buffer, uint32_t size);
//       copies the calling thread's error description in this module as UTF-8 text into the
//       caller's buffer (NUL-terminated, cut to size - 1 bytes) and returns its full length in
//       bytes (0 when none is set). Each module links this layer statically and has its own
//       error slot, so a caller reads the text of a failed export through this function.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "platform/com/Registration.h"

namespace com {

inline constexpr const char* kDllRegisterServer = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServer = "DllUnregisterServer";
inline constexpr const char* kCreateInstanceExport = "LucivueCreateInstance";
inline constexpr const char* kGetErrorInfoExport = "LucivueGetErrorInfo";

extern "C" {
using RegisterServerFn = HResult (*)();
using CreateInstanceFn = HResult (*)(const char* clsid, IDispatchable** out);
using GetErrorInfoFn = uint32_t (*)(char* buffer, uint32_t size);
}

// Looks the class up in the registry (ProgID -> CLSID -> module path), loads its module by
// absolute path (once; it stays loaded for the life of the process, so no object outlives its
// code) and asks the module's factory. Errors, with their text as error information:
// CO_E_CLASSSTRING (malformed ProgID or CLSID), REGDB_E_CLASSNOTREG (naming the class),
// CO_E_DLLNOTFOUND (module path missing or not absolute), CO_E_ERRORINDLL (the module does not
// load, with the loader's reason, or lacks the factory export), or the factory's own result.
HResult createInstance(std::string_view progIdOrClsid, DispatchPtr& out);

namespace detail {
// The bodies of the exports that LUCIVUE_COM_MODULE defines.
HResult registerModule(std::span<const ClassInfo> classes, const void* anchor) noexcept;
HResult unregisterModule(std::span<const ClassInfo> classes) noexcept;
HResult createFromClasses(std::span<const ClassInfo> classes, const char* clsid, IDispatchable** out) noexcept;
uint32_t copyErrorInfo(char* buffer, uint32_t size) noexcept;
} // namespace detail

} // namespace com

#define LUCIVUE_COM_EXPORT extern "C" __attribute__((visibility("default")))

#define LUCIVUE_COM_MODULE(classes)                                                               \
    namespace {                                                                                   \
    const char lucivueComModuleAnchor = 0;                                                        \
    }                                                                                             \
    LUCIVUE_COM_EXPORT com::HResult DllRegisterServer() {                                         \
        return com::detail::registerModule(classes, &lucivueComModuleAnchor);                     \
    }                                                                                             \
    LUCIVUE_COM_EXPORT com::HResult DllUnregisterServer() {                                       \
        return com::detail::unregisterModule(classes);                                            \
    }                                                                                             \
    LUCIVUE_COM_EXPORT com::HResult LucivueCreateInstance(const char* clsid, com::IDispatchable** out) { \
        return com::detail::createFromClasses(classes, clsid, out);                               \
    }                                                                                             \
    LUCIVUE_COM_EXPORT uint32_t LucivueGetErrorInfo(char* buffer, uint32_t size) {                \
        return com::detail::copyErrorInfo(buffer, size);                                          \
    }
