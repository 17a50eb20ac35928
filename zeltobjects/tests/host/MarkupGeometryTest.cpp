// Markup saving over every view geometry: short, narrow and wide views, overlaps and a region
// one view wide must all end with a markup image that the slide reader opens, and the markup
// held in memory stays within a few tile rows and view rows of the processed box.
#include "HostTestSupport.h"

#include "client/cKov.h"
#include "testing/SlideWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace hosttest;
using namespace std::chrono_literals;

// The most markup blocks the host said it held at once.
int peakBlocks(const Messages& messages)
{
    int peak = 0;
    for (const std::string& text : messages.texts) {
        int count = 0;
        if (std::sscanf(text.c_str(), "Incrementing buffer count. Count = %d", &count) == 1)
            peak = std::max(peak, count);
    }
    return peak;
}

void progress(cZeltProgress* record)
{
    if (record->getPercentComplete() == 100)
        *static_cast<int*>(record->getCallBackObject()) = record->getProgressStatus();
}

class MarkupGeometry : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        slide = env.path("slide.tif");
        fixture::SlidePlan layout;
        layout.width = 1050;
        layout.height = 1000;
        layout.compression = fixture::TiffCompression::Lzw;
        layout.description = "Test slide|AppMag = 20|MPP = 0.5";
        ASSERT_TRUE(fixture::writeSlide(slide, layout));
        std::filesystem::create_directories(env.path("out"));
    }

    struct Geometry {
        int width, height, overlap;
        // A region instead of the whole image: its corners.
        int left = -1, top = 0, right = 0, bottom = 0;
    };

    void runAndCheck(const Geometry& g)
    {
        SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " overlap " << g.overlap << " region "
                                        << g.left << ".." << g.right);
        messages = {};
        cZeltAlgorithmPrx proxy;
        ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
        ASSERT_EQ(proxy.initializeAlgorithms(), 0);
        proxy.findParameter("View Width")->setValue(int32_t{g.width});
        proxy.findParameter("View Height")->setValue(int32_t{g.height});
        proxy.findParameter("Overlap Size")->setValue(int32_t{g.overlap});
        proxy.findParameter("Image Zoom")->setValue(1.0);
        proxy.findParameter("Markup Compression Type")->setValue(int32_t{1});
        proxy.setImageName(slide.c_str());
        int finalStatus = -1;
        proxy.setProgressCallback(&progress, &finalStatus);
        const auto path = env.path("out") / "markup.kvd";
        std::filesystem::remove(path);
        proxy.setSaveOutput(1);
        proxy.setMarkupImagePath(path.c_str());
        if (g.left >= 0) {
            cZeltRoa* region = proxy.addNewRoa();
            for (auto [x, y] : {std::pair{g.left, g.top}, {g.right, g.top}, {g.right, g.bottom}, {g.left, g.bottom}})
                region->addPoint(x, y);
            region->setRegionId(1);
        }
        proxy.setUseThread(1);
        ASSERT_EQ(proxy.start(), 0);
        const bool ended = proxy.waitForRunEnd(60s);
        if (!ended) {
            proxy.setStopTimeout(1ms);
            proxy.terminateProcessThread();
        }
        ASSERT_TRUE(ended) << "the run did not end";
        proxy.terminateProcessThread();
        ASSERT_EQ(finalStatus, 0);
        const ZeltProcessedBox box = proxy.processedBox();
        const std::string written = g.left >= 0 ? (env.path("out") / "markup1.kvd").string() : path.string();
        cKov reader(0, 0);
        ASSERT_TRUE(reader.OpenFile(written.c_str(), 1)) << reader.GetLastError().c_str();
        EXPECT_EQ(reader.GetImageWidth(), box.xmax - box.xmin);
        EXPECT_EQ(reader.GetImageHeight(), box.ymax - box.ymin);
        reader.CloseFile();
        std::filesystem::remove(written);

        // The blocks held at once never cover more than a few tile rows (the compressor's tiles
        // are 256 high, and a tile row is final a margin beyond its views; a reader that just
        // woke may take one more view) and three rows of views across the box, nor more than
        // the ring can.
        const int W = box.processedViewWidth, H = box.processedViewHeight;
        const int across = (box.xmax - box.xmin) / W;
        const int viewRows = (4 * 256 + 3 * (g.overlap + 12) + H - 1) / H + 3;
        const int peak = peakBlocks(messages);
        EXPECT_GT(peak, 0);
        EXPECT_LE(peak, std::max(2 * across + 2, across * viewRows)) << across << " views across";
        EXPECT_LT(peak, 999);
    }

    std::filesystem::path slide;
};

TEST_F(MarkupGeometry, EveryViewGeometryEndsWithAMarkupImage)
{
    const Geometry cases[] = {
        {1000, 1000, 0}, {1000, 200, 0}, {350, 200, 0},  {350, 300, 0},   {350, 350, 0},  {350, 350, 50},
        {200, 300, 100}, {50, 50, 0},    {50, 50, 100},  {1000, 50, 0},   {50, 1000, 30}, {120, 75, 33},
        {256, 256, 0},   {300, 260, 10}, {500, 100, 100}, {1000, 1000, 100},
    };
    for (const Geometry& g : cases)
        runAndCheck(g);
}

TEST_F(MarkupGeometry, RegionOneViewWideEndsWithAMarkupImage)
{
    for (int right : {110, 111, 112})
        for (int height : {1000, 200, 50})
            runAndCheck({1000, height, 0, 100, 20, right, 980});
    runAndCheck({1000, 300, 20, 500, 0, 511, 999});
}

} // namespace
