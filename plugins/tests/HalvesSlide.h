#pragma once
// The slide of the pre-processor's run tests: white glass round a block of tissue whose left
// half is tumour and right half stroma, both holding brown spots (an 8 x 8 spot every 32
// pixels), and the training stripes of a classifier that tells them apart. The counts the
// brightfield counter must report follow from the layout alone.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/Numbers.h"
#include "plugins/brimcot/BrimcotPixels.h"
#include "testing/Pattern.h"

namespace halves {

constexpr fixture::Rgb kWhite{255, 255, 255};
constexpr fixture::Rgb kTumour{90, 30, 110};
constexpr fixture::Rgb kStroma{220, 130, 160};
constexpr fixture::Rgb kTumourSpot{120, 60, 40};  // strongly positive
constexpr fixture::Rgb kStromaSpot{230, 200, 170}; // weakly positive
constexpr fixture::Rgb kBackground{240, 240, 240};

// Tissue at [left, right) x [top, bottom), tumour left of `middle`.
struct Layout {
    int left = 16, top = 16, right = 528, bottom = 272, middle = 272;

    bool isSpot(int x, int y) const
    {
        return (x - left) % 32 >= 12 && (x - left) % 32 < 20 && (y - top) % 32 >= 12 && (y - top) % 32 < 20;
    }
    fixture::Rgb slidePixel(int x, int y) const
    {
        if (x < left || x >= right || y < top || y >= bottom)
            return kWhite;
        if (x < middle)
            return isSpot(x, y) ? kTumourSpot : kTumour;
        return isSpot(x, y) ? kStromaSpot : kStroma;
    }
    // The picture the analysis sees when only the tumour half is kept.
    fixture::Rgb keptPixel(int x, int y) const { return x < middle ? slidePixel(x, y) : kWhite; }
};

// Training stripes: Background; Tumor with its spots' colour in the lower half; Stroma likewise.
inline uint8_t trainingPixel(int c, int band, int x, int y)
{
    const fixture::Rgb colours[3][2] = {{kBackground, kBackground}, {kTumour, kTumourSpot}, {kStroma, kStromaSpot}};
    const fixture::Rgb p = colours[c][y < 32 ? 0 : 1];
    const int v = band == 0 ? p.r : band == 1 ? p.g : p.b;
    const int noise = int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(band) * 97u) % 5u) - 2;
    return uint8_t(std::clamp(v + noise, 0, 255));
}

// The counter's sums over the pixels [x0, x1) x [y0, y1) of `pixel`.
template <class PixelOf>
regionAccumulator expectedIn(PixelOf pixel, int x0, int y0, int x1, int y1)
{
    regionAccumulator sums;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const fixture::Rgb c = pixel(x, y);
            int I = 0;
            const uint8_t m = brimcotClassify(c.r, c.g, c.b, BrimcotThresholds(), &I);
            auto add = [&](uint8_t mark, double& n, double& sum) {
                if (m & mark) {
                    n += 1;
                    sum += I;
                }
            };
            add(kMarkWeak, sums.Nwp, sums.Iwp);
            add(kMarkMedium, sums.Np, sums.Ip);
            add(kMarkStrong, sums.Nsp, sums.Isp);
            add(kMarkNegative, sums.Nn, sums.In);
        }
    return sums;
}

// A region result's attribute as a number, -1 when it is missing.
inline double number(const std::map<std::string, std::string>& attributes, const std::string& name)
{
    const auto it = attributes.find(name);
    return it == attributes.end() ? -1.0 : platform::cAtof(it->second);
}

inline void expectCounts(const std::map<std::string, std::string>& attributes, const regionAccumulator& expected)
{
    EXPECT_EQ(number(attributes, "Nwp = Number of Weak Positive"), expected.Nwp);
    EXPECT_EQ(number(attributes, "Np  = Number of Positive"), expected.Np);
    EXPECT_EQ(number(attributes, "Nsp = Number of Strong Positive"), expected.Nsp);
    EXPECT_EQ(number(attributes, "Nn = Number of Negative"), expected.Nn);
    EXPECT_EQ(number(attributes, "Isp = Total Intensity of Strong Positive"), expected.Isp);
}

} // namespace halves
