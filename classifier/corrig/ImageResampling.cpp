#include "classifier/corrig/ImageResampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "classifier/corrig/NeighborhoodLimit.h"

namespace Corrig {

namespace {

// The source index a padded position reads. A one-pixel dimension has no partner pixel to
// reflect to, so every position reads it.
inline int32_t mirror(int64_t i, int32_t n)
{
    if (n == 1)
        return 0;
    if (i < 0)
        return static_cast<int32_t>(-i);
    if (i < n)
        return static_cast<int32_t>(i);
    return static_cast<int32_t>(2 * int64_t(n) - i - 2);
}

// Four floats in a register (SSE on x86-64, NEON elsewhere); loads and stores go through memcpy,
// as the rows carry no alignment.
using Floats4 = float __attribute__((vector_size(16)));

inline Floats4 load4(const float* p)
{
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// out[x] = the sum over i of sources[i][x] * k[i], added in ascending order of i from zero, as a
// scalar loop adds it, but 32 outputs at a time: a scalar loop waits on each addition's result,
// eight independent accumulators keep the adders busy.
void weightedSums(const float* const* sources, const float* __restrict k, int32_t taps, float* __restrict out,
                  int32_t w)
{
    constexpr int32_t kBlock = 32;
    int32_t x = 0;
    for (; x + kBlock <= w; x += kBlock) {
        Floats4 sum[kBlock / 4] = {};
        for (int32_t i = 0; i < taps; ++i) {
            const float* in = sources[i] + x;
            const Floats4 c = Floats4{} + k[i];
            for (int32_t v = 0; v < kBlock / 4; ++v)
                sum[v] += load4(in + 4 * v) * c;
        }
        std::memcpy(out + x, sum, sizeof sum);
    }
    for (; x < w; ++x) {
        float sum = 0;
        for (int32_t i = 0; i < taps; ++i)
            sum += sources[i][x] * k[i];
        out[x] = sum;
    }
}

// Whether one reflection reaches the margins of an axis.
inline bool direct(int32_t before, int32_t after, int32_t n)
{
    return n == 1 || (before < n && after < n);
}

template <class T>
Image<T>* padDirect(const Image<T>& source, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    const int32_t w = source.getWidth();
    const int32_t h = source.getHeight();
    if (int64_t(left) + right < -int64_t(w) || int64_t(top) + bottom < -int64_t(h))
        throw ImageException("Specified negative image padding is too large - image would evaporate!");
    const int64_t outW = int64_t(w) + left + right;
    const int64_t outH = int64_t(h) + top + bottom;
    if (outW > INT32_MAX || outH > INT32_MAX)
        throw ImageException("Out of memory while initializing image (padding of %d, %d, %d, %d)", left, right,
                             top, bottom);
    auto result = std::make_unique<Image<T>>(int32_t(outW), int32_t(outH), source.getNumBands());
    std::vector<int32_t> columns(static_cast<size_t>(outW));
    for (int64_t i = 0; i < outW; ++i)
        columns[i] = mirror(i - left, w);
    // Output columns [inner0, inner1) read source columns in order and are copied as a block.
    const int64_t inner0 = std::clamp<int64_t>(left, 0, outW);
    const int64_t inner1 = std::clamp<int64_t>(int64_t(left) + w, 0, outW);
    for (int32_t b = 0; b < source.getNumBands(); ++b) {
        const T* from = source.getBand(b);
        T* to = result->getBand(b);
        for (int64_t r = 0; r < outH; ++r) {
            const T* row = from + size_t(mirror(r - top, h)) * size_t(w);
            T* out = to + size_t(r) * size_t(outW);
            for (int64_t i = 0; i < inner0; ++i)
                out[i] = row[columns[i]];
            if (inner1 > inner0)
                std::memcpy(out + inner0, row + columns[inner0], size_t(inner1 - inner0) * sizeof(T));
            for (int64_t i = std::max(inner1, inner0); i < outW; ++i)
                out[i] = row[columns[i]];
        }
    }
    return result.release();
}

template <class T>
Image<T>* pad(const Image<T>& source, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    const int32_t w = source.getWidth();
    const int32_t h = source.getHeight();
    if (direct(left, right, w) && direct(top, bottom, h))
        return padDirect(source, left, right, top, bottom);
    // A reflection reaches at most n − 1 pixels: reflect that far, then again about the border
    // of the intermediate image.
    const int32_t l1 = std::min(left, w - 1);
    const int32_t r1 = std::min(right, w - 1);
    const int32_t t1 = std::min(top, h - 1);
    const int32_t b1 = std::min(bottom, h - 1);
    std::unique_ptr<Image<T>> first(pad(source, l1, r1, t1, b1));
    return pad(*first, left - l1, right - r1, top - t1, bottom - b1);
}

struct Weight {
    int32_t index;
    double fraction;
};

// Upper (left) neighbour and weight of a bilinear sample at position p of an axis of n pixels.
inline Weight bilinearWeight(double p, int32_t n)
{
    if (n == 1 || p < 0)
        return {0, 0};
    const int32_t i = static_cast<int32_t>(p);
    if (i < n - 1)
        return {i, p - i};
    return {n - 2, 1};
}

void grow(const Image<float>& source, Image<float>& result, double dx, double dy, int32_t mode)
{
    const int32_t w = source.getWidth();
    const int32_t h = source.getHeight();
    const int32_t tw = result.getWidth();
    const int32_t th = result.getHeight();
    for (int32_t b = 0; b < source.getNumBands(); ++b) {
        const float* p = source.getBand(b);
        float* out = result.getBand(b);
        double y = mode == 0 ? -0.5 : dy / 2;
        for (int32_t j = 0; j < th; ++j, y += dy) {
            double x = mode == 0 ? -0.5 : dx / 2;
            for (int32_t i = 0; i < tw; ++i, x += dx) {
                float& o = out[size_t(j) * size_t(tw) + i];
                if (mode != 0) {
                    const int32_t r = std::min(static_cast<int32_t>(y), h - 1);
                    const int32_t c = std::min(static_cast<int32_t>(x), w - 1);
                    o = p[size_t(r) * size_t(w) + c];
                    continue;
                }
                const Weight wy = bilinearWeight(y, h);
                const Weight wx = bilinearWeight(x, w);
                const long double fy = wy.fraction;
                const long double fx = wx.fraction;
                const float* row = p + size_t(wy.index) * size_t(w);
                // The missing neighbour of a one-pixel axis carries weight 0 and is not read.
                const int32_t c1 = w > 1 ? wx.index + 1 : wx.index;
                const float* below = h > 1 ? row + w : row;
                const long double v = row[wx.index] * (1 - fx) * (1 - fy) + row[c1] * fx * (1 - fy) +
                                      below[wx.index] * (1 - fx) * fy + below[c1] * fx * fy;
                o = static_cast<float>(v);
            }
        }
    }
}

void shrink(const Image<float>& source, Image<float>& result, double dx, double dy)
{
    const int32_t w = source.getWidth();
    const int32_t h = source.getHeight();
    const int32_t tw = result.getWidth();
    const int32_t th = result.getHeight();
    // A window never reads more than the source holds, so a tiny factor allocates no more.
    const int32_t kx = static_cast<int32_t>(std::min<double>(std::ceil(dx), w));
    const int32_t ky = static_cast<int32_t>(std::min<double>(std::ceil(dy), h));
    std::vector<double> wx(size_t(std::max(kx, 1))), wy(size_t(std::max(ky, 1)));
    for (int32_t b = 0; b < source.getNumBands(); ++b) {
        const float* p = source.getBand(b);
        float* out = result.getBand(b);
        double y = 0;
        for (int32_t j = 0; j < th; ++j, y += dy) {
            const int64_t y0 = static_cast<int64_t>(y);
            wy[0] = 1 - (y - double(y0));
            for (int32_t k = 1; k < ky; ++k)
                wy[k] = std::clamp((y + dy) - double(y0 + k), 0.0, 1.0);
            const int64_t rows = std::min<int64_t>(h - y0, ky);
            double x = 0;
            for (int32_t i = 0; i < tw; ++i, x += dx) {
                const int64_t x0 = static_cast<int64_t>(x);
                wx[0] = 1 - (x - double(x0));
                for (int32_t k = 1; k < kx; ++k)
                    wx[k] = std::clamp((x + dx) - double(x0 + k), 0.0, 1.0);
                const int64_t cols = std::min<int64_t>(w - x0, kx);
                double sum = 0;
                double weights = 0;
                for (int64_t r = 0; r < rows; ++r) {
                    const float* row = p + size_t(y0 + r) * size_t(w) + x0;
                    // p · wx · wy in that order: the grouping decides the last bit of the mean.
                    for (int64_t c = 0; c < cols; ++c) {
                        sum += row[c] * wx[c] * wy[r];
                        weights += wx[c] * wy[r];
                    }
                }
                out[size_t(j) * size_t(tw) + i] = static_cast<float>(sum / weights);
            }
        }
    }
}

} // namespace

Image<uint8_t>* padImage(const Image<uint8_t>& source, int32_t margin)
{
    return pad(source, margin, margin, margin, margin);
}

Image<uint8_t>* padImage(const Image<uint8_t>& source, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    return pad(source, left, right, top, bottom);
}

Image<float>* padImage(const Image<float>& source, int32_t margin)
{
    return pad(source, margin, margin, margin, margin);
}

Image<float>* padImage(const Image<float>& source, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    return pad(source, left, right, top, bottom);
}

Image<float>* resampleImage(const Image<float>& source, double scaleX, double scaleY, int32_t mode)
{
    return resampleImage(source, scaleX, scaleY, static_cast<int32_t>(std::ceil(source.getWidth() * scaleX)),
                         static_cast<int32_t>(std::ceil(source.getHeight() * scaleY)), mode);
}

Image<float>* resampleImage(const Image<float>& source, double scaleX, double scaleY, int32_t targetWidth,
                            int32_t targetHeight, int32_t mode)
{
    if (scaleX == 1 && scaleY == 1)
        return new Image<float>(source);
    const bool growing = scaleX > 1 && scaleY > 1;
    if (!growing && !(scaleX < 1 && scaleY < 1))
        throw ImageException("Image resampling cannot currently grow one dimension while shrinking another");
    // NaN and non-positive factors give no sampling step.
    if (!(scaleX > 0) || !(scaleY > 0))
        throw ImageException("Image resampling cannot currently grow one dimension while shrinking another");
    const double w = source.getWidth() * scaleX;
    const double h = source.getHeight() * scaleY;
    if (targetWidth == 0)
        targetWidth = static_cast<int32_t>(growing ? std::trunc(w + 0.5) : std::ceil(w));
    if (targetHeight == 0)
        targetHeight = static_cast<int32_t>(growing ? std::trunc(h + 0.5) : std::ceil(h));
    auto result = std::make_unique<Image<float>>(targetWidth, targetHeight, source.getNumBands());
    // No source pixel reaches any result pixel: each is the quotient 0/0 of an empty window.
    if (source.getWidth() <= 0 || source.getHeight() <= 0) {
        result->fill(std::numeric_limits<float>::quiet_NaN());
        return result.release();
    }
    if (growing)
        grow(source, *result, 1 / scaleX, 1 / scaleY, mode);
    else
        shrink(source, *result, 1 / scaleX, 1 / scaleY);
    return result.release();
}

float* gaussKernel(int32_t size, float sigma)
{
    auto kernel = std::make_unique<float[]>(size_t(std::max(size, 1)));
    const float s2 = sigma * sigma;
    const int32_t half = (size - 1) / 2;
    float sum = 0;
    for (int32_t i = -half, k = 0; k < size; ++i, ++k) {
        kernel[k] = static_cast<float>(std::exp((-0.5 * i) * i / s2));
        sum += kernel[k];
    }
    for (int32_t k = 0; k < size; ++k)
        kernel[k] /= sum;
    return kernel.release();
}

Image<float>* gaussSmooth(const Image<float>& source, int32_t scale)
{
    // Also keeps 4·scale + 1 and the 2·scale margin far from 32-bit overflow.
    if (scale < 1 || scale > kMaxNeighborhoodRadius)
        throw ImageException("Gaussian smoothing called with invalid scale %d", scale);
    const int32_t taps = 4 * scale + 1;
    const int32_t margin = 2 * scale;
    const std::unique_ptr<float[]> kernel(gaussKernel(taps, static_cast<float>(scale)));
    const int32_t w = source.getWidth();
    const int32_t h = source.getHeight();
    // Margins within one reflection are mirrored row by row on the fly; wider ones (images
    // smaller than the kernel) take the padded copy with its repeated reflections.
    std::unique_ptr<Image<float>> padded;
    if (!(margin < w && margin < h))
        padded.reset(padImage(source, margin));
    auto result = std::make_unique<Image<float>>(w, h, source.getNumBands());
    if (w <= 0 || h <= 0)
        return result.release();
    const int32_t pw = w + 2 * margin;
    std::vector<float> mirrored(static_cast<size_t>(pw));
    // The horizontal sums of the last `taps` rows of the padded image, by row number mod taps.
    std::vector<float> ring(size_t(taps) * size_t(w));
    std::vector<const float*> sources(static_cast<size_t>(taps));
    const float* __restrict k = kernel.get();
    for (int32_t b = 0; b < source.getNumBands(); ++b) {
        const float* band = padded ? padded->getBand(b) : source.getBand(b);
        auto paddedRow = [&](int32_t r) -> const float* {
            if (padded)
                return band + size_t(r) * size_t(pw);
            const float* row = band + size_t(mirror(int64_t(r) - margin, h)) * size_t(w);
            for (int32_t x = 0; x < margin; ++x)
                mirrored[size_t(x)] = row[mirror(int64_t(x) - margin, w)];
            std::memcpy(mirrored.data() + margin, row, size_t(w) * sizeof(float));
            for (int32_t x = margin + w; x < pw; ++x)
                mirrored[size_t(x)] = row[mirror(int64_t(x) - margin, w)];
            return mirrored.data();
        };
        // Horizontal sums of padded row r into its ring slot.
        auto horizontal = [&](int32_t r) {
            const float* in = paddedRow(r);
            for (int32_t i = 0; i < taps; ++i)
                sources[size_t(i)] = in + i;
            weightedSums(sources.data(), k, taps, ring.data() + size_t(r % taps) * size_t(w), w);
        };
        for (int32_t r = 0; r < taps - 1; ++r)
            horizontal(r);
        float* out = result->getBand(b);
        for (int32_t y = 0; y < h; ++y) {
            horizontal(y + taps - 1);
            // Each sum runs over the taps in ascending order in floats.
            for (int32_t i = 0; i < taps; ++i)
                sources[size_t(i)] = ring.data() + size_t((y + i) % taps) * size_t(w);
            weightedSums(sources.data(), k, taps, out + size_t(y) * size_t(w), w);
        }
    }
    return result.release();
}

} // namespace Corrig
