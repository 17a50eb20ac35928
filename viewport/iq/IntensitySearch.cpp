#include "viewport/iq/IntensitySearch.h"

namespace iqstrip {

bool IntensitySearch::build(const uint8_t* table, size_t entries)
{
    ok = false;
    if (!table || entries < 2 || entries > 0xFFFF)
        return false;
    // The non-increasing part, then a constant tail.
    size_t prefix = 1;
    while (prefix < entries && table[prefix] <= table[prefix - 1])
        ++prefix;
    for (size_t i = prefix; i < entries; ++i)
        if (table[i] != table[prefix])
            return false;
    // below[m]: the first entry of the non-increasing part under value m (its length if none).
    uint16_t below[257];
    for (int m = 0; m <= 256; ++m)
        below[m] = m > table[0] ? 0 : uint16_t(prefix);
    for (size_t i = 1; i < prefix; ++i)
        for (int m = table[i] + 1; m <= table[i - 1]; ++m)
            below[m] = uint16_t(i);
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 128; ++i) {
            const int m = i * (256 >> s) + (128 >> s);
            search[s][i] = m <= 255 ? below[m] : 0;
        }
    tailStart = uint16_t(prefix);
    tailValue = prefix < entries ? table[prefix] : 0;
    ok = true;
    return true;
}

} // namespace iqstrip
