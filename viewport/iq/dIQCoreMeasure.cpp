// Stain measurement: the colour of the dominant hue of a view (or of its non-background
// pixels), its optical-density vector and the closest known stain.
#include "viewport/iq/dIQCore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>

#include "pixel/PixelHsv.h"

namespace {

// Measures one stain colour from 3-byte pixels and names the listed stain nearest to it.
// MeasureStain first averages the pixels around the dominant hue, found through a hue histogram
// and its peak. With no clear peak it averages the pixels that are not background. The average
// becomes an optical-density vector of fixed length, which is compared with the stain list by dot
// product. The colour, unit vector, match name and middle pixel go back through the output
// arguments.
constexpr int kHueOffset = -45;
// Cosine above which a measured vector matches a stain.
constexpr double kMatchCosine = 0.95;

// The pixel's bytes as R, G, B.
inline void rgbOf(const uint8_t* p, int order, int64_t rgb[3])
{
    // Adds to rgb instead of assigning, so the averaging loops can sum with it; the caller zeroes
    // rgb first.
    rgb[0] += order ? p[0] : p[2];
    rgb[1] += p[1];
    rgb[2] += order ? p[2] : p[0];
}

void scaleTo(double v[3], double length)
{
    const double current = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negation so that a NaN length is refused along with zero; the vector then stays
    // as it was.
    if (!(current > 0.0))
        return;
    for (int c = 0; c < 3; ++c)
        v[c] *= length / current;
}

} // namespace

// Counts one byte channel over the rectangle clipped to the image. Rows are taken as tightly
// packed, and a rectangle wholly outside adds nothing.
int Histogram(const uint8_t* pixels, int imageWidth, int imageHeight, int left, int top, int width, int height,
              int bins[256], int channel, bool accumulate)
{
    if (!accumulate)
        std::fill(bins, bins + 256, 0);
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(left + width, imageWidth), y1 = std::min(top + height, imageHeight);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + (size_t(y) * size_t(imageWidth) + size_t(x0)) * 3 + channel;
        for (int x = x0; x < x1; ++x, row += 3)
            ++bins[*row];
    }
    return 1;
}

// The strict comparison gives ties to the lowest bin. The result is always 1, so a caller detects
// failure by a peak of -1.
int PeakBin(const int bins[256], int minimum, int& peak)
{
    int best = 0;
    for (int i = 1; i < 256; ++i)
        if (bins[i] > bins[best])
            best = i;
    peak = bins[best] > minimum ? best : -1;
    return 1;
}

int dIQCore::MeasureStain(const uint8_t* pixels, int width, int height, int order, int colour[3], double od[3],
                          std::string& matchName, int centre[3])
{
    constexpr const char* prefix = "MeasureStain: ";
    if (!pixels)
        return LogError("%s Null input pointer", prefix);
    if (width < 1 || height < 1)
        return LogError("%s Illegal width or height", prefix);
    // White stays in colour if neither measurement finds a pixel to average.
    for (int c = 0; c < 3; ++c) {
        colour[c] = 255;
        centre[c] = 255;
    }
    matchName = kNoMatch;
    if (!MeasStainByDomHue(pixels, width, height, order, colour))
        MeasStainByMean(pixels, width, height, order, kMeasureThreshold, colour);

    // Never white: the vector of the measured colour is never zero.
    double v[3];
    for (int c = 0; c < 3; ++c)
        v[c] = ODFromIntensity(std::clamp(colour[c], 1, 254));
    // List vectors are scaled to this same length, so the dot product below is the cosine times
    // the length squared.
    scaleTo(v, kStainVectorLength);

    const uint8_t* middle = pixels + (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 3;
    int64_t rgb[3] = {0, 0, 0};
    rgbOf(middle, order, rgb);
    for (int c = 0; c < 3; ++c)
        centre[c] = int(rgb[c]);

    // The smallest positive normal double: a stain whose dot product is zero or negative is never
    // chosen.
    double best = DBL_MIN;
    int bestIndex = -1;
    // The closing Null entry is no stain to compare with.
    for (size_t i = 0; i + 1 < stainList_.size(); ++i) {
        const StainRec& s = stainList_[i];
        const double dot = v[0] * s.ODr + v[1] * s.ODg + v[2] * s.ODb;
        LogInfo("%2d\tDotProd: %.2f  Err: %.2f\t%s", int(i), dot, kStainVectorLength * kStainVectorLength - dot,
                s.name.c_str());
        if (dot > best) {
            best = dot;
            bestIndex = int(i);
        }
    }
    // A cosine of 0.95 allows an angle of about 18 degrees between the two vectors.
    if (bestIndex >= 0 && best > kStainVectorLength * kStainVectorLength * kMatchCosine)
        matchName = stainList_[size_t(bestIndex)].name;
    LogInfo("%s Closest Match = %s", prefix, matchName.c_str());

    // The returned colour is rebuilt from the scaled vector, so it keeps the measured hue
    // direction but not its strength. This must precede the scaling to unit length.
    for (int c = 0; c < 3; ++c)
        colour[c] = ODToIntensity(v[c]);
    scaleTo(v, 1.0);
    for (int c = 0; c < 3; ++c)
        od[c] = v[c];
    return 1;
}

int dIQCore::MeasStainByDomHue(const uint8_t* pixels, int width, int height, int order, int colour[3])
{
    const size_t n = size_t(width) * size_t(height);
    std::unique_ptr<uint8_t[]> hsv(new (std::nothrow) uint8_t[3 * n]);
    if (!hsv)
        return LogError("%s rgb2hsv failed", "MeasStainByDomHue: ");
    rgb2hsv(pixels, hsv.get(), width, height, kHueOffset);
    int bins[256];
    Histogram(hsv.get(), width, height, 0, 0, width, height, bins, 0, false);
    // The peak must exceed 1% of the pixels and never less than 10: 640 x 480 gives 3072, while
    // 500 pixels give 10 instead of 5.
    const int minimum = std::max(int(double(n) * 0.01), 10);
    int peak = -1;
    PeakBin(bins, minimum, peak);
    if (peak < 0) {
        LogInfo("%s PeakBin failed", "MeasStainByDomHue: ");
        return 0;
    }
    LogInfo("Dominant Hue = %d", peak);

    // The seven hues around the peak, wrapping past 255.
    const int lo = (peak - 4 + 256) % 256;
    // Both limits are exclusive. A peak of 2 gives lo 254 and hi 6, so hi is below lo and the test
    // accepts 255 and 0 to 5.
    const int hi = (peak + 4) % 256;
    int64_t sum[3] = {0, 0, 0};
    int64_t count = 0;
    for (size_t p = 0; p < n; ++p) {
        const int hue = hsv[3 * p];
        const bool inside = hi > lo ? (hue > lo && hue < hi) : (hue > lo || hue < hi);
        if (!inside)
            continue;
        rgbOf(pixels + 3 * p, order, sum);
        ++count;
    }
    if (count)
        for (int c = 0; c < 3; ++c)
            colour[c] = int(sum[c] / count);
    return 1;
}

// A pixel is background only when all three channels reach the threshold; one darker channel is
// enough to count it. If no pixel counts, colour is left untouched.
int dIQCore::MeasStainByMean(const uint8_t* pixels, int width, int height, int order, int threshold, int colour[3])
{
    const size_t n = size_t(width) * size_t(height);
    int64_t sum[3] = {0, 0, 0};
    int64_t count = 0;
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* px = pixels + 3 * p;
        if (px[0] >= threshold && px[1] >= threshold && px[2] >= threshold)
            continue;
        rgbOf(px, order, sum);
        ++count;
    }
    if (count)
        for (int c = 0; c < 3; ++c)
            colour[c] = int(sum[c] / count);
    return 1;
}
