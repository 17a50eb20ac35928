#include "platform/com/ClassFactory.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "platform/Module.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/NameCompare.h"

namespace com {

namespace {

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

struct LoadedModule {
    platform::Module module;
    CreateInstanceFn create = nullptr;
    GetErrorInfoFn errorInfo = nullptr;
};

// Modules loaded for creation, by path. Deliberately never destroyed: objects of a module may
// live until the process ends (even in static storage), so its code must stay mapped.
std::mutex& modulesLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<std::string, std::unique_ptr<LoadedModule>>& modules() {
    static auto* m = new std::map<std::string, std::unique_ptr<LoadedModule>>;
    return *m;
}

// The module at `path`, loaded on first use. Null with the error information set when it
// cannot be loaded.
LoadedModule* loadModule(const std::string& path, const QString& className, HResult& hr) {
    std::lock_guard<std::mutex> lock(modulesLock());
    auto it = modules().find(path);
    if (it != modules().end())
        return it->second.get();

    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        hr = fail(CO_E_DLLNOTFOUND,
                  QStringLiteral("The module %1 of class %2 does not exist").arg(q(path), className));
        return nullptr;
    }
    auto loaded = std::make_unique<LoadedModule>();
    if (!loaded->module.load(path)) {
        hr = fail(CO_E_ERRORINDLL, QStringLiteral("Cannot load the module %1 of class %2: %3")
                                       .arg(q(path), className, q(loaded->module.errorText())));
        return nullptr;
    }
    loaded->create = loaded->module.function<CreateInstanceFn>(kCreateInstanceExport);
    loaded->errorInfo = loaded->module.function<GetErrorInfoFn>(kGetErrorInfoExport);
    if (!loaded->create) {
        // Nothing of the module has run beyond its initialisers; keep it all the same, a
        // later request gets the same answer without loading it again.
        hr = fail(CO_E_ERRORINDLL, QStringLiteral("The module %1 of class %2 does not export %3")
                                       .arg(q(path), className, QString::fromLatin1(kCreateInstanceExport)));
    }
    LoadedModule* result = loaded.get();
    modules().emplace(path, std::move(loaded));
    return result->create ? result : nullptr;
}

// The module's error text for a failed export, as this thread's error information.
void takeModuleError(const LoadedModule& m, const QString& fallback) {
    if (m.errorInfo) {
        char buffer[1024];
        const uint32_t n = m.errorInfo(buffer, sizeof buffer);
        if (n > 0) {
            std::string text;
            if (n < sizeof buffer) {
                text.assign(buffer, n);
            } else {
                text.resize(n + 1);
                const uint32_t again = m.errorInfo(text.data(), n + 1);
                text.resize(again <= n ? again : n);
            }
            setErrorInfo(q(text));
            return;
        }
    }
    setErrorInfo(fallback);
}

} // namespace

HResult createInstance(std::string_view progIdOrClsid, DispatchPtr& out) {
    out.reset();
    clearErrorInfo();
    std::string clsid;
    if (!progIdOrClsid.empty() && progIdOrClsid.front() == '{') {
        if (!isClsid(progIdOrClsid))
            return fail(CO_E_CLASSSTRING, QStringLiteral("Invalid class string \"%1\"").arg(q(progIdOrClsid)));
        clsid = progIdOrClsid;
    } else {
        Result<std::string> c = clsidFromProgId(progIdOrClsid);
        if (c.failed())
            return c.hr;
        clsid = std::move(c.value);
    }
    const QString className = clsid == progIdOrClsid
                                  ? q(clsid)
                                  : QStringLiteral("%1 %2").arg(q(progIdOrClsid), q(clsid));

    Result<std::string> path = inprocServerOf(clsid);
    if (path.failed())
        return fail(path.hr, QStringLiteral("Class %1 is not registered: no in-process server").arg(className));
    if (!std::filesystem::path(path.value).is_absolute())
        return fail(CO_E_DLLNOTFOUND, QStringLiteral("The module path \"%1\" of class %2 is not absolute")
                                          .arg(q(path.value), className));

    HResult hr = S_OK;
    LoadedModule* m = loadModule(path.value, className, hr);
    if (!m)
        return hr;

    IDispatchable* raw = nullptr;
    hr = m->create(clsid.c_str(), &raw);
    if (FAILED(hr)) {
        if (raw)
            raw->release();
        takeModuleError(*m, QStringLiteral("The module %1 could not create class %2 (%3)")
                                .arg(q(path.value), className, q(formatHResult(hr))));
        return hr;
    }
    if (!raw)
        return fail(E_UNEXPECTED,
                    QStringLiteral("The module %1 gave no object of class %2").arg(q(path.value), className));
    out = DispatchPtr::adopt(raw);
    return hr;
}

namespace detail {

HResult registerModule(std::span<const ClassInfo> classes, const void* anchor) noexcept {
    try {
        clearErrorInfo();
        const std::optional<std::filesystem::path> path = modulePathOf(anchor);
        if (!path)
            return fail(SELFREG_E_CLASS, QStringLiteral("Cannot find the path of the module to register"));
        return registerClasses(classes, *path);
    } catch (...) {
        return currentExceptionResult();
    }
}

HResult unregisterModule(std::span<const ClassInfo> classes) noexcept {
    try {
        clearErrorInfo();
        return unregisterClasses(classes);
    } catch (...) {
        return currentExceptionResult();
    }
}

HResult createFromClasses(std::span<const ClassInfo> classes, const char* clsid, IDispatchable** out) noexcept {
    try {
        clearErrorInfo();
        if (!out)
            return fail(E_POINTER, QStringLiteral("No place for the created object"));
        *out = nullptr;
        if (!clsid)
            return fail(E_POINTER, QStringLiteral("No class given"));
        for (const ClassInfo& cls : classes) {
            if (!cls.clsid || !equalsNoCase(cls.clsid, clsid))
                continue;
            if (!cls.create)
                return fail(CLASS_E_CLASSNOTAVAILABLE,
                            QStringLiteral("Class %1 cannot be created").arg(QString::fromLatin1(cls.clsid)));
            DispatchPtr obj;
            const HResult hr = cls.create(obj);
            if (FAILED(hr))
                return hr;
            if (!obj)
                return fail(E_UNEXPECTED, QStringLiteral("Class %1 gave no object").arg(QString::fromLatin1(cls.clsid)));
            *out = obj.detach();
            return hr;
        }
        return fail(CLASS_E_CLASSNOTAVAILABLE,
                    QStringLiteral("This module has no class %1").arg(QString::fromUtf8(clsid)));
    } catch (...) {
        return currentExceptionResult();
    }
}

uint32_t copyErrorInfo(char* buffer, uint32_t size) noexcept {
    try {
        const QByteArray text = errorText().toUtf8();
        const auto n = static_cast<uint32_t>(text.size());
        if (buffer && size > 0) {
            const uint32_t copied = n < size ? n : size - 1;
            std::memcpy(buffer, text.constData(), copied);
            buffer[copied] = '\0';
        }
        return n;
    } catch (...) {
        return 0;
    }
}

} // namespace detail

} // namespace com
