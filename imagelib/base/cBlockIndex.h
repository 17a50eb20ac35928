#pragma once
// Fixed-size open-addressing hash table (linear probing) from a pair of 32-bit words to a 32-bit
// value. The block cache uses it as its key-to-slot index with the modulo hash; the colour
// manager keys transforms by bytes with the byte hash. One table always uses one of the two.
//
// The table never grows: users request several times the entries they will hold. The key pair
// (0xFFFFFFFF, 0xFFFFFFFF) marks an empty slot and cannot be stored.
#include <cstdint>
#include <vector>

class cBlockIndex {
public:
    static constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;

    explicit cBlockIndex(uint32_t requestedCount);

    // Slot count for a requested count: 201 below 200, otherwise the count made odd, raised to
    // the first prime.
    static uint32_t slotCountFor(uint32_t requestedCount);

    uint32_t slotCount() const { return static_cast<uint32_t>(slots_.size()); }
    uint32_t entryCount() const { return entries_; }
    void clear();

    // Modulo hash: (high x 2^32 + low) mod slot count.
    // insert replaces the value of an existing key; false when the key is the empty marker or
    // a new key finds the table full (one slot always stays empty so probes end).
    bool insert(uint32_t low, uint32_t high, uint32_t value);
    bool find(uint32_t low, uint32_t high, uint32_t& value) const;
    bool remove(uint32_t low, uint32_t high);

    // Byte hash of the key words (see slotByBytes); same results as above.
    bool insertByBytes(uint32_t low, uint32_t high, uint32_t value);
    bool findByBytes(uint32_t low, uint32_t high, uint32_t& value) const;
    bool removeByBytes(uint32_t low, uint32_t high);

private:
    struct Slot {
        uint32_t low = kEmptyWord;
        uint32_t high = kEmptyWord;
        uint32_t value = 0;
        bool empty() const { return low == kEmptyWord && high == kEmptyWord; }
    };

    uint32_t slotByModulo(uint32_t low, uint32_t high) const;
    uint32_t slotByBytes(uint32_t low, uint32_t high) const;
    bool insertAt(uint32_t start, uint32_t low, uint32_t high, uint32_t value);
    bool findFrom(uint32_t start, uint32_t low, uint32_t high, uint32_t& value) const;
    bool removeFrom(uint32_t start, uint32_t low, uint32_t high, bool byBytes);

    std::vector<Slot> slots_;
    uint32_t entries_ = 0;
};
