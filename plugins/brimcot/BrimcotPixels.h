#pragma once
// The brightfield pixel classification: each pixel of a colour view is skipped (background),
// counted into the weak, medium and strong positive bins when its hue lies in the stain's band,
// or counted negative when dark enough; the view is then painted with the class colours.
// The arithmetic is double precision in a fixed order (its file is built without contraction
// or fast-math), so counts are the same on every machine.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Thread.h"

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
// decided for a whole cube of 8 x 8 x 8 colours the first time one of them appears. Each cube
// points at a block of rows, one per colour; most cubes are all of row 0 or all of row 1 and
// share one of two constant blocks, so the blocks a view meets stay in the nearest cache. The
// thresholds are fixed for a run, so a colour's row never changes within it, and every row is
// exactly what the classification's own arithmetic gives. A row is kept as its code base (the
// row times 1024, see brimcotCountAndPaint) and a cube as the offset of its block's first row,
// which spares the pass two shifts per pixel.
class BrimcotClassTable {
public:
    static constexpr uint32_t kBlockColours = 512;
    static constexpr uint32_t kRowShift = 10;
    // The three constant blocks: a cube not yet decided points at one whose codes all have
    // kUndecidedCode set, which no row's code has.
    static constexpr uint32_t kUndecided = 0;
    static constexpr uint32_t kAllPlain = kBlockColours;
    static constexpr uint32_t kAllStained = 2 * kBlockColours;
    static constexpr uint16_t kUndecidedCode = 4 << kRowShift;

    // The cube of a colour from red, green and blue each divided by 8. The strides are not
    // powers of two: cubes of one green and blue but another red would otherwise lie a
    // multiple of 4 KB apart and crowd one set of the first-level cache.
    static constexpr uint32_t kRedStride = 1153;
    static constexpr uint32_t kGreenStride = 35;
    static constexpr uint32_t kCubes = 31 * kRedStride + 31 * kGreenStride + 32;
    static_assert(31 * kGreenStride + 31 < kRedStride && 31 < kGreenStride && kCubes <= 0x10000);
    static uint32_t cubeOf(uint32_t r, uint32_t g, uint32_t b)
    {
        return (r >> 3) * kRedStride + (g >> 3) * kGreenStride + (b >> 3);
    }

    BrimcotClassTable() : cubes_(kCubes, kUndecided), rows_(3 * kBlockColours, 0)
    {
        std::fill_n(rows_.begin() + kUndecided, kBlockColours, kUndecidedCode);
        std::fill_n(rows_.begin() + kAllStained, kBlockColours, uint16_t{1 << kRowShift});
    }
    // A colour's place in its cube's block.
    static uint32_t placeOf(uint32_t r, uint32_t g, uint32_t b) { return (r & 7) << 6 | (g & 7) << 3 | (b & 7); }
    // Per cube the offset of its block in blocks(), or kUndecided. Deciding a cube may move
    // the blocks.
    const uint32_t* cubes() const { return cubes_.data(); }
    const uint16_t* blocks() const { return rows_.data(); }
    // Decides a cube's rows and returns its block's offset.
    uint32_t decideCube(uint32_t cube, const BrimcotThresholds& t);
    // Decides every cube not decided yet whose red (divided by 8) lies in [red0, red1).
    void decideReds(uint32_t red0, uint32_t red1, const BrimcotThresholds& t);
    // Takes the decisions `other` made for the cubes of those reds that this table has not
    // decided (both tables must belong to the same thresholds).
    void adoptReds(const BrimcotClassTable& other, uint32_t red0, uint32_t red1);

private:
    std::vector<uint32_t> cubes_;
    std::vector<uint16_t> rows_;
};

// Classifies `pixelCount` packed RGB pixels, adds them to `sums`, and paints the buffer. With
// a table, colours already met in the run are looked up (the table must belong to `t`).
void brimcotCountAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t,
                          regionAccumulator& sums, BrimcotClassTable* table = nullptr);

// Counts and paints a view with several threads at once: they take chunks of the view in turn,
// each with counts of its own, and look colours up in one class table, which they decide in full
// together before the first view they share (a table per thread, each deciding the colours it
// met, made every thread decide nearly every cube of a slide with varied colours, and four of
// them crowded the processor's caches). A table only remembers what the classification gives and
// the counts are whole numbers, so the counts and the paint are the same however the view is
// shared out. The caller's thread takes chunks too; the others wait for the next view between
// calls and are joined by the destructor. One caller at a time.
class BrimcotParallelCounter {
public:
    static constexpr int kMaxParts = 4;
    static constexpr int64_t kChunk = 65536;
    // How long an idle thread watches for the next view, and the caller for the others' end,
    // before sleeping.
    static constexpr std::chrono::microseconds kWatch{10000};
    // The threads a counter uses by default, the caller's included: four on a machine of twelve
    // processors or more, two on one of two or more.
    static int defaultParts();

    explicit BrimcotParallelCounter(int parts = defaultParts());
    ~BrimcotParallelCounter();
    BrimcotParallelCounter(const BrimcotParallelCounter&) = delete;
    BrimcotParallelCounter& operator=(const BrimcotParallelCounter&) = delete;

    // Threads counting, the caller's included.
    int parts() const { return static_cast<int>(parts_.size()); }
    // As brimcotCountAndPaint with a table; the thresholds must stay those of the first call.
    void countAndPaint(uint8_t* rgb, int64_t pixelCount, const BrimcotThresholds& t, regionAccumulator& sums);

private:
    struct Part;
    enum class Job { Count, Decide };
    void workLoop(size_t index);
    // Runs the job on every thread, the caller's included, and waits for the others' end.
    void runOnAll(Job job);
    void runPart(Job job, size_t index);
    void takeChunks(Part& part);
    // The part's share of the reds, decided into a table of its own.
    void decideShare(size_t index);

    std::vector<std::unique_ptr<Part>> parts_;
    std::vector<platform::Thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<bool> stop_{false};
    Job job_ = Job::Count; // read by the threads after it woke them
    BrimcotClassTable table_;
    bool tableComplete_ = false;
    // The view in progress (read by the threads after it woke them).
    uint8_t* rgb_ = nullptr;
    int64_t pixelCount_ = 0;
    std::atomic<int64_t> nextChunk_{0};
    const BrimcotThresholds* thresholds_ = nullptr;
    const std::array<uint32_t, 3 << BrimcotClassTable::kRowShift>* painted_ = nullptr;
};
