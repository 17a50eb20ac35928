#pragma once
// In-memory store of image blocks under 64-bit keys within a byte budget. Eviction takes the item
// with the largest priority; the owner may supply the priority, otherwise the least recently used
// item goes first. Not synchronised: the owner serialises every call.
#include "base/cBlockIndex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct cBlockCacheStats {
    size_t budget = 0;
    size_t peakBytes = 0;
    size_t usedBytes = 0;
    uint32_t itemCapacity = 0;
    uint32_t itemHighWater = 0;
    uint32_t itemCount = 0;
};

class cBlockCache {
public:
    // Larger priority = evicted sooner.
    using PriorityFunction = int32_t (*)(void* userData, uint32_t keyLow, uint32_t keyHigh);

    // A priority that means "ask the priority function again when it is needed".
    static constexpr int32_t kStale = -1;
    // Upper bound on item slots, so that a tiny block size cannot ask for a huge table.
    static constexpr uint32_t kMaxItemCapacity = 1u << 20;
    // The key with both words 0xFFFFFFFF marks an empty index slot and is never cached.
    static constexpr uint64_t kInvalidKey = ~uint64_t(0);

    // The budget is raised to at least twice the block size; a block size below 1 counts as 1.
    // Item capacity is budget / block size x 4.
    cBlockCache(size_t byteBudget, size_t blockSize);
    ~cBlockCache();
    cBlockCache(const cBlockCache&) = delete;
    cBlockCache& operator=(const cBlockCache&) = delete;

    // Installs the owner's function (the default least-recently-used order when null), then
    // refreshes every item's priority.
    void setPriorityFunction(void* userData, PriorityFunction function);

    // Hit: `buffer` and `size` are the item's, its priority is renewed, result true.
    // Miss: reserves a buffer of `size` bytes (the block size when 0) for the caller to fill and
    // returns false with it; when the owner's priority says the new block would be the first to
    // go, nothing is reserved and `buffer` is null.
    // A buffer stays valid until its item is evicted, removed or the cache is cleared.
    bool find(uint64_t key, uint8_t*& buffer, size_t& size);
    // The item's buffer and size without touching its priority; false when absent.
    bool peek(uint64_t key, uint8_t*& buffer, size_t& size) const;
    // Stores a buffer the caller allocated (`size` 0 means the block size); the cache owns it
    // from then on. Never refused by priority; the used bytes may exceed the budget until the
    // next trim. False only for kInvalidKey or a null buffer.
    bool insert(uint64_t key, std::unique_ptr<uint8_t[]> buffer, size_t size = 0);
    // Frees the item; false when absent.
    bool remove(uint64_t key);
    // Removes every item whose key, masked word by word, equals the values.
    void removeMatching(uint32_t lowMask, uint32_t highMask, uint32_t lowValue, uint32_t highValue);
    // With the owner's function: marks matching items stale. With the default function:
    // renumbers the recency stamps and ignores the arguments.
    void refreshPriorities(uint32_t lowMask = 0, uint32_t highMask = 0, uint32_t lowValue = 0, uint32_t highValue = 0);
    // Sets the budget (at least twice the block size) and evicts until the used bytes fit.
    void trim(size_t newBudget);
    // Frees every buffer and zeroes used bytes, peak, high-water and count.
    void clear();

    cBlockCacheStats getStats() const;
    size_t blockSize() const { return blockSize_; }
    uint32_t indexSlotCount() const { return index_.slotCount(); }

private:
    struct Item {
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t keyLow = cBlockIndex::kEmptyWord;
        uint32_t keyHigh = cBlockIndex::kEmptyWord;
        size_t size = 0;
        int32_t priority = kStale;
    };

    int32_t priorityOf(uint32_t keyLow, uint32_t keyHigh);
    int32_t nextStamp();
    void renumberStamps();
    // Position of the item to evict next, or -1 when the cache is empty; fills stale priorities.
    int64_t chooseVictim();
    // A slot for a new key: a fresh one at the end, or the victim's. For find, -1 when the
    // owner's priority of the new key is not below the victim's.
    int64_t takeSlot(uint32_t keyLow, uint32_t keyHigh, size_t size, bool refusable, int32_t& newPriority);
    void removeAt(uint32_t position);
    void addUsed(size_t bytes);

    size_t budget_;
    size_t peakBytes_ = 0;
    size_t usedBytes_ = 0;
    size_t blockSize_;
    uint32_t itemCapacity_;
    uint32_t itemHighWater_ = 0;
    uint32_t itemCount_ = 0;
    std::vector<Item> items_;
    cBlockIndex index_;
    int32_t counter_ = 2147483647;
    PriorityFunction function_ = nullptr;
    void* userData_ = nullptr;
};
