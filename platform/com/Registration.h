#pragma once
// Class registration in the registry layer (HKEY_CLASSES_ROOT), as the registration scripts of
// in-process servers write it, and the look-ups that creation by ProgID or CLSID makes.
//
// Keys written for a class with CLSID c, version-independent ProgID p, version n, description d
// (p.n is the versioned ProgID; with version 0 there is only p):
//   p.n                 = d          p.n\CLSID                = c
//   p                   = d          p\CLSID                  = c      p\CurVer = p.n (curVer)
//   CLSID\c             = d          CLSID\c\ProgID           = p.n    CLSID\c\VersionIndependentProgID = p
//   CLSID\c\InprocServer32 = absolute module path, value ThreadingModel
//   CLSID\c\Programmable (empty key, when programmable)  CLSID\c\TypeLib = typeLib (when given)
// and for a control, each when given:
//   CLSID\c\Control, CLSID\c\Insertable (empty keys)
//   CLSID\c\ToolboxBitmap32 = "<module path>, <bitmap id>"
//   CLSID\c\MiscStatus = miscStatus     CLSID\c\MiscStatus\1 = miscStatusContent
//   CLSID\c\Version = controlVersion
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

namespace com {

// Creates one object of a class, with a reference for the caller in `out`.
using CreateFunction = HResult (*)(DispatchPtr& out);

// The CreateFunction of a class that is constructed without arguments. A control (a QObject
// with UncountedDispatchable) made this way has no parent: its creator adopts it
// (QObject::setParent) or deletes it.
template <class T>
HResult createObject(DispatchPtr& out) {
    out = DispatchPtr(new T());
    return S_OK;
}

struct ClassInfo {
    const char* clsid = nullptr;        // "{79407D0D-5BE6-4B7D-B8CD-AFEC3E304483}"
    const char* progId = nullptr;       // version-independent ProgID, "Viewport.Annotations"
    int version = 1;                    // versioned ProgID = progId + "." + version; 0: none
    const char* description = nullptr;  // default value of the ProgID keys and of CLSID\c
    const char* threadingModel = "Apartment"; // written as given: "Apartment", "Both", "both", "Free"
    CreateFunction create = nullptr;
    bool versionIndependent = true;     // write the key p (and VersionIndependentProgID)
    bool curVer = true;                 // write p\CurVer (needs a version)
    bool programmable = false;          // write the empty key CLSID\c\Programmable
    const char* typeLib = nullptr;      // value of CLSID\c\TypeLib, or none
    bool control = false;               // write the empty key CLSID\c\Control
    bool insertable = false;            // write the empty key CLSID\c\Insertable
    int toolboxBitmap = 0;              // bitmap id of CLSID\c\ToolboxBitmap32; 0: none
    const char* miscStatus = nullptr;   // default value of CLSID\c\MiscStatus, or none
    const char* miscStatusContent = nullptr; // CLSID\c\MiscStatus\1 (the content aspect), or none
    const char* controlVersion = nullptr; // default value of CLSID\c\Version ("1.0"), or none

    // The ProgID under CLSID\c\ProgID: the versioned one when there is a version.
    std::string versionedProgId() const;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits.
bool isClsid(std::string_view text) noexcept;
// 1 to 39 characters: letters, digits, '.' and '_', beginning with a letter.
bool isProgId(std::string_view text) noexcept;

// Writes the keys of one class, replacing an older CLSID\c key completely. A class whose keys
// cannot be written is removed again and SELFREG_E_CLASS is returned with the reason.
HResult registerClass(const ClassInfo& cls, const std::filesystem::path& modulePath);
// Deletes p.n, p and CLSID\c with their subkeys (the key CLSID itself stays). S_OK when they
// are gone (or were never there); SELFREG_E_CLASS when one could not be deleted.
HResult unregisterClass(const ClassInfo& cls);
// All classes of a module, stopping at the first failure.
HResult registerClasses(std::span<const ClassInfo> classes, const std::filesystem::path& modulePath);
HResult unregisterClasses(std::span<const ClassInfo> classes);

// The absolute path of the loaded module (or executable) that holds `address`.
std::optional<std::filesystem::path> modulePathOf(const void* address);

// p\CLSID, following p\CurVer when p has no CLSID of its own. REGDB_E_CLASSNOTREG naming the
// ProgID when it is not registered; CO_E_CLASSSTRING for a malformed ProgID.
Result<std::string> clsidFromProgId(std::string_view progId);
// CLSID\c\ProgID; REGDB_E_CLASSNOTREG when there is none.
Result<std::string> progIdFromClsid(std::string_view clsid);
// The module path of CLSID\c\InprocServer32; REGDB_E_CLASSNOTREG when there is none.
Result<std::string> inprocServerOf(std::string_view clsid);

} // namespace com
