#pragma once
// A byte table looked up by a binary search over its values, for loops that look up many
// entries at once.
#include <cstddef>
#include <cstdint>

namespace iqstrip {

// The entries of a non-increasing byte table (maximum / 10^od by OD step) found by a binary
// search over its 256 values instead of a load per entry, so that many lanes look entries up
// at once: search[s][i] is the first entry below value i x 2^(8 - s) + 2^(7 - s), for the
// eight halvings s. A table that rises again at its end (the antilog's out-of-range ODs) keeps
// one value from `tailStart` on.
struct IntensitySearch {
    alignas(64) uint16_t search[8][128] = {};
    uint16_t tailStart = 0;
    uint16_t tailValue = 0;
    bool ok = false;

    // False (and ok false) for a table that does not fit the search: entries beyond 16 bits,
    // or one that is not non-increasing up to a constant tail.
    bool build(const uint8_t* table, size_t entries);
};

} // namespace iqstrip
