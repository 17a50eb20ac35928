#pragma once
// The class object of one class: what a module's DllGetClassObject hands out. It creates
// objects of its class and counts the locks a client holds on the module through it. A class
// object lives as long as its module and is never counted or freed by the client.
//
// The export (C linkage, default visibility, no exception crosses it):
//   com::HResult DllGetClassObject(const char* clsid, com::ClassObject** out);
//       *out gets the module's class object for the class (CLSID compared without regard to
//       case); E_POINTER when out is null; CLASS_E_CLASSNOTAVAILABLE for a class the module
//       does not have, with *out null.
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "platform/com/Registration.h"

namespace com {

class ClassObject {
public:
    explicit ClassObject(const ClassInfo& info) noexcept : info_(info) {}
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;
    virtual ~ClassObject() = default;

    // Virtual so that a client in another module runs the class's own module's code (and its
    // error information slot).
    // A new object with one reference for the caller in *out, or null and the error.
    virtual HResult CreateInstance(IDispatchable** out) const noexcept;
    // Keeps the module loaded (lock) or lets it go again (unlock); an unlock without a lock is
    // refused with E_UNEXPECTED.
    virtual HResult LockServer(bool lock) noexcept;

    const ClassInfo& info() const noexcept { return info_; }
    int32_t lockCount() const noexcept { return locks_.load(); }

private:
    ClassInfo info_;
    std::atomic<int32_t> locks_{0};
};

inline constexpr const char* kDllGetClassObject = "DllGetClassObject";

extern "C" {
using GetClassObjectFn = HResult (*)(const char* clsid, ClassObject** out);
}

namespace detail {
// The body of a DllGetClassObject over class objects made at module load.
HResult classObjectFrom(std::span<ClassObject* const> objects, const char* clsid, ClassObject** out) noexcept;
// True when no class object of the list holds a lock.
bool noLocks(std::span<ClassObject* const> objects) noexcept;
} // namespace detail

} // namespace com
