#pragma once
// Intrusive reference counting for objects that exist by the thousand (annotation regions,
// vertices, attributes) and for everything handed across a module boundary: the count lives in
// the object, so a pointer to it can be passed as a plain pointer and adopted again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <QtGlobal>

namespace com {

// The count starts at 0; the first Ptr (or com::make) takes the first reference, and the last
// release deletes the object through its virtual destructor.
class Unknown {
public:
    void addRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t refCount() const noexcept { return refs_.load(std::memory_order_relaxed); }
    // A new reference unless the last one has gone (the object is being destroyed, or was never
    // counted): true when one was taken.
    bool tryAddRef() const noexcept {
        int32_t n = refs_.load(std::memory_order_relaxed);
        while (n > 0)
            if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        return false;
    }

    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

protected:
    Unknown() noexcept = default;
    virtual ~Unknown() = default;

private:
    mutable std::atomic<int32_t> refs_{0};
};

// A counted reference to any T with addRef() and release().
template <class T>
class Ptr {
public:
    using element_type = T;

    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    // Takes a new reference.
    explicit Ptr(T* p) noexcept : p_(p) {
        if (p_)
            p_->addRef();
    }
    // Takes over a reference the caller already holds (an out argument of a factory).
    static Ptr adopt(T* p) noexcept {
        Ptr r;
        r.p_ = p;
        return r;
    }

    Ptr(const Ptr& o) noexcept : Ptr(o.p_) {}
    Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(const Ptr<U>& o) noexcept : Ptr(static_cast<T*>(o.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(Ptr<U>&& o) noexcept : p_(o.detach()) {}

    ~Ptr() {
        if (p_)
            p_->release();
    }

    Ptr& operator=(const Ptr& o) noexcept {
        Ptr(o).swap(*this);
        return *this;
    }
    Ptr& operator=(Ptr&& o) noexcept {
        Ptr(std::move(o)).swap(*this);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    void reset() noexcept { Ptr().swap(*this); }
    void swap(Ptr& o) noexcept { std::swap(p_, o.p_); }
    // Gives up the reference without releasing it (for an out argument).
    T* detach() noexcept { return std::exchange(p_, nullptr); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
Ptr<T> make(Args&&... args) {
    return Ptr<T>(new T(std::forward<Args>(args)...));
}

} // namespace com

// Ptr is a single pointer: QVariant and Qt containers may move it with memcpy.
template <class T>
class QTypeInfo<com::Ptr<T>> {
public:
    enum { isPointer = false, isIntegral = false, isComplex = true, isRelocatable = true };
};
