/*
 * Resamples packed 3-byte pixels by one of two methods, chosen from the source-to-destination
 * ratio of each axis. When neither axis is enlarged, each destination pixel averages the source
 * area it covers; otherwise it blends up to two rows and two columns. Both methods compute
 * positions from the full destination size and use the window only to select which pixels to
 * write. A window thus gets the same values as that region of a full resample, which lets an image
 * be produced in pieces.
 */
#include "plugins/preprocessor/resampleRgbBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

// Two source lines (rows or columns) around one destination line and their weights; the
// second weighs 0 when the window stays inside the first.
struct Span {
    int first = 0;
    int second = 0;
    float firstWeight = 1.0f;
    float secondWeight = 0.0f;
};

Span growSpan(int j, int n, float s, int sourceSize)
{
    float v = 1.0f / s;
    // Near either edge the footprint is narrowed evenly on both sides so that it ends at the image
    // border. For j = 0, v becomes 1 and the footprint starts at source position 0.
    if (static_cast<float>(j) < (v - 1.0f) / 2.0f)
        v = static_cast<float>(2 * j + 1);
    else if (static_cast<float>(n - j - 1) < (v - 1.0f) / 2.0f)
        v = static_cast<float>(2 * (n - j - 1) + 1);
    const float a = (v - 1.0f) / 2.0f;
    const float u = s * (static_cast<float>(j) - a);
    const float d = s * (static_cast<float>(j) + 1.0f + a);
    Span span;
    span.first = std::clamp(static_cast<int>(u), 0, sourceSize - 1);
    const int last = static_cast<int>(d);
    // A second line is used only if the footprint reaches at least 0.001 into it and it exists;
    // the first keeps full weight otherwise. Dividing by s * v, the footprint's width, makes the
    // two weights add up to 1.
    if (static_cast<int>(u) != last && d - static_cast<float>(last) >= 0.001f && last < sourceSize) {
        span.second = last;
        span.firstWeight = (1.0f - (u - static_cast<float>(static_cast<int>(u)))) / (s * v);
        span.secondWeight = (d - static_cast<float>(last)) / (s * v);
    } else {
        // The caller reads both lines whatever their weights, so the second index must be a valid
        // one too.
        span.second = span.first;
    }
    return span;
}

// Destination pixels [winX, winX + winW) x [winY, winY + winH) of a destination of dstW x dstH,
// written at (dstX, dstY) onwards.
struct Part {
    int dstX, dstY, dstW, dstH, winX, winY, winW, winH;
};

void grow(uint8_t* dst, int dstStride, const Part& part, const uint8_t* src, int srcStride, int srcX, int srcY,
          int srcW, int srcH, float sx, float sy)
{
    // j and i count in the whole destination, not in the window; winY and winX are subtracted only
    // to find where to write.
    for (int j = part.winY; j < part.winY + part.winH; ++j) {
        const Span rows = growSpan(j, part.dstH, sy, srcH);
        const uint8_t* top = src + static_cast<long>(srcY + rows.first) * srcStride;
        const uint8_t* bottom = src + static_cast<long>(srcY + rows.second) * srcStride;
        uint8_t* out = dst + static_cast<long>(part.dstY + j - part.winY) * dstStride;
        for (int i = part.winX; i < part.winX + part.winW; ++i) {
            const Span cols = growSpan(i, part.dstW, sx, srcW);
            const long l = 3L * (srcX + cols.first);
            const long r = 3L * (srcX + cols.second);
            for (int k = 0; k < 3; ++k) {
                // Each of the four corner pixels is weighted by its column weight times its row
                // weight; a corner with weight 0 is still read.
                const float value = cols.firstWeight * (rows.firstWeight * top[l + k]) +
                                    cols.secondWeight * (rows.firstWeight * top[r + k]) +
                                    cols.firstWeight * (rows.secondWeight * bottom[l + k]) +
                                    cols.secondWeight * (rows.secondWeight * bottom[r + k]);
                // The cast drops the fraction, so 99.9 is stored as 99.
                out[3L * (part.dstX + i - part.winX) + k] = static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
            }
        }
    }
}

// The weight of source line c inside the footprint [p0, p1); 0 leaves the line out.
float boxWeight(int c, float p0, float p1)
{
    const int f0 = static_cast<int>(std::floor(p0));
    const int f1 = static_cast<int>(std::floor(p1));
    if (c == f0)
        return 1.0f - (p0 - static_cast<float>(f0));
    if (c < f1)
        return 1.0f;
    const float w = p1 - static_cast<float>(f1);
    return w > 0.001f ? w : 0.0f;
}

// Averages by area: each source pixel is added with the share of it that lies under the
// destination pixel, and the sum is divided by the footprint's area. It needs both ratios to be at
// least 1, as boxWeight does.
void shrink(uint8_t* dst, int dstStride, const Part& part, const uint8_t* src, int srcStride, int srcX, int srcY,
            int srcW, int srcH, float sx, float sy)
{
    const float area = sx * sy;
    for (int j = part.winY; j < part.winY + part.winH; ++j) {
        const float y0 = sy * static_cast<float>(j);
        const float y1 = y0 + sy;
        const int r0 = static_cast<int>(std::floor(y0));
        // The last destination row's footprint ends at about srcH, one past the final row, so the
        // index is capped before any pixel is read.
        const int r1 = std::min(static_cast<int>(std::floor(y1)), srcH - 1);
        uint8_t* out = dst + static_cast<long>(part.dstY + j - part.winY) * dstStride;
        for (int i = part.winX; i < part.winX + part.winW; ++i) {
            const float x0 = sx * static_cast<float>(i);
            const float x1 = x0 + sx;
            const int c0 = static_cast<int>(std::floor(x0));
            const int c1 = std::min(static_cast<int>(std::floor(x1)), srcW - 1);
            int sum[3] = {0, 0, 0};
            for (int r = r0; r <= r1; ++r) {
                const float wy = boxWeight(r, y0, y1);
                if (wy == 0.0f)
                    continue;
                const uint8_t* row = src + static_cast<long>(srcY + r) * srcStride;
                for (int c = c0; c <= c1; ++c) {
                    const float wx = boxWeight(c, x0, x1);
                    if (wx == 0.0f)
                        continue;
                    const uint8_t* p = row + 3L * (srcX + c);
                    for (int k = 0; k < 3; ++k) {
                        // Fully covered pixels are added as exact integers, while each partial
                        // share is truncated before it is added. With sx = 1.5 and sy = 1, two
                        // pixels of 101 give 101 + 50 = 151, and 151 / 1.5 is stored as 100.
                        if (wx == 1.0f && wy == 1.0f)
                            sum[k] += p[k];
                        else if (wx == 1.0f)
                            sum[k] += static_cast<int>(wy * static_cast<float>(p[k]));
                        else if (wy == 1.0f)
                            sum[k] += static_cast<int>(wx * static_cast<float>(p[k]));
                        else
                            sum[k] += static_cast<int>(wy * (wx * static_cast<float>(p[k])));
                    }
                }
            }
            for (int k = 0; k < 3; ++k)
                out[3L * (part.dstX + i - part.winX) + k] =
                    static_cast<uint8_t>(std::clamp(static_cast<int>(static_cast<float>(sum[k]) / area), 0, 255));
        }
    }
}

} // namespace

int resampleRgbBuffer(uint8_t* destination, int destinationStride, int destinationX, int destinationY,
                      int destinationWidth, int destinationHeight, const uint8_t* source, int sourceStride,
                      int sourceX, int sourceY, int sourceWidth, int sourceHeight)
{
    // A zero or negative height is handed back as it came, before the window version could turn it
    // into 0.
    if (destinationHeight <= 0)
        return destinationHeight;
    // No destination columns: nothing is written and nothing read, and the rows count as done.
    if (destinationWidth <= 0)
        return destinationHeight;
    // The window is the whole destination, so the result is the full height, or 0 if the source is
    // empty or a buffer is null.
    return resampleRgbWindow(destination, destinationStride, destinationX, destinationY, destinationWidth,
                             destinationHeight, 0, 0, destinationWidth, destinationHeight, source, sourceStride,
                             sourceX, sourceY, sourceWidth, sourceHeight);
}

int resampleRgbWindow(uint8_t* destination, int destinationStride, int destinationX, int destinationY,
                      int destinationWidth, int destinationHeight, int windowX, int windowY, int windowWidth,
                      int windowHeight, const uint8_t* source, int sourceStride, int sourceX, int sourceY,
                      int sourceWidth, int sourceHeight)
{
    // The window must lie wholly inside the destination. Subtracting the window size, already
    // known to be positive, avoids the overflow that windowX + windowWidth could cause.
    if (destinationWidth <= 0 || destinationHeight <= 0 || windowWidth <= 0 || windowHeight <= 0 || windowX < 0 ||
        windowY < 0 || windowX > destinationWidth - windowWidth || windowY > destinationHeight - windowHeight)
        return 0;
    // A source with no pixels, or a missing buffer, has nothing that could be read.
    if (sourceWidth <= 0 || sourceHeight <= 0 || !destination || !source)
        return 0;
    const float sx = static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth);
    const float sy = static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight);
    const Part part{destinationX, destinationY, destinationWidth, destinationHeight,
                    windowX,      windowY,      windowWidth,      windowHeight};
    // Equal sizes come here with both ratios 1, where each footprint is one whole pixel and the
    // values are copied exactly. One enlarged axis is enough to choose grow, since boxWeight
    // cannot handle footprints shorter than a line.
    if (sx >= 1.0f && sy >= 1.0f)
        shrink(destination, destinationStride, part, source, sourceStride, sourceX, sourceY, sourceWidth, sourceHeight,
               sx, sy);
    else
        grow(destination, destinationStride, part, source, sourceStride, sourceX, sourceY, sourceWidth, sourceHeight,
             sx, sy);
    // The number of rows written, so 0 from the checks above means that nothing was.
    return windowHeight;
}
