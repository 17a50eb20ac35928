// Large strips are worked on by several threads at once: every pixel is done exactly once and
// the result does not depend on where the work was split.
#include <atomic>
#include <cstring>

#include "IQTestSupport.h"
#include "viewport/iq/ParallelRanges.h"
#include "viewport/iq/dIQCore.h"

namespace {

class ParallelStripTest : public fixture::TempEnvTest {};

} // namespace

TEST(ParallelRanges, EveryElementOnce)
{
    for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(1) << 18, (size_t(1) << 20) + 7, size_t(3000000)}) {
        std::vector<std::atomic<int>> seen(n);
        iqkit::forEachRange(n, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                seen[i].fetch_add(1);
        });
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(seen[i].load(), 1) << "element " << i << " of " << n;
    }
}

TEST(ParallelRanges, KeptWorkersDoEveryElementOnceJobAfterJob)
{
    // Workers kept between jobs, started as larger jobs need more of them: none may run a job
    // that ended or miss one that started while it was being started.
    iqkit::RangeWorkers workers;
    const size_t sizes[] = {size_t(1) << 19, 3000000, 100, size_t(1) << 20, 5000000, size_t(1) << 19, 2500000};
    for (int round = 0; round < 3; ++round)
        for (size_t n : sizes) {
            std::vector<std::atomic<int>> seen(n);
            workers.forEachRange(n, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i)
                    seen[i].fetch_add(1);
            });
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(seen[i].load(), 1) << "element " << i << " of " << n << ", round " << round;
        }
}

TEST(ParallelRanges, EachPhaseSeesTheWholeOfThePhaseBefore)
{
    // Phase 1 writes every element; its `after` sums them once; phase 2 reads its neighbours'
    // elements (another range's at the edges) and the sum; phase 3 checks phase 2's result.
    iqkit::RangeWorkers workers;
    for (int round = 0; round < 4; ++round)
        for (size_t n : {size_t(1), size_t(5000), size_t(1) << 18, (size_t(1) << 21) + 3}) {
            std::vector<uint32_t> a(n), b(n);
            std::vector<std::atomic<int>> seen(n);
            uint64_t total = 0;
            int afters = 0;
            bool ok = true;
            std::atomic<bool> bad{false};
            const std::vector<iqkit::RangeWorkers::Phase> phases = {
                {[&](size_t, size_t begin, size_t end) {
                     for (size_t i = begin; i < end; ++i) {
                         a[i] = uint32_t(i % 1000);
                         seen[i].fetch_add(1);
                     }
                 },
                 [&] {
                     ++afters;
                     for (uint32_t v : a)
                         total += v;
                 }},
                {[&](size_t, size_t begin, size_t end) {
                     for (size_t i = begin; i < end; ++i)
                         b[i] = a[i] + (i > 0 ? a[i - 1] : 0) + (i + 1 < n ? a[i + 1] : 0) + uint32_t(total % 7);
                 },
                 [&] { ++afters; }},
                {[&](size_t, size_t begin, size_t end) {
                     for (size_t i = begin; i < end; ++i) {
                         const uint32_t expected = uint32_t(i % 1000) + (i > 0 ? uint32_t((i - 1) % 1000) : 0) +
                                                   (i + 1 < n ? uint32_t((i + 1) % 1000) : 0) + uint32_t(total % 7);
                         if (b[i] != expected)
                             bad = true;
                     }
                 },
                 nullptr},
            };
            workers.runPhases(n, phases);
            for (size_t i = 0; i < n && ok; ++i)
                ok = seen[i].load() == 1;
            EXPECT_TRUE(ok) << n << " elements: one done twice or not at all";
            EXPECT_FALSE(bad.load()) << n << " elements: a phase began before the one before had ended";
            EXPECT_EQ(afters, 2) << n << " elements";
        }
}

TEST_F(ParallelStripTest, PixelByPixelRenderingIsTheSameWholeOrRowByRow)
{
    dIQCore engine;
    engine.SetBoost(0, 0, 0);
    engine.SetConcentration(30, 0, 0);
    const int w = 1200, h = 600;
    const std::vector<uint8_t> input = iqtest::heStrip(w, h, true, 5);
    std::vector<uint8_t> whole(input.size()), rows(input.size());
    ASSERT_EQ(engine.Reconstruct(const_cast<uint8_t*>(input.data()), w, h, whole.data(), 0), 1);
    for (int y = 0; y < h; ++y) {
        const size_t offset = size_t(y) * w * 3;
        ASSERT_EQ(engine.Reconstruct(const_cast<uint8_t*>(input.data()) + offset, w, 1, rows.data() + offset, 0), 1);
    }
    EXPECT_EQ(whole, rows);
    std::vector<uint8_t> extracted(input.size()), extractedRows(input.size());
    ASSERT_EQ(engine.ExtractStain(0, const_cast<uint8_t*>(input.data()), w, h, extracted.data(), 0), 1);
    for (int y = 0; y < h; ++y) {
        const size_t offset = size_t(y) * w * 3;
        ASSERT_EQ(engine.ExtractStain(0, const_cast<uint8_t*>(input.data()) + offset, w, 1, extractedRows.data() + offset, 0),
                  1);
    }
    EXPECT_EQ(extracted, extractedRows);
}

TEST_F(ParallelStripTest, BoostedEdgesAreAlikeInEveryRepeatOfAPattern)
{
    // Squares of 10 x 10 stained pixels every 20 pixels: the picture repeats every 20 rows, so
    // its rendering must too, wherever the work was split.
    const int w = 1000, h = 800;
    std::vector<uint8_t> input(size_t(w) * h * 3, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y % 20 < 10 && x % 20 < 10) {
                uint8_t* p = &input[(size_t(y) * w + x) * 3];
                p[0] = 170; p[1] = 70; p[2] = 120;
            }
    dIQCore engine;
    engine.SetConcentration(0, 0, 0);
    engine.SetBoost(50, 0, 0);
    std::vector<uint8_t> output(input.size());
    ASSERT_EQ(engine.Reconstruct(input.data(), w, h, output.data(), 0), 1);
    const size_t row = size_t(w) * 3;
    // Rows 0 and h - 1 are the border, whose edges count as 0.
    for (int y = 21; y < h - 1; ++y)
        ASSERT_EQ(std::memcmp(&output[size_t(y) * row + 60], &output[size_t(y - 20) * row + 60], row - 120), 0)
            << "row " << y;
    // The boost reached the rims.
    EXPECT_NE(std::memcmp(&output[100 * row], &input[100 * row], row), 0);
}
