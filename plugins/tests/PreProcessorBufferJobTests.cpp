// The job that classifies one view through in-memory images: the images it opens over the
// caller's buffers, the labels it writes into the label buffer, and what it copies back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PreProcessorTestSupport.h"
#include "classifier/corrig/ImageFile.h"
#include "plugins/preprocessor/CBufferClassifier.h"
#include "plugins/preprocessor/ReadStoredSolution.h"

namespace {

constexpr int32_t kWidth = 100;
constexpr int32_t kHeight = 80;
constexpr size_t kPixels = size_t(kWidth) * size_t(kHeight);
// Bytes past the label buffer that no copy may reach.
constexpr size_t kGuard = 16;
constexpr uint8_t kGuardValue = 0xA5;

// Planar pixels of three stripes, one per class of the test solution.
std::vector<uint8_t> planarStripes()
{
    std::vector<uint8_t> planar(3 * kPixels);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int b = 0; b < 3; ++b)
                planar[size_t(b) * kPixels + size_t(y * kWidth + x)] = pptest::classPixel(x * 3 / kWidth, b, x, y);
    return planar;
}

// The in-memory opens of a job write their lines to standard output only when the user asks
// for the classifier's trace; the images are the same either way.
TEST(PreProcessorBufferJob, TheInMemoryOpenLinesReachStandardOutputOnlyWhenAsked)
{
    const char* before = std::getenv(CBufferClassifier::kTraceVariable);
    const std::string kept = before ? before : "";
    std::vector<uint8_t> planar = planarStripes();
    std::vector<uint8_t> labels(kPixels, 0);
    for (const char* asked : {static_cast<const char*>(nullptr), "0", "1"}) {
        if (asked)
            ::setenv(CBufferClassifier::kTraceVariable, asked, 1);
        else
            ::unsetenv(CBufferClassifier::kTraceVariable);
        testing::internal::CaptureStdout();
        {
            CBufferClassifier job(3, 3, false);
            job.SetBuffers(planar.data(), labels.data(), kWidth, kHeight);
            const Corrig::ImageFile result(Corrig::ImageFile::memoryOpenText(kWidth, kHeight, 1, "Byte", labels.data()),
                                           Corrig::ImageFile::Update);
            EXPECT_EQ(result.getNumBands(), 1);
            std::string items;
            EXPECT_EQ(result.getInfo("TAMSKFILE", items), true);
            EXPECT_EQ(items, "SRF");
            job.CloseImages();
        }
        const std::string shown = testing::internal::GetCapturedStdout();
        const bool wanted = asked && std::string(asked) == "1";
        EXPECT_EQ(shown.find("MEM spec: ") != std::string::npos, wanted) << (asked ? asked : "unset") << shown;
    }
    if (before)
        ::setenv(CBufferClassifier::kTraceVariable, kept.c_str(), 1);
    else
        ::unsetenv(CBufferClassifier::kTraceVariable);
}

TEST(PreProcessorBufferJob, AViewIsLabelledInPlaceAndCopiedBackWithinItsBuffer)
{
    std::unique_ptr<Tamsk::Solution> solution;
    std::string message;
    ASSERT_EQ(ReadStoredSolution(pptest::spectralSolution(), solution, message), 0) << message;
    std::vector<uint8_t> planar = planarStripes();
    std::vector<uint8_t> labels(kPixels, 77);

    CBufferClassifier job(3, 3, false);
    job.SetBuffers(planar.data(), labels.data(), kWidth, kHeight);
    // The same open texts name the job's datasets, so the images seen here are the job's.
    const Corrig::ImageFile input(kWidth, kHeight, 3, "Byte", planar.data());
    const Corrig::ImageFile result(kWidth, kHeight, 1, "Byte", labels.data());
    EXPECT_EQ(input.getNumBands(), 3);
    EXPECT_EQ(input.getWidth(), kWidth);
    EXPECT_EQ(input.getHeight(), kHeight);
    EXPECT_EQ(result.getNumBands(), 1);
    EXPECT_EQ(result.getWidth(), kWidth);
    EXPECT_EQ(result.getHeight(), kHeight);

    job.ApplySolution(*solution, 20.0);
    // Written straight into the label buffer: a class ID for every pixel, each stripe its own.
    for (size_t p = 0; p < kPixels; ++p)
        ASSERT_LE(labels[p], 2) << p;
    EXPECT_EQ(labels[size_t(40 * kWidth + 10)], 0);
    EXPECT_EQ(labels[size_t(40 * kWidth + 50)], 1);
    EXPECT_EQ(labels[size_t(40 * kWidth + 90)], 2);

    std::vector<uint8_t> copy(kPixels + kGuard, kGuardValue);
    job.ReadLabels(copy.data());
    EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + std::ptrdiff_t(kPixels)), labels);
    for (size_t i = kPixels; i < copy.size(); ++i)
        ASSERT_EQ(copy[i], kGuardValue) << i;
    job.CloseImages();
}

TEST(PreProcessorBufferJob, ResultBandsFollowTheClassCountOnlyForRealValuedResults)
{
    struct Case {
        uint32_t classes;
        bool realValued;
        int32_t bands;
    };
    const Case cases[] = {{3, true, 3}, {2, true, 1}, {5, true, 5}, {3, false, 1}, {2, false, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CBufferClassifier(3, c.classes, c.realValued).resultBands(), c.bands)
            << c.classes << " classes, real " << c.realValued;
}

} // namespace
