#pragma once
// The quality-to-target table of Jentova: a codec quality (0 to 100) becomes the imaging
// layer's compression target (40 to 99, larger compresses more), by linear interpolation
// between the table's rows in integer arithmetic. Qualities outside 0 to 100 are clamped.
namespace jentova {

struct QualityTargetRow {
    int quality;
    int target;
    int targetWithBoard;
};

constexpr int kQualityTargetRows = 12;
extern const QualityTargetRow qualityTargetTable[kQualityTargetRows];

int targetForQuality(int quality, bool engineBoard);

} // namespace jentova
