// PreProcessor.so run by the real plug-in host ahead of Brimcot.so over a generated slide: a
// tumour half and a stroma half, both holding brown spots. Keeping "Tumor" counts the tumour
// half only; "None" counts everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PreProcessorTestSupport.h"
#include "plugins/brimcot/BrimcotPixels.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/cClassifierDefinitionCache.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/records/cZeltResult.h"

namespace {

constexpr fixture::Rgb kWhite{255, 255, 255};
constexpr fixture::Rgb kTumour{90, 30, 110};
constexpr fixture::Rgb kStroma{220, 130, 160};
constexpr fixture::Rgb kTumourSpot{120, 60, 40};  // strongly positive
constexpr fixture::Rgb kStromaSpot{230, 200, 170}; // weakly positive
constexpr fixture::Rgb kBackground{240, 240, 240};

// Tissue at [16, 528) x [16, 272): the left half tumour, the right half stroma, an 8 x 8 spot
// every 32 pixels in both.
constexpr int kLeft = 16, kTop = 16, kRight = 528, kBottom = 272, kMiddle = 272;

bool isSpot(int x, int y) { return (x - kLeft) % 32 >= 12 && (x - kLeft) % 32 < 20 && (y - kTop) % 32 >= 12 && (y - kTop) % 32 < 20; }

fixture::Rgb slidePixel(int x, int y)
{
    if (x < kLeft || x >= kRight || y < kTop || y >= kBottom)
        return kWhite;
    if (x < kMiddle)
        return isSpot(x, y) ? kTumourSpot : kTumour;
    return isSpot(x, y) ? kStromaSpot : kStroma;
}

// The picture the analysis sees when only the tumour half is kept.
fixture::Rgb keptPixel(int x, int y) { return x < kMiddle ? slidePixel(x, y) : kWhite; }

// Training stripes: Background; Tumor with its spots' colour in the lower half; Stroma likewise.
uint8_t trainingPixel(int c, int band, int x, int y)
{
    const fixture::Rgb colours[3][2] = {{kBackground, kBackground}, {kTumour, kTumourSpot}, {kStroma, kStromaSpot}};
    const fixture::Rgb p = colours[c][y < 32 ? 0 : 1];
    const int v = band == 0 ? p.r : band == 1 ? p.g : p.b;
    const int noise = int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(band) * 97u) % 5u) - 2;
    return uint8_t(std::clamp(v + noise, 0, 255));
}

regionAccumulator expectedIn(fixture::Rgb (*pixel)(int, int), int x0, int y0, int x1, int y1)
{
    regionAccumulator sums;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const fixture::Rgb c = pixel(x, y);
            int I = 0;
            const uint8_t m = brimcotClassify(c.r, c.g, c.b, BrimcotThresholds(), &I);
            auto add = [&](uint8_t mark, double& n, double& sum) {
                if (m & mark) {
                    n += 1;
                    sum += I;
                }
            };
            add(kMarkWeak, sums.Nwp, sums.Iwp);
            add(kMarkMedium, sums.Np, sums.Ip);
            add(kMarkStrong, sums.Nsp, sums.Isp);
            add(kMarkNegative, sums.Nn, sums.In);
        }
    return sums;
}

struct Owner {
    static void result(cZeltResult* record, int)
    {
        std::map<std::string, std::string> kept;
        for (int i = 0; i < record->getAttributeCount(); ++i) {
            cZeltAttribute* a = nullptr;
            record->getAttribute(i, &a);
            kept[a->name] = a->value;
        }
        if (record->getResultType() == eREGION)
            regions.push_back(kept);
    }
    static void progress(cZeltProgress* record)
    {
        if (record->getPercentComplete() == 100)
            finals.push_back(record->getProgressStatus());
    }
    static inline std::vector<std::map<std::string, std::string>> regions;
    static inline std::vector<int> finals;
};

int ignoreMessage(void*, int, int, const char*) { return 0; }

double number(const std::map<std::string, std::string>& attributes, const std::string& name)
{
    const auto it = attributes.find(name);
    return it == attributes.end() ? -1.0 : std::stod(it->second);
}

void expectCounts(const std::map<std::string, std::string>& attributes, const regionAccumulator& expected)
{
    EXPECT_EQ(number(attributes, "Nwp = Number of Weak Positive"), expected.Nwp);
    EXPECT_EQ(number(attributes, "Np  = Number of Positive"), expected.Np);
    EXPECT_EQ(number(attributes, "Nsp = Number of Strong Positive"), expected.Nsp);
    EXPECT_EQ(number(attributes, "Nn = Number of Negative"), expected.Nn);
    EXPECT_EQ(number(attributes, "Isp = Total Intensity of Strong Positive"), expected.Isp);
}

class PreProcessorHostRun : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        slide = env.path("halves.tif");
        fixture::TiffDirectory base;
        base.width = 544;
        base.height = 288;
        base.pixel = &slidePixel;
        base.compression = fixture::TiffCompression::Lzw;
        base.description = "Halves slide|AppMag = 20|MPP = 0.5";
        ASSERT_TRUE(fixture::writeTiff(slide, {base}));
        env.setVariable("LUCIVUE_PLUGIN_DIR", std::filesystem::path(PREPROCESSOR_MODULE).parent_path().string());
        clearClassifierDefinitions();
        cacheClassifierDefinition("Tissue", solution().c_str());
        cacheClassifierDefinition("Broken", "garbage");
        Owner::regions.clear();
        Owner::finals.clear();
    }
    void TearDown() override
    {
        clearClassifierDefinitions();
        fixture::TempEnvTest::TearDown();
    }
    static const std::string& solution()
    {
        static const std::string text = pptest::trainSolution("Pure Spectral", 0.5, &trainingPixel);
        return text;
    }
    // One run over one region round the tissue, with the classifier and class list given.
    int run(const char* classifier, const char* classList)
    {
        cZeltAlgorithmPrx proxy;
        proxy.setMessageCallback(nullptr, &ignoreMessage);
        if (proxy.loadAlgorithms(BRIMCOT_MODULE) != 0 || proxy.initializeAlgorithms() != 0)
            return -1;
        proxy.findParameter("View Width")->setValue(int32_t{256});
        proxy.findParameter("View Height")->setValue(int32_t{256});
        proxy.findParameter("Overlap Size")->setValue(int32_t{0});
        proxy.findParameter("Image Zoom")->setValue(1.0);
        cZeltParameter* choice = proxy.findParameter("Classifier");
        if (!choice)
            return -2;
        choice->setValue(classifier);
        if (std::string(classifier) == "Tissue") {
            std::string offered;
            proxy.findParameter("Class List")->valueToString(offered);
            if (offered != "Background|Tumor|Stroma|")
                return -3;
        }
        proxy.findParameter("Class List")->setValue(classList);
        proxy.setImageName(slide.c_str());
        proxy.setProgressCallback(&Owner::progress, &proxy);
        proxy.setResultCallback(&Owner::result, &proxy);
        cZeltRoa* region = proxy.addNewRoa();
        for (auto [x, y] : {std::pair{8, 8}, {536, 8}, {536, 280}, {8, 280}})
            region->addPoint(x, y);
        region->setRegionId(1);
        return proxy.start();
    }
    std::filesystem::path slide;
};

TEST_F(PreProcessorHostRun, KeepingTumourCountsOnlyTheTumourSpots)
{
    ASSERT_EQ(run("Tissue", "Tumor|"), 0);
    ASSERT_EQ(Owner::regions.size(), 1u);
    const regionAccumulator expected = expectedIn(&keptPixel, 8, 8, 537, 281);
    ASSERT_GT(expected.Nsp, 0);
    expectCounts(Owner::regions[0], expected);
    EXPECT_EQ(number(Owner::regions[0], "Nwp = Number of Weak Positive"), 0);
}

TEST_F(PreProcessorHostRun, NoneCountsTheWholeSlide)
{
    ASSERT_EQ(run("None", ""), 0);
    ASSERT_EQ(Owner::regions.size(), 1u);
    const regionAccumulator expected = expectedIn(&slidePixel, 8, 8, 537, 281);
    ASSERT_GT(expected.Nwp, 0);
    expectCounts(Owner::regions[0], expected);
}

TEST_F(PreProcessorHostRun, AnUnreadableClassifierFailsTheRunInsteadOfCountingUnfiltered)
{
    const int answer = run("Broken", "Tumor|");
    EXPECT_EQ(answer, ZELT_E_ANALYSIS_FAILED);
    EXPECT_TRUE(Owner::regions.empty());
}

} // namespace
