#include "base/cBlockCache.h"

#include <algorithm>
#include <new>
#include <numeric>

namespace {

constexpr int32_t kMaxStamp = 2147483647;

void splitKey(uint64_t key, uint32_t& low, uint32_t& high)
{
    low = static_cast<uint32_t>(key);
    high = static_cast<uint32_t>(key >> 32);
}

size_t atLeastTwice(size_t budget, size_t blockSize)
{
    const size_t twice = blockSize > SIZE_MAX / 2 ? SIZE_MAX : 2 * blockSize;
    return std::max(budget, twice);
}

} // namespace

cBlockCache::cBlockCache(size_t byteBudget, size_t blockSize)
    : budget_(atLeastTwice(byteBudget, std::max<size_t>(blockSize, 1))),
      blockSize_(std::max<size_t>(blockSize, 1)),
      itemCapacity_(static_cast<uint32_t>(std::min<size_t>(budget_ / blockSize_ * 4, kMaxItemCapacity))),
      index_(3 * itemCapacity_)
{
}

cBlockCache::~cBlockCache()
{
    clear();
}

void cBlockCache::setPriorityFunction(void* userData, PriorityFunction function)
{
    function_ = function;
    userData_ = function ? userData : nullptr;
    refreshPriorities(0, 0, 0, 0);
}

int32_t cBlockCache::priorityOf(uint32_t keyLow, uint32_t keyHigh)
{
    return function_ ? function_(userData_, keyLow, keyHigh) : nextStamp();
}

int32_t cBlockCache::nextStamp()
{
    if (counter_ <= 0)
        renumberStamps();
    return counter_--;
}

void cBlockCache::renumberStamps()
{
    // Restamp in the present order, oldest (largest) first, from the top of the range down.
    // Ranking rather than shifting keeps the order and always leaves room for new stamps, even
    // when one item has kept its first stamp through two billion others.
    std::vector<uint32_t> order(itemCount_);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return items_[a].priority > items_[b].priority; });
    int32_t stamp = kMaxStamp;
    for (uint32_t position : order)
        items_[position].priority = stamp--;
    counter_ = stamp;
}

void cBlockCache::addUsed(size_t bytes)
{
    usedBytes_ += bytes;
    peakBytes_ = std::max(peakBytes_, usedBytes_);
}

int64_t cBlockCache::chooseVictim()
{
    int64_t victim = -1;
    int32_t worst = 0;
    for (uint32_t i = 0; i < itemCount_; ++i) {
        Item& item = items_[i];
        if (item.priority == kStale && function_)
            item.priority = function_(userData_, item.keyLow, item.keyHigh);
        if (victim < 0 || item.priority > worst) {
            victim = i;
            worst = item.priority;
        }
    }
    return victim;
}

int64_t cBlockCache::takeSlot(uint32_t keyLow, uint32_t keyHigh, size_t size, bool refusable, int32_t& newPriority)
{
    newPriority = kStale;
    const bool fits = size < budget_ && usedBytes_ < budget_ - size;
    // An empty cache always takes the block, even one larger than the budget.
    if (itemCount_ < itemCapacity_ && (fits || itemCount_ == 0)) {
        items_.emplace_back();
        ++itemCount_;
        itemHighWater_ = std::max(itemHighWater_, itemCount_);
        return itemCount_ - 1;
    }
    const int64_t victim = chooseVictim();
    if (victim < 0)
        return -1;
    if (refusable && function_) {
        newPriority = function_(userData_, keyLow, keyHigh);
        if (newPriority >= items_[victim].priority)
            return -1; // the new block would be the first to go
    }
    Item& item = items_[victim];
    index_.remove(item.keyLow, item.keyHigh);
    if (item.size != size) {
        usedBytes_ -= item.size;
        item.buffer.reset();
        item.size = 0;
    } // else the buffer is reused as it is
    item.keyLow = cBlockIndex::kEmptyWord;
    item.keyHigh = cBlockIndex::kEmptyWord;
    item.priority = kStale;
    return victim;
}

void cBlockCache::removeAt(uint32_t position)
{
    Item& item = items_[position];
    index_.remove(item.keyLow, item.keyHigh);
    usedBytes_ -= item.size;
    const uint32_t last = itemCount_ - 1;
    if (position != last) {
        items_[position] = std::move(items_[last]);
        index_.insert(items_[position].keyLow, items_[position].keyHigh, position);
    }
    items_.pop_back();
    --itemCount_;
}

bool cBlockCache::find(uint64_t key, uint8_t*& buffer, size_t& size)
{
    buffer = nullptr;
    if (key == kInvalidKey)
        return false;
    uint32_t low, high;
    splitKey(key, low, high);

    uint32_t position = 0;
    if (index_.find(low, high, position)) {
        Item& item = items_[position];
        item.priority = priorityOf(low, high);
        buffer = item.buffer.get();
        size = item.size;
        return true;
    }

    const size_t wanted = size ? size : blockSize_;
    int32_t newPriority = kStale;
    const int64_t slot = takeSlot(low, high, wanted, true, newPriority);
    if (slot < 0)
        return false;
    Item& item = items_[slot];
    if (!item.buffer) {
        item.buffer.reset(new (std::nothrow) uint8_t[wanted]);
        if (!item.buffer) {
            removeAt(static_cast<uint32_t>(slot)); // the caller works without caching
            return false;
        }
        item.size = wanted;
        addUsed(wanted);
    }
    item.keyLow = low;
    item.keyHigh = high;
    index_.insert(low, high, static_cast<uint32_t>(slot));
    item.priority = newPriority != kStale ? newPriority : priorityOf(low, high);
    buffer = item.buffer.get();
    size = item.size;
    return false;
}

bool cBlockCache::peek(uint64_t key, uint8_t*& buffer, size_t& size) const
{
    uint32_t low, high;
    splitKey(key, low, high);
    uint32_t position = 0;
    if (!index_.find(low, high, position))
        return false;
    buffer = items_[position].buffer.get();
    size = items_[position].size;
    return true;
}

bool cBlockCache::insert(uint64_t key, std::unique_ptr<uint8_t[]> buffer, size_t size)
{
    if (key == kInvalidKey || !buffer)
        return false;
    uint32_t low, high;
    splitKey(key, low, high);
    const size_t bytes = size ? size : blockSize_;

    uint32_t position = 0;
    if (!index_.find(low, high, position)) {
        int32_t unused = kStale;
        const int64_t slot = takeSlot(low, high, 0, false, unused);
        if (slot < 0)
            return false;
        position = static_cast<uint32_t>(slot);
        items_[position].keyLow = low;
        items_[position].keyHigh = high;
        index_.insert(low, high, position);
    }
    Item& item = items_[position];
    usedBytes_ -= item.size; // an existing item's old buffer goes
    item.priority = priorityOf(low, high);
    item.buffer = std::move(buffer);
    item.size = bytes;
    addUsed(bytes);
    return true;
}

bool cBlockCache::remove(uint64_t key)
{
    uint32_t low, high;
    splitKey(key, low, high);
    uint32_t position = 0;
    if (!index_.find(low, high, position))
        return false;
    removeAt(position);
    return true;
}

void cBlockCache::removeMatching(uint32_t lowMask, uint32_t highMask, uint32_t lowValue, uint32_t highValue)
{
    for (uint32_t i = 0; i < itemCount_;) {
        const Item& item = items_[i];
        if ((item.keyLow & lowMask) == lowValue && (item.keyHigh & highMask) == highValue)
            removeAt(i); // the last item moved here; look at this position again
        else
            ++i;
    }
}

void cBlockCache::refreshPriorities(uint32_t lowMask, uint32_t highMask, uint32_t lowValue, uint32_t highValue)
{
    if (!function_) {
        renumberStamps();
        return;
    }
    for (uint32_t i = 0; i < itemCount_; ++i) {
        Item& item = items_[i];
        if ((item.keyLow & lowMask) == lowValue && (item.keyHigh & highMask) == highValue)
            item.priority = kStale;
    }
}

void cBlockCache::trim(size_t newBudget)
{
    budget_ = atLeastTwice(newBudget, blockSize_);
    while (usedBytes_ > budget_ && itemCount_ > 0)
        removeAt(static_cast<uint32_t>(chooseVictim()));
}

void cBlockCache::clear()
{
    items_.clear();
    usedBytes_ = 0;
    peakBytes_ = 0;
    itemHighWater_ = 0;
    itemCount_ = 0;
    index_.clear();
}

cBlockCacheStats cBlockCache::getStats() const
{
    cBlockCacheStats stats;
    stats.budget = budget_;
    stats.peakBytes = peakBytes_;
    stats.usedBytes = usedBytes_;
    stats.itemCapacity = itemCapacity_;
    stats.itemHighWater = itemHighWater_;
    stats.itemCount = itemCount_;
    return stats;
}
