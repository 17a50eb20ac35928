#include "platform/com/Registration.h"

#include <dlfcn.h>

#include <system_error>

#include "platform/Registry.h"
#include "platform/com/NameCompare.h"

namespace com {

using platform::RegRoot;
using platform::Registry;

namespace {

constexpr RegRoot kRoot = RegRoot::ClassesRoot;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string clsidKey(std::string_view clsid) {
    return "CLSID\\" + std::string(clsid);
}

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The reason the registry layer gives for its last failure on this thread, as a suffix.
QString registryReason() {
    const std::string why = Registry::lastErrorText();
    return why.empty() ? QString() : QStringLiteral(": ") + q(why);
}

// Deletes a key with its subkeys when it exists.
bool removeKey(std::string_view key) {
    if (!Registry::keyExists(kRoot, key))
        return true;
    return Registry::deleteKey(kRoot, key);
}

bool writeClass(const ClassInfo& cls, const std::string& modulePath) {
    const std::string c = cls.clsid;
    const std::string p = cls.progId;
    const std::string pn = cls.versionedProgId();
    const std::string d = cls.description ? cls.description : "";
    const std::string ck = clsidKey(c);

    if (!removeKey(ck))
        return false;
    bool ok = true;
    if (cls.version != 0) {
        ok = ok && Registry::setString(kRoot, pn, "", d);
        ok = ok && Registry::setString(kRoot, pn + "\\CLSID", "", c);
    }
    if (cls.versionIndependent || cls.version == 0) {
        ok = ok && Registry::setString(kRoot, p, "", d);
        ok = ok && Registry::setString(kRoot, p + "\\CLSID", "", c);
        if (cls.curVer && cls.version != 0)
            ok = ok && Registry::setString(kRoot, p + "\\CurVer", "", pn);
    }
    ok = ok && Registry::setString(kRoot, ck, "", d);
    ok = ok && Registry::setString(kRoot, ck + "\\ProgID", "", pn);
    if (cls.versionIndependent && cls.version != 0)
        ok = ok && Registry::setString(kRoot, ck + "\\VersionIndependentProgID", "", p);
    if (cls.programmable)
        ok = ok && Registry::createKey(kRoot, ck + "\\Programmable");
    ok = ok && Registry::setString(kRoot, ck + "\\InprocServer32", "", modulePath);
    ok = ok && Registry::setString(kRoot, ck + "\\InprocServer32", "ThreadingModel",
                                   cls.threadingModel ? cls.threadingModel : "Apartment");
    if (cls.typeLib)
        ok = ok && Registry::setString(kRoot, ck + "\\TypeLib", "", cls.typeLib);
    if (cls.control)
        ok = ok && Registry::createKey(kRoot, ck + "\\Control");
    if (cls.insertable)
        ok = ok && Registry::createKey(kRoot, ck + "\\Insertable");
    if (cls.toolboxBitmap != 0)
        ok = ok && Registry::setString(kRoot, ck + "\\ToolboxBitmap32", "",
                                       modulePath + ", " + std::to_string(cls.toolboxBitmap));
    if (cls.miscStatus)
        ok = ok && Registry::setString(kRoot, ck + "\\MiscStatus", "", cls.miscStatus);
    if (cls.miscStatusContent)
        ok = ok && Registry::setString(kRoot, ck + "\\MiscStatus\\1", "", cls.miscStatusContent);
    if (cls.controlVersion)
        ok = ok && Registry::setString(kRoot, ck + "\\Version", "", cls.controlVersion);
    return ok;
}

} // namespace

std::string ClassInfo::versionedProgId() const {
    const std::string p = progId ? progId : "";
    return version != 0 ? p + "." + std::to_string(version) : p;
}

bool isClsid(std::string_view t) noexcept {
    if (t.size() != 38 || t.front() != '{' || t.back() != '}')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? t[i] != '-' : !isHex(t[i]))
            return false;
    }
    return true;
}

bool isProgId(std::string_view t) noexcept {
    if (t.empty() || t.size() > 39 || !isLetter(t.front()))
        return false;
    for (char c : t)
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_')
            return false;
    return true;
}

HResult registerClass(const ClassInfo& cls, const std::filesystem::path& modulePath) {
    const QString name = q(cls.progId ? cls.progId : "?");
    if (!cls.clsid || !isClsid(cls.clsid) || !cls.progId || !isProgId(cls.versionedProgId()) || !cls.create)
        return fail(SELFREG_E_CLASS, QStringLiteral("Cannot register class %1: malformed class description").arg(name));
    if (!modulePath.is_absolute())
        return fail(SELFREG_E_CLASS, QStringLiteral("Cannot register class %1: the module path %2 is not absolute")
                                         .arg(name, q(modulePath.string())));
    if (!writeClass(cls, modulePath.string())) {
        const QString reason = registryReason();
        unregisterClass(cls); // leave no half-written class behind
        return fail(SELFREG_E_CLASS,
                    QStringLiteral("Cannot register class %1 %2 in the registry%3").arg(name, q(cls.clsid), reason));
    }
    return S_OK;
}

HResult unregisterClass(const ClassInfo& cls) {
    if (!cls.clsid || !isClsid(cls.clsid) || !cls.progId || !isProgId(cls.versionedProgId()))
        return fail(SELFREG_E_CLASS, QStringLiteral("Cannot unregister class %1: malformed class description")
                                         .arg(q(cls.progId ? cls.progId : "?")));
    bool ok = true;
    if (cls.version != 0)
        ok = removeKey(cls.versionedProgId()) && ok;
    if (cls.versionIndependent || cls.version == 0)
        ok = removeKey(cls.progId) && ok;
    ok = removeKey(clsidKey(cls.clsid)) && ok;
    if (!ok)
        return fail(SELFREG_E_CLASS, QStringLiteral("Cannot remove the registration of class %1 %2%3")
                                         .arg(q(cls.progId), q(cls.clsid), registryReason()));
    return S_OK;
}

HResult registerClasses(std::span<const ClassInfo> classes, const std::filesystem::path& modulePath) {
    for (const ClassInfo& cls : classes) {
        const HResult hr = registerClass(cls, modulePath);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HResult unregisterClasses(std::span<const ClassInfo> classes) {
    for (const ClassInfo& cls : classes) {
        const HResult hr = unregisterClass(cls);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

std::optional<std::filesystem::path> modulePathOf(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return std::nullopt;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(info.dli_fname, ec);
    if (ec)
        return std::nullopt;
    return p.lexically_normal();
}

Result<std::string> clsidFromProgId(std::string_view progId) {
    if (!isProgId(progId))
        return {fail(CO_E_CLASSSTRING, QStringLiteral("Invalid class string \"%1\"").arg(q(progId))), {}};
    const std::string p(progId);
    std::optional<std::string> c = Registry::getString(kRoot, p + "\\CLSID", "");
    if (!c) {
        const std::optional<std::string> cur = Registry::getString(kRoot, p + "\\CurVer", "");
        if (cur && isProgId(*cur) && !detail::equalsNoCase(*cur, p))
            c = Registry::getString(kRoot, *cur + "\\CLSID", "");
    }
    if (!c) {
        const std::string why = Registry::lastErrorText();
        if (!why.empty())
            return {fail(REGDB_E_READREGDB,
                         QStringLiteral("Cannot read the registration of class \"%1\": %2").arg(q(progId), q(why))),
                    {}};
        return {fail(REGDB_E_CLASSNOTREG, QStringLiteral("Class \"%1\" is not registered").arg(q(progId))), {}};
    }
    if (!isClsid(*c))
        return {fail(CO_E_CLASSSTRING,
                     QStringLiteral("Class \"%1\" is registered with a malformed CLSID \"%2\"").arg(q(progId), q(*c))),
                {}};
    return {S_OK, *c};
}

Result<std::string> progIdFromClsid(std::string_view clsid) {
    if (!isClsid(clsid))
        return {fail(CO_E_CLASSSTRING, QStringLiteral("Invalid class string \"%1\"").arg(q(clsid))), {}};
    std::optional<std::string> p = Registry::getString(kRoot, clsidKey(clsid) + "\\ProgID", "");
    if (!p)
        return {fail(REGDB_E_CLASSNOTREG, QStringLiteral("Class %1 has no ProgID registered").arg(q(clsid))), {}};
    return {S_OK, *p};
}

Result<std::string> inprocServerOf(std::string_view clsid) {
    if (!isClsid(clsid))
        return {fail(CO_E_CLASSSTRING, QStringLiteral("Invalid class string \"%1\"").arg(q(clsid))), {}};
    std::optional<std::string> path = Registry::getString(kRoot, clsidKey(clsid) + "\\InprocServer32", "");
    if (!path || path->empty())
        return {fail(REGDB_E_CLASSNOTREG, QStringLiteral("Class %1 has no in-process server registered").arg(q(clsid))),
                {}};
    return {S_OK, *path};
}

} // namespace com
