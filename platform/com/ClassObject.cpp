#include "platform/com/ClassObject.h"

#include "platform/com/DispatchTable.h"
#include "platform/com/NameCompare.h"

namespace com {

HResult ClassObject::CreateInstance(IDispatchable** out) const noexcept {
    try {
        clearErrorInfo();
        if (!out)
            return fail(E_POINTER, QStringLiteral("No place for the created object"));
        *out = nullptr;
        if (!info_.create)
            return fail(CLASS_E_CLASSNOTAVAILABLE,
                        QStringLiteral("Class %1 cannot be created").arg(QString::fromLatin1(info_.clsid)));
        DispatchPtr obj;
        const HResult hr = info_.create(obj);
        if (FAILED(hr))
            return hr;
        if (!obj)
            return fail(E_UNEXPECTED, QStringLiteral("Class %1 gave no object").arg(QString::fromLatin1(info_.clsid)));
        *out = obj.detach();
        return hr;
    } catch (...) {
        return detail::currentExceptionResult();
    }
}

HResult ClassObject::LockServer(bool lock) noexcept {
    if (lock) {
        ++locks_;
        return S_OK;
    }
    int32_t n = locks_.load();
    while (n > 0)
        if (locks_.compare_exchange_weak(n, n - 1))
            return S_OK;
    return fail(E_UNEXPECTED, QStringLiteral("The module was not locked"));
}

namespace detail {

HResult classObjectFrom(std::span<ClassObject* const> objects, const char* clsid, ClassObject** out) noexcept {
    try {
        clearErrorInfo();
        if (!out)
            return fail(E_POINTER, QStringLiteral("No place for the class object"));
        *out = nullptr;
        if (!clsid)
            return fail(E_POINTER, QStringLiteral("No class given"));
        for (ClassObject* object : objects) {
            if (object && object->info().clsid && equalsNoCase(object->info().clsid, clsid)) {
                *out = object;
                return S_OK;
            }
        }
        return fail(CLASS_E_CLASSNOTAVAILABLE,
                    QStringLiteral("This module has no class %1").arg(QString::fromUtf8(clsid)));
    } catch (...) {
        return currentExceptionResult();
    }
}

bool noLocks(std::span<ClassObject* const> objects) noexcept {
    for (const ClassObject* object : objects)
        if (object && object->lockCount() > 0)
            return false;
    return true;
}

} // namespace detail

} // namespace com
