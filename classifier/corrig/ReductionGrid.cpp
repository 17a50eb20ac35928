#include "classifier/corrig/ReductionGrid.h"

#include <algorithm>
#include <vector>

namespace Corrig {

namespace {

// The scale at which every block of an axis of n pixels already covers the whole axis: larger
// ones give the same blocks, and would only cost memory.
int32_t effectiveScale(int32_t scale, int32_t n)
{
    int32_t s = 0;
    while (s < scale && (int64_t(1) << s) < 2 * int64_t(n))
        ++s;
    return s;
}

// Turns entry t of each of `count` lines (t from 0 to length - 1, `stride` apart) into the sum
// of entries t to t + 2^scale - 1 (those past the end count 0). Built by doubling, a block of
// 2^k being two blocks of 2^(k-1), so that every sum is added in an order that depends only on
// the values inside its block: the same content gives the same bits wherever it stands.
void doubleUp(double* lines, int64_t length, size_t stride, size_t count, int32_t scale)
{
    for (int32_t k = 0; k < scale; ++k) {
        const int64_t step = int64_t(1) << k;
        for (int64_t t = 0; t + step < length; ++t) {
            double* to = lines + size_t(t) * stride;
            const double* from = lines + size_t(t + step) * stride;
            for (size_t i = 0; i < count; ++i)
                to[i] += from[i];
        }
    }
}

// How many pixels of an axis of n the block of pixel i (2^scale wide, centred) covers.
int64_t covered(int64_t i, int64_t n, int32_t scale)
{
    const int64_t factor = int64_t(1) << scale;
    const int64_t first = i - factor / 2;
    return std::min(first + factor, n) - std::max<int64_t>(first, 0);
}

} // namespace

void ReductionGrid::setPhase(int32_t x, int32_t y)
{
    phaseX_ = x;
    phaseY_ = y;
}

void ReductionGrid::startProgram()
{
    phaseX_ = phaseY_ = 0;
    factor_ = 1;
    used_ = false;
}

int32_t ReductionGrid::reducedSize(int32_t n, int32_t phase, int64_t factor)
{
    if (phase >= n)
        return 0;
    return int32_t((int64_t(n) - phase + factor - 1) / factor);
}

const Image<float>& ReductionGrid::blockMeans(int32_t band, int32_t scale)
{
    auto& cached = means_[{band, scale}];
    if (cached)
        return *cached;
    const int32_t w = image_.getWidth();
    const int32_t h = image_.getHeight();
    const int32_t sx = effectiveScale(scale, w);
    const int32_t sy = effectiveScale(scale, h);
    const int64_t halfX = (int64_t(1) << sx) / 2;
    const int64_t halfY = (int64_t(1) << sy) / 2;
    // Entry t of a padded line holds pixel t - half, so that the block of pixel i is the run of
    // entries starting at i.
    const int64_t paddedW = int64_t(w) + halfX;
    const int64_t paddedH = int64_t(h) + halfY;
    // Each row's block sums, then the sums of those down the columns, in doubles.
    std::vector<double> sums(size_t(paddedH) * size_t(w), 0.0);
    {
        std::vector<double> line(static_cast<size_t>(paddedW));
        const float* pixels = image_.getBand(band);
        for (int32_t y = 0; y < h; ++y) {
            std::fill(line.begin(), line.begin() + halfX, 0.0);
            for (int32_t x = 0; x < w; ++x)
                line[size_t(halfX + x)] = pixels[size_t(y) * size_t(w) + size_t(x)];
            doubleUp(line.data(), paddedW, 1, 1, sx);
            std::copy(line.begin(), line.begin() + w, sums.begin() + (halfY + y) * int64_t(w));
        }
    }
    doubleUp(sums.data(), paddedH, size_t(w), size_t(w), sy);
    auto result = std::make_unique<Image<float>>(w, h, 1);
    float* out = result->getBand(0);
    for (int32_t y = 0; y < h; ++y) {
        const double rows = double(covered(y, h, sy));
        for (int32_t x = 0; x < w; ++x)
            out[size_t(y) * size_t(w) + size_t(x)] = static_cast<float>(
                sums[size_t(y) * size_t(w) + size_t(x)] / (rows * double(covered(x, w, sx))));
    }
    cached = std::move(result);
    return *cached;
}

Image<float>* ReductionGrid::reduce(int32_t band, int32_t scale)
{
    const int64_t factor = int64_t(1) << scale;
    if (!used_)
        factor_ = factor;
    else if (factor_ != factor)
        factor_ = 0;
    used_ = true;
    const Image<float>& means = blockMeans(band, scale);
    const int32_t w = image_.getWidth();
    const int32_t tw = reducedSize(w, phaseX_, factor);
    const int32_t th = reducedSize(image_.getHeight(), phaseY_, factor);
    auto result = std::make_unique<Image<float>>(tw, th, 1);
    const float* from = means.getBand(0);
    float* to = result->getBand(0);
    for (int32_t j = 0; j < th; ++j) {
        const float* row = from + size_t(phaseY_ + factor * j) * size_t(w) + size_t(phaseX_);
        for (int32_t i = 0; i < tw; ++i)
            to[size_t(j) * size_t(tw) + size_t(i)] = row[size_t(factor) * size_t(i)];
    }
    return result.release();
}

} // namespace Corrig
