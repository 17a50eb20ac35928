#include "jentova/QualityTarget.h"

#include <algorithm>

namespace jentova {

const QualityTargetRow qualityTargetTable[kQualityTargetRows] = {
    {0, 99, 93},  {20, 93, 89}, {25, 92, 87}, {30, 91, 85}, {35, 90, 83},  {40, 89, 81},
    {50, 87, 79}, {60, 85, 76}, {70, 81, 70}, {80, 70, 60}, {90, 41, 41}, {100, 40, 40},
};

int targetForQuality(int quality, bool engineBoard)
{
    const int q = std::clamp(quality, 0, 100);
    // Up to 20 the rows 0 and 20; else the first row whose key is not below q, and the one before.
    int upper = 1;
    if (q > 20)
        while (upper < kQualityTargetRows - 1 && qualityTargetTable[upper].quality < q)
            ++upper;
    const QualityTargetRow& r1 = qualityTargetTable[upper - 1];
    const QualityTargetRow& r2 = qualityTargetTable[upper];
    const int v1 = engineBoard ? r1.targetWithBoard : r1.target;
    const int v2 = engineBoard ? r2.targetWithBoard : r2.target;
    return v1 - (q - r1.quality) * (v1 - v2) / (r2.quality - r1.quality);
}

} // namespace jentova
