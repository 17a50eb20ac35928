#include "base/cBlockIndex.h"

#include "platform/Memory.h"

#include <new>

namespace {

bool isPrime(uint32_t n)
{
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    for (uint64_t d = 3; d * d <= n; d += 2)
        if (n % d == 0)
            return false;
    return true;
}

} // namespace

uint32_t cBlockIndex::slotCountFor(uint32_t requestedCount)
{
    uint32_t n = requestedCount < 200 ? 201 : (requestedCount | 1u);
    if (n > 0xFFFFFFFBu) // the largest 32-bit prime; the search must not wrap
        n = 0xFFFFFFFBu;
    while (!isPrime(n))
        n += 2;
    return n;
}

cBlockIndex::cBlockIndex(uint32_t requestedCount)
    : count_(slotCountFor(requestedCount)),
      slots_(static_cast<Slot*>(platform::memory::allocateZeroed(size_t(count_) * sizeof(Slot))),
             FreeSlots{size_t(count_) * sizeof(Slot)})
{
    if (!slots_)
        throw std::bad_alloc();
}

void cBlockIndex::FreeSlots::operator()(Slot* slots) const
{
    platform::memory::freeZeroed(slots, bytes);
}

void cBlockIndex::clear()
{
    if (entries_ == 0)
        return;
    platform::memory::zeroAgain(slots_.get(), size_t(count_) * sizeof(Slot));
    entries_ = 0;
}

uint32_t cBlockIndex::slotByModulo(uint32_t low, uint32_t high) const
{
    return static_cast<uint32_t>((uint64_t(high) << 32 | low) % count_);
}

uint32_t cBlockIndex::slotByBytes(uint32_t low, uint32_t high) const
{
    // P is the first key word, Q the second; bytes counted from the least significant.
    auto byte = [](uint32_t word, int k) { return uint64_t((word >> (8 * k)) & 0xFF); };
    const uint64_t s = byte(high, 0) + byte(high, 1) + byte(high, 2) + byte(high, 3) + byte(low, 3);
    const uint64_t h = ((17 * s + byte(low, 2)) * 17 + byte(low, 1)) * 17 + byte(low, 0);
    return static_cast<uint32_t>(h % count_);
}

bool cBlockIndex::insertAt(uint32_t start, uint32_t low, uint32_t high, uint32_t value)
{
    if (low == kEmptyWord && high == kEmptyWord)
        return false;
    const uint32_t n = slotCount();
    for (uint32_t i = start, probes = 0; probes < n; i = (i + 1) % n, ++probes) {
        Slot& slot = slots_[i];
        if (slot.empty()) {
            if (entries_ + 1 >= n)
                return false;
            slot = Slot::holding(low, high, value);
            ++entries_;
            return true;
        }
        if (slot.holds(low, high)) {
            slot.value = value;
            return true;
        }
    }
    return false;
}

bool cBlockIndex::findFrom(uint32_t start, uint32_t low, uint32_t high, uint32_t& value) const
{
    if (low == kEmptyWord && high == kEmptyWord)
        return false;
    const uint32_t n = slotCount();
    for (uint32_t i = start, probes = 0; probes < n; i = (i + 1) % n, ++probes) {
        const Slot& slot = slots_[i];
        if (slot.empty())
            return false;
        if (slot.holds(low, high)) {
            value = slot.value;
            return true;
        }
    }
    return false;
}

bool cBlockIndex::removeFrom(uint32_t start, uint32_t low, uint32_t high, bool byBytes)
{
    if (low == kEmptyWord && high == kEmptyWord)
        return false;
    const uint32_t n = slotCount();
    uint32_t at = start;
    for (uint32_t probes = 0;; at = (at + 1) % n, ++probes) {
        if (probes == n || slots_[at].empty())
            return false;
        if (slots_[at].holds(low, high))
            break;
    }
    slots_[at] = Slot{};
    --entries_;
    // Re-insert the rest of the probe chain so that no later key becomes unreachable.
    for (uint32_t i = (at + 1) % n; !slots_[i].empty(); i = (i + 1) % n) {
        const Slot moved = slots_[i];
        slots_[i] = Slot{};
        --entries_;
        const uint32_t movedLow = moved.keyLow();
        const uint32_t movedHigh = moved.keyHigh();
        insertAt(byBytes ? slotByBytes(movedLow, movedHigh) : slotByModulo(movedLow, movedHigh), movedLow, movedHigh,
                 moved.value);
    }
    return true;
}

bool cBlockIndex::insert(uint32_t low, uint32_t high, uint32_t value)
{
    return insertAt(slotByModulo(low, high), low, high, value);
}

bool cBlockIndex::find(uint32_t low, uint32_t high, uint32_t& value) const
{
    return findFrom(slotByModulo(low, high), low, high, value);
}

bool cBlockIndex::remove(uint32_t low, uint32_t high)
{
    return removeFrom(slotByModulo(low, high), low, high, false);
}

bool cBlockIndex::insertByBytes(uint32_t low, uint32_t high, uint32_t value)
{
    return insertAt(slotByBytes(low, high), low, high, value);
}

bool cBlockIndex::findByBytes(uint32_t low, uint32_t high, uint32_t& value) const
{
    return findFrom(slotByBytes(low, high), low, high, value);
}

bool cBlockIndex::removeByBytes(uint32_t low, uint32_t high)
{
    return removeFrom(slotByBytes(low, high), low, high, true);
}
