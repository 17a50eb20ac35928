#pragma once
// ZRef: the one owner type of counted framework objects. It holds a raw pointer (or null)
// and one reference while the pointer is not null.
#include <type_traits>
#include <utility>

#include "messaging/ZRefCounted.h"

template <class T>
class ZRef {
public:
    ZRef() = default;
    ZRef(std::nullptr_t) {}
    ZRef(T* object) : fObject(object) { Retain(fObject); }
    ZRef(const ZRef& other) : fObject(other.fObject) { Retain(fObject); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ZRef(const ZRef<U>& other) : fObject(other.Get()) { Retain(fObject); }
    ZRef(ZRef&& other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
    ~ZRef() { Release(fObject); }

    // The new object is counted before the old one is released, so assigning a ZRef its
    // own object keeps the object alive.
    ZRef& operator=(T* object)
    {
        Retain(object);
        T* old = std::exchange(fObject, object);
        Release(old);
        return *this;
    }
    ZRef& operator=(const ZRef& other) { return *this = other.fObject; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ZRef& operator=(const ZRef<U>& other) { return *this = static_cast<T*>(other.Get()); }
    ZRef& operator=(ZRef&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(fObject, std::exchange(other.fObject, nullptr));
            Release(old);
        }
        return *this;
    }
    ZRef& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Takes over a reference already counted in the object (a new object whose count was
    // set to 1 by its maker), so building a tree costs no interlocked call per node.
    static ZRef Adopt(T* object)
    {
        ZRef held;
        held.fObject = object;
        return held;
    }
    // Gives up the reference without releasing it: the caller owns that count now.
    T* Detach() { return std::exchange(fObject, nullptr); }

    void Reset() { Release(std::exchange(fObject, nullptr)); }
    T* Get() const { return fObject; }
    // Using a holder without a live object ends the process with a report, rather than
    // going on with a dangling or null pointer. The test is inline; the checks report.
    T* operator->() const
    {
        if (!Live()) [[unlikely]]
            ZRefCheckAccess(Count());
        return fObject;
    }
    T& operator*() const
    {
        if (!Live()) [[unlikely]]
            ZRefCheckDereference(Count());
        return *fObject;
    }
    explicit operator bool() const { return fObject != nullptr; }
    bool operator==(const ZRef& other) const { return fObject == other.fObject; }
    bool operator==(const T* other) const { return fObject == other; }

private:
    bool Live() const { return fObject && fObject->fRefCount.load(std::memory_order_relaxed) > 0; }
    const std::atomic<int32_t>* Count() const { return fObject ? &fObject->fRefCount : nullptr; }
    static void Retain(T* object)
    {
        if (object)
            ZAtomicIncrement(&object->fRefCount);
    }
    static void Release(T* object)
    {
        if (!object || !ZAtomicDecrement(&object->fRefCount))
            return;
        if constexpr (std::is_base_of_v<ZRefCountedWithFinalization, T>)
            object->Finalize();
        else
            delete object;
    }

    T* fObject = nullptr;
};
