#include "messaging/QvkNodeBlocks.h"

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
size_t BlockClass(size_t bytes)
{
    size_t index = 0;
    for (size_t size = 32; size < bytes; size <<= 1)
        if (++index == kBlockClasses)
            break;
    return index;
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
