#pragma once
// Storage for an object that must stay usable through static destruction: it is built in
// place on first use and its destructor never runs. The storage itself is static, not heap,
// so a module that is unloaded takes the object with it instead of leaving it allocated; what
// the object allocates for itself, its owner frees once it is no longer needed.
#include <new>
#include <utility>

namespace Fenwar {

template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args)
    {
        ::new (static_cast<void*>(storage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage)); }

private:
    alignas(T) unsigned char storage[sizeof(T)];
};

} // namespace Fenwar
