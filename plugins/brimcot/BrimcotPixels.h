#pragma once
// The brightfield pixel classification: each pixel of a colour view is skipped (background),
// counted into the weak, medium and strong positive bins when its hue lies in the stain's band,
// or counted negative when dark enough; the view is then painted with the class colours.
// The arithmetic is double precision in a fixed order (its file is built without contraction
// or fast-math), so counts are the same on every machine.
#include <array>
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

// The class row of every colour met so far in one run: 0 fails the stain test (hue in the
// band, saturation at the threshold), 1 passes it, 2 is skipped (a 255 channel). Rows are
// decided for a whole cube of 8 x 8 x 8 colours the first time one of them appears. A cube
// holds two bits per colour; most cubes are all of row 0 or all of row 1 and share one of two
// constant blocks, so the blocks a view meets stay in the nearest cache. The thresholds are
// fixed for a run, so a colour's row never changes within it, and every row is exactly what
// the classification's own arithmetic gives.
class BrimcotClassTable {
public:
    static constexpr uint16_t kAllPlain = 0;
    static constexpr uint16_t kAllStained = 1;
    static constexpr uint16_t kUndecided = 0xFFFF;
    static constexpr int kBlockWords = 16;
    using Block = std::array<uint64_t, kBlockWords>;

    BrimcotClassTable() : cubes_(size_t{1} << 15, kUndecided), blocks_(2)
    {
        blocks_[kAllStained].fill(0x5555555555555555ULL);
    }
    // The cube of a colour: red, green and blue each divided by 8.
    static uint32_t cubeOf(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }
    // The first of a colour's two bits in its cube's block.
    static uint32_t bitOf(uint32_t r, uint32_t g, uint32_t b) { return ((r & 7) << 6 | (g & 7) << 3 | (b & 7)) << 1; }
    // Per cube its block, or kUndecided; the blocks. Deciding a cube may move the blocks.
    const uint16_t* cubes() const { return cubes_.data(); }
    const uint64_t* blocks() const { return blocks_.front().data(); }
    uint32_t decideCube(uint32_t cube, const BrimcotThresholds& t);

private:
    std::vector<uint16_t> cubes_;
    std::vector<Block> blocks_;
};

// Classifies `pixelCount` packed RGB pixels, adds them to `sums`, and paints the buffer. With
// a table, colours already met in the run are looked up (the table must belong to `t`).
void brimcotCountAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t,
                          regionAccumulator& sums, BrimcotClassTable* table = nullptr);
