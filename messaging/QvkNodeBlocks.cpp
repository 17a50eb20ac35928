#include "messaging/QvkNodeBlocks.h"

#include <bit>
#include <new>

namespace {

// A thread's freed blocks of one size, linked through their first bytes.
struct FreeBlocks {
    void* head = nullptr;
    size_t count = 0;
    ~FreeBlocks()
    {
        while (head) {
            void* next = *static_cast<void**>(head);
            ::operator delete(head);
            head = next;
        }
    }
};

// Lists of 32, 64, ... 1024 bytes.
constexpr size_t kBlockClasses = 6;
constexpr size_t kMaxFreeBlocksPerClass = 1024;
struct BlockPools {
    FreeBlocks pool[kBlockClasses];
    ~BlockPools();
};
thread_local BlockPools tFreeBlocks;
// Set once this thread's lists are gone: blocks freed later (by other thread-end
// destructors) go straight back to the heap.
thread_local bool tBlockPoolsGone = false;
BlockPools::~BlockPools()
{
    tBlockPoolsGone = true;
}

// The list for a block of `bytes`, or kBlockClasses when it is larger than any.
inline size_t BlockClass(size_t bytes)
{
    if (bytes <= 32)
        return 0;
    if (bytes > (size_t{32} << (kBlockClasses - 1)))
        return kBlockClasses;
    // The power of two at or above `bytes`, counted from 32.
    return static_cast<size_t>(std::bit_width(bytes - 1)) - 5;
}

} // namespace

void* QvkNodeBlockAllocate(size_t bytes)
{
    const size_t index = BlockClass(bytes);
    if (index == kBlockClasses || tBlockPoolsGone)
        return ::operator new(bytes);
    FreeBlocks& pool = tFreeBlocks.pool[index];
    if (void* block = pool.head) {
        pool.head = *static_cast<void**>(block);
        --pool.count;
        return block;
    }
    return ::operator new(size_t{32} << index);
}

void QvkNodeBlockFree(void* block, size_t bytes) noexcept
{
    const size_t index = BlockClass(bytes);
    if (index == kBlockClasses) {
        ::operator delete(block);
        return;
    }
    if (tBlockPoolsGone || tFreeBlocks.pool[index].count >= kMaxFreeBlocksPerClass) {
        ::operator delete(block);
        return;
    }
    FreeBlocks& pool = tFreeBlocks.pool[index];
    *static_cast<void**>(block) = pool.head;
    pool.head = block;
    ++pool.count;
}
