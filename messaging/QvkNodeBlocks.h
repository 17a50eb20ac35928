#pragma once
// Small blocks for the lists of the XML nodes and the parser (children, attributes, open
// elements, state history), kept for reuse on the thread that freed them (a bounded number
// per size), so that a message's tree costs few trips to the heap.
#include <cstddef>

void* QvkNodeBlockAllocate(size_t bytes);
void QvkNodeBlockFree(void* block, size_t bytes) noexcept;

template <class T>
struct QvkNodeBlockAllocator {
    using value_type = T;
    QvkNodeBlockAllocator() = default;
    template <class U>
    QvkNodeBlockAllocator(const QvkNodeBlockAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(QvkNodeBlockAllocate(n * sizeof(T))); }
    void deallocate(T* block, size_t n) noexcept { QvkNodeBlockFree(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const QvkNodeBlockAllocator<U>&) const { return true; }
};
