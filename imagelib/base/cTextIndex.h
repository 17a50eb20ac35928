#pragma once
// Fixed-size open-addressing hash table (linear probing) from texts to pointer values; the slide
// readers keep their property tables in it. Keys compare exactly. The table keeps its own copy
// of each key, so a caller's text need not outlive its entry.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class cTextIndex {
public:
    // Slot count as cBlockIndex: 201 below 200, otherwise the count made odd, raised to a prime.
    explicit cTextIndex(uint32_t requestedCount);

    uint32_t slotCount() const { return static_cast<uint32_t>(slots_.size()); }
    uint32_t entryCount() const { return entries_; }
    void clear();

    // True when an existing key had its value replaced; false for a new key, and for a null key
    // or a full table (nothing stored then).
    bool insert(const char* key, void* value);
    // False when absent.
    bool find(const char* key, void*& value) const;
    bool remove(const char* key);

private:
    struct Slot {
        bool used = false;
        std::string key;
        void* value = nullptr;
    };

    uint32_t slotOf(std::string_view key) const;
    // The slot holding `key`, or the slot count when absent.
    uint32_t locate(std::string_view key) const;
    bool place(std::string key, void* value);

    std::vector<Slot> slots_;
    uint32_t entries_ = 0;
};
