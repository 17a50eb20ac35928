// Built with -ffp-contract=off and without fast-math: the order of the double operations
// below decides borderline pixels, and counts must not depend on the compiler's fusing.
#include "plugins/brimcot/BrimcotPixels.h"

#include <cmath>

namespace {

constexpr double kThird = 0.3333333333333333;
constexpr double kTwoThirds = 0.6666666666666666;

struct HueWindow {
    double low;
    double high;
};

HueWindow hueWindow(const BrimcotThresholds& t)
{
    double low = t.hueValue - t.hueWidth / 2;
    if (low < 0)
        low = low + 1;
    double high = t.hueWidth + low;
    if (high > 1)
        high = high - 1;
    return {low, high};
}

uint8_t classify(int r, int g, int b, const BrimcotThresholds& t, const HueWindow& w, int* intensity)
{
    *intensity = 0;
    if (r == 255 || g == 255 || b == 255)
        return 0;
    const int I = (r + g + b + 1) / 3;
    *intensity = I;
    double H = 0.0;
    double S = 0.0;
    if (!(r == g && g == b)) {
        int D = 0;
        if (r <= g && r <= b) {
            D = g + b - 2 * r;
            H = static_cast<double>(b - r) * kThird / D + kThird;
        } else if (b < g) {
            D = r + g - 2 * b;
            H = static_cast<double>(g - b) * kThird / D;
        } else {
            D = r + b - 2 * g;
            H = static_cast<double>(r - g) * kThird / D + kTwoThirds;
        }
        // A black-but-tinted pixel (I = 0) is infinitely saturated; said outright rather than
        // left to a division by zero.
        S = I == 0 ? HUGE_VAL : static_cast<double>(D) / (3.0 * I);
    }
    const bool inBand = w.low < w.high ? (w.low <= H && H <= w.high) : (H >= w.low || H <= w.high);
    if (S >= t.saturationThreshold && inBand) {
        uint8_t marks = 0;
        if (t.iwpLow < I && I <= t.iwpHigh)
            marks |= kMarkWeak;
        if (t.ipLow < I && I <= t.ipHigh)
            marks |= kMarkMedium;
        if (t.ispLow <= I && I <= t.ispHigh)
            marks |= kMarkStrong;
        return marks;
    }
    const int negativeLimit = t.inpHigh == -1 ? t.iwpHigh : t.inpHigh;
    return I <= negativeLimit ? kMarkNegative : 0;
}

void paint(uint8_t* px, uint8_t marks)
{
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    static constexpr uint8_t kStrong[3] = {155, 0, 0};
    static constexpr uint8_t kMedium[3] = {255, 128, 0};
    static constexpr uint8_t kWeak[3] = {255, 240, 100};
    static constexpr uint8_t kNegative[3] = {0, 0, 150};
    // The later colour covers the earlier: negative, then weak, medium, strong.
    const uint8_t* c = kWhite;
    if (marks & kMarkStrong)
        c = kStrong;
    if (marks & kMarkMedium)
        c = kMedium;
    if (marks & kMarkWeak)
        c = kWeak;
    if (marks & kMarkNegative)
        c = kNegative;
    px[0] = c[0];
    px[1] = c[1];
    px[2] = c[2];
}

} // namespace

void regionAccumulator::add(const regionAccumulator& o)
{
    Nwp += o.Nwp;
    Np += o.Np;
    Nsp += o.Nsp;
    Iwp += o.Iwp;
    Ip += o.Ip;
    Isp += o.Isp;
    Nn += o.Nn;
    In += o.In;
}

void regionAccumulator::scale(double divisor)
{
    Nwp /= divisor;
    Np /= divisor;
    Nsp /= divisor;
    Iwp /= divisor;
    Ip /= divisor;
    Isp /= divisor;
    Nn /= divisor;
    In /= divisor;
}

uint8_t brimcotClassify(uint8_t r, uint8_t g, uint8_t b, const BrimcotThresholds& t, int* intensity)
{
    return classify(r, g, b, t, hueWindow(t), intensity);
}

void brimcotCountAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t,
                          regionAccumulator& sums, BrimcotClassTable* table)
{
    if (!rgb || pixelCount <= 0)
        return;
    const HueWindow w = hueWindow(t);
    // Counts and intensity sums are whole numbers: kept as integers and turned into doubles
    // once, which gives the same values as adding doubles pixel by pixel (all below 2^53).
    int64_t n[4] = {0, 0, 0, 0};   // weak, medium, strong, negative
    int64_t sum[4] = {0, 0, 0, 0};
    uint8_t colours[16][3];
    for (uint8_t m = 0; m < 16; ++m)
        paint(colours[m], m);
    // Each pixel's colour depends on its own marks only, so it is painted as soon as they are
    // known; the buffer ends as a classify-all-then-paint pass leaves it.
    for (int64_t i = 0; i < pixelCount; ++i) {
        uint8_t* px = rgb + 3 * i;
        int I = (px[0] + px[1] + px[2] + 1) / 3;
        uint8_t m = 0;
        if (table) {
            uint8_t& known = table->at(px[0], px[1], px[2]);
            if (known == BrimcotClassTable::kUnknown)
                known = classify(px[0], px[1], px[2], t, w, &I);
            m = known;
        } else {
            m = classify(px[0], px[1], px[2], t, w, &I);
        }
        for (int bin = 0; bin < 4; ++bin) {
            const int64_t in = (m >> bin) & 1;
            n[bin] += in;
            sum[bin] += I & -in;
        }
        const uint8_t* c = colours[m & 15];
        px[0] = c[0];
        px[1] = c[1];
        px[2] = c[2];
    }
    sums.Nwp += static_cast<double>(n[0]);
    sums.Iwp += static_cast<double>(sum[0]);
    sums.Np += static_cast<double>(n[1]);
    sums.Ip += static_cast<double>(sum[1]);
    sums.Nsp += static_cast<double>(n[2]);
    sums.Isp += static_cast<double>(sum[2]);
    sums.Nn += static_cast<double>(n[3]);
    sums.In += static_cast<double>(sum[3]);
}
