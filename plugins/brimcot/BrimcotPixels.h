#pragma once
// The brightfield pixel classification: each pixel of a colour view is skipped (background),
// counted into the weak, medium and strong positive bins when its hue lies in the stain's band,
// or counted negative when dark enough; the view is then painted with the class colours.
// The arithmetic is double precision in a fixed order (its file is built without contraction
// or fast-math), so counts are the same on every machine.
#include <cstddef>
#include <cstdint>
#include <vector>

struct BrimcotThresholds {
    double hueValue = 0.1;
    double hueWidth = 0.5;
    double saturationThreshold = 0.04;
    int32_t iwpHigh = 220;
    int32_t iwpLow = 175;
    int32_t ipHigh = 175;
    int32_t ipLow = 100;
    int32_t ispHigh = 100;
    int32_t ispLow = 0;
    int32_t inpHigh = -1;
};

// Counts and intensity sums, in this order.
struct regionAccumulator {
    double Nwp = 0, Np = 0, Nsp = 0, Iwp = 0, Ip = 0, Isp = 0, Nn = 0, In = 0;

    void add(const regionAccumulator& other);
    void scale(double divisor);
};

enum BrimcotMark : uint8_t {
    kMarkWeak = 1,
    kMarkMedium = 2,
    kMarkStrong = 4,
    kMarkNegative = 8,
};

// The marks of one pixel (0: counted nowhere) and its intensity.
uint8_t brimcotClassify(uint8_t r, uint8_t g, uint8_t b, const BrimcotThresholds& t, int* intensity);

// The marks of every colour met so far in one run, filled as colours appear. The thresholds
// are fixed for a run, so a colour's class never changes within it; the table gives exactly
// what brimcotClassify gives, without redoing the arithmetic for repeated colours.
class BrimcotClassTable {
public:
    static constexpr uint8_t kUnknown = 0x80;
    BrimcotClassTable() : marks_(size_t{1} << 24, kUnknown) {}
    uint8_t& at(uint8_t r, uint8_t g, uint8_t b)
    {
        return marks_[(size_t{r} << 16) | (size_t{g} << 8) | b];
    }

private:
    std::vector<uint8_t> marks_;
};

// Classifies `pixelCount` packed RGB pixels, adds them to `sums`, and paints the buffer. With
// a table, colours already met in the run are looked up (the table must belong to `t`).
void brimcotCountAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t,
                          regionAccumulator& sums, BrimcotClassTable* table = nullptr);
