/*
 * Counts the labels around each inner pixel afresh and writes the winner to a copy, which replaces
 * the input at the end. The cost therefore grows with the square of d for each pixel.
 */
#include "plugins/preprocessor/MajorityFilter.h"

#include <algorithm>
#include <vector>

void MajorityFilter(uint8_t* labels, int classCount, int width, int height, int d)
{
    if (!labels || classCount <= 0 || width <= 0 || height <= 0 || d <= 0)
        return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Votes must read unsmoothed labels, so results go to a copy; it also carries the border
    // pixels over unchanged.
    std::vector<uint8_t> out(labels, labels + n);
    std::vector<int> count(static_cast<size_t>(classCount));
    // With d = 1 and height 5, rows 1 to 3 are visited; a side of 2d or less leaves the image as
    // it was.
    for (int y = d; y < height - d; ++y) {
        for (int x = d; x < width - d; ++x) {
            std::fill(count.begin(), count.end(), 0);
            for (int wy = y - d; wy < y + d; ++wy)
                for (int wx = x - d; wx < x + d; ++wx) {
                    const int label = labels[static_cast<size_t>(wy) * static_cast<size_t>(width) + static_cast<size_t>(wx)];
                    if (label < classCount)
                        ++count[static_cast<size_t>(label)];
                }
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            int winner = labels[at];
            // A label outside the classes starts at -1, so even a count of 0 beats it: with no
            // countable label in the window, the pixel becomes class 0.
            int best = winner < classCount ? count[static_cast<size_t>(winner)] : -1;
            for (int c = 0; c < classCount; ++c)
                if (count[static_cast<size_t>(c)] > best) {
                    winner = c;
                    best = count[static_cast<size_t>(c)];
                }
            out[at] = static_cast<uint8_t>(winner);
        }
    }
    std::copy(out.begin(), out.end(), labels);
}
