// The fluorescence plug-in run by the real analysis host over slides written here: the host
// reads the views, hands them over as multi-channel records and collects the results, whose
// areas and mean intensities are worked out from the written samples.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/brimfel/BrimfelValueText.h"
#include "testing/SlideWriter.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/TempEnv.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

namespace {

// The results of the run in arrival order, each as its attributes "name=value".
struct Collected {
    static void result(cZeltResult* record, int)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < record->getAttributeCount(); ++i) {
            cZeltAttribute* a = nullptr;
            record->getAttribute(i, &a);
            rows.push_back(a->name + "=" + a->value);
        }
        results.push_back(rows);
        types.push_back(record->getResultType());
    }
    static void progress(cZeltProgress* record)
    {
        if (record->getPercentComplete() == 100)
            finals.push_back(record->getProgressStatus());
    }
    static inline std::vector<std::vector<std::string>> results;
    static inline std::vector<int> types;
    static inline std::vector<int> finals;
};

// What the counter should report for one dye over the analysed pixels.
struct Expected {
    double analysed = 0;
    double positive = 0;
    double sum = 0;
    double levels = 256;
    double pixelArea = 0;

    std::vector<std::string> region(const std::string& dye) const
    {
        return {"Analysis Area (mm^2)=" + brimfelValueText(analysed * pixelArea),
                dye + " Area (mm^2)=" + brimfelValueText(positive * pixelArea),
                dye + " Intensity=" + brimfelValueText(sum / positive / levels)};
    }
};

// Counts the samples of one channel inside the default window (0.2 to 1 of full scale).
Expected expectFor(int width, int height, int bits, const std::function<int(int, int)>& sample)
{
    Expected e;
    const double full = (1 << bits) - 1;
    const int low = static_cast<int>(0.2 * full);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int s = sample(x, y);
            if (s >= low && s != 0) {
                ++e.positive;
                e.sum += s;
            }
        }
    e.levels = 1 << bits;
    return e;
}

class BrimfelHostRun : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        // The host loads its pre-processor from the plug-in folder; the test fixtures hold one.
        env.setVariable("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR);
        Collected::results.clear();
        Collected::types.clear();
        Collected::finals.clear();
    }
    // Runs the counter over the whole slide in views of `view` pixels at full resolution.
    int run(const std::filesystem::path& slide, const char* dye, int view)
    {
        cZeltAlgorithmPrx proxy;
        EXPECT_EQ(proxy.loadAlgorithms(BRIMFEL_MODULE), 0);
        EXPECT_EQ(proxy.initializeAlgorithms(), 0);
        EXPECT_TRUE(proxy.getMultiChannelViewNeeded());
        proxy.findParameter("View Width")->setValue(int32_t{view});
        proxy.findParameter("View Height")->setValue(int32_t{view});
        proxy.findParameter("Dye")->setValue(dye);
        proxy.setImageName(slide.c_str());
        proxy.setResultCallback(&Collected::result, &proxy);
        proxy.setProgressCallback(&Collected::progress, &proxy);
        const int started = proxy.start();
        lastError = proxy.getLastErrorText();
        return started;
    }
    // The host walks the image and one more column and row (slides one pixel short of a
    // multiple of the view size are walked in whole views), but only the image's own pixels
    // are analysed: the area of a whole-image run is the image's.
    static double walkedPixels(int width, int height) { return double(width) * height; }
    std::string lastError;
};

TEST_F(BrimfelHostRun, ThreeChannelEightBitSlide)
{
    fixture::SlidePlan plan;
    plan.width = 599;
    plan.height = 399;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    // A dye in the description makes it a fluorescence image: black beyond its edges. Every
    // channel carries the one dye, so the first channel is the dye's.
    plan.description = "Fluorescence|Dye = DAPI|MPP = 0.5";
    const auto slide = env.path("dapi.tif");
    ASSERT_TRUE(fixture::writeSlide(slide, plan));

    ASSERT_EQ(run(slide, " d a p i ", 300), 0) << lastError;
    Expected e = expectFor(plan.width, plan.height, 8,
                           [&](int x, int y) { return fixture::expectedPixel(plan, 0, x, y).r; });
    e.analysed = walkedPixels(plan.width, plan.height);
    e.pixelArea = 0.5 * 0.5 / 1e6;
    ASSERT_GT(e.positive, 1000);
    ASSERT_EQ(Collected::types, (std::vector<int>{eREGION, eSUMMARY}));
    EXPECT_EQ(Collected::results[0], e.region("DAPI"));
    const std::vector<std::string>& summary = Collected::results[1];
    ASSERT_EQ(summary.size(), 13u);
    EXPECT_EQ(summary[0], "Total " + e.region("DAPI")[0]);
    EXPECT_EQ(summary[1], "Total Area of DAPI (mm^2)=" + brimfelValueText(e.positive * e.pixelArea));
    EXPECT_EQ(summary[2], "DAPI Mean Intensity=" + brimfelValueText(e.sum / e.positive / 256));
    EXPECT_EQ(summary[10], "Dye=DAPI");
    EXPECT_EQ(Collected::finals, std::vector<int>{0});
}

// Sixteen-bit samples that use the whole range and change by hundreds from one pixel to the
// next, so that narrowed, scaled or misplaced samples change the measured values.
uint16_t wideSample(int x, int y, int channel)
{
    return static_cast<uint16_t>((x * 157 + y * 89 + channel * 10007 + (x * y) % 977) % 65536);
}

TEST_F(BrimfelHostRun, ThreeChannelSixteenBitSlide)
{
    fixture::SlidePlan plan;
    plan.width = 399;
    plan.height = 299;
    plan.levels = 1;
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = fixture::TiffCompression::Lzw;
    plan.bitsPerSample = 16;
    plan.sample = wideSample;
    plan.description = "Fluorescence|Dye = DAPI|MPP = 0.5";
    const auto slide = env.path("dapi16.tif");
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(slide, plan, &error)) << error;

    ASSERT_EQ(run(slide, "DAPI", 200), 0) << lastError;
    Expected e = expectFor(plan.width, plan.height, 16, [](int x, int y) { return wideSample(x, y, 0); });
    e.analysed = walkedPixels(plan.width, plan.height);
    e.pixelArea = 0.5 * 0.5 / 1e6;
    ASSERT_GT(e.positive, 1000);
    ASSERT_EQ(Collected::types, (std::vector<int>{eREGION, eSUMMARY}));
    EXPECT_EQ(Collected::results[0], e.region("DAPI"));
    ASSERT_EQ(Collected::results[1].size(), 13u);
    EXPECT_EQ(Collected::results[1][2], "DAPI Mean Intensity=" + brimfelValueText(e.sum / e.positive / e.levels));
}

// Fluorescence slides as a scanner writes them: one single-channel file per dye, each with
// its dye, display colour and microns per pixel, fused by an image set; the host reads each
// member's own samples into the next plane.
struct Member {
    const char* file;
    const char* dye;
    long colour;
    int patternX;
};

class BrimfelFusedRun : public BrimfelHostRun {
protected:
    static constexpr int kWidth = 399;
    static constexpr int kHeight = 299;
    int bits = 8;

    fixture::SlidePlan memberPlan(const Member& m) const
    {
        fixture::SlidePlan plan;
        plan.width = kWidth;
        plan.height = kHeight;
        plan.levels = 1;
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.samplesPerPixel = 1;
        plan.patternX = m.patternX;
        if (bits == 16) {
            plan.bitsPerSample = 16;
            plan.sample = [x0 = m.patternX](int x, int y, int) { return wideSample(x0 + x, y, 0); };
        }
        plan.compression = fixture::TiffCompression::Lzw;
        plan.description = std::string("Member|MPP = 0.25|Dye = ") + m.dye + "|DisplayColor = " + std::to_string(m.colour);
        return plan;
    }
    std::filesystem::path writeSet(const std::vector<Member>& members)
    {
        std::string xml = "<ImageList>";
        for (const Member& m : members) {
            EXPECT_TRUE(fixture::writeSlide(env.path(m.file), memberPlan(m)));
            xml += std::string("<Image><Path>") + m.file + "</Path></Image>";
        }
        const auto set = env.path("set.kzq");
        EXPECT_TRUE(fixture::writeFile(set, xml + "</ImageList>"));
        return set;
    }
    // The sample of a member as written.
    int sampleOf(const Member& m, int x, int y) const
    {
        if (bits == 16)
            return wideSample(m.patternX + x, y, 0);
        return fixture::greyOf(fixture::expectedPixel(memberPlan(m), 0, x, y));
    }
    void expectDye(const Member& m, const std::string& requested)
    {
        Collected::results.clear();
        Collected::types.clear();
        ASSERT_EQ(run(env.path("set.kzq"), requested.c_str(), 200), 0) << lastError;
        Expected e = expectFor(kWidth, kHeight, bits, [&](int x, int y) { return sampleOf(m, x, y); });
        e.analysed = walkedPixels(kWidth, kHeight);
        e.pixelArea = 0.25 * 0.25 / 1e6;
        ASSERT_GT(e.positive, 100);
        ASSERT_EQ(Collected::types, (std::vector<int>{eREGION, eSUMMARY}));
        EXPECT_EQ(Collected::results[0], e.region(m.dye));
        ASSERT_EQ(Collected::results[1].size(), 13u);
        EXPECT_EQ(Collected::results[1][2], std::string(m.dye) + " Mean Intensity=" + brimfelValueText(e.sum / e.positive / e.levels));
    }
};

TEST_F(BrimfelFusedRun, FourEightBitChannels)
{
    const std::vector<Member> members = {{"dapi.tif", "DAPI", 0x0000FF, 0},
                                         {"fitc.tif", "FITC", 0x00FF00, 3000},
                                         {"cy3.tif", "Cy3", 0xFFFF00, 6000},
                                         {"cy5.tif", "Cy5", 0xFF0000, 9000}};
    writeSet(members);
    expectDye(members[1], "fitc");
    expectDye(members[3], " C Y 5");
}

TEST_F(BrimfelFusedRun, FourSixteenBitChannels)
{
    bits = 16;
    const std::vector<Member> members = {{"dapi.tif", "DAPI", 0x0000FF, 0},
                                         {"fitc.tif", "FITC", 0x00FF00, 3000},
                                         {"cy3.tif", "Cy3", 0xFFFF00, 6000},
                                         {"cy5.tif", "Cy5", 0xFF0000, 9000}};
    writeSet(members);
    expectDye(members[0], "DAPI");
    expectDye(members[2], "cy3");
}

// The user's display of a fused set (a member hidden, its brightness, contrast and gamma
// changed, false colour turned off, the set's settings saved with it) is no part of the
// analysis: the run reads every member as it is and leaves the user's settings as they were.
TEST_F(BrimfelFusedRun, TheUsersDisplaySettingsChangeNoResult)
{
    const std::vector<Member> members = {{"dapi.tif", "DAPI", 0x0000FF, 0}, {"fitc.tif", "FITC", 0x00FF00, 3000}};
    const auto set = writeSet(members);
    ASSERT_EQ(run(set, "FITC", 200), 0) << lastError;
    const auto untouched = Collected::results;
    ASSERT_EQ(untouched.size(), 2u);

    const char* adjustments = "<Adjust>"
                              "<Image><FalseColor>0</FalseColor><InvertColors>1</InvertColors></Image>"
                              "<Image><Visible>0</Visible><Brightness>60</Brightness><Contrast>40</Contrast>"
                              "<Gamma>2.5</Gamma><LowClip>90</LowClip></Image>"
                              "</Adjust>";
    {
        cKov user(0, 64LL << 20);
        ASSERT_TRUE(user.OpenFile(set.c_str(), 1));
        bool changed = false;
        ASSERT_STREQ(user.DoFuseCmd("SetAdjustments", adjustments, changed), "PASS");
        ASSERT_STREQ(user.DoFuseCmd("SaveViewSet", nullptr, changed), "PASS");
    }
    const auto stored = fixture::readFile(env.path("set_ADJ.xml"));
    ASSERT_TRUE(stored);
    {
        // The saved settings are what a client opening the set shows.
        cKov viewer(0, 64LL << 20);
        ASSERT_TRUE(viewer.OpenFile(set.c_str(), 1));
        const auto shown = viewer.GetAdjustments(nullptr);
        ASSERT_TRUE(shown);
        EXPECT_NE(shown->find("<Visible>0</Visible><FalseColor>1</FalseColor>"), std::string::npos) << *shown;
        EXPECT_NE(shown->find("<B>60</B>"), std::string::npos) << *shown;
    }

    Collected::results.clear();
    Collected::types.clear();
    ASSERT_EQ(run(set, "FITC", 200), 0) << lastError;
    EXPECT_EQ(Collected::results, untouched);
    const auto after = fixture::readFile(env.path("set_ADJ.xml"));
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *stored);
}

} // namespace
