// Built with -ffp-contract=off and without fast-math: the order of the double operations
// below decides borderline pixels, and counts must not depend on the compiler's fusing.
#include "plugins/brimcot/BrimcotPixels.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// The stain test of a colour without a 255 channel: hue in the band and saturation at the
// threshold. I is the colour's intensity.
bool stainTest(int r, int g, int b, int I, const BrimcotThresholds& t, const HueWindow& w)
{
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
    return S >= t.saturationThreshold && inBand;
}

// The marks of a colour from the outcome of its stain test and its intensity.
uint8_t marksOf(bool stained, int I, const BrimcotThresholds& t)
{
    if (stained) {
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

int intensityOf(int r, int g, int b) { return (r + g + b + 1) / 3; }

uint8_t classify(int r, int g, int b, const BrimcotThresholds& t, const HueWindow& w, int* intensity)
{
    *intensity = 0;
    if (r == 255 || g == 255 || b == 255)
        return 0;
    const int I = intensityOf(r, g, b);
    *intensity = I;
    return marksOf(stainTest(r, g, b, I, t, w), I, t);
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

uint32_t BrimcotClassTable::decideCube(uint32_t cube, const BrimcotThresholds& t)
{
    const HueWindow w = hueWindow(t);
    const int r0 = static_cast<int>(cube >> 10) << 3;
    const int g0 = static_cast<int>((cube >> 5) & 31) << 3;
    const int b0 = static_cast<int>(cube & 31) << 3;
    Block bits{};
    int rows[3] = {0, 0, 0};
    for (int i = 0; i < 512; ++i) {
        const int r = r0 + (i >> 6);
        const int g = g0 + ((i >> 3) & 7);
        const int b = b0 + (i & 7);
        uint64_t row = 2;
        if (r != 255 && g != 255 && b != 255)
            row = stainTest(r, g, b, intensityOf(r, g, b), t, w) ? 1 : 0;
        ++rows[row];
        const int bit = i << 1;
        bits[static_cast<size_t>(bit >> 6)] |= row << (bit & 63);
    }
    uint32_t block = static_cast<uint32_t>(blocks_.size());
    if (rows[0] == 512) {
        block = kAllPlain;
    } else if (rows[1] == 512) {
        block = kAllStained;
    } else {
        blocks_.push_back(bits);
    }
    cubes_[cube] = static_cast<uint16_t>(block);
    return block;
}

namespace {

// Per code (row times 256 plus intensity) the packed colour a pixel is painted in.
using PaintTable = uint32_t[4 * 256];

void paintPixel(uint8_t* px, uint32_t colour)
{
    px[0] = static_cast<uint8_t>(colour);
    px[1] = static_cast<uint8_t>(colour >> 8);
    px[2] = static_cast<uint8_t>(colour >> 16);
}

// The pass through the table. The hot loop holds the table's arrays in locals (the pixel
// stores could otherwise alias them and have them reloaded for every pixel) and makes no call:
// a cube met for the first time ends it, is decided, and the loop goes on from that pixel.
void tallyWithTable(BrimcotClassTable& table, uint8_t* rgb, int64_t count, const BrimcotThresholds& t,
                    const PaintTable& painted, int64_t* tallies)
{
    int64_t k = 0;
    while (k < count) {
        const uint16_t* cubes = table.cubes();
        const uint64_t* blocks = table.blocks();
        uint32_t undecided = 0;
        for (; k < count; ++k) {
            uint8_t* px = rgb + 3 * k;
            const uint32_t r = px[0], g = px[1], b = px[2];
            const uint32_t cube = BrimcotClassTable::cubeOf(r, g, b);
            const uint32_t block = cubes[cube];
            if (block == BrimcotClassTable::kUndecided) {
                undecided = cube;
                break;
            }
            const uint32_t I = (r + g + b + 1) / 3;
            const uint32_t bit = BrimcotClassTable::bitOf(r, g, b);
            const uint64_t word = blocks[block * BrimcotClassTable::kBlockWords + (bit >> 6)];
            const uint32_t code = static_cast<uint32_t>((word >> (bit & 63)) & 3) << 8 | I;
            ++tallies[code];
            paintPixel(px, painted[code]);
        }
        if (k < count)
            table.decideCube(undecided, t);
    }
}

// The pass without a table: the stain test for every pixel.
void tallyByTest(uint8_t* rgb, int64_t count, const BrimcotThresholds& t, const HueWindow& w,
                 const PaintTable& painted, int64_t* tallies)
{
    for (int64_t k = 0; k < count; ++k) {
        uint8_t* px = rgb + 3 * k;
        const int r = px[0], g = px[1], b = px[2];
        const int I = intensityOf(r, g, b);
        int row = 2;
        if (r != 255 && g != 255 && b != 255)
            row = stainTest(r, g, b, I, t, w) ? 1 : 0;
        const uint32_t code = static_cast<uint32_t>(row << 8 | I);
        ++tallies[code];
        paintPixel(px, painted[code]);
    }
}

} // namespace

void brimcotCountAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t,
                          regionAccumulator& sums, BrimcotClassTable* table)
{
    if (!rgb || pixelCount <= 0)
        return;
    const HueWindow w = hueWindow(t);
    uint8_t colours[16][3];
    for (uint8_t m = 0; m < 16; ++m)
        paint(colours[m], m);
    // A pixel's marks depend only on its row (0 fails the stain test, 1 passes it, 2 skipped
    // for a 255 channel; 3 is unused) and its intensity: the pass paints each pixel as soon as
    // they are known (the buffer ends as a classify-all-then-paint pass leaves it) and counts
    // pixels per code (row times 256 plus intensity); the counts become bin counts and
    // intensity sums at the end. Counts and sums are whole numbers kept as integers and turned
    // into doubles once, which gives the same values as adding doubles pixel by pixel (all
    // below 2^53).
    uint8_t marks[4][256];
    PaintTable painted;
    for (int I = 0; I < 256; ++I) {
        marks[0][I] = marksOf(false, I, t);
        marks[1][I] = marksOf(true, I, t);
        marks[2][I] = marks[3][I] = 0;
        for (int row = 0; row < 4; ++row) {
            const uint8_t* c = colours[marks[row][I] & 15];
            painted[row * 256 + I] = c[0] | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
        }
    }
    constexpr size_t kCodes = 4 * 256;
    std::vector<int64_t> counts(kCodes, 0);
    if (table)
        tallyWithTable(*table, rgb, pixelCount, t, painted, counts.data());
    else
        tallyByTest(rgb, pixelCount, t, w, painted, counts.data());
    int64_t n[4] = {0, 0, 0, 0}; // weak, medium, strong, negative
    int64_t sum[4] = {0, 0, 0, 0};
    for (int row = 0; row < 2; ++row) {
        for (int I = 0; I < 256; ++I) {
            const int64_t count = counts[static_cast<size_t>(row) * 256 + static_cast<size_t>(I)];
            for (int bin = 0; bin < 4; ++bin) {
                if ((marks[row][I] >> bin) & 1) {
                    n[bin] += count;
                    sum[bin] += count * I;
                }
            }
        }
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
