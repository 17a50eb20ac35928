#include "HostTestSupport.h"

#include "client/cKov.h"
#include "testing/SlideWriter.h"
#include "zeltobjects/host/ZeltHostCallbacks.h"
#include "zeltobjects/host/cClassifierDefinitionCache.h"

#include <stdexcept>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <sys/resource.h>

#include <csignal>
#include <limits>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace hosttest;
using namespace std::chrono_literals;

// What the owner of a proxy receives during runs, from whichever thread runs them.
struct Owner {
    static void progress(cZeltProgress* record)
    {
        std::lock_guard lock(mutex);
        if (record->getPercentComplete() == 100) {
            finals.push_back(record->getProgressStatus());
            finalText = record->getStatusDescription();
        } else {
            percents.push_back(record->getPercentComplete());
            statuses.push_back(record->getProgressStatus());
        }
        changed.notify_all();
    }
    static void result(cZeltResult* record, int)
    {
        std::lock_guard lock(mutex);
        types.push_back(record->getResultType());
        regionIds.push_back(record->getRegionId());
        inputRegionIds.push_back(record->getInputRegionId());
        vertexCounts.push_back(record->getVertexCount());
    }
    static void reset()
    {
        std::lock_guard lock(mutex);
        finals.clear();
        percents.clear();
        statuses.clear();
        types.clear();
        regionIds.clear();
        inputRegionIds.clear();
        vertexCounts.clear();
        finalText.clear();
    }
    static bool waitForPercents(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return percents.size() >= count || !finals.empty(); });
    }
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline std::vector<int> finals, percents, statuses, types, regionIds, inputRegionIds, vertexCounts;
    static inline std::string finalText;
};

class Run : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Owner::reset();
        slide = env.path("slide.tif");
        fixture::SlidePlan layout;
        layout.width = 3000;
        layout.height = 2000;
        layout.compression = fixture::TiffCompression::Lzw;
        layout.description = "Test slide|AppMag = 20|MPP = 0.5";
        ASSERT_TRUE(fixture::writeSlide(slide, layout));
    }
    // Selects the plug-in and sets the run up on the slide: views of 1000 at full resolution.
    void prepare(cZeltAlgorithmPrx& proxy, const std::string& plugin = "ZeltTestAlgorithm")
    {
        ASSERT_EQ(select(proxy, plugin), 0);
        ASSERT_EQ(proxy.initializeAlgorithms(), 0);
        proxy.findParameter("View Width")->setValue(int32_t{1000});
        proxy.findParameter("View Height")->setValue(int32_t{1000});
        proxy.findParameter("Overlap Size")->setValue(int32_t{0});
        proxy.findParameter("Image Zoom")->setValue(1.0);
        proxy.setImageName(slide.c_str());
        proxy.setProgressCallback(&Owner::progress, &proxy);
        proxy.setResultCallback(&Owner::result, &proxy);
        trace = std::make_unique<FixtureTrace>(proxy.algorithm().getModulePath());
        ASSERT_TRUE(trace->ok());
        trace->reset();
        trace->resetCounts();
    }
    static cZeltRoa* addRegion(cZeltAlgorithmPrx& proxy, std::initializer_list<std::pair<int, int>> points, int id,
                               bool negative = false)
    {
        cZeltRoa* region = proxy.addNewRoa();
        for (auto [x, y] : points)
            region->addPoint(x, y);
        region->setRegionId(id);
        region->setNegative(negative);
        return region;
    }
    // The trace entries of the views the algorithm analysed, in order.
    std::vector<std::string> views() const
    {
        std::vector<std::string> entries;
        const std::string text = trace->text();
        for (size_t at = text.find("view("); at != std::string::npos; at = text.find("view(", at + 1))
            entries.push_back(text.substr(at, text.find(';', at) - at));
        return entries;
    }
    std::filesystem::path slide;
    std::unique_ptr<FixtureTrace> trace;
};

TEST_F(Run, WholeImageIsWalkedRowByRowOnEitherThread)
{
    for (int useThread : {0, 1}) {
        SCOPED_TRACE(useThread);
        Owner::reset();
        cZeltAlgorithmPrx proxy;
        prepare(proxy);
        proxy.setUseThread(useThread);
        const int started = proxy.start();
        if (useThread) {
            EXPECT_EQ(started, 0);
            ASSERT_TRUE(proxy.waitForRunEnd(60s));
            proxy.terminateProcessThread();
        }
        EXPECT_EQ(started, 0);
        // 3000 x 2000 (+1, exclusive) in views of 1000: three by two views of 1001.
        const std::vector<std::string> expected = {
            "view(0,0,1001,1001)",        "view(1001,0,1001,1001)",     "view(2002,0,1001,1001)",
            "view(0,1001,1001,1001)",     "view(1001,1001,1001,1001)",  "view(2002,1001,1001,1001)R",
            "view(2002,1001,1001,1001)S"};
        EXPECT_EQ(views(), expected);
        // The pre-processor saw the same views first.
        EXPECT_EQ(countOf(FixtureTrace(proxy.preProcessor().getModulePath()).text(), "view("), 7);
        // The column and row beyond the image that the views reach are excluded, not analysed.
        EXPECT_EQ(trace->maskedPixels(), 3003 * 2002 - 3000 * 2000);
        EXPECT_GT(trace->checksum(), 0u);
        EXPECT_NE(trace->text().find("InitAlgoParameters;"), std::string::npos);
        EXPECT_NE(trace->text().find("PostRunCleanup;"), std::string::npos);

        std::lock_guard lock(Owner::mutex);
        EXPECT_EQ(Owner::percents, (std::vector<int>{16, 33, 50, 66, 83}));
        EXPECT_EQ(Owner::statuses, (std::vector<int>(5, 2007)));
        EXPECT_EQ(Owner::finals, std::vector<int>{0});
        // The region result of the last view numbered from 0, outlined by the processed box;
        // then the one summary.
        EXPECT_EQ(Owner::types, (std::vector<int>{eREGION, eSUMMARY}));
        EXPECT_EQ(Owner::regionIds[0], 0);
        EXPECT_EQ(Owner::vertexCounts[0], 5);
        EXPECT_EQ(proxy.getState(), Zelt_Idle);
        EXPECT_EQ(proxy.getUseThread(), 0);
        EXPECT_EQ(proxy.getInputImage(), nullptr);
    }
}

TEST_F(Run, RegionsAreWalkedInOrderAndReportedOnTheirLastView)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    proxy.findParameter("View Width")->setValue(int32_t{300});
    proxy.findParameter("View Height")->setValue(int32_t{300});
    addRegion(proxy, {{1000, 1000}, {1500, 1000}, {1500, 1400}, {1000, 1400}}, 7)->addAttribute("Tissue", "gland", 3);
    // Up and to the left of the first in both directions: walked first.
    cZeltRoa* second = addRegion(proxy, {{100, 100}, {300, 100}, {200, 250}}, 9);
    second->addAttribute("Tissue", "stroma", 0);
    second->addAttribute("TISSUE", "tumour", 4);
    proxy.addSummaryAttribute("Stain", "DAB", 0);
    env.setVariable("ZELT_FIXTURE_REGION_ATTRIBUTE", "tissue");
    ASSERT_EQ(proxy.start(), 0);
    // Each region's plug-in asks for its own attribute; the later of two spellings wins.
    const std::string text = trace->text();
    const size_t first = text.find("attribute=<Attribute><Name>TISSUE</Name><Value>tumour</Value>");
    const size_t later = text.find("attribute=<Attribute><Name>Tissue</Name><Value>gland</Value>");
    EXPECT_NE(first, std::string::npos) << text.substr(0, 400);
    EXPECT_NE(later, std::string::npos);
    EXPECT_LT(first, later);

    const std::vector<std::string> seen = views();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().rfind("view(100,100,", 0), 0u) << seen.front();
    int lastViews = 0;
    for (const std::string& view : seen)
        lastViews += view.back() == 'R';
    EXPECT_EQ(lastViews, 2);
    EXPECT_EQ(seen.back().back(), 'S');
    // The triangle's corners lie outside it: masked pixels reach the plug-in.
    EXPECT_GT(trace->maskedPixels(), 0);

    std::lock_guard lock(Owner::mutex);
    ASSERT_EQ(Owner::types, (std::vector<int>{eREGION, eREGION, eSUMMARY}));
    EXPECT_EQ(Owner::inputRegionIds[0], 9);
    EXPECT_EQ(Owner::inputRegionIds[1], 7);
    // Results without an id continue after the largest region id; outlines close the polygon.
    EXPECT_EQ(Owner::regionIds[0], 10);
    EXPECT_EQ(Owner::regionIds[1], 11);
    EXPECT_EQ(Owner::vertexCounts[0], 4);
    EXPECT_EQ(Owner::vertexCounts[1], 5);
    EXPECT_EQ(Owner::finals, std::vector<int>{0});
    // Regions and summary attributes belong to one run.
    EXPECT_EQ(proxy.getRoaCount(), 0);
    EXPECT_EQ(proxy.getSummaryAttributeCount(), 0);
}

TEST_F(Run, RegionPartlyOutsideTheImageReadsBackgroundThere)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    addRegion(proxy, {{-100, -100}, {400, -100}, {400, 300}, {-100, 300}}, 1);
    addRegion(proxy, {{0, 0}, {99, 0}, {99, 99}, {0, 99}}, 2, true);
    ASSERT_EQ(proxy.start(), 0);
    // One view exactly over the region; the negative region inside it is masked.
    EXPECT_EQ(views(), (std::vector<std::string>{"view(-100,-100,501,401)R", "view(-100,-100,501,401)S"}));
    EXPECT_EQ(trace->maskedPixels(), 100 * 100);
    // The image's own pixels and the white outside it; the masked square holds the mask value.
    cKov reader(1, 50000000);
    ASSERT_TRUE(reader.openImage(slide.c_str()));
    reader.SetViewSize(401, 301);
    reader.SetZoom(1.0);
    reader.SetMotionHint(9);
    reader.SetViewXY(0, 0);
    std::unique_ptr<uint8_t[]> inside;
    ASSERT_TRUE(reader.GetViewBitmap(inside, 0, 0, 401, 301, false, true));
    unsigned long long expected = (501ull * 401 - 401ull * 301) * 3 * 255;
    for (int y = 0; y < 301; ++y)
        for (int x = 0; x < 401; ++x)
            for (int c = 0; c < 3; ++c)
                expected += (x < 100 && y < 100) ? proxy.getMaskValue() : inside[(y * 401 + x) * 3 + c];
    EXPECT_EQ(trace->checksum(), expected);
}

TEST_F(Run, BadInputEndsWithOneFinalRecordCarryingTheError)
{
    struct Case {
        const char* name;
        std::function<void(cZeltAlgorithmPrx&, fixture::TempEnv&)> set;
        int status;
        std::string text;
        bool analysed;
    };
    const std::vector<Case> cases = {
        {"two vertices",
         [](cZeltAlgorithmPrx& p, fixture::TempEnv&) {
             addRegion(p, {{10, 10}, {500, 500}, {10, 500}}, 1);
             addRegion(p, {{10, 10}, {20, 20}}, 2);
         },
         -4005, "Invalid region specified.", false},
        {"image does not open", [](cZeltAlgorithmPrx& p, fixture::TempEnv& e) { p.setImageName(e.path("none.tif").c_str()); },
         -4002, "Failed to open image", false},
        {"plug-in fails at its third view", [](cZeltAlgorithmPrx&, fixture::TempEnv& e) { e.setVariable("ZELT_FIXTURE_FAIL_AT_VIEW", "3"); },
         -5001, "fixture failed at its view", true},
        {"plug-in fails at its third view without a reason",
         [](cZeltAlgorithmPrx&, fixture::TempEnv& e) {
             e.setVariable("ZELT_FIXTURE_FAIL_AT_VIEW", "3");
             e.setVariable("ZELT_FIXTURE_FAIL_SILENTLY", "1");
         },
         -5001, "The algorithm 'Zelt Test Algorithm' failed on the view at (2002, 0) with code -5001 and gave no reason.",
         true},
        {"class label of another size",
         [](cZeltAlgorithmPrx& p, fixture::TempEnv& e) {
             fixture::SlidePlan small;
             small.width = 500;
             small.height = 400;
             ASSERT_TRUE(fixture::writeSlide(e.path("labels.tif"), small));
             p.addSummaryAttribute("Class Label", "labels.tif", 0);
         },
         -4002, "Failed to open image", false},
        {"neighbourhood beyond the bound",
         [](cZeltAlgorithmPrx& p, fixture::TempEnv&) { p.findParameter("Classifier Neighborhood")->setValue(1e6); },
         -4006, "Classifier Neighborhood of 2000000 pixels exceeds the largest of 4096 pixels.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner::reset();
        env.unsetVariable("ZELT_FIXTURE_FAIL_AT_VIEW");
        env.unsetVariable("ZELT_FIXTURE_FAIL_SILENTLY");
        env.unsetVariable("ZELT_FIXTURE_CLASS_LABEL");
        if (std::string(c.name) == "class label of another size")
            env.setVariable("ZELT_FIXTURE_CLASS_LABEL", "1");
        cZeltAlgorithmPrx proxy;
        prepare(proxy);
        c.set(proxy, env);
        EXPECT_EQ(proxy.start(), c.status);
        std::lock_guard lock(Owner::mutex);
        EXPECT_EQ(Owner::finals, std::vector<int>{c.status});
        EXPECT_EQ(Owner::finalText, c.text);
        EXPECT_EQ(views().empty(), !c.analysed);
        EXPECT_EQ(countOf(trace->text(), "S;"), 0); // no summary call after a failure
        EXPECT_EQ(proxy.getState(), Zelt_Idle);
        EXPECT_EQ(proxy.getLastErrorCode(), 0);
        EXPECT_EQ(proxy.getRoaCount(), 0);
        EXPECT_EQ(proxy.getInputImage(), nullptr);
    }
}

// The summary attributes of a run whose images do not open stay for the next run; the
// regions go with the owner's objects. A run whose images open ends with neither.
TEST_F(Run, AFailedOpenKeepsTheSummaryAttributesForTheNextRun)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    proxy.addSummaryAttribute("Case", "12", 0);
    addRegion(proxy, {{10, 10}, {500, 500}, {10, 500}}, 1);
    proxy.setImageName(env.path("none.tif").c_str());
    EXPECT_EQ(proxy.start(), -4002);
    char value[16];
    EXPECT_EQ(proxy.getSummaryAttribute("Case", value, sizeof value), 2);
    EXPECT_STREQ(value, "12");
    EXPECT_EQ(proxy.getRoaCount(), 0);
    proxy.setImageName(slide.c_str());
    EXPECT_EQ(proxy.start(), 0);
    EXPECT_LT(proxy.getSummaryAttribute("Case", value, sizeof value), 0);
}

TEST_F(Run, RegionOutsideTheImageIsWalkedAsBackground)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    addRegion(proxy, {{4000, 100}, {4500, 100}, {4500, 600}}, 3);
    ASSERT_EQ(proxy.start(), 0);
    EXPECT_FALSE(messages.contains("Invalid ROA found. Skipping ROA with index 3"));
    // One view over the region, beyond the image's right edge, then the summary call.
    EXPECT_EQ(views(), (std::vector<std::string>{"view(4000,100,501,501)R", "view(4000,100,501,501)S"}));
}

TEST_F(Run, StopEndsTheRunAtTheNextViewAndTheProxyStaysUsable)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy, "ZeltSlowAlgorithm");
    proxy.findParameter("View Width")->setValue(int32_t{300});
    proxy.findParameter("View Height")->setValue(int32_t{300});
    proxy.setUseThread(1);
    ASSERT_EQ(proxy.start(), 0);
    ASSERT_TRUE(Owner::waitForPercents(2, 30s));
    const int viewsBefore = trace->views();
    EXPECT_EQ(proxy.terminateProcessThread(), 0);
    // The view in hand is finished; no further view is begun.
    EXPECT_LE(trace->views(), viewsBefore + 1);
    EXPECT_FALSE(proxy.isRunning());
    EXPECT_EQ(proxy.getState(), Zelt_Idle);
    {
        std::lock_guard lock(Owner::mutex);
        EXPECT_EQ(Owner::finals, std::vector<int>{2006});
        EXPECT_EQ(Owner::finalText, "Algorithm processing aborted");
    }
    EXPECT_EQ(countOf(trace->text(), "S;"), 0);
    EXPECT_NE(trace->text().find("PostRunCleanup;"), std::string::npos);

    // The plug-in is still loaded and runs again.
    Owner::reset();
    trace->reset();
    proxy.findParameter("View Width")->setValue(int32_t{3000});
    proxy.findParameter("View Height")->setValue(int32_t{2000});
    EXPECT_TRUE(proxy.algorithm().isLoaded());
    EXPECT_EQ(proxy.start(), 0);
    std::lock_guard lock(Owner::mutex);
    EXPECT_EQ(Owner::finals, std::vector<int>{0});
}

// A stop that the owner asks for from inside the run (its progress handler) ends that run, and
// that run only: the next one is walked in full.
TEST_F(Run, AStopAskedFromInsideTheRunEndsThatRunOnly)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    static bool stopAsked;
    stopAsked = false;
    proxy.setProgressCallback(
        [](cZeltProgress* record) {
            auto* self = static_cast<cZeltAlgorithmPrx*>(record->getCallBackObject());
            if (record->getPercentComplete() < 100 && !stopAsked) {
                stopAsked = true;
                self->terminateProcessThread();
            }
            Owner::progress(record);
        },
        &proxy);
    EXPECT_EQ(proxy.start(), 2006);
    EXPECT_TRUE(stopAsked);
    EXPECT_LT(trace->views(), 6);
    EXPECT_EQ(proxy.getState(), Zelt_Idle);

    Owner::reset();
    trace->resetCounts();
    proxy.setProgressCallback(&Owner::progress, &proxy);
    EXPECT_FALSE(proxy.isStopRequested());
    EXPECT_EQ(proxy.start(), 0);
    EXPECT_EQ(trace->views(), 6);
    std::lock_guard lock(Owner::mutex);
    EXPECT_EQ(Owner::finals, std::vector<int>{0});
}

TEST_F(Run, TitleAskedDuringARunIsTheRunsOwnRecordWithoutCallingThePlugin)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy, "ZeltSlowAlgorithm");
    proxy.findParameter("View Width")->setValue(int32_t{1500});
    const cZeltInfo* before = proxy.getTitleInfo(false);
    ASSERT_NE(before, nullptr);
    proxy.setUseThread(1);
    ASSERT_EQ(proxy.start(), 0);
    ASSERT_TRUE(Owner::waitForPercents(1, 30s));
    const int asked = countOf(trace->text(), "GetTitleInfo;");
    const cZeltInfo* during = proxy.getTitleInfo(true);
    EXPECT_EQ(during, before);
    EXPECT_STREQ(during->getTitle(), "Zelt Test Algorithm");
    EXPECT_EQ(countOf(trace->text(), "GetTitleInfo;"), asked);
    ASSERT_TRUE(proxy.waitForRunEnd(60s));
    proxy.terminateProcessThread();
    // Between runs the plug-in is asked again.
    EXPECT_NE(proxy.getTitleInfo(true), nullptr);
    EXPECT_EQ(countOf(trace->text(), "GetTitleInfo;"), asked + 1);
}

TEST_F(Run, RunThatDoesNotStopInTimeIsLeftToEndAndKeepsItsPlugin)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy, "ZeltSlowAlgorithm");
    proxy.findParameter("View Width")->setValue(int32_t{300});
    proxy.findParameter("View Height")->setValue(int32_t{300});
    proxy.setStopTimeout(1ms);
    proxy.setUseThread(1);
    ASSERT_EQ(proxy.start(), 0);
    ASSERT_TRUE(Owner::waitForPercents(1, 30s));
    proxy.terminateProcessThread();
    EXPECT_TRUE(messages.contains("Zelt : terminating algorithm thread."));
    EXPECT_EQ(proxy.getState(), Zelt_Idle);
    // Still ending: no second run and no unloading under it.
    if (proxy.isRunning()) {
        EXPECT_EQ(proxy.start(), -4008);
        proxy.releasePlugins();
        EXPECT_TRUE(proxy.algorithm().isLoaded());
    }
    ASSERT_TRUE(proxy.waitForRunEnd(30s));
    std::lock_guard lock(Owner::mutex);
    EXPECT_EQ(Owner::finals, std::vector<int>{2006});
}

TEST_F(Run, ProcessedBoxAndViewSize)
{
    struct Case {
        std::vector<std::pair<int, int>> region;
        int viewWidth, viewHeight;
        double zoom;
        int w, h;
        int xmax, ymax;
        const char* difference;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {2499, 0}, {2499, 899}}, 1000, 1000, 1.0, 1250, 900, 2500, 900,
         "Width difference=0, Height Difference=0"},
        {{{0, 0}, {2000, 0}, {2000, 10}}, 1000, 1000, 1.0, 1001, 11, 2002, 11, "Width difference=-1, Height Difference=0"},
        // View width 0: as wide as the image (3000), so one view covers the scaled box.
        {{{0, 0}, {2999, 0}, {2999, 1999}}, 0, 0, 0.5, 1500, 1000, 1500, 1000, "Width difference=0, Height Difference=0"},
        // A scaled box of one pixel: one view one pixel wide.
        {{{10, 10}, {11, 10}, {11, 11}}, 1000, 1000, 0.5, 1, 1, 6, 6, "Width difference=0, Height Difference=0"},
    };
    for (const Case& c : cases) {
        cZeltAlgorithmPrx proxy;
        prepare(proxy);
        proxy.findParameter("View Width")->setValue(int32_t{c.viewWidth});
        proxy.findParameter("View Height")->setValue(int32_t{c.viewHeight});
        proxy.findParameter("Image Zoom")->setValue(c.zoom);
        proxy.readFrameworkParameters();
        ASSERT_EQ(proxy.openImage(), 0);
        cZeltRoa* region = proxy.addNewRoa();
        for (auto [x, y] : c.region)
            region->addPoint(x, y);
        messages.texts.clear();
        // The walk makes the region current before it computes the box.
        ASSERT_EQ(proxy.start(), 0);
        EXPECT_TRUE(messages.contains(c.difference)) << c.w;
        EXPECT_TRUE(messages.contains("View Width=" + std::to_string(c.w) + " View Height=" + std::to_string(c.h)));
        EXPECT_EQ(proxy.processedBox().xmax, c.xmax);
        EXPECT_EQ(proxy.processedBox().ymax, c.ymax);
    }
}

TEST_F(Run, NeighbourhoodMarginFromMicrons)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    proxy.findParameter("Classifier Neighborhood")->setValue(10.0);
    proxy.findParameter("Image Zoom")->setValue(0.25);
    proxy.readFrameworkParameters();
    ASSERT_EQ(proxy.openImage(), 0);
    proxy.calcNeighborhoodSize();
    EXPECT_EQ(proxy.getNeighbourhood(), 5); // 10 um / 0.5 um per pixel * 0.25
    proxy.findParameter("Classifier Neighborhood")->setValue(0.0);
    proxy.calcNeighborhoodSize();
    EXPECT_EQ(proxy.getNeighbourhood(), 0);

    // However many microns the parameter gives, a view's border is bounded before any view is
    // allocated with it; a margin beyond the bound is refused, not cut, so that no view is
    // analysed with less context than was asked for.
    proxy.findParameter("Image Zoom")->setValue(1.0);
    proxy.readFrameworkParameters();
    const int largest = cZeltAlgorithmPrx::kLargestNeighbourhoodPixels;
    struct Case {
        double microns;
        int result;
        int pixels;
    };
    for (const Case& c : {Case{largest * 0.5, 0, largest}, Case{largest * 0.5 + 0.5, -4006, 0},
                          Case{std::numeric_limits<double>::infinity(), -4006, 0}}) {
        SCOPED_TRACE(c.microns);
        messages.texts.clear();
        proxy.findParameter("Classifier Neighborhood")->setValue(c.microns);
        EXPECT_EQ(proxy.calcNeighborhoodSize(), c.result);
        EXPECT_EQ(proxy.getNeighbourhood(), c.pixels);
        EXPECT_EQ(messages.texts.size(), c.result == 0 ? 0u : 1u);
    }
    EXPECT_TRUE(messages.contains("Classifier Neighborhood of 2147483647 pixels exceeds the largest of " +
                                  std::to_string(largest) + " pixels."));
}

TEST_F(Run, ClassLabelPathAndRegionAttributes)
{
    cZeltAlgorithmPrx proxy;
    proxy.addSummaryAttribute("Class Label", "first.tif", 0);
    proxy.addSummaryAttribute("class label", "labels.tif", 0);
    char path[512];
    ASSERT_EQ(proxy.getSummaryAttribute("CLASS LABEL", path, sizeof path), 10);
    EXPECT_STREQ(path, "labels.tif");
    char small[4];
    EXPECT_EQ(proxy.getSummaryAttribute("Class Label", small, sizeof small), 10);
    EXPECT_STREQ(small, "lab");
    struct Case {
        const char* image;
        const char* label;
        const char* expected;
    };
    for (const Case& c : {Case{"/data/slides/a.tif", "labels.tif", "/data/slides/labels.tif"},
                          Case{"//server:80/slides/a.tif", "l.tif", "//server:80/slides/l.tif"},
                          Case{"C:\\slides\\a.tif", "l.tif", "C:\\slides\\l.tif"},
                          Case{"a.tif", "l.tif", "l.tif"}, Case{"/x/a.tif", "/y/l.tif", "/y/l.tif"},
                          Case{"/x/a.tif", "", "/x/"}})
        EXPECT_EQ(cZeltAlgorithmPrx::completeClassLabelPath(c.image, c.label), c.expected) << c.image;
    // Region attributes exist while a region is current; the later of two spellings wins.
    cZeltRoa* region = proxy.addNewRoa();
    region->addAttribute("Area", "1", 0);
    region->addAttribute("AREA", "2", 0);
    EXPECT_EQ(zelt::AttributeCallback(&proxy, 0, "area", nullptr, 0), -1007);
    EXPECT_EQ(proxy.getRoa(1), region);
    EXPECT_EQ(proxy.getRoa(2), nullptr);
    EXPECT_EQ(proxy.removeRoa(2), 0);
    EXPECT_EQ(proxy.removeRoa(0), 1);
    EXPECT_EQ(proxy.getRoaCount(), 1);
    EXPECT_EQ(proxy.getParameterByName("view width"), -1013); // no parameters before initialisation
}

// A failure while the clients close is reported and recorded; closing still answers 0, and
// the clients that were not reached stay for the next close.
TEST_F(Run, AnExceptionWhileClosingTheImagesIsReportedAndRecorded)
{
    Messages messages; // outlives the proxy, which reports its own end
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    proxy.setMessageCallback(&messages, &keepMessage);
    ASSERT_EQ(proxy.openImage(), 0);
    ASSERT_NE(proxy.getRgbImage(), nullptr);
    // The input client's close fails once.
    static bool thrown;
    thrown = false;
    proxy.getInputImage()->SetEventCallback(nullptr, [](void*, int code) {
        if (code == 1 && !thrown) {
            thrown = true;
            throw std::runtime_error("close failed");
        }
    });
    EXPECT_EQ(proxy.closeImage(), 0);
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(messages.contains("Exception in closeImage"));
    EXPECT_EQ(proxy.getLastErrorCode(), -4001);
    EXPECT_STREQ(proxy.getLastErrorText(), "Exception in closeImage");
    EXPECT_NE(proxy.getInputImage(), nullptr);
    EXPECT_NE(proxy.getRgbImage(), nullptr);
    // The next close finishes the work.
    EXPECT_EQ(proxy.closeImage(), 0);
    EXPECT_EQ(proxy.getInputImage(), nullptr);
    EXPECT_EQ(proxy.getRgbImage(), nullptr);
}

TEST_F(Run, ClassifierDefinitionsByPositionAndName)
{
    cZeltAlgorithmPrx proxy;
    clearClassifierDefinitions();
    unsigned nameSize = 0, definitionSize = 0;
    EXPECT_EQ(zelt::ClassifierDefinitionCallback(&proxy, 0, nullptr, &nameSize, nullptr, &definitionSize), -1011);
    cacheClassifierDefinition("B", "bee");
    cacheClassifierDefinition("A", "0123456789");
    cacheClassifierDefinition("AB", "ab");
    cacheClassifierDefinition("A", "0123456789"); // replaces, three entries stay
    EXPECT_EQ(cClassifierDefinitionCache::instance().count(), 3);
    // Lengths first, then buffers of length + 1.
    ASSERT_EQ(zelt::ClassifierDefinitionCallback(&proxy, 0, nullptr, &nameSize, nullptr, &definitionSize), 0);
    EXPECT_EQ(nameSize, 1u);
    EXPECT_EQ(definitionSize, 10u);
    char name[8] = {}, definition[16] = {};
    ASSERT_EQ(zelt::ClassifierDefinitionCallback(&proxy, 0, name, &nameSize, definition, &definitionSize), 0);
    EXPECT_STREQ(name, "A");
    EXPECT_STREQ(definition, "0123456789");
    unsigned small = 9;
    char untouched[16] = "x";
    EXPECT_EQ(zelt::ClassifierDefinitionCallback(&proxy, -1, const_cast<char*>("A"), nullptr, untouched, &small), 0);
    EXPECT_EQ(small, 10u);
    EXPECT_STREQ(untouched, "x");
    nameSize = 8;
    zelt::ClassifierDefinitionCallback(&proxy, 1, name, &nameSize, definition, &definitionSize);
    EXPECT_STREQ(name, "AB");
    zelt::ClassifierDefinitionCallback(&proxy, 2, name, &nameSize, definition, &definitionSize);
    EXPECT_STREQ(name, "B");
    EXPECT_EQ(zelt::ClassifierDefinitionCallback(&proxy, -1, nullptr, nullptr, nullptr, &small), -1014);
    EXPECT_EQ(zelt::ClassifierDefinitionCallback(&proxy, -1, const_cast<char*>("C"), nullptr, nullptr, &small), -1011);
    EXPECT_EQ(zelt::ClassifierDefinitionCallback(nullptr, 0, nullptr, &nameSize, nullptr, &small), -4006);
    clearClassifierDefinitions();
}

TEST_F(Run, MarkupCompositionFromTheViewAsRead)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    uint8_t markup[9] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    const uint8_t mask[3] = {1, 2, 0};
    ASSERT_TRUE(proxy.composeMarkup(markup, mask, 3, 1));
    EXPECT_EQ(markup[6], 3); // mask 0 keeps the plug-in's markup
    EXPECT_FALSE(proxy.composeMarkup(nullptr, mask, 3, 1));
}

// Masks mostly of 0 with marks at the edges of the runs the composition passes at once, a
// tail shorter than a run, and marks everywhere: each pixel ends as the per-pixel rule says.
TEST(MarkupComposition, EveryMaskPixelTakesItsRuleWhereverItLies)
{
    struct Case {
        const char* name;
        size_t pixels;
        std::vector<std::pair<size_t, uint8_t>> marks; // position, mask value
        bool everywhere = false;
    };
    const Case cases[] = {
        {"all zero", 1000, {}},
        {"run edges", 1000, {{0, 1}, {63, 2}, {64, 1}, {127, 1}, {128, 2}, {999, 1}}},
        {"tail shorter than a run", 70, {{65, 2}, {69, 1}}},
        {"fewer pixels than a run", 5, {{0, 2}, {4, 1}}},
        {"marks everywhere", 300, {}, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mask(c.pixels, 0), image(3 * c.pixels), markup(3 * c.pixels);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<uint8_t>(i * 7 + 3);
            markup[i] = static_cast<uint8_t>(255 - i % 200);
        }
        for (const auto& [position, value] : c.marks)
            mask[position] = value;
        if (c.everywhere)
            for (size_t p = 0; p < c.pixels; ++p)
                mask[p] = static_cast<uint8_t>(p % 3);
        std::vector<uint8_t> expected = markup;
        for (size_t p = 0; p < c.pixels; ++p) {
            const uint8_t* source = &image[3 * p];
            if (mask[p] == 1)
                std::copy(source, source + 3, &expected[3 * p]);
            else if (mask[p] == 2)
                std::fill_n(&expected[3 * p], 3, static_cast<uint8_t>((source[0] + source[1] + source[2]) / 3));
        }
        cZeltAlgorithmPrx::composeMarkupFrom(markup.data(), mask.data(), image.data(), c.pixels);
        EXPECT_EQ(markup, expected) << c.name;
    }
}

// What the owner hears of finished markup images.
struct MarkupEvents {
    static void ready(void* data, const char* path, int region)
    {
        auto* self = static_cast<MarkupEvents*>(data);
        self->paths.push_back(path);
        self->regions.push_back(region);
    }
    std::vector<std::string> paths;
    std::vector<int> regions;
};

std::string baseDescription(const std::filesystem::path& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return {};
    char* text = nullptr;
    std::string description = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text ? text : "";
    TIFFClose(tif);
    return description;
}

TEST_F(Run, SavedMarkupIsAPyramidThatTheSlideReaderOpens)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    std::filesystem::create_directories(env.path("out"));
    const auto path = env.path("out") / "markup.kvd";
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath(path.c_str());
    proxy.findParameter("Markup Compression Type")->setValue(int32_t{1});
    proxy.findParameter("Compression Quality")->setValue(int32_t{90});
    MarkupEvents events;
    proxy.setMarkupCallback(&MarkupEvents::ready, &events);
    proxy.setUseThread(1);
    ASSERT_EQ(proxy.start(), 0);
    ASSERT_TRUE(proxy.waitForRunEnd(120s));
    proxy.terminateProcessThread();
    {
        std::lock_guard lock(Owner::mutex);
        ASSERT_EQ(Owner::finals, std::vector<int>{0}) << Owner::finalText;
    }
    ASSERT_EQ(events.paths, std::vector<std::string>{path.string()});
    EXPECT_EQ(events.regions, std::vector<int>{-1});
    // Two rows of three views across, plus two.
    EXPECT_EQ(proxy.getMaxMarkupBuffers(), 8);
    EXPECT_EQ(proxy.getMarkupBuffersInUse(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.path("out")), {}), 1);

    const std::string description = baseDescription(path);
    EXPECT_NE(description.find("|OffsetX = 0|OffsetY = 0|MPP = 0.50000000|Algorithm = Zelt Test Algorithm"),
              std::string::npos)
        << description;

    // A plug-in that draws nothing leaves the view itself as its markup: the file shows the slide.
    cKov reader(0, 0);
    ASSERT_TRUE(reader.OpenFile(path.c_str(), 1)) << reader.GetLastError().c_str();
    EXPECT_EQ(reader.GetImageWidth(), 3003);
    EXPECT_EQ(reader.GetImageHeight(), 2002);
    reader.SetView(0, 0, 2000, 1500, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> view;
    ASSERT_TRUE(reader.GetViewBitmap(view, 0, 0, 2000, 1500, false, true));
    fixture::SlidePlan layout;
    layout.width = 3000;
    layout.height = 2000;
    double error = 0;
    int samples = 0;
    for (int y = 3; y < 1500; y += 97)
        for (int x = 5; x < 2000; x += 89) {
            const fixture::Rgb expected = fixture::expectedPixel(layout, 0, x, y);
            const uint8_t* got = &view[(size_t(y) * 2000 + x) * 3];
            error += std::abs(got[0] - expected.r) + std::abs(got[1] - expected.g) + std::abs(got[2] - expected.b);
            samples += 3;
        }
    EXPECT_LT(error / samples, 8.0);
}

// A message sink that lingers in each call and notes any call that finds another one inside.
struct LingeringSink {
    static int receive(void* data, int, int, const char*)
    {
        auto* self = static_cast<LingeringSink*>(data);
        if (self->inside.fetch_add(1) > 0)
            self->overlaps.fetch_add(1);
        self->calls.fetch_add(1);
        std::this_thread::sleep_for(200us);
        self->inside.fetch_sub(1);
        return 0;
    }
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
};

TEST_F(Run, MessagesOfTheRunAndOfTheMarkupCompressorReachTheSinkOneAtATime)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    std::filesystem::create_directories(env.path("out"));
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath((env.path("out") / "markup.kvd").c_str());
    LingeringSink sink;
    proxy.setMessageCallback(&sink, &LingeringSink::receive);
    proxy.setUseThread(1);
    ASSERT_EQ(proxy.start(), 0);
    ASSERT_TRUE(proxy.waitForRunEnd(120s));
    proxy.terminateProcessThread();
    EXPECT_GT(sink.calls.load(), 0);
    EXPECT_EQ(sink.overlaps.load(), 0);
}

TEST_F(Run, MarkupOfEachRegionIsNamedByItsRegionId)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    const auto folder = env.path("runs.old");
    std::filesystem::create_directories(folder);
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath((folder / "run").c_str()); // the full stop of the folder stays
    addRegion(proxy, {{100, 100}, {900, 100}, {900, 700}, {100, 700}}, 1);
    addRegion(proxy, {{1500, 900}, {2500, 900}, {2500, 1800}, {1500, 1800}}, 2);
    MarkupEvents events;
    proxy.setMarkupCallback(&MarkupEvents::ready, &events);
    ASSERT_EQ(proxy.start(), 0);
    // "Same as processed image" on an LZW slide writes LZW: the compressor gives the name the
    // extension of plain TIFF.
    EXPECT_EQ(events.paths, (std::vector<std::string>{(folder / "run1.tif").string(), (folder / "run2.tif").string()}));
    EXPECT_EQ(events.regions, (std::vector<int>{1, 2}));
    for (const auto& path : events.paths) {
        cKov reader(0, 0);
        EXPECT_TRUE(reader.OpenFile(path.c_str(), 1)) << path;
    }
    // Offsets are full-resolution pixels of the region's box.
    EXPECT_NE(baseDescription(folder / "run2.tif").find("|OffsetX = 1500|OffsetY = 900|"), std::string::npos);
}

// Outside a region the markup shows the slide as the view read it: in the first view and in
// the views read ahead of the walk, each its own pixels.
TEST_F(Run, MarkupOutsideARegionShowsEachViewAsRead)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    const auto folder = env.path("out");
    std::filesystem::create_directories(folder);
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath((folder / "run").c_str());
    addRegion(proxy, {{0, 0}, {2999, 0}, {2999, 1999}}, 7); // the views below its diagonal lie outside
    MarkupEvents events;
    proxy.setMarkupCallback(&MarkupEvents::ready, &events);
    ASSERT_EQ(proxy.start(), 0);
    ASSERT_EQ(events.paths, std::vector<std::string>{(folder / "run7.tif").string()});
    cKov reader(0, 0);
    ASSERT_TRUE(reader.OpenFile(events.paths[0].c_str(), 1));
    reader.SetView(0, 0, 3000, 2000, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> markup;
    ASSERT_TRUE(reader.GetViewBitmap(markup, 0, 0, 3000, 2000, false, true));
    fixture::SlidePlan layout;
    layout.width = 3000;
    layout.height = 2000;
    // Below the diagonal in the first view, and in the second row's three views.
    for (auto [x, y] : {std::pair{100, 900}, {300, 1700}, {1200, 1900}, {1900, 1950}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        const fixture::Rgb expected = fixture::expectedPixel(layout, 0, x, y);
        const uint8_t* got = &markup[(size_t(y) * 3000 + x) * 3];
        EXPECT_EQ((fixture::Rgb{got[0], got[1], got[2]}), expected);
    }
}

TEST_F(Run, MarkupThatCannotBeWrittenFailsTheRun)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath(env.path("no/such/folder/markup.kvd").c_str());
    EXPECT_EQ(proxy.start(), -4004);
    std::lock_guard lock(Owner::mutex);
    EXPECT_EQ(Owner::finalText, "Failed to initialize compression.");
}

// Files of this process cannot grow beyond a size while it lives: a full disk, as the markup
// compressor meets it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(Run, MarkupCompressorThatFailsMidRegionEndsTheRunAtOnce)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    proxy.findParameter("View Width")->setValue(int32_t{200});
    proxy.findParameter("View Height")->setValue(int32_t{200});
    std::filesystem::create_directories(env.path("out"));
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath((env.path("out") / "markup.kvd").c_str());
    proxy.findParameter("Markup Compression Type")->setValue(int32_t{1});
    int result = 0;
    {
        const FileSizeLimit full(16 * 1024);
        result = proxy.start();
    }
    EXPECT_EQ(result, -4004);
    // 15 x 10 views: the run ended with the failing region's first rows, not after all of them.
    EXPECT_LT(trace->views(), 75);
    EXPECT_EQ(proxy.getCompressor(), nullptr);
    std::lock_guard lock(Owner::mutex);
    ASSERT_EQ(Owner::finals, std::vector<int>{-4004});
    EXPECT_EQ(Owner::finalText.rfind("Failed to write markup image", 0), 0u) << Owner::finalText;
    EXPECT_EQ(countOf(trace->text(), "S;"), 0);
}

// A slide far larger than any memory: its tiles are never written, only its size is declared.
bool writeHugeSparseSlide(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w8");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 4096);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 4096);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "Huge slide|AppMag = 20|MPP = 0.5");
    // One tile is written so that the tile tables exist; the others stay empty.
    std::vector<uint8_t> tile(size_t(4096) * 4096 * 3, 0);
    bool written = TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) >= 0;
    written = TIFFWriteDirectory(tif) != 0 && written;
    TIFFClose(tif);
    return written;
}

TEST_F(Run, ExceptionOnTheProcessingThreadEndsTheRunWithAnError)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer ends the process on an allocation this large instead of throwing.
    GTEST_SKIP() << "needs a failing allocation to throw";
#endif
    const auto huge = env.path("huge.tif");
    ASSERT_TRUE(writeHugeSparseSlide(huge, 2000000, 1000000));
    for (int useThread : {1, 0}) {
        SCOPED_TRACE(useThread);
        Owner::reset();
        cZeltAlgorithmPrx proxy;
        prepare(proxy);
        // One view of the whole slide: its buffers cannot be had.
        proxy.findParameter("View Width")->setValue(int32_t{0});
        proxy.findParameter("View Height")->setValue(int32_t{0});
        proxy.setImageName(huge.c_str());
        proxy.setUseThread(useThread);
        const int started = proxy.start();
        ASSERT_TRUE(proxy.waitForRunEnd(60s));
        proxy.terminateProcessThread();
        EXPECT_EQ(started, useThread ? 0 : -4001);
        {
            std::lock_guard lock(Owner::mutex);
            ASSERT_EQ(Owner::finals, std::vector<int>{-4001}) << Owner::finalText;
            EXPECT_EQ(Owner::finalText.rfind("Exception in processing thread", 0), 0u) << Owner::finalText;
        }
        EXPECT_EQ(proxy.getState(), Zelt_Idle);
        EXPECT_EQ(proxy.getInputImage(), nullptr);
        EXPECT_EQ(proxy.getRoaCount(), 0);
        // The proxy stays usable: the next run over the ordinary slide succeeds.
        Owner::reset();
        proxy.findParameter("View Width")->setValue(int32_t{1000});
        proxy.findParameter("View Height")->setValue(int32_t{1000});
        proxy.setImageName(slide.c_str());
        proxy.setUseThread(0);
        EXPECT_EQ(proxy.start(), 0);
        std::lock_guard lock(Owner::mutex);
        EXPECT_EQ(Owner::finals, std::vector<int>{0});
    }
}

TEST_F(Run, MarkupCompressionAndDescriptionValues)
{
    struct Case {
        int selected, inputType, inputQuality, quality, type, outQuality;
    } cases[] = {{0, 13, 50, 30, 2, 70}, {0, 8, 50, 30, 2, 70},  {0, 12, 45, 30, 12, 45},
                 {1, 12, 45, 30, 2, 30}, {2, 2, 70, 30, 3, 30},  {7, 2, 70, 40, 2, 40}};
    for (const Case& c : cases) {
        int type = -1, quality = -1;
        cZeltAlgorithmPrx::chooseMarkupCompression(c.selected, c.inputType, c.inputQuality, c.quality, type, quality);
        EXPECT_EQ(type, c.type) << c.selected << " " << c.inputType;
        EXPECT_EQ(quality, c.outQuality) << c.selected << " " << c.inputType;
    }

    fixture::SlidePlan layout;
    layout.width = 600;
    layout.height = 400;
    layout.compression = fixture::TiffCompression::Lzw;
    layout.description = "Test slide|AppMag = 20|MPP = 0.4967";
    const auto small = env.path("small.tif");
    ASSERT_TRUE(fixture::writeSlide(small, layout));
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    proxy.findParameter("Image Zoom")->setValue(0.25);
    proxy.readFrameworkParameters();
    proxy.setImageName(small.c_str());
    ASSERT_EQ(proxy.openImage(), 0);
    // Numbers are written with a full stop whatever the user's locale says.
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(proxy.markupOffsetText(100), "400");
    EXPECT_EQ(proxy.markupMppText(), "1.98679996");
    setlocale(LC_NUMERIC, saved.c_str());
    proxy.closeImage();

    // Without a region the path is taken as it is; a default name is the title and a time
    // stamp in the program's markup folder, and it stays for later runs.
    const std::string name = proxy.makeMarkupImageName();
    EXPECT_EQ(std::filesystem::path(name).parent_path(), env.stateDir() / "markup");
    EXPECT_EQ(std::filesystem::path(name).filename().string().rfind("Zelt Test Algorithm (", 0), 0u) << name;
    EXPECT_EQ(proxy.makeMarkupImageName(), name);
}

TEST(RegionMarkupName, TheExtensionOfTheFileNameGivesWayToTheRegionId)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/data/m.kvd", "/data/m7.kvd"},     {"m.kvd", "m7.kvd"},       {"m", "m7.kvd"},
        {"/data.d/m", "/data.d/m7.kvd"},    {"C:\\out\\m.tif", "C:\\out\\m7.kvd"},
        {"/data/m.v2.kvd", "/data/m.v27.kvd"}, {".kvd", ".kvd7.kvd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cZeltAlgorithmPrx::regionMarkupName(c.path, 7), c.name) << c.path;
}

} // namespace
