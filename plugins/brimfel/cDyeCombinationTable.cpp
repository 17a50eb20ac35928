#include "plugins/brimfel/cDyeCombinationTable.h"

void cDyeCombinationTable::Build(int32_t dyeCount)
{
    dyeCount_ = dyeCount;
    // 2^n must fit the 32-bit set bound; far above any dye count of an analysis.
    if (dyeCount < 1 || dyeCount > 30)
        return;
    setBound_ = int32_t{1} << dyeCount;
    for (int32_t d = 0; d < dyeCount; ++d)
        sets_.push_back({d});
    // Each set is extended only by dyes above its largest one, so every subset appears once,
    // in order of size; the list grows while it is walked.
    for (size_t j = 0; j < sets_.size() && j + 1 < static_cast<size_t>(setBound_); ++j) {
        const int32_t largest = sets_[j].back();
        for (int32_t e = largest + 1; e < dyeCount; ++e) {
            std::vector<int32_t> larger = sets_[j];
            larger.push_back(e);
            sets_.push_back(std::move(larger));
        }
    }
}

void cDyeCombinationTable::GetCombination(int32_t classIndex, std::vector<int32_t>& dyes) const
{
    if (classIndex < 0 || classIndex >= setBound_ - 1 || static_cast<size_t>(classIndex) >= sets_.size())
        return;
    dyes.assign(sets_[static_cast<size_t>(classIndex)].begin(), sets_[static_cast<size_t>(classIndex)].end());
}
