#include "base/cTextIndex.h"

#include "base/cBlockIndex.h"

cTextIndex::cTextIndex(uint32_t requestedCount) : slots_(cBlockIndex::slotCountFor(requestedCount)) {}

void cTextIndex::clear()
{
    for (Slot& slot : slots_)
        slot = Slot{};
    entries_ = 0;
}

uint32_t cTextIndex::slotOf(std::string_view key) const
{
    // h = h x 127 + c over the bytes taken as signed, in 32 bits, reduced at every step.
    const uint32_t n = slotCount();
    uint32_t h = 0;
    for (char c : key)
        h = (h * 127u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))) % n;
    return h;
}

uint32_t cTextIndex::locate(std::string_view key) const
{
    const uint32_t n = slotCount();
    for (uint32_t i = slotOf(key), probes = 0; probes < n; i = (i + 1) % n, ++probes) {
        const Slot& slot = slots_[i];
        if (!slot.used)
            return n;
        if (slot.key == key)
            return i;
    }
    return n;
}

bool cTextIndex::place(std::string key, void* value)
{
    const uint32_t n = slotCount();
    for (uint32_t i = slotOf(key), probes = 0; probes < n; i = (i + 1) % n, ++probes) {
        Slot& slot = slots_[i];
        if (!slot.used) {
            if (entries_ + 1 >= n) // one slot always stays empty so probes end
                return false;
            slot.used = true;
            slot.key = std::move(key);
            slot.value = value;
            ++entries_;
            return true;
        }
    }
    return false;
}

bool cTextIndex::insert(const char* key, void* value)
{
    if (!key)
        return false;
    const uint32_t at = locate(key);
    if (at < slotCount()) {
        slots_[at].value = value;
        return true;
    }
    place(key, value);
    return false;
}

bool cTextIndex::find(const char* key, void*& value) const
{
    if (!key)
        return false;
    const uint32_t at = locate(key);
    if (at == slotCount())
        return false;
    value = slots_[at].value;
    return true;
}

bool cTextIndex::remove(const char* key)
{
    if (!key)
        return false;
    const uint32_t n = slotCount();
    const uint32_t at = locate(key);
    if (at == n)
        return false;
    slots_[at] = Slot{};
    --entries_;
    // Re-insert the rest of the probe chain so that no later key becomes unreachable.
    for (uint32_t i = (at + 1) % n; slots_[i].used; i = (i + 1) % n) {
        Slot moved = std::move(slots_[i]);
        slots_[i] = Slot{};
        --entries_;
        place(std::move(moved.key), moved.value);
    }
    return true;
}
