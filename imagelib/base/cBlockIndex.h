#pragma once
// Fixed-size open-addressing hash table (linear probing) from a pair of 32-bit words to a 32-bit
// value. The block cache uses it as its key-to-slot index with the modulo hash; the colour
// manager keys transforms by bytes with the byte hash. One table always uses one of the two.
//
// The table never grows: users request several times the entries they will hold. The key pair
// (0xFFFFFFFF, 0xFFFFFFFF) marks an empty slot and cannot be stored.
#include <cstdint>
#include <memory>

class cBlockIndex {
public:
    static constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;

    explicit cBlockIndex(uint32_t requestedCount);

    // Slot count for a requested count: 201 below 200, otherwise the count made odd, raised to
    // the first prime.
    static uint32_t slotCountFor(uint32_t requestedCount);

    uint32_t slotCount() const { return count_; }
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
    // Key words are kept inverted, so an empty slot is all zero bits: the table is a zeroed
    // block whose pages the system supplies when first used, so a large one (a block cache's
    // index is sized for the whole memory budget) costs nothing until its pages are used.
    struct Slot {
        uint32_t low = 0;
        uint32_t high = 0;
        uint32_t value = 0;
        static Slot holding(uint32_t keyLow, uint32_t keyHigh, uint32_t value) { return {~keyLow, ~keyHigh, value}; }
        bool empty() const { return low == 0 && high == 0; }
        bool holds(uint32_t keyLow, uint32_t keyHigh) const { return low == ~keyLow && high == ~keyHigh; }
        uint32_t keyLow() const { return ~low; }
        uint32_t keyHigh() const { return ~high; }
    };
    struct FreeSlots {
        size_t bytes = 0;
        void operator()(Slot* slots) const;
    };

    uint32_t slotByModulo(uint32_t low, uint32_t high) const;
    uint32_t slotByBytes(uint32_t low, uint32_t high) const;
    bool insertAt(uint32_t start, uint32_t low, uint32_t high, uint32_t value);
    bool findFrom(uint32_t start, uint32_t low, uint32_t high, uint32_t& value) const;
    bool removeFrom(uint32_t start, uint32_t low, uint32_t high, bool byBytes);

    uint32_t count_;
    std::unique_ptr<Slot[], FreeSlots> slots_;
    uint32_t entries_ = 0;
};
