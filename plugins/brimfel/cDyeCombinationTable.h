#pragma once
// The numbering of the dye classes of a fluorescence run: every non-empty set of the n dyes,
// ordered by size and then lexicographically ({0}, {1}, ..., {0,1}, {0,2}, ..., {0..n-1}). The
// statistics, the class colours and the pixel pass all index classes this way, and the reports
// rely on class 0 being the first dye alone.
#include <cstddef>
#include <cstdint>
#include <vector>

class cDyeCombinationTable {
public:
    cDyeCombinationTable() = default;
    explicit cDyeCombinationTable(int32_t dyeCount) { Build(dyeCount); }
    cDyeCombinationTable(const cDyeCombinationTable&) = delete;
    cDyeCombinationTable& operator=(const cDyeCombinationTable&) = delete;

    // Stores the count; for a count of at least 1, appends the 2^n - 1 dye sets breadth first
    // (once, on an empty table). A count too large for a 32-bit set bound adds no sets.
    void Build(int32_t dyeCount);
    // Replaces `dyes` with the set of that class; an index outside the table leaves it as it was.
    void GetCombination(int32_t classIndex, std::vector<int32_t>& dyes) const;

    int32_t dyeCount() const { return dyeCount_; }
    int32_t classCount() const { return static_cast<int32_t>(sets_.size()); }
    const std::vector<int32_t>& set(int32_t classIndex) const { return sets_[static_cast<size_t>(classIndex)]; }

private:
    std::vector<std::vector<int32_t>> sets_;
    int32_t dyeCount_ = 1;
    // One more than the number of classes once built; 0 before, so every lookup is outside.
    int32_t setBound_ = 0;
};
