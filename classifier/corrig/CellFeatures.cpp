/*
 * Measures one property per cell and paints it over the whole zone around that cell.
 * computeCellFeatures prepares a copy of the input, has segmentCells number the cells and
 * growLabels spread those numbers into zones, then fills one value per label for the chosen
 * feature and writes each pixel from its zone's entry. Zones ties the two label rasters together
 * and derives boundaries and outlines from them; elongation, contrast and harmonic hold the longer
 * measurements. Labels travel as whole numbers in float rasters, with 0 for no label, and serve
 * directly as indices into the value list.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "classifier/corrig/RasterPrimitives.h"

namespace Corrig {

namespace {

// Compresses counts and distances: 0 stays 0, and 100 becomes ln(101) / 10, about 0.46. The
// argument must be above -1.
float logScaled(double v)
{
    return static_cast<float>(std::log(v + 1.0) / 10.0);
}

// Holds references to the two rasters, so both vectors must outlive it. Pixel p lies in column p %
// width and row p / width.
struct Zones {
    int32_t width;
    int32_t height;
    size_t n;
    const std::vector<float>& cells;
    const std::vector<float>& zones;
    int32_t count;

    size_t label(const std::vector<float>& raster, size_t p) const { return size_t(raster[p]); }
    // Differs from a clamped 4-neighbour's zone.
    bool zoneBoundary(size_t p) const
    {
        const int32_t x = int32_t(p % size_t(width));
        const int32_t y = int32_t(p / size_t(width));
        const float z = zones[p];
        return (x > 0 && zones[p - 1] != z) || (x < width - 1 && zones[p + 1] != z) ||
               (y > 0 && zones[p - size_t(width)] != z) || (y < height - 1 && zones[p + size_t(width)] != z);
    }
    // Keeps the label on pixels at a zone change or at the image border and 0 elsewhere. Both
    // sides of a change qualify, so the line between two zones is two pixels thick.
    std::vector<float> outline() const
    {
        std::vector<float> o(n, 0.0f);
        for (size_t p = 0; p < n; ++p) {
            const int32_t x = int32_t(p % size_t(width));
            const int32_t y = int32_t(p / size_t(width));
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            if (border || zoneBoundary(p))
                o[p] = zones[p];
        }
        return o;
    }
    // Picks the outline pixels that touch a non-outline pixel on one of four sides, which is the
    // inner rim of the outline. A 5 x 5 zone surrounded by other labelled zones has 16 outline
    // pixels; its 4 corners touch only outline, leaving 12. A zone two pixels wide has none there.
    static bool outlineEdge(const std::vector<float>& o, size_t p, int32_t width, int32_t height)
    {
        if (!(o[p] > 0.0f))
            return false;
        const int32_t x = int32_t(p % size_t(width));
        const int32_t y = int32_t(p / size_t(width));
        return (x > 0 && !(o[p - 1] > 0.0f)) || (x < width - 1 && !(o[p + 1] > 0.0f)) ||
               (y > 0 && !(o[p - size_t(width)] > 0.0f)) || (y < height - 1 && !(o[p + size_t(width)] > 0.0f));
    }
};

// Gives the ratio of the minor to the major axis from the second moments of the pixel positions;
// the centroids must be complete before the second pass sums the offsets. A 2 x 2 block has both
// eigenvalues at 0.25 and gives 1; three pixels in a row have 2/3 and 0 and give 0.
void elongation(const Zones& z, std::vector<float>& values)
{
    const size_t labels = values.size();
    std::vector<float> count(labels, 0), sx(labels, 0), sy(labels, 0), a(labels, 0), b(labels, 0), c(labels, 0);
    for (size_t p = 0; p < z.n; ++p) {
        const size_t l = z.label(z.cells, p);
        count[l] += 1;
        sx[l] += float(p % size_t(z.width));
        sy[l] += float(p / size_t(z.width));
    }
    for (size_t l = 0; l < labels; ++l) {
        if (count[l] > 0) {
            sx[l] /= count[l];
            sy[l] /= count[l];
        }
    }
    for (size_t p = 0; p < z.n; ++p) {
        const size_t l = z.label(z.cells, p);
        const float dx = float(p % size_t(z.width)) - sx[l];
        const float dy = float(p / size_t(z.width)) - sy[l];
        a[l] += dx * dx;
        b[l] += dy * dy;
        c[l] += dx * dy;
    }
    for (size_t l = 0; l < labels; ++l) {
        if (count[l] == 0)
            continue;
        const float sxx = a[l] / count[l];
        const float syy = b[l] / count[l];
        const float sxy = c[l] / count[l];
        const float t = sxx + syy;
        // The eigenvalues of the 2 x 2 covariance matrix are t / 2 plus and minus d / 2. fabs
        // keeps rounding from pushing the argument of a square root below zero.
        const float d = std::sqrt(std::fabs(t * t - 4.0f * (sxx * syy - sxy * sxy)));
        const float l1 = std::fabs(t / 2 + d / 2);
        const float l2 = std::fabs(t / 2 - d / 2);
        if (l1 > 0)
            values[l] = std::sqrt(l2 / l1);
    }
}

void contrast(const Zones& z, const float* input, std::vector<float>& values)
{
    const size_t labels = values.size();
    std::vector<double> cellCount(labels, 0), cellSum(labels, 0), zoneCount(labels, 0), zoneSum(labels, 0);
    for (size_t p = 0; p < z.n; ++p) {
        const size_t cl = z.label(z.cells, p);
        const size_t zl = z.label(z.zones, p);
        cellCount[cl] += 1;
        cellSum[cl] += input[p];
        zoneCount[zl] += 1;
        zoneSum[zl] += input[p];
    }
    for (size_t l = 0; l < labels; ++l) {
        if (!(cellCount[l] > 0) || !(zoneCount[l] > cellCount[l]))
            continue;
        const float cellMean = float(cellSum[l] / cellCount[l]);
        // The ring is the zone minus the cell, which relies on each cell lying inside its own
        // zone. A cell of 10 pixels summing to 500 in a zone of 25 summing to 2750 has means of 50
        // and 2250 / 15 = 150, a contrast of 0.5.
        const float ringMean = float((zoneSum[l] - cellSum[l]) / (zoneCount[l] - cellCount[l]));
        values[l] = zoneContrast(cellMean, ringMean);
    }
}

void harmonic(const Zones& z, const std::vector<float>& distance, int m, std::vector<float>& values)
{
    const std::vector<float> o = z.outline();
    std::vector<float> t(z.n, 0.0f);
    std::vector<int64_t> start(values.size(), -1);
    for (size_t p = 0; p < z.n; ++p) {
        if (Zones::outlineEdge(o, p, z.width, z.height)) {
            t[p] = o[p];
            // Later pixels overwrite earlier ones, so the walk starts at the last rim pixel in
            // raster order. A zone without a rim keeps -1 and its value stays 0.
            start[size_t(o[p])] = int64_t(p);
        }
    }
    const int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    const int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    std::vector<float> profile;
    profile.reserve(100);
    for (size_t l = 1; l < values.size(); ++l) {
        if (start[l] < 0)
            continue;
        profile.clear();
        int32_t x = int32_t(size_t(start[l]) % size_t(z.width));
        int32_t y = int32_t(size_t(start[l]) / size_t(z.width));
        for (;;) {
            const size_t p = size_t(y) * size_t(z.width) + size_t(x);
            profile.push_back(distance[p]);
            // Clearing each visited pixel is what ends the walk. It steps to the first rim
            // neighbour clockwise from the top and does not back up, so pixels on a branch not
            // taken are left out of the profile. A clamped step at the image edge can land on the
            // current pixel, which is already cleared.
            t[p] = 0.0f;
            bool moved = false;
            for (int k = 0; k < 8 && !moved; ++k) {
                const int32_t nx = std::clamp(x + dx[k], 0, z.width - 1);
                const int32_t ny = std::clamp(y + dy[k], 0, z.height - 1);
                if (t[size_t(ny) * size_t(z.width) + size_t(nx)] == float(l)) {
                    x = nx;
                    y = ny;
                    moved = true;
                }
            }
            if (!moved)
                break;
        }
        values[l] = boundaryHarmonic(profile, m);
    }
}

} // namespace

// Positive when the ring is brighter than the cell; a zero sum returns 0 because it cannot be
// divided by.
float zoneContrast(float cellMean, float ringMean)
{
    const float sum = cellMean + ringMean;
    if (sum == 0.0f)
        return 0.0f;
    return static_cast<float>((double(ringMean) - double(cellMean)) / double(sum));
}

// Magnitude of the m-th Fourier coefficient divided by the sum of the profile. The profile {1, 3}
// with m = 1 gives |1 - 3| / 4 = 0.5. An empty profile sums to 0 and returns 0.
float boundaryHarmonic(const std::vector<float>& profile, int m)
{
    const double twoPi = 2.0 * double(static_cast<float>(M_PI));
    const double count = double(profile.size());
    float re = 0.0f, im = 0.0f, total = 0.0f;
    for (size_t j = 0; j < profile.size(); ++j) {
        const double angle = -twoPi * double(m) * double(j) / count;
        const double v = profile[j];
        // The running sums are rounded to float at each step, and pi is rounded to float as well;
        // widening either can change the last digits of the feature.
        re = static_cast<float>(double(re) + v * std::cos(angle));
        im = static_cast<float>(double(im) + v * std::sin(angle));
        total = static_cast<float>(double(total) + v);
    }
    if (total == 0.0f)
        return 0.0f;
    return static_cast<float>(std::sqrt(double(re) * double(re) + double(im) * double(im)) / double(total));
}

void computeCellFeatures(const float* input, float* output, int32_t width, int32_t height, int32_t invert,
                         int32_t inputSmoothing, float hValue, float thresholdFactor, int32_t featureNumber,
                         int32_t outputSmoothing)
{
    const size_t n = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    if (n == 0)
        return;
    std::vector<float> prepared(input, input + n);
    if (invert)
        for (float& v : prepared)
            v = -v;
    if (inputSmoothing > 0)
        boxSmooth(prepared.data(), prepared.data(), width, height, inputSmoothing);
    std::vector<float> cells(n);
    int32_t count = 0;
    segmentCells(prepared.data(), cells.data(), width, height, hValue, thresholdFactor, count);
    std::vector<float> zones(n);
    growLabels(cells.data(), zones.data(), width, height);
    const Zones z{width, height, n, cells, zones, count};
    std::vector<float> values(size_t(count) + 1, 0.0f);
    auto distances = [&] {
        std::vector<float> d(n);
        cityBlockDistance(cells.data(), d.data(), width, height);
        return d;
    };
    switch (featureNumber) {
    case 1: {
        const std::vector<float> d = distances();
        std::vector<float> sum(values.size(), 0.0f), number(values.size(), 0.0f);
        for (size_t p = 0; p < n; ++p)
            if (z.zoneBoundary(p)) {
                number[z.label(zones, p)] += 1;
                sum[z.label(zones, p)] += d[p];
            }
        for (size_t l = 0; l < values.size(); ++l)
            values[l] = logScaled(number[l] > 0 ? double(sum[l] / number[l]) : 0.0);
        break;
    }
    case 2:
    case 9: {
        std::vector<double> number(values.size(), 0.0);
        for (size_t p = 0; p < n; ++p)
            number[z.label(featureNumber == 2 ? cells : zones, p)] += 1;
        for (size_t l = 0; l < values.size(); ++l)
            values[l] = logScaled(number[l]);
        break;
    }
    case 3:
        elongation(z, values);
        break;
    case 4: {
        std::vector<int64_t> cellCount(values.size(), 0), zoneCount(values.size(), 0);
        for (size_t p = 0; p < n; ++p) {
            ++cellCount[z.label(cells, p)];
            ++zoneCount[z.label(zones, p)];
        }
        // A label without zone pixels divides by zero here, but the painting loop at the end reads
        // only labels that occur in zones.
        for (size_t l = 0; l < values.size(); ++l)
            values[l] = float(cellCount[l]) / float(zoneCount[l]);
        break;
    }
    case 5:
        // Takes the raw input, so inversion and smoothing affect which cells are found but not the
        // brightness measured.
        contrast(z, input, values);
        break;
    case 6: {
        const std::vector<float> d = distances();
        for (size_t p = 0; p < n; ++p) {
            if (!z.zoneBoundary(p))
                continue;
            float& v = values[z.label(zones, p)];
            if (v == 0.0f)
                v = d[p];
            if (d[p] < v)
                v = d[p];
        }
        for (float& v : values)
            v = logScaled(v);
        break;
    }
    case 7:
    case 8:
        // Features 7 and 8 are harmonics 1 and 2 of the same profile.
        harmonic(z, distances(), featureNumber - 6, values);
        break;
    case 10: {
        const std::vector<float> o = z.outline();
        std::vector<double> number(values.size(), 0.0);
        for (size_t p = 0; p < n; ++p)
            if (Zones::outlineEdge(o, p, width, height))
                number[z.label(zones, p)] += 1;
        for (size_t l = 1; l < values.size(); ++l)
            values[l] = logScaled(number[l]);
        break;
    }
    // An unknown feature number leaves the values at 0, so the output is painted zero.
    default:
        break;
    }
    for (size_t p = 0; p < n; ++p)
        output[p] = values[z.label(zones, p)];
    if (outputSmoothing > 0)
        boxSmooth(output, output, width, height, outputSmoothing);
}

} // namespace Corrig
