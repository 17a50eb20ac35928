#pragma once
// The dye statistics of one view, one region of analysis or one run: per dye class (in
// the combination table's numbering) one record per member dye with its intensity sum and
// pixel count, the analysed and positive pixel counts, and per dye its positive pixels.
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/brimfel/cDyeCombinationTable.h"

// One dye within one dye class.
struct DyeRecord {
    int32_t dye = 0;
    double intensitySum = 0.0;
    double pixelCount = 0.0;
};

class cDyeStatistics {
public:
    static constexpr int kMaxDyes = 5;

    // Sizes the classes for `dyeCount` dyes (2^n - 1 classes, one record per member dye with
    // sums 0) and keeps the bin count; the pixel totals are left as they are.
    void Init(int32_t dyeCount, int32_t binCount);
    // Adds another object's counts; one of another dye count (or this object itself) is skipped.
    // The per-dye positive counts and the bin count are not touched.
    void Merge(const cDyeStatistics& other);

    std::vector<std::vector<DyeRecord>> classes;
    int32_t dyeCount = 0;
    int32_t binCount = 0;
    cDyeCombinationTable combinations;
    double analysedPixels = 0.0;
    double positivePixels = 0.0;
    double dyePositivePixels[kMaxDyes] = {};
};

// Adds a counted view into a total, creating the total (sums 0, sized like the view) when the
// pointer is null; the view's per-dye positive counts are added in every case. The caller owns
// the total.
void AccumulateInto(const cDyeStatistics& view, cDyeStatistics*& total);
