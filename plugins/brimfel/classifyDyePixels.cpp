#include "plugins/brimfel/classifyDyePixels.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxDyes = cDyeStatistics::kMaxDyes;

// The class of each set of present dyes, as a bit mask (bit i: dye i); -1 for the empty set.
void classOfMask(const cDyeCombinationTable& table, int dyes, int32_t (&classes)[1 << kMaxDyes])
{
    std::fill(std::begin(classes), std::end(classes), -1);
    for (int32_t k = 0; k < table.classCount(); ++k) {
        unsigned bits = 0;
        for (int32_t dye : table.set(k))
            if (dye >= 0 && dye < dyes)
                bits |= 1u << dye;
        classes[bits] = k;
    }
}

// Sums of one view kept as integers (exact, every value below 2^53) and converted once.
struct ViewCounts {
    uint64_t analysed = 0;
    uint64_t positive = 0;
    uint64_t dyePositive[kMaxDyes] = {};
    std::vector<uint64_t> classPixels;
    std::vector<uint64_t> memberSums; // per class, kMaxDyes slots for the member records
};

void paint(uint8_t* at, int32_t colour)
{
    at[0] = static_cast<uint8_t>(colour / 65536);
    at[1] = static_cast<uint8_t>((colour % 65536) / 256);
    at[2] = static_cast<uint8_t>(colour % 256);
}

} // namespace

uint16_t fullScaleOf(int32_t bitsPerSample)
{
    if (bitsPerSample <= 0)
        return 0;
    if (bitsPerSample >= 16)
        return 0xFFFF;
    return static_cast<uint16_t>((1u << bitsPerSample) - 1);
}

void classifyDyePixels(DyeViewPlanes& view, DyeSettings& settings, cDyeStatistics& stats)
{
    const int dyes = std::clamp(settings.dyeCount, 0, kMaxDyes);
    const uint16_t full = fullScaleOf(view.bitsPerSample);
    uint16_t low[kMaxDyes] = {};
    uint16_t high[kMaxDyes] = {};
    const uint16_t* plane[kMaxDyes] = {};
    for (int i = 0; i < dyes; ++i) {
        DyeThreshold& t = settings.thresholds[i];
        // Truncated toward zero and kept to 16 bits, as the levels are stored.
        t.minLevel = static_cast<uint16_t>(static_cast<int64_t>(t.minFraction * full));
        t.maxLevel = static_cast<uint16_t>(static_cast<int64_t>(t.maxFraction * full));
        low[i] = t.minLevel;
        high[i] = t.maxLevel;
        plane[i] = view.channelPlanes[static_cast<size_t>(settings.dyeChannels[i])];
    }
    for (double& slot : stats.dyePositivePixels)
        slot = 0.0;

    int32_t classes[1 << kMaxDyes];
    classOfMask(stats.combinations, dyes, classes);
    ViewCounts counts;
    counts.classPixels.assign(stats.classes.size(), 0);
    counts.memberSums.assign(stats.classes.size() * kMaxDyes, 0);

    const int64_t pixels = view.width > 0 && view.height > 0 ? int64_t{view.width} * view.height : 0;
    const uint8_t* mask = view.mask;
    uint8_t* markup = view.markup;
    const int32_t colour = view.classColours.empty() ? 0 : view.classColours[0];
    const float fullScale = static_cast<float>(full);
    const uint16_t* raw = dyes > 0 ? plane[0] : nullptr;
    for (int64_t p = 0; p < pixels; ++p) {
        uint8_t* out = markup + 3 * p;
        if (mask[p] == 1 || mask[p] == 2) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        uint16_t value[kMaxDyes];
        unsigned present = 0;
        for (int i = 0; i < dyes; ++i) {
            uint16_t s = plane[i][p];
            if (s < low[i] || s > high[i])
                s = 0;
            value[i] = s;
            if (s != 0 || low[i] == 0)
                present |= 1u << i;
            if (s != 0)
                ++counts.dyePositive[i];
        }
        ++counts.analysed;
        if (present) {
            ++counts.positive;
            const int32_t k = classes[present];
            if (k >= 0) {
                ++counts.classPixels[static_cast<size_t>(k)];
                uint64_t* sums = &counts.memberSums[static_cast<size_t>(k) * kMaxDyes];
                const std::vector<DyeRecord>& records = stats.classes[static_cast<size_t>(k)];
                for (size_t r = 0; r < records.size() && r < kMaxDyes; ++r)
                    sums[r] += value[records[r].dye];
            }
        }
        if (dyes > 0 && value[0] != 0) {
            paint(out, colour);
        } else {
            // The grey of the first dye's raw sample (single precision, truncated).
            // A sample above full scale (a plane of another depth) saturates instead of wrapping.
            const float g = raw && full ? std::min(static_cast<float>(raw[p]) * 255.0f / fullScale, 255.0f) : 0.0f;
            out[0] = out[1] = out[2] = static_cast<uint8_t>(g);
        }
    }

    stats.analysedPixels = static_cast<double>(counts.analysed);
    stats.positivePixels = static_cast<double>(counts.positive);
    for (int i = 0; i < dyes; ++i)
        stats.dyePositivePixels[i] = static_cast<double>(counts.dyePositive[i]);
    for (size_t k = 0; k < stats.classes.size(); ++k) {
        std::vector<DyeRecord>& records = stats.classes[k];
        for (size_t r = 0; r < records.size() && r < kMaxDyes; ++r) {
            records[r].intensitySum += static_cast<double>(counts.memberSums[k * kMaxDyes + r]);
            records[r].pixelCount += static_cast<double>(counts.classPixels[k]);
        }
    }
}
