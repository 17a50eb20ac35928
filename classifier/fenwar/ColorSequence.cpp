/*
 * Builds a growing list of distinct colours from ever finer grids over the RGB cube. next() asks
 * generate() for just enough entries, and generate() appends whole shuffled passes, so the list is
 * often longer than requested. The set mirrors the list and has to be updated with it, or
 * duplicates would get in.
 */
#include "classifier/fenwar/ColorSequence.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "classifier/fenwar/Exception.h"

namespace Fenwar {

ColorSequence::ColorSequence(size_t count)
{
    if (count > 0)
        generate(count);
}

void ColorSequence::add(const Color& color)
{
    if (colorSet.insert(color).second)
        sequence.push_back(color);
}

Color ColorSequence::next()
{
    generate(runningIndex + 1);
    return sequence[runningIndex++];
}

void ColorSequence::generate(size_t count)
{
    if (count > kMaxColors)
        throw UnexpectedException("ColorSequence: no distinct colour left for index %zu", count - 1);
    while (sequence.size() < count) {
        if (gridResolution == 0) {
            // At least 2, because a single colour would give a resolution of 0 and a division by
            // zero below. A request for 100 gives ceil(4.64) - 1 = 4, a grid of 5 levels per
            // channel and 125 points. The first request's size therefore shapes the whole
            // sequence.
            const size_t needed = std::max<size_t>(count - sequence.size(), 2);
            gridResolution = static_cast<uint32_t>(std::ceil(std::pow(static_cast<double>(needed), 0.3333333333333333)) - 1);
        } else {
            gridResolution *= 2;
        }
        const uint32_t n = gridResolution;
        const float step = 1.0f / static_cast<float>(n);
        // Channel values as the single-precision product gives them (floor(255 i / N) for N a
        // power of two).
        auto level = [step](uint32_t i) {
            const float v = 255.0f * (step * static_cast<float>(i));
            return static_cast<uint8_t>(static_cast<int>(v));
        };
        std::vector<Color> candidates;
        for (uint32_t i = 0; i <= n; ++i) {
            for (uint32_t j = 0; j <= n; ++j) {
                for (uint32_t k = 0; k <= n; ++k) {
                    const Color c(level(i), level(j), level(k));
                    // Doubling the resolution visits the coarser grid's points again; the set
                    // drops them. Going from 1 to 2 steps gives 27 points, of which 19 are new.
                    if (colorSet.insert(c).second)
                        candidates.push_back(c);
                }
            }
        }
        if (candidates.empty() && n > 256)
            throw UnexpectedException("ColorSequence: no distinct colour left for index %zu", count - 1);
        // Only the new pass is shuffled, so colours already in the sequence keep their index.
        for (size_t p = 1; p < candidates.size(); ++p) {
            const uint32_t r = random.nextInt(static_cast<uint32_t>(p + 1));
            std::swap(candidates[p], candidates[r]);
        }
        sequence.insert(sequence.end(), candidates.begin(), candidates.end());
    }
}

} // namespace Fenwar
