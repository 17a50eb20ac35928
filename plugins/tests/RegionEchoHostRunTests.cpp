// A plug-in built with the SDK that takes a region's earlier results, loaded and run by the real
// plug-in host: the host writes each region's attributes and plots into the RegionResults record,
// the SDK reads them back into the region object the algorithm's hook receives, and the plug-in
// reports what it got as a region result.
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/records/cZeltResult.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Received = std::vector<std::tuple<std::string, std::string, int>>;

struct Echoes {
    static void result(cZeltResult* record, int)
    {
        Received received;
        for (int i = 0; i < record->getAttributeCount(); ++i) {
            cZeltAttribute* a = nullptr;
            record->getAttribute(i, &a);
            received.emplace_back(a->name, a->value, a->displayColor);
        }
        if (!received.empty() && std::get<0>(received.front()) == "Region")
            byRegion.emplace_back(record->getInputRegionId(), received);
    }
    static inline std::vector<std::pair<int, Received>> byRegion;
};

int ignoreMessage(void*, int, int, const char*) { return 0; }

fixture::Rgb white(int, int) { return {255, 255, 255}; }

// A plot in the annotation model's form, with `axes` axes.
std::string plotText(const char* title, int axes)
{
    std::string text = std::string("<Plot Id=\"3\"><Title>") + title + "</Title><Description>d</Description>"
                       "<Type>0</Type><Axes>";
    for (int i = 0; i < axes; ++i)
        text += "<Axis><Type>0</Type><Min>0</Min><Max>255</Max></Axis>";
    return text + "</Axes></Plot>";
}

class RegionEchoHostRun : public fixture::TempEnvTest {};

TEST_F(RegionEchoHostRun, TheHookReceivesEachRegionsAttributesAndPlotsInOrder)
{
    const std::filesystem::path slide = env.path("white.tif");
    fixture::TiffDirectory base;
    base.width = 512;
    base.height = 512;
    base.pixel = &white;
    base.description = "White slide|AppMag = 20|MPP = 0.5";
    ASSERT_TRUE(fixture::writeTiff(slide, {base}));
    env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);

    cZeltAlgorithmPrx proxy;
    proxy.setMessageCallback(nullptr, &ignoreMessage);
    ASSERT_EQ(proxy.loadAlgorithms(REGION_ECHO_MODULE), 0);
    ASSERT_EQ(proxy.initializeAlgorithms(), 0);
    proxy.setImageName(slide.c_str());
    proxy.setResultCallback(&Echoes::result, nullptr);

    // The first region carries earlier results; the second was analysed before but kept none.
    cZeltRoa* earlier = proxy.addNewRoa();
    for (auto [x, y] : {std::pair{10, 10}, {100, 10}, {100, 100}})
        earlier->addPoint(x, y);
    earlier->setRegionId(7);
    earlier->setOutputAttributesInitialized(1);
    earlier->addAttribute("Np  = Number of Positive", "12", 255);
    earlier->addAttribute("Nn = Number of Negative", "3 & <4>", 0);
    earlier->addAttribute("Empty", "", -1);
    ASSERT_EQ(earlier->addPlot(plotText("Histogram", 1).c_str()), 0);
    ASSERT_EQ(earlier->addPlot(plotText("Scatter", 2).c_str()), 0);
    cZeltRoa* bare = proxy.addNewRoa();
    for (auto [x, y] : {std::pair{200, 200}, {400, 200}, {400, 400}})
        bare->addPoint(x, y);
    bare->setRegionId(8);
    bare->setOutputAttributesInitialized(1);

    Echoes::byRegion.clear();
    ASSERT_EQ(proxy.start(), 0);
    ASSERT_EQ(Echoes::byRegion.size(), 2u);
    EXPECT_EQ(Echoes::byRegion[0].first, 7);
    EXPECT_EQ(Echoes::byRegion[0].second, (Received{{"Region", "0/2", 0},
                                                    {"Np  = Number of Positive", "12", 255},
                                                    {"Nn = Number of Negative", "3 & <4>", 0},
                                                    {"Empty", "", -1},
                                                    {"Plot", "Histogram", 1},
                                                    {"Plot", "Scatter", 2}}));
    EXPECT_EQ(Echoes::byRegion[1].first, 8);
    EXPECT_EQ(Echoes::byRegion[1].second, (Received{{"Region", "1/2", 0}}));
}

} // namespace
