#include "FilterKernel.h"

#include "PixelCopy.h"

#include <algorithm>
#include <cstring>

namespace {

bool rowIsZero(const filterKernel& k, int row)
{
    for (int c = 0; c < 5; ++c)
        if (k.weights[row * 5 + c] != 0)
            return false;
    return true;
}

bool columnIsZero(const filterKernel& k, int column)
{
    for (int r = k.firstRow; r <= k.lastRow; ++r)
        if (k.weights[r * 5 + column] != 0)
            return false;
    return true;
}

// The trimmed window packed row by row, with the offset of its top-left weight from the
// centre and the divisor made safe.
struct Window {
    int rows = 0;
    int columns = 0;
    int rowOffset = 0;
    int columnOffset = 0;
    int32_t weights[25] = {};
    int32_t divisor = 1;
    int32_t offset = 0;
};

Window packWindow(const filterKernel& k)
{
    Window w;
    // A kernel filled by hand may carry bounds outside the 5 x 5 table.
    const int firstRow = std::clamp<int>(k.firstRow, 0, 4);
    const int lastRow = std::clamp<int>(k.lastRow, 0, 4);
    const int firstColumn = std::clamp<int>(k.firstColumn, 0, 4);
    const int lastColumn = std::clamp<int>(k.lastColumn, 0, 4);
    w.rows = std::max(0, lastRow - firstRow + 1);
    w.columns = std::max(0, lastColumn - firstColumn + 1);
    w.rowOffset = firstRow - 2;
    w.columnOffset = firstColumn - 2;
    int n = 0;
    for (int r = 0; r < w.rows; ++r)
        for (int c = 0; c < w.columns; ++c)
            w.weights[n++] = k.weights[(firstRow + r) * 5 + firstColumn + c];
    // The user can set a divisor of 0, and the weights can sum to 0 in 16 bits.
    w.divisor = k.divisor != 0 ? k.divisor : 1;
    w.offset = k.offset;
    return w;
}

template <typename Sample>
inline Sample loadSample(const uint8_t* p)
{
    if constexpr (sizeof(Sample) == 1) {
        return *p;
    } else {
        // Rows of 16-bit samples may start at odd addresses.
        Sample v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

template <typename Sample>
inline void storeSample(uint8_t* p, Sample v)
{
    if constexpr (sizeof(Sample) == 1)
        *p = v;
    else
        std::memcpy(p, &v, sizeof v);
}

// Samples of a row are filtered a chunk at a time: each weight of the window adds its shifted
// source row to an accumulator row, a loop the compiler vectorises. The interleaved colour
// bytes need no special case: the neighbour of a byte is the byte one pixel away.
constexpr int kChunkSamples = 512;

// Channels samples of type Sample per pixel, sums in Acc.
template <int Channels, typename Sample, typename Acc>
void filterRect(const Window& win, uint8_t* dst, ptrdiff_t dstStride, int width, int height,
                const uint8_t* src, ptrdiff_t srcStride)
{
    constexpr ptrdiff_t sampleBytes = ptrdiff_t(sizeof(Sample));
    constexpr ptrdiff_t pixelBytes = Channels * sampleBytes;
    constexpr Acc maxValue = Acc(Sample(~Sample(0)));
    const int samples = width * Channels;
    // Truncating division through double is exact here: sums stay far below 2^53, so the
    // quotient never rounds across an integer.
    const double divisor = double(win.divisor);
    const Acc offset = Acc(win.offset);
    Acc acc[kChunkSamples];
    for (int i = 0; i < height; ++i, dst += dstStride) {
        const uint8_t* rowStart = src + (i + win.rowOffset) * srcStride + win.columnOffset * pixelBytes;
        for (int k0 = 0; k0 < samples; k0 += kChunkSamples) {
            const int n = std::min(kChunkSamples, samples - k0);
            std::fill(acc, acc + n, Acc(0));
            const int32_t* w = win.weights;
            for (int r = 0; r < win.rows; ++r) {
                const uint8_t* row = rowStart + r * srcStride + k0 * sampleBytes;
                for (int c = 0; c < win.columns; ++c, ++w) {
                    const Acc weight = Acc(*w);
                    if (weight == 0)
                        continue; // adds nothing
                    const uint8_t* p = row + c * pixelBytes;
                    for (int t = 0; t < n; ++t)
                        acc[t] += weight * Acc(loadSample<Sample>(p + t * sampleBytes));
                }
            }
            uint8_t* d = dst + k0 * sampleBytes;
            for (int t = 0; t < n; ++t) {
                const Acc v = offset + Acc(double(acc[t]) / divisor);
                storeSample<Sample>(d + t * sampleBytes, Sample(std::clamp<Acc>(v, 0, maxValue)));
            }
        }
    }
}

template <int Channels, typename Sample, typename Acc>
void filterDispatch(const filterKernel& kernel, uint8_t* dst, ptrdiff_t dstStride, int dx, int dy,
                    int width, int height, const uint8_t* src, ptrdiff_t srcStride, int sx, int sy)
{
    if (!dst || !src || width <= 0 || height <= 0)
        return;
    constexpr ptrdiff_t pixelBytes = Channels * ptrdiff_t(sizeof(Sample));
    const Window win = packWindow(kernel);
    uint8_t* d = dst + dy * dstStride + dx * pixelBytes;
    const uint8_t* s = src + sy * srcStride + sx * pixelBytes;
    filterRect<Channels, Sample, Acc>(win, d, dstStride, width, height, s, srcStride);
}

} // namespace

void initFilterKernel(filterKernel& kernel, const int16_t weights[25], int16_t divisor, int16_t offset)
{
    for (int i = 0; i < 25; ++i)
        kernel.weights[i] = weights[i];
    kernel.divisor = divisor;
    kernel.offset = offset;

    kernel.firstRow = 0;
    while (kernel.firstRow < 2 && rowIsZero(kernel, kernel.firstRow))
        ++kernel.firstRow;
    kernel.lastRow = 4;
    while (kernel.lastRow > 2 && rowIsZero(kernel, kernel.lastRow))
        --kernel.lastRow;
    kernel.firstColumn = 0;
    while (kernel.firstColumn < 2 && columnIsZero(kernel, kernel.firstColumn))
        ++kernel.firstColumn;
    kernel.lastColumn = 4;
    while (kernel.lastColumn > 2 && columnIsZero(kernel, kernel.lastColumn))
        --kernel.lastColumn;
}

int16_t sumFilterKernel(int16_t& sum, const int16_t weights[25])
{
    int32_t total = 0;
    for (int i = 0; i < 25; ++i)
        total += weights[i];
    sum = int16_t(uint16_t(uint32_t(total)));
    return sum;
}

void applyFilterKernelRGB(const filterKernel& kernel, uint8_t* dst, ptrdiff_t dstStride, int dx, int dy,
                          int width, int height, const uint8_t* src, ptrdiff_t srcStride, int sx, int sy)
{
    // 25 weights of at most 32768 times 255 stay far inside 32 bits.
    filterDispatch<3, uint8_t, int32_t>(kernel, dst, dstStride, dx, dy, width, height, src, srcStride, sx, sy);
}

void applyFilterKernel(const filterKernel& kernel, uint8_t* dst, ptrdiff_t dstStride, int dx, int dy,
                       int width, int height, const uint8_t* src, ptrdiff_t srcStride, int sx, int sy,
                       int pixelSize)
{
    switch (pixelSize) {
    case 1:
        filterDispatch<1, uint8_t, int32_t>(kernel, dst, dstStride, dx, dy, width, height, src, srcStride, sx, sy);
        return;
    case 2:
        // 16-bit samples times large weights overflow 32 bits: sum in 64.
        filterDispatch<1, uint16_t, int64_t>(kernel, dst, dstStride, dx, dy, width, height, src, srcStride, sx, sy);
        return;
    case 3:
        applyFilterKernelRGB(kernel, dst, dstStride, dx, dy, width, height, src, srcStride, sx, sy);
        return;
    default:
        if (pixelSize > 0)
            copyRectPixels(dst, dstStride, dx, dy, width, height, src, srcStride, sx, sy, pixelSize);
        return;
    }
}
