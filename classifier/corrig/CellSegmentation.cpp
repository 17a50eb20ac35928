/*
 * Splits an image into numbered cells around its bright peaks. segmentCells labels the maxima left
 * by hMaxTransform, then grows those labels from bright to dark through Flood's queue, leaving 0
 * where two labels meet. It then clears the pixels too dim for their own label and passes the
 * result, with the original maxima, to reconstructByDilation. Flood refers to the same working
 * labels that the loop writes, so a label just assigned counts at the next step.
 */
#include <algorithm>
#include <queue>
#include <vector>

#include "classifier/corrig/RasterPrimitives.h"

namespace Corrig {

struct FloodEntry {
    int32_t x;
    int32_t y;
    float value;
    int32_t sequence;
};

namespace {

// The brightest first; equal values in the order they were queued.
struct FloodOrder {
    bool operator()(const FloodEntry& a, const FloodEntry& b) const
    {
        if (a.value != b.value)
            return a.value < b.value;
        return a.sequence > b.sequence;
    }
};

using FloodQueue = std::priority_queue<FloodEntry, std::vector<FloodEntry>, FloodOrder>;

struct Flood {
    const float* image;
    const std::vector<float>& labels;
    std::vector<char>& queued;
    int32_t width;
    int32_t height;
    FloodQueue queue;
    int32_t sequence = 0;

    void pushUnlabelledNeighbours(int32_t x, int32_t y)
    {
        const int32_t dx[4] = {-1, 0, 0, 1};
        const int32_t dy[4] = {0, -1, 1, 0};
        for (int k = 0; k < 4; ++k) {
            const int32_t nx = x + dx[k];
            const int32_t ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                continue;
            const size_t q = size_t(ny) * size_t(width) + size_t(nx);
            // A pixel is queued at most once, so one rejected for touching two labels is not tried
            // again and stays 0 through the flood.
            if (labels[q] != 0.0f || queued[q])
                continue;
            queue.push(FloodEntry{nx, ny, image[q], sequence++});
            queued[q] = 1;
        }
    }
};

} // namespace

void segmentCells(const float* image, float* labels, int32_t width, int32_t height, float hValue,
                  float thresholdFactor, int32_t& count)
{
    count = 0;
    const size_t n = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    if (n == 0)
        return;
    std::vector<float> transformed(n);
    hMaxTransform(image, transformed.data(), width, height, hValue);
    labelRegionalMaxima(transformed.data(), labels, width, height, count);
    std::vector<float> working(labels, labels + n);
    std::vector<char> queued(n, 0);
    Flood flood{image, working, queued, width, height, {}, 0};
    for (size_t p = 0; p < n; ++p)
        if (working[p] > 0.0f)
            flood.pushUnlabelledNeighbours(int32_t(p % size_t(width)), int32_t(p / size_t(width)));
    while (!flood.queue.empty()) {
        const FloodEntry e = flood.queue.top();
        flood.queue.pop();
        float lowest = 0.0f;
        float highest = 0.0f;
        auto see = [&](int32_t x, int32_t y) {
            if (x < 0 || y < 0 || x >= width || y >= height)
                return;
            const float l = working[size_t(y) * size_t(width) + size_t(x)];
            if (l > 0.0f) {
                lowest = lowest == 0.0f ? l : std::min(lowest, l);
                highest = std::max(highest, l);
            }
        };
        see(e.x - 1, e.y);
        see(e.x, e.y - 1);
        see(e.x + 1, e.y);
        see(e.x, e.y + 1);
        // The labelled neighbours must agree: labels 2 and 5 give lowest 2 and highest 5, so the
        // pixel stays 0 as a divider and does not spread further.
        if (highest > 0.0f && lowest == highest) {
            working[size_t(e.y) * size_t(width) + size_t(e.x)] = highest;
            flood.pushUnlabelledNeighbours(e.x, e.y);
        }
    }
    const size_t labelsCount = size_t(count) + 1;
    std::vector<float> maximum(labelsCount, image[0]);
    std::vector<float> minimum(labelsCount, image[0]);
    std::vector<float> threshold(labelsCount, hValue);
    for (size_t p = 0; p < n; ++p) {
        const auto l = size_t(working[p]);
        if (l == 0)
            continue;
        const float v = image[p];
        if (maximum[l] < v)
            maximum[l] = v;
        if (v < minimum[l])
            minimum[l] = v;
        // The recorded spread only grows during the pass, so with a non-negative factor the last
        // threshold stored belongs to the full spread, and it is not below hValue. With hValue 10,
        // factor 0.5 and a recorded range of 100 to 200, the threshold is 50 and pixels under 150
        // are cleared.
        const float t = thresholdFactor * (maximum[l] - minimum[l]);
        if (hValue < t)
            threshold[l] = t;
    }
    for (size_t p = 0; p < n; ++p) {
        const auto l = size_t(working[p]);
        if (image[p] < maximum[l] - threshold[l])
            working[p] = 0.0f;
    }
    // labels still holds the numbered maxima here, because the flood and the threshold changed
    // only the copy in working.
    reconstructByDilation(working.data(), labels, width, height);
}

} // namespace Corrig
