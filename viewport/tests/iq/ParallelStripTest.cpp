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
