/*
 * Labels, reconstructs, measures and smooths one-band float rasters stored row by row, with pixel
 * (x, y) at y * width + x. The caller supplies input and output buffers of width * height values,
 * and working storage is local to each call. hMaxTransform builds on reconstructByDilation, and
 * labelRegionalMaxima on labelConnectedRegions. Reconstruction, distance and label growth advance
 * in waves whose new values are written once the whole wave is known, so the order of pixels
 * within a wave does not matter. Label 0 is the background.
 */
#include "classifier/corrig/RasterPrimitives.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace Corrig {

namespace {

// The product is formed in size_t, since 70000 by 70000 would not fit in 32 bits. An empty raster
// gives 0, which makes loops over the pixels do nothing.
size_t area(int32_t width, int32_t height)
{
    return width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
}

// Calls f(neighbour index) for the existing 4-neighbours in the order left, right, up, down.
template <class F>
void forNeighbours(size_t p, int32_t width, int32_t height, F&& f)
{
    const int32_t x = int32_t(p % size_t(width));
    const int32_t y = int32_t(p / size_t(width));
    if (x > 0)
        f(p - 1);
    if (x < width - 1)
        f(p + 1);
    if (y > 0)
        f(p - size_t(width));
    if (y < height - 1)
        f(p + size_t(width));
}

bool interior(size_t p, int32_t width, int32_t height)
{
    const int32_t x = int32_t(p % size_t(width));
    const int32_t y = int32_t(p / size_t(width));
    return x >= 1 && x <= width - 2 && y >= 1 && y <= height - 2;
}

} // namespace

// Raises marker in place, with mask as the ceiling. Mask 5 2 9 with marker 4 1 1 becomes 4 2 1 and
// then 4 2 2: the 2 in the mask limits what passes to the right.
void reconstructByDilation(const float* mask, float* marker, int32_t width, int32_t height)
{
    const size_t n = area(width, height);
    if (n == 0)
        return;
    const float empty = *std::min_element(marker, marker + n) - 1.0f;
    std::vector<float> proposal(n, empty);
    std::vector<size_t> frontier;
    std::vector<size_t> next;
    for (size_t p = 0; p < n; ++p) {
        const int32_t x = int32_t(p % size_t(width));
        const int32_t y = int32_t(p / size_t(width));
        const float v = marker[p];
        // A missing neighbour is replaced by the pixel itself, which passes the test. A pixel with
        // a higher neighbour needs no seed, as a wave from that side reaches it.
        const bool top = v >= marker[p - (x > 0 ? 1 : 0)] && v >= marker[p + (x < width - 1 ? 1 : 0)] &&
                         v >= marker[p - (y > 0 ? size_t(width) : 0)] &&
                         v >= marker[p + (y < height - 1 ? size_t(width) : 0)];
        if (top)
            frontier.push_back(p);
    }
    // At most this many waves run, 8 for a 5 by 4 raster, even when the frontier is not yet empty.
    const int64_t waves = int64_t(width) + height - 1;
    for (int64_t wave = 0; wave < waves && !frontier.empty(); ++wave) {
        next.clear();
        for (const size_t p : frontier) {
            const float v = marker[p];
            forNeighbours(p, width, height, [&](size_t q) {
                if (v > marker[q] && proposal[q] < v) {
                    if (proposal[q] == empty)
                        next.push_back(q);
                    proposal[q] = std::min(v, mask[q]);
                }
            });
        }
        for (const size_t q : next) {
            marker[q] = proposal[q];
            proposal[q] = empty;
        }
        frontier.swap(next);
    }
}

// Lowers the image by h and rebuilds it under the original, which flattens peaks rising less than
// h. With h = 2 the row 1 2 1 5 1 starts as -1 0 -1 3 -1 and ends as 1 1 1 3 1. out must be a
// different buffer, because image is still read as the mask.
void hMaxTransform(const float* image, float* out, int32_t width, int32_t height, float h)
{
    const size_t n = area(width, height);
    for (size_t p = 0; p < n; ++p)
        out[p] = image[p] - h;
    reconstructByDilation(image, out, width, height);
}

// The first pass gives provisional labels from the left and upper neighbours and joins those that
// meet; the second numbers the joined sets from 1 in the order their first pixel appears. Diagonal
// contact does not connect. Values that are not above 0, or not a number, are background.
void labelConnectedRegions(const float* image, float* labels, int32_t width, int32_t height, int32_t& count)
{
    const size_t n = area(width, height);
    count = 0;
    std::vector<int32_t> provisional(n, 0);
    std::vector<int32_t> parent(1, 0);
    // Counts joined labels, not pixels. The smaller set is hung under the larger to keep lookups
    // short.
    std::vector<int32_t> size(1, 0);
    auto find = [&](int32_t a) {
        while (parent[size_t(a)] != a)
            a = parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
        return a;
    };
    for (size_t p = 0; p < n; ++p) {
        if (!(image[p] > 0.0f))
            continue;
        const int32_t x = int32_t(p % size_t(width));
        const int32_t left = x > 0 ? provisional[p - 1] : 0;
        const int32_t up = p >= size_t(width) ? provisional[p - size_t(width)] : 0;
        if (!left && !up) {
            const int32_t label = int32_t(parent.size());
            parent.push_back(label);
            size.push_back(1);
            provisional[p] = label;
            continue;
        }
        if (left && up && left != up) {
            int32_t a = find(left);
            int32_t b = find(up);
            if (a != b) {
                if (size[size_t(a)] < size[size_t(b)])
                    std::swap(a, b);
                parent[size_t(b)] = a;
                size[size_t(a)] += size[size_t(b)];
            }
            // Either label would do, since the second pass looks up the set it belongs to.
            provisional[p] = std::min(left, up);
        } else {
            provisional[p] = left ? left : up;
        }
    }
    std::vector<int32_t> compact(parent.size(), 0);
    for (size_t p = 0; p < n; ++p) {
        if (!provisional[p]) {
            labels[p] = 0.0f;
            continue;
        }
        int32_t& number = compact[size_t(find(provisional[p]))];
        if (!number)
            number = ++count;
        labels[p] = float(number);
    }
}

// A plateau counts as one maximum. In the row 3 3 5 the first 3 has no higher neighbour and gets a
// region, but it touches an equal 3 that lies beside the 5, so its region is discarded and the 5
// becomes label 1. image is read again after labels is written, so they must not share a buffer.
void labelRegionalMaxima(const float* image, float* labels, int32_t width, int32_t height, int32_t& count)
{
    const size_t n = area(width, height);
    count = 0;
    std::vector<float> flags(n, 0.0f);
    for (size_t p = 0; p < n; ++p) {
        float highest = image[p];
        forNeighbours(p, width, height, [&](size_t q) { highest = std::max(highest, image[q]); });
        flags[p] = image[p] == highest ? 1.0f : 0.0f;
    }
    int32_t regions = 0;
    labelConnectedRegions(flags.data(), labels, width, height, regions);
    std::vector<bool> discarded(size_t(regions) + 1, false);
    for (size_t p = 0; p < n; ++p) {
        if (flags[p] == 0.0f)
            continue;
        forNeighbours(p, width, height, [&](size_t q) {
            if (flags[q] == 0.0f && image[q] >= image[p])
                discarded[size_t(labels[p])] = true;
        });
    }
    std::vector<int32_t> renumbered(size_t(regions) + 1, 0);
    for (int32_t r = 1; r <= regions; ++r)
        if (!discarded[size_t(r)])
            renumbered[size_t(r)] = ++count;
    for (size_t p = 0; p < n; ++p)
        labels[p] = float(renumbered[size_t(labels[p])]);
}

// Counts 4-neighbour steps from the labels, which themselves get 0. Waves fill the interior first
// and the border is derived from it. On a 5 by 3 raster with one label at (1, 1) the middle row
// becomes 1 0 1 2 3. Interior pixels that no wave reaches keep -1.
void cityBlockDistance(const float* labels, float* distance, int32_t width, int32_t height)
{
    const size_t n = area(width, height);
    if (width < 3 || height < 3) {
        // No interior: every pixel is an edge pixel beside nothing reached.
        std::fill(distance, distance + n, 0.0f);
        return;
    }
    for (size_t p = 0; p < n; ++p)
        distance[p] = labels[p] == 0.0f ? -1.0f : 0.0f;
    std::vector<size_t> wave;
    std::vector<size_t> next;
    std::vector<char> taken(n, 0);
    for (size_t p = 0; p < n; ++p) {
        if (!interior(p, width, height) || distance[p] != -1.0f)
            continue;
        bool reached = false;
        forNeighbours(p, width, height, [&](size_t q) { reached = reached || distance[q] > -1.0f; });
        if (reached) {
            wave.push_back(p);
            taken[p] = 1;
        }
    }
    // Written after the scan: inside it, the new 1 would make the next pixel look as if it lay
    // beside a label.
    for (const size_t p : wave)
        distance[p] = 1.0f;
    for (int64_t k = 2; k <= int64_t(width) + height - 1 && !wave.empty(); ++k) {
        next.clear();
        for (const size_t c : wave)
            forNeighbours(c, width, height, [&](size_t q) {
                if (interior(q, width, height) && distance[q] == -1.0f && !taken[q]) {
                    taken[q] = 1;
                    next.push_back(q);
                }
            });
        for (const size_t q : next)
            distance[q] = float(k);
        wave.swap(next);
    }
    const size_t w = size_t(width);
    auto at = [&](int32_t x, int32_t y) -> float& { return distance[size_t(y) * w + size_t(x)]; };
    // Is 0 on a labelled pixel, so the products below leave its distance at 0.
    auto f = [&](int32_t x, int32_t y) { return labels[size_t(y) * w + size_t(x)] == 0.0f ? 1.0f : 0.0f; };
    for (int32_t x = 1; x <= width - 2; ++x) {
        at(x, 0) = (at(x, 1) + 1.0f) * f(x, 0);
        at(x, height - 1) = (at(x, height - 2) + 1.0f) * f(x, height - 1);
    }
    for (int32_t y = 1; y <= height - 2; ++y) {
        at(0, y) = (at(1, y) + 1.0f) * f(0, y);
        at(width - 1, y) = (at(width - 2, y) + 1.0f) * f(width - 1, y);
    }
    // The diagonal neighbour is two steps away, hence the 2.
    at(0, 0) = (at(1, 1) + 2.0f) * f(0, 0);
    at(width - 1, 0) = (at(width - 2, 1) + 2.0f) * f(width - 1, 0);
    at(0, height - 1) = (at(1, height - 2) + 2.0f) * f(0, height - 1);
    at(width - 1, height - 1) = (at(width - 2, height - 2) + 2.0f) * f(width - 1, height - 1);
}

// Spreads nonzero labels into the zero pixels one step per wave; where two labels arrive in the
// same wave the larger wins. A raster with a side under 3 is copied unchanged.
void growLabels(const float* labels, float* grown, int32_t width, int32_t height)
{
    const size_t n = area(width, height);
    std::copy(labels, labels + n, grown);
    if (width < 3 || height < 3)
        return;
    std::vector<float> proposal(n, 0.0f);
    std::vector<size_t> wave;
    std::vector<size_t> next;
    for (size_t p = 0; p < n; ++p) {
        if (!interior(p, width, height) || grown[p] != 0.0f)
            continue;
        float best = 0.0f;
        forNeighbours(p, width, height, [&](size_t q) { best = std::max(best, grown[q]); });
        proposal[p] = best;
        if (best > 0.0f)
            wave.push_back(p);
    }
    for (const size_t p : wave)
        grown[p] = proposal[p];
    for (int64_t k = 1; k <= int64_t(width) + height - 1 && !wave.empty(); ++k) {
        next.clear();
        for (const size_t c : wave)
            forNeighbours(c, width, height, [&](size_t q) {
                if (!interior(q, width, height) || grown[q] != 0.0f)
                    return;
                if (proposal[q] == 0.0f) {
                    next.push_back(q);
                    proposal[q] = grown[c];
                } else if (grown[c] > proposal[q]) {
                    proposal[q] = grown[c];
                }
            });
        for (const size_t q : next)
            grown[q] = proposal[q];
        wave.swap(next);
    }
    const size_t w = size_t(width);
    auto at = [&](int32_t x, int32_t y) -> float& { return grown[size_t(y) * w + size_t(x)]; };
    auto input = [&](int32_t x, int32_t y) { return labels[size_t(y) * w + size_t(x)]; };
    // A labelled pixel on these edges keeps its label. The others copy the pixel next to them on
    // the inside, so this has to follow the waves.
    for (int32_t x = 1; x <= width - 2; ++x) {
        if (input(x, 0) == 0.0f)
            at(x, 0) = at(x, 1);
        if (input(x, height - 1) == 0.0f)
            at(x, height - 1) = at(x, height - 2);
    }
    for (int32_t y = 1; y <= height - 2; ++y) {
        if (input(0, y) == 0.0f)
            at(0, y) = at(1, y);
        if (input(width - 1, y) == 0.0f)
            at(width - 1, y) = at(width - 2, y);
    }
    at(0, 0) = at(1, 1);
    at(width - 1, 0) = at(width - 2, 1);
    at(0, height - 1) = at(1, height - 2);
    at(width - 1, height - 1) = at(width - 2, height - 2);
}

namespace {

// One line of the moving average: stride apart, count samples.
void smoothLine(const float* in, float* out, size_t stride, int32_t count, int32_t r, std::vector<float>& sums)
{
    // sums[x] is the total of samples 0 to x, so a window is the difference of two entries.
    // Samples 1 2 3 4 5 with r = 1 give sums 1 3 6 10 15, and x = 2 becomes (10 - 1) / 3 = 3.
    float s = 0.0f;
    for (int32_t x = 0; x < count; ++x) {
        s += in[size_t(x) * stride];
        sums[size_t(x)] = s;
    }
    const float window = float(2 * r + 1);
    for (int32_t x = r + 1; x <= count - r - 1; ++x)
        out[size_t(x) * stride] = (sums[size_t(x + r)] - sums[size_t(x - r - 1)]) / window;
    // Near the ends the window is cut and divided by the samples it still holds: in that example x
    // = 0 gives 3 / 2 = 1.5 and x = 4 gives (15 - 6) / 2 = 4.5.
    for (int32_t x = 0; x <= r && x < count; ++x)
        out[size_t(x) * stride] = sums[size_t(x + r)] / float(x + r + 1);
    for (int32_t x = std::max(count - r, 0); x < count; ++x)
        out[size_t(x) * stride] =
            (sums[size_t(count - 1)] - (x - r - 1 >= 0 ? sums[size_t(x - r - 1)] : 0.0f)) / float(count + r - x);
}

} // namespace

void boxSmooth(const float* src, float* dst, int32_t width, int32_t height, int32_t radius)
{
    const size_t n = area(width, height);
    if (n == 0)
        return;
    // Keeps 2 * r + 1 within the shorter side, so that sums[x + r] in smoothLine stays inside the
    // line. A radius of 10 on an 8 by 5 raster becomes 2.
    const int32_t r = std::min(radius, (std::min(width, height) - 1) / 2);
    if (r <= 0) {
        if (src != dst)
            std::memmove(dst, src, n * sizeof(float));
        return;
    }
    // The row pass reads all of src before the column pass writes dst, so the two may be the same
    // buffer.
    std::vector<float> rows(n);
    std::vector<float> sums(size_t(std::max(width, height)));
    for (int32_t y = 0; y < height; ++y)
        smoothLine(src + size_t(y) * size_t(width), rows.data() + size_t(y) * size_t(width), 1, width, r, sums);
    for (int32_t x = 0; x < width; ++x)
        smoothLine(rows.data() + x, dst + x, size_t(width), height, r, sums);
}

} // namespace Corrig
