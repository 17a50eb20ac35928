/*
 * Lays out per-class dye records from the combination table and sums them by class and record
 * position, which lines up only when both objects went through Init with the same dye count.
 */
#include "plugins/brimfel/cDyeStatistics.h"

#include <algorithm>

void cDyeStatistics::Init(int32_t count, int32_t bins)
{
    dyeCount = count;
    binCount = bins;
    combinations.Build(count);
    const int32_t classCount = combinations.classCount();
    classes.resize(static_cast<size_t>(classCount));
    std::vector<int32_t> members;
    for (int32_t c = 0; c < classCount; ++c) {
        members.clear();
        combinations.GetCombination(c, members);
        std::vector<DyeRecord>& records = classes[static_cast<size_t>(c)];
        records.resize(members.size());
        // Overwrites records kept by the resize, so a repeated Init drops their old sums.
        for (size_t i = 0; i < members.size(); ++i)
            records[i] = DyeRecord{members[i], 0.0, 0.0};
    }
}

void cDyeStatistics::Merge(const cDyeStatistics& other)
{
    // Tested before any addition, so a skipped object changes nothing; a self-merge would double
    // the counts.
    if (&other == this || other.dyeCount != dyeCount)
        return;
    analysedPixels += other.analysedPixels;
    positivePixels += other.positivePixels;
    const size_t classCount = std::min(classes.size(), other.classes.size());
    for (size_t c = 0; c < classCount; ++c) {
        std::vector<DyeRecord>& mine = classes[c];
        const std::vector<DyeRecord>& theirs = other.classes[c];
        for (size_t i = 0; i < theirs.size() && i < mine.size(); ++i) {
            mine[i].dye = theirs[i].dye;
            mine[i].intensitySum += theirs[i].intensitySum;
            mine[i].pixelCount += theirs[i].pixelCount;
        }
    }
}

void AccumulateInto(const cDyeStatistics& view, cDyeStatistics*& total)
{
    if (!total) {
        // The totals start at zero from the member initialisers, since Init does not set them.
        auto created = std::make_unique<cDyeStatistics>();
        created->Init(view.dyeCount, view.binCount);
        total = created.release();
    }
    total->Merge(view);
    // Keeps the index inside the fixed array: a count of 7 gives 5 slots, a negative one none.
    const int32_t dyes = std::clamp(view.dyeCount, 0, cDyeStatistics::kMaxDyes);
    for (int32_t i = 0; i < dyes; ++i)
        total->dyePositivePixels[i] += view.dyePositivePixels[i];
}
