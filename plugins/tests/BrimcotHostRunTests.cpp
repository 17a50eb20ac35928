// Brimcot.so run by the real plug-in host over a generated slide: two regions of analysis with
// patches of known colours, views read through the host's image clients, region results with
// counts worked out here from the classification itself, the summary with its header lines, the
// markup images the host writes of each region, and a second run that starts from zero.
#include "plugins/brimcot/BrimcotPixels.h"
#include "plugins/tests/HalvesSlide.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "client/cKov.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/records/cZeltResult.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Attributes = std::map<std::string, std::string>;

// A patch of colours at [x0, x1) x [y0, y1) of the slide; `at` gives the colour of a pixel.
struct Patch {
    int x0, y0, x1, y1;
    fixture::Rgb (*at)(int x, int y);
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

constexpr fixture::Rgb kWhite{255, 255, 255};
constexpr fixture::Rgb kStrong{120, 60, 40};
constexpr fixture::Rgb kMedium{160, 100, 60};
constexpr fixture::Rgb kWeak{230, 200, 170};
constexpr fixture::Rgb kNegative{60, 80, 160};
constexpr fixture::Rgb kGrey{221, 221, 221}; // a candidate of no bin

// Region 1: four bands of 96 columns, strong, medium, weak, negative.
fixture::Rgb bands(int x, int)
{
    static constexpr fixture::Rgb kBands[] = {kStrong, kMedium, kWeak, kNegative};
    return kBands[(x - 64) / 96];
}
// Region 2: a checkerboard of 8-pixel squares, medium and negative.
fixture::Rgb checks(int x, int y) { return ((x / 8 + y / 8) % 2) ? kMedium : kNegative; }
fixture::Rgb grey(int, int) { return kGrey; }
fixture::Rgb strong(int, int) { return kStrong; }

const Patch kPatches[] = {
    {64, 64, 448, 112, &bands},    // inside region 1
    {600, 340, 792, 436, &checks}, // inside region 2
    {800, 340, 900, 360, &grey},   // inside region 2
    {600, 40, 900, 200, &strong},  // in no region: never counted
    {600, 600, 700, 700, &strong}, // in region 2, below the diagonal of the triangle's test
};

fixture::Rgb slidePixel(int x, int y)
{
    for (const Patch& patch : kPatches)
        if (patch.contains(x, y))
            return patch.at(x, y);
    return kWhite;
}

// Bin counts and intensity sums of the patches inside [x0, x1) x [y0, y1), by the classification.
regionAccumulator expectedIn(int x0, int y0, int x1, int y1)
{
    return halves::expectedIn(slidePixel, x0, y0, x1, y1);
}

// The owner of the proxy: keeps each result's type, input region and attributes.
struct Owner {
    struct Result {
        int type;
        int inputRegion;
        std::vector<std::pair<std::string, std::string>> attributes;
        Attributes byName() const { return Attributes(attributes.begin(), attributes.end()); }
    };
    static void progress(cZeltProgress* record)
    {
        if (record->getPercentComplete() == 100)
            finals.push_back(record->getProgressStatus());
    }
    static void result(cZeltResult* record, int)
    {
        Result kept{record->getResultType(), record->getInputRegionId(), {}};
        for (int i = 0; i < record->getAttributeCount(); ++i) {
            cZeltAttribute* a = nullptr;
            record->getAttribute(i, &a);
            kept.attributes.emplace_back(a->name, a->value);
        }
        results.push_back(kept);
    }
    static inline std::vector<int> finals;
    static inline std::vector<Result> results;
};

int ignoreMessage(void*, int, int, const char*) { return 0; }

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

// The markup pixel at slide pixel (x, y) of the markup image whose top-left is slide pixel
// (left, top).
fixture::Rgb markupPixel(const std::string& path, int left, int top, int x, int y)
{
    cKov reader(0, 0);
    if (!reader.OpenFile(path.c_str(), 1))
        return {1, 2, 3};
    reader.SetView(x - left, y - top, 1, 1, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixel;
    if (!reader.GetViewBitmap(pixel, 0, 0, 1, 1, false, true) || !pixel)
        return {1, 2, 3};
    return {pixel[0], pixel[1], pixel[2]};
}

double number(const Attributes& attributes, const std::string& name)
{
    const auto it = attributes.find(name);
    return it == attributes.end() ? -1.0 : std::stod(it->second);
}

void expectCounts(const Attributes& attributes, const regionAccumulator& expected)
{
    EXPECT_EQ(number(attributes, "Nwp = Number of Weak Positive"), expected.Nwp);
    EXPECT_EQ(number(attributes, "Np  = Number of Positive"), expected.Np);
    EXPECT_EQ(number(attributes, "Nsp = Number of Strong Positive"), expected.Nsp);
    EXPECT_EQ(number(attributes, "Iwp = Total Intensity of Weak Positive"), expected.Iwp);
    EXPECT_EQ(number(attributes, "Ip  = Total Intensity of Positive"), expected.Ip);
    EXPECT_EQ(number(attributes, "Isp = Total Intensity of Strong Positive"), expected.Isp);
    EXPECT_EQ(number(attributes, "Nn = Number of Negative"), expected.Nn);
    EXPECT_EQ(number(attributes, "In = Total Intensity of Negative"), expected.In);
    EXPECT_EQ(number(attributes, "NTotal = Total Number (Positive+Negative)"),
              expected.Nwp + expected.Np + expected.Nsp + expected.Nn);
}

class BrimcotHostRun : public fixture::TempEnvTest {
protected:
    // The patch slide, and Brimcot loaded on it in views of 256 (smaller than the regions, so
    // that each region is walked over several of them).
    void prepare(cZeltAlgorithmPrx& proxy)
    {
        const std::filesystem::path slide = env.path("patches.tif");
        fixture::TiffDirectory base;
        base.width = 1024;
        base.height = 768;
        base.pixel = &slidePixel;
        base.compression = fixture::TiffCompression::Lzw; // exact colours
        base.description = "Patch slide|AppMag = 20|MPP = 0.5";
        ASSERT_TRUE(fixture::writeTiff(slide, {base}));
        // The host loads the pre-processor from its plug-in folder with every algorithm: the
        // stub of the fixture folder, which reads the views and changes nothing.
        env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);
        for (const char* name : {"PREPROCESS_IMAGE", "MULTICHANNEL", "MASK_VALUE", "FAIL_AT_VIEW", "CLASS_LABEL"})
            env.unsetVariable(std::string("ZELT_FIXTURE_PRE_") + name);

        proxy.setMessageCallback(nullptr, &ignoreMessage);
        ASSERT_EQ(proxy.loadAlgorithms(BRIMCOT_MODULE), 0);
        ASSERT_EQ(proxy.initializeAlgorithms(), 0);
        proxy.findParameter("View Width")->setValue(int32_t{256});
        proxy.findParameter("View Height")->setValue(int32_t{256});
        proxy.findParameter("Overlap Size")->setValue(int32_t{0});
        proxy.findParameter("Image Zoom")->setValue(1.0);
        proxy.setImageName(slide.c_str());
        proxy.setProgressCallback(&Owner::progress, &proxy);
        proxy.setResultCallback(&Owner::result, &proxy);
    }
};

// The markup of a region shows the counter's colours inside the region and the slide as read
// beside it, within the region's box.
TEST_F(BrimcotHostRun, MarkupShowsTheSlideAsReadOutsideATriangularRegion)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    if (HasFatalFailure())
        return;
    Owner::finals.clear();
    Owner::results.clear();
    cZeltRoa* region = proxy.addNewRoa();
    for (auto [x, y] : {std::pair{560, 300}, {1000, 300}, {1000, 740}})
        region->addPoint(x, y);
    region->setRegionId(13);
    const std::filesystem::path folder = env.path("markup");
    std::filesystem::create_directories(folder);
    proxy.setSaveOutput(1);
    proxy.setMarkupImagePath((folder / "triangle").c_str());
    MarkupEvents markup;
    proxy.setMarkupCallback(&MarkupEvents::ready, &markup);
    ASSERT_EQ(proxy.start(), 0);
    EXPECT_EQ(Owner::finals, std::vector<int>{0});
    const std::string path = (folder / "triangle13.tif").string();
    ASSERT_EQ(markup.paths, std::vector<std::string>{path});
    EXPECT_EQ(markupPixel(path, 560, 300, 780, 344), (fixture::Rgb{0, 0, 150})); // negative, inside
    EXPECT_EQ(markupPixel(path, 560, 300, 604, 420), kMedium);  // outside, below the diagonal
    EXPECT_EQ(markupPixel(path, 560, 300, 650, 650), kStrong);  // outside, on a patch of no region's
    EXPECT_EQ(markupPixel(path, 560, 300, 990, 310), kWhite);   // inside, white background
}

TEST_F(BrimcotHostRun, CountsTwoRegionsOfARealSlideAndStartsEachRunFromZero)
{
    cZeltAlgorithmPrx proxy;
    prepare(proxy);
    if (HasFatalFailure())
        return;

    // The region outlines lie in the white margin round their patches: the outline's own
    // pixels are white (skipped) whichever side of it they fall on.
    const regionAccumulator first = expectedIn(40, 40, 501, 401);
    const regionAccumulator second = expectedIn(560, 300, 1001, 741);
    ASSERT_GT(first.Nsp, 0);
    ASSERT_GT(second.Np, 0);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Owner::finals.clear();
        Owner::results.clear();
        // Regions live for one run: each run adds its own.
        for (auto [id, x0, y0, x1, y1] : {std::tuple{11, 40, 40, 500, 400}, std::tuple{12, 560, 300, 1000, 740}}) {
            cZeltRoa* region = proxy.addNewRoa();
            for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
                region->addPoint(x, y);
            region->setRegionId(id);
        }
        // The first run also writes the markup of each region: the slide is LZW, and so is the
        // markup ("same as processed image"), so its colours are exact.
        MarkupEvents markup;
        const std::filesystem::path folder = env.path("markup");
        if (run == 0) {
            std::filesystem::create_directories(folder);
            proxy.setSaveOutput(1);
            proxy.setMarkupImagePath((folder / "brimcot").c_str());
            proxy.setMarkupCallback(&MarkupEvents::ready, &markup);
        } else {
            proxy.setSaveOutput(0);
        }
        ASSERT_EQ(proxy.start(), 0);
        EXPECT_EQ(Owner::finals, std::vector<int>{0});
        ASSERT_EQ(Owner::results.size(), 3u);

        EXPECT_EQ(Owner::results[0].type, eREGION);
        EXPECT_EQ(Owner::results[0].inputRegion, 11);
        expectCounts(Owner::results[0].byName(), first);
        EXPECT_EQ(Owner::results[1].type, eREGION);
        EXPECT_EQ(Owner::results[1].inputRegion, 12);
        expectCounts(Owner::results[1].byName(), second);

        // The summary: its header lines first, then the counts of both regions together.
        const Owner::Result& summary = Owner::results[2];
        EXPECT_EQ(summary.type, eSUMMARY);
        ASSERT_GE(summary.attributes.size(), 2u);
        EXPECT_EQ(summary.attributes[0].first, "Algorithm");
        EXPECT_EQ(summary.attributes[1].first, "Version");
        regionAccumulator both = first;
        both.add(second);
        const Attributes whole = summary.byName();
        expectCounts(whole, both);
        EXPECT_EQ(whole.at("View Width"), "256");
        EXPECT_EQ(whole.at("*** Algorithm Inputs ***"), "*** Algorithm Inputs ***");

        if (run == 0) {
            const std::string first = (folder / "brimcot11.tif").string();
            const std::string second = (folder / "brimcot12.tif").string();
            ASSERT_EQ(markup.paths, (std::vector<std::string>{first, second}));
            EXPECT_EQ(markup.regions, (std::vector<int>{11, 12}));
            // Each class in its colour; the grey candidate of no bin and the background white.
            EXPECT_EQ(markupPixel(first, 40, 40, 100, 80), (fixture::Rgb{155, 0, 0}));     // strong
            EXPECT_EQ(markupPixel(first, 40, 40, 200, 80), (fixture::Rgb{255, 128, 0}));   // medium
            EXPECT_EQ(markupPixel(first, 40, 40, 300, 80), (fixture::Rgb{255, 240, 100})); // weak
            EXPECT_EQ(markupPixel(first, 40, 40, 400, 80), (fixture::Rgb{0, 0, 150}));     // negative
            EXPECT_EQ(markupPixel(first, 40, 40, 200, 300), kWhite);
            EXPECT_EQ(markupPixel(second, 560, 300, 604, 344), (fixture::Rgb{0, 0, 150}));  // negative
            EXPECT_EQ(markupPixel(second, 560, 300, 612, 344), (fixture::Rgb{255, 128, 0})); // medium
            EXPECT_EQ(markupPixel(second, 560, 300, 850, 350), kWhite);                     // grey
        }
    }
}

} // namespace
