// PreProcessor.so run by the real plug-in host ahead of Brimcot.so over a generated slide: a
// tumour half and a stroma half, both holding brown spots. Keeping "Tumor" counts the tumour
// half only; "None" counts everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HalvesSlide.h"
#include "PreProcessorTestSupport.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/cClassifierDefinitionCache.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/records/cZeltResult.h"

namespace {

using halves::expectCounts;
using halves::number;

// Tissue at [16, 528) x [16, 272): the left half tumour, the right half stroma.
constexpr halves::Layout kLayout{};

// Plain functions around the layout's methods, since the slide writer and halves::expectedIn are
// given function pointers here.
fixture::Rgb slidePixel(int x, int y) { return kLayout.slidePixel(x, y); }
fixture::Rgb keptPixel(int x, int y) { return kLayout.keptPixel(x, y); }

// The proxy's callbacks are plain functions, so what they collect lives in static members. These
// outlast a test, and SetUp empties them to keep one run's regions out of the next.
struct Owner {
    static void result(cZeltResult* record, int)
    {
        std::map<std::string, std::string> kept;
        for (int i = 0; i < record->getAttributeCount(); ++i) {
            cZeltAttribute* a = nullptr;
            record->getAttribute(i, &a);
            kept[a->name] = a->value;
        }
        // Only region records are kept; results of other types, such as a summary, would otherwise
        // upset the tests' count of one.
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

class PreProcessorHostRun : public fixture::TempEnvTest {
protected:
    // The base class goes first because the slide's path and the variable come from its
    // environment. The definitions are cached before a test loads the plug-in, so both "Tissue"
    // and the unreadable "Broken" are there to be chosen.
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
        // Points the host at the directory holding the pre-processor module, which run() never
        // loads by name: it loads only BRIMCOT_MODULE.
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
    // Training happens once per process, on first use, and the tests share the text.
    static const std::string& solution()
    {
        static const std::string text = pptest::trainSolution("Pure Spectral", 0.5, &halves::trainingPixel);
        return text;
    }
    // One run over one region round the tissue, with the classifier and class list given; a
    // stored classifier comes as a record's text does (a macro's), without a hand-over to refuse it.
    int run(const char* classifier, const char* classList, bool stored = false)
    {
        // Returns the answer of start(), or a negative marker for a setup step that failed: -1 for
        // loading or initializing, -2 for no "Classifier" parameter, -3 for an unexpected class
        // list. A failed setup thus stops a test that expects 0.
        cZeltAlgorithmPrx proxy;
        proxy.setMessageCallback(nullptr, &ignoreMessage);
        if (proxy.loadAlgorithms(BRIMCOT_MODULE) != 0 || proxy.initializeAlgorithms() != 0)
            return -1;
        // The region is 528 pixels wide, so views of 256 split it and its counts are gathered over
        // several views. Zero overlap and zoom 1 keep the views on the slide's own pixels.
        proxy.findParameter("View Width")->setValue(int32_t{256});
        proxy.findParameter("View Height")->setValue(int32_t{256});
        proxy.findParameter("Overlap Size")->setValue(int32_t{0});
        proxy.findParameter("Image Zoom")->setValue(1.0);
        cZeltParameter* choice = proxy.findParameter("Classifier");
        if (!choice)
            return -2;
        if (stored)
            choice->setValueFromText(classifier);
        else
            choice->setValue(classifier);
        // Choosing a readable classifier must fill "Class List" with the classes it offers. This
        // is checked before the next step overwrites the list with the classes to keep.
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
        // The corners lie 8 pixels outside the tissue on each side: 16 - 8 = 8 at the top left,
        // 528 + 8 = 536 and 272 + 8 = 280 at the bottom right.
        for (auto [x, y] : {std::pair{8, 8}, {536, 8}, {536, 280}, {8, 280}})
            region->addPoint(x, y);
        region->setRegionId(1);
        return proxy.start();
    }
    std::filesystem::path slide;
};

// The expected counts come from keptPixel, the slide as it should look to the counting once stroma
// is filtered out. The bounds 537 and 281 are one past the region's far corner.
TEST_F(PreProcessorHostRun, KeepingTumourCountsOnlyTheTumourSpots)
{
    ASSERT_EQ(run("Tissue", "Tumor|"), 0);
    ASSERT_EQ(Owner::regions.size(), 1u);
    const regionAccumulator expected = halves::expectedIn(&keptPixel, 8, 8, 537, 281);
    // Guards against a comparison of nothing with nothing, should the generated slide hold no
    // strong spots.
    ASSERT_GT(expected.Nsp, 0);
    expectCounts(Owner::regions[0], expected);
    // The unfiltered slide does have weak positives, as the next test asserts, so a zero here
    // shows that the filter removed them.
    EXPECT_EQ(number(Owner::regions[0], "Nwp = Number of Weak Positive"), 0);
}

// The same region as above, but expected from slidePixel, so both halves count.
TEST_F(PreProcessorHostRun, NoneCountsTheWholeSlide)
{
    ASSERT_EQ(run("None", ""), 0);
    ASSERT_EQ(Owner::regions.size(), 1u);
    const regionAccumulator expected = halves::expectedIn(&slidePixel, 8, 8, 537, 281);
    ASSERT_GT(expected.Nwp, 0);
    expectCounts(Owner::regions[0], expected);
}

// The text route takes the classifier in without refusing it, so the failure has to come from
// start(). The empty region list shows that no unfiltered counts were reported on the way.
TEST_F(PreProcessorHostRun, AnUnreadableClassifierFailsTheRunInsteadOfCountingUnfiltered)
{
    const int answer = run("Broken", "Tumor|", true);
    EXPECT_EQ(answer, ZELT_E_ANALYSIS_FAILED);
    EXPECT_TRUE(Owner::regions.empty());
}

// Chosen as a new value, an unreadable classifier is refused at once and not kept.
TEST_F(PreProcessorHostRun, AnUnreadableClassifierIsRefusedWhenChosen)
{
    cZeltAlgorithmPrx proxy;
    proxy.setMessageCallback(nullptr, &ignoreMessage);
    ASSERT_EQ(proxy.loadAlgorithms(BRIMCOT_MODULE), 0);
    ASSERT_EQ(proxy.initializeAlgorithms(), 0);
    cZeltParameter* choice = proxy.findParameter("Classifier");
    ASSERT_NE(choice, nullptr);
    // The value is read before and after the refused choice, so the test holds whatever the
    // parameter's default is.
    std::string before;
    choice->valueToString(before);
    EXPECT_NE(choice->setValue("Broken"), 0);
    std::string after;
    choice->valueToString(after);
    EXPECT_EQ(after, before);
}

} // namespace
