// The fluorescence module through its exports with a fake host (title, parameters, a run with
// its region and summary reports, input errors), and its algorithm object directly for the
// channel set-up, the 16-bit planes and views that outgrow the set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PluginTestHost.h"
#include "plugins/brimfel/CAlgorithm.h"
#include "zeltobjects/records/cZeltInfo.h"

namespace {

using namespace plugintest;

// One channel of a view. Only the address in `samples` goes into the text, so the buffer must live
// until the analysis call that reads it has returned.
struct TestChannel {
    const void* samples = nullptr;
    int bits = 8;
    // 0 means left aligned and 1 right aligned: a 12-bit sample stored as 0xFFF0 reads as 4095
    // with 0, while 0x0ABC is taken as stored with 1.
    int alignment = 1;
    std::string metadata; // the children of ImageMetaData; none at all when "-"
};

// A Channel_List text as the host writes it.
std::string channelListXml(int width, int height, double zoom, const std::vector<TestChannel>& channels,
                           uint8_t* markup, uint8_t* mask)
{
    // The view's size is carried only as the distance between the corners: P1 stays at 10|20, so a
    // 2 x 2 view has its P2 at 12|22.
    std::string text = "<Channel_List><MarkupBufferPointer>" + zelt::pointerToText(markup) +
                       "</MarkupBufferPointer><MaskBufferPointer>" + zelt::pointerToText(mask) +
                       "</MaskBufferPointer><Zoom>" + zelt::doubleText(zoom) + "</Zoom><P1>10|20</P1><P2>" +
                       std::to_string(10 + width) + "|" + std::to_string(20 + height) + "</P2>";
    for (const TestChannel& c : channels) {
        // Depths above 8 bits are announced as two bytes per sample, so 10-bit and 12-bit samples
        // lie in 16-bit words.
        text += "<Channel><ViewBufferPointer>" + zelt::pointerToText(c.samples) +
                "</ViewBufferPointer><BytesPerSample>" + std::to_string(c.bits > 8 ? 2 : 1) +
                "</BytesPerSample><BitsPerSample>" + std::to_string(c.bits) + "</BitsPerSample><ByteAlignment>" +
                std::to_string(c.alignment) + "</ByteAlignment>";
        // An empty metadata string still writes an empty ImageMetaData element; only "-" leaves
        // the element out, so the tests can present both forms.
        if (c.metadata != "-")
            text += "<ImageMetaData>" + c.metadata + "</ImageMetaData>";
        text += "</Channel>";
    }
    return text + "</Channel_List>";
}

// The colour is a decimal number of the form 0xRRGGBB: 255 is blue, 65280 green and 16711680 red.
std::string dyeMetadata(const char* dye, const char* mpp, const char* colour)
{
    return std::string("<Dye>") + dye + "</Dye><MPP>" + mpp + "</MPP><DisplayColor>" + colour + "</DisplayColor>";
}

// Name, value and colour of every attribute of a result text, in order.
std::vector<std::string> attributeRows(const std::string& text, cZeltResult& result)
{
    // The text is parsed into the caller's record, which lets a test go on to check the result
    // type and the ROA flag after comparing the rows.
    result.fromXml(text.c_str());
    std::vector<std::string> rows;
    for (int i = 0; i < result.getAttributeCount(); ++i) {
        cZeltAttribute* a = nullptr;
        result.getAttribute(i, &a);
        // The colour follows an "@", as in "DAPI Mean Intensity=0.457@16711680", so one string
        // comparison covers all three parts of an attribute.
        rows.push_back(a->name + "=" + a->value + "@" + std::to_string(a->displayColor));
    }
    return rows;
}

// Drives the module through its exports. What the module sends to its host collects in `host`,
// which is reached through the global gHost and is new for each test.
class BrimfelModule : public testing::Test {
protected:
    void SetUp() override
    {
        // A module that did not load stops the test before its body runs and shows the loader's
        // message.
        ASSERT_NE(module.handle, nullptr) << dlerror();
        gHost = &host;
    }
    void TearDown() override
    {
        // The module is terminated while gHost is still set, so a call it makes to its host on the
        // way out would still find the fake.
        module.terminate();
        gHost = nullptr;
    }
    // Starts the module and gives the host the parameters a real host holds beside them.
    void start()
    {
        ASSERT_EQ(module.initialize(initXml(hostObject, true).c_str()), 0);
        storeParameters(("<ParameterList>" + parameterXml("Classifier", eDynamicList, "None") +
                         parameterXml("Class List", eMultiSelList, "") + "</ParameterList>")
                            .c_str());
    }
    // Changes the value on the host's side only. The module picks it up when it next asks: at a
    // title request, or at InitAlgoParameters for a run. Tests therefore set their values before
    // that call.
    void setHostValue(const char* name, int type, const char* value)
    {
        storeParameters(("<ParameterList>" + parameterXml(name, type, value) + "</ParameterList>").c_str());
    }
    // Sends one view. A region of two views passes false, false for the first and true, true for
    // the last; the tests read the region and summary results after PostRunCleanup.
    int analyze(const std::string& view, bool regionEnd, bool runEnd, int index = 0)
    {
        return module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer")(
            view.c_str(), viewPosXml(regionEnd, runEnd, 2, index).c_str());
    }
    Module module{BRIMFEL_MODULE};
    FakeHost host;
    int hostObject = 0;
};

TEST_F(BrimfelModule, TitleParametersAndRefusedRegionCall)
{
    // Terminating a module that was never initialised succeeds, and a title request made at that
    // point is refused.
    EXPECT_EQ(module.terminate(), 0);
    std::string text;
    EXPECT_EQ(module.titleInfo(text), ZELT_E_NOT_LOADED);
    start();
    ASSERT_EQ(module.titleInfo(text), 0);
    cZeltInfo info;
    info.fromXml(text.c_str());
    EXPECT_STREQ(info.getTitle(), "Halmet FL v1");
    EXPECT_STREQ(info.getDescription(), "Quantifies Fluorescence Stains");
    EXPECT_STREQ(info.getVersion(), "1.0");
    EXPECT_STREQ(info.getDllName(), "Brimfel.dll");
    // The title information counts only the plug-in's own three parameters, the dye and its two
    // thresholds. The list sent to the host, checked below, has seven more in front of them.
    EXPECT_EQ(info.getParameterCount(), 3);
    EXPECT_EQ(info.getMultiChannelInterfaceSupported(), 1);
    EXPECT_EQ(info.getZeltVersion(), 20001);
    EXPECT_EQ(info.getIsPreProcessor(), 0);
    ASSERT_EQ(info.getResultTitleCount(), 3);
    auto title = [&](int i) {
        // Result titles are counted from 1, unlike the attributes of a result, which start at 0.
        const char* t = nullptr;
        info.getResultTitle(i, &t);
        return std::string(t ? t : "");
    };
    EXPECT_EQ(title(1), "Total Analysis Area (mm^2)");
    EXPECT_EQ(title(2), "Total Area of DAPI (mm^2)");
    EXPECT_EQ(title(3), "DAPI Mean Intensity");
    // The titles follow the host's dye from the next request on.
    setHostValue("Dye", eString, "FITC");
    ASSERT_EQ(module.titleInfo(text), 0);
    EXPECT_NE(text.find("Total Area of FITC (mm^2)|FITC Mean Intensity"), std::string::npos) << text;
    // An empty dye on the host brings the default DAPI back into the titles.
    setHostValue("Dye", eString, "");
    ASSERT_EQ(module.titleInfo(text), 0);
    EXPECT_NE(text.find("DAPI Mean Intensity"), std::string::npos);

    // Three title requests and two changed values later, the host has still received just one
    // parameter list.
    ASSERT_EQ(host.parameterLists.size(), 1u);
    cXmlNode sent;
    sent.parse(host.parameterLists[0].c_str());
    ASSERT_EQ(sent.getChildCount("ZeltParameter"), 7 + 3);
    auto field = [&](int i, const char* name) { return std::string(zelt::childText(*sent.getChild("ZeltParameter", i), name)); };
    for (int hidden : {0, 1, 2, 4, 5})
        EXPECT_EQ(field(hidden, "Visible"), "False") << hidden;
    EXPECT_EQ(field(3, "Visible"), "True");
    EXPECT_EQ(field(6, "Visible"), "True");
    EXPECT_EQ(field(2, "ReadOnly"), "True");
    EXPECT_EQ(field(2, "Value"), "0");
    // Decimal parameters travel with six decimals, whole ones without a point. The result texts
    // have another form, such as "1." and "5.e-002".
    EXPECT_EQ(field(3, "Value"), "1.000000");
    EXPECT_EQ(field(3, "Step"), "0.100000");
    EXPECT_EQ(field(5, "Value"), "30");
    EXPECT_EQ(field(7, "Name"), "Dye");
    EXPECT_EQ(field(7, "Value"), "DAPI");
    EXPECT_EQ(field(8, "Name"), "Dye Min Intensity Threshold");
    EXPECT_EQ(field(8, "Value"), "0.200000");
    EXPECT_EQ(field(9, "Value"), "1.000000");
    EXPECT_EQ(field(9, "Step"), "0.050000");

    // Both forms of the region call are refused with the same code.
    EXPECT_EQ(module.fn<ZeltInitRegionResultsFn>("InitRegionResults")(2, 0), ZELT_E_REGION_REFUSED);
    EXPECT_EQ(module.fn<ZeltInitRegionResults2Fn>("InitRegionResults2")(
                  "<RegionResults><RegionCount>2</RegionCount><CurrentRegion>0</CurrentRegion></RegionResults>"),
              ZELT_E_REGION_REFUSED);
}

// Two views of one region are added up. The second has another zoom and other DAPI samples, so the
// totals come out right only if both views are counted and the area is taken from the last one.
TEST_F(BrimfelModule, RunReportsRegionsThenSummaryWithItsInputs)
{
    start();
    // Blanks and case do not matter when the dye is looked up; the reports then show the name in
    // the channel's own spelling, DAPI.
    setHostValue("Dye", eString, " d a p i");
    setHostValue("Dye Min Intensity Threshold", eDouble, "0.05");
    // The summary shows this value as 12: the fraction is cut off, not rounded.
    setHostValue("Classifier Neighborhood", eDouble, "12.7");
    setHostValue("Image Zoom", eDouble, "0.5");
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    // Three 8-bit channels, DAPI second; 2 x 2 views. Level 0.05 x 255 = 12.
    std::vector<uint8_t> red = {1, 2, 3, 4}, dapi = {0, 128, 128, 255}, blue = {9, 9, 9, 9};
    // 12 lies exactly on the lower level and counts, 11 falls just below it, and 0 is no signal.
    // With 200 that makes two positive pixels.
    std::vector<uint8_t> dapi2 = {12, 11, 200, 0};
    // The markup takes three bytes per pixel and the mask one, where a 1 excludes the pixel. The
    // 0x55 filling shows up in the comparison if a markup byte is left unwritten.
    std::vector<uint8_t> markup(12, 0x55), mask = {0, 0, 0, 1};
    const std::vector<TestChannel> channels = {{red.data(), 8, 1, dyeMetadata("Cy5", "0.5", "16711680")},
                                               {dapi.data(), 8, 1, dyeMetadata("DAPI", "0.5", "255")},
                                               {blue.data(), 8, 1, dyeMetadata("FITC", "0.5", "65280")}};
    ASSERT_EQ(analyze(channelListXml(2, 2, 1.0, channels, markup.data(), mask.data()), false, false), 0);
    // DAPI in blue, its absent pixel grey, the masked one black.
    EXPECT_EQ(markup, (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0}));
    auto second = channels;
    // Only the DAPI samples change; the other two channels still point at the buffers of the first
    // view.
    second[1].samples = dapi2.data();
    mask = {0, 0, 0, 0};
    // The region's last view at zoom 0.5: each view pixel covers four image pixels.
    ASSERT_EQ(analyze(channelListXml(2, 2, 0.5, second, markup.data(), mask.data()), true, true), 0);
    ASSERT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);

    ASSERT_EQ(host.results.size(), 2u);
    // The intensity is the mean of the positive samples as a fraction of the 256 levels: 468 / 4 /
    // 256 = 0.457.
    cZeltResult region, summary;
    // Analysed 3 + 4 = 7, positive 2 + 2 = 4, sum 128 + 128 + 12 + 200 = 468; the last
    // view's pixel area, 4 x 2.5e-7 mm^2.
    EXPECT_EQ(attributeRows(host.results[0], region),
              (std::vector<std::string>{"Analysis Area (mm^2)=7.e-006@0", "DAPI Area (mm^2)=4.e-006@0",
                                        "DAPI Intensity=0.457@0"}));
    EXPECT_EQ(region.getResultType(), eREGION);
    EXPECT_EQ(region.getAddCurrentROA(), 1);
    // The rows that belong to the dye carry colour 16711680, while the general rows carry 0. The
    // number is not the 255 of the DAPI channel's metadata.
    EXPECT_EQ(attributeRows(host.results[1], summary),
              (std::vector<std::string>{"Total Analysis Area (mm^2)=7.e-006@0", "Total Area of DAPI (mm^2)=4.e-006@16711680",
                                        "DAPI Mean Intensity=0.457@16711680",
                                        "*** Algorithm Inputs ***=*** Algorithm Inputs ***@0", "Algorithm=Halmet FL v1@0",
                                        "Version=1.0@0", "Image Zoom=0.5@0", "Classifier=None@0", "Class List=@0",
                                        "Classifier Neighborhood=12@0", "Dye=DAPI@16711680",
                                        "Dye Min Intensity Threshold=5.e-002@16711680",
                                        "Dye Max Intensity Threshold=1.@16711680"}));
    EXPECT_EQ(summary.getResultType(), eSUMMARY);
    EXPECT_EQ(summary.getAddCurrentROA(), 0);
    EXPECT_TRUE(host.errors.empty());
}

// 16-bit samples at an even or at an odd address of the view: the two runs paint and report alike.
TEST_F(BrimfelModule, SixteenBitSamplesAtAnEvenOrAnOddAddressReportAlike)
{
    start();
    setHostValue("Dye", eString, "DAPI");
    setHostValue("Dye Min Intensity Threshold", eDouble, "0.05");
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    // 3276 sits exactly on the level and counts, as do 65535 and 40000; 3000 and 2000 stay below
    // it.
    const std::vector<uint16_t> dapi = {0, 3000, 65535, 40000, 2000, 3276};
    // The two spare bytes leave room for the samples to start one byte later.
    std::vector<uint8_t> bytes(2 * dapi.size() + 2);
    std::vector<std::vector<uint8_t>> markups;
    // Whatever address the buffer has, one of these two offsets gives an even start and the other
    // an odd one.
    for (size_t offset : {size_t{0}, size_t{1}}) {
        // The samples are copied as bytes, since storing through a uint16_t pointer needs an
        // aligned address.
        std::memcpy(bytes.data() + offset, dapi.data(), 2 * dapi.size());
        std::vector<uint8_t> markup(18, 0x55), mask(6, 0);
        // Every Cy5 sample is far above the level, so reading this channel in place of DAPI would
        // turn all six pixels positive.
        const std::vector<uint16_t> cy5(dapi.size(), 60000);
        const std::vector<TestChannel> channels = {{reinterpret_cast<const uint8_t*>(cy5.data()), 16, 1,
                                                    dyeMetadata("Cy5", "0.5", "16711680")},
                                                   {bytes.data() + offset, 16, 1, dyeMetadata("DAPI", "0.5", "255")}};
        ASSERT_EQ(analyze(channelListXml(3, 2, 1.0, channels, markup.data(), mask.data()), true, true), 0);
        // InitAlgoParameters was called once, before the loop, so the second run also shows that
        // the dye and threshold outlast this cleanup.
        ASSERT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);
        markups.push_back(markup);
    }
    // Level 0.05 x 65535 = 3276: 3276 and above in blue, the rest grey of its sample.
    EXPECT_EQ(markups[0], (std::vector<uint8_t>{0, 0, 0, 11, 11, 11, 0, 0, 255, 0, 0, 255, 7, 7, 7, 0, 0, 255}));
    // The grey values are cut, not rounded: 3000 and 2000 come to about 11.7 and 7.8 on the 8-bit
    // scale and are painted as 11 and 7.
    EXPECT_EQ(markups[1], markups[0]);
    ASSERT_EQ(host.results.size(), 4u);
    EXPECT_EQ(host.results[2], host.results[0]);
    EXPECT_EQ(host.results[3], host.results[1]);
    EXPECT_TRUE(host.errors.empty());
}

// Every channel of a view is copied into its plane; a channel the copy cannot read (an
// alignment of neither kind) keeps what its plane last received, so the region's second view
// counts the first view's samples again.
TEST_F(BrimfelModule, AChannelThatCannotBeCopiedKeepsItsPlanesLastSamples)
{
    start();
    setHostValue("Dye", eString, "DAPI");
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    const std::vector<uint16_t> cy5(4, 60000), dapi = {40000, 40000, 0, 0}, none(4, 0);
    std::vector<uint8_t> markup(12), mask(4, 0);
    std::vector<TestChannel> channels = {{cy5.data(), 16, 1, dyeMetadata("Cy5", "1", "16711680")},
                                         {dapi.data(), 16, 1, dyeMetadata("DAPI", "1", "255")}};
    ASSERT_EQ(analyze(channelListXml(2, 2, 1.0, channels, markup.data(), mask.data()), false, false), 0);
    // The new samples are all zero. Had they been read, the DAPI area would be 2.e-006 instead of
    // 4.e-006, while the mean would be the same 0.6104; the area is what tells the two apart.
    channels[1] = {none.data(), 16, 2, dyeMetadata("DAPI", "1", "255")};
    ASSERT_EQ(analyze(channelListXml(2, 2, 1.0, channels, markup.data(), mask.data()), true, true), 0);
    ASSERT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);
    ASSERT_EQ(host.results.size(), 2u);
    cZeltResult region;
    // Positive 2 + 2 of 8 pixels of 1e-6 mm^2, mean 40000 / 65536.
    EXPECT_EQ(attributeRows(host.results[0], region),
              (std::vector<std::string>{"Analysis Area (mm^2)=8.e-006@0", "DAPI Area (mm^2)=4.e-006@0",
                                        "DAPI Intensity=0.6104@0"}));
}

TEST_F(BrimfelModule, InputErrorsAreLoggedSetAndReportNothing)
{
    start();
    std::vector<uint8_t> samples = {100, 100, 100, 100};
    std::vector<uint8_t> markup(12), mask(4);
    struct Case {
        const char* dye;
        int channels;
        const char* text;
    };
    // The second name contains a printf conversion, which has to reach the log and the error
    // unchanged: the dye's name is text to show, not a format.
    const Case cases[] = {
        {"DAPI2", 3, "Input Error: Dye DAPI2 not found"},
        {"100%s", 2, "Input Error: Dye 100%s not found"},
    };
    for (const Case& c : cases) {
        // Logs and errors are emptied for each case because the error list is compared as a whole.
        host.logs.clear();
        host.errors.clear();
        setHostValue("Dye", eString, c.dye);
        ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
        // All the channels carry DAPI, so DAPI2 also shows that a name which merely begins like
        // the request is no match.
        std::vector<TestChannel> channels(static_cast<size_t>(c.channels), TestChannel{samples.data(), 8, 1, "<Dye>DAPI</Dye>"});
        EXPECT_EQ(analyze(channelListXml(2, 2, 1.0, channels, markup.data(), mask.data()), true, true), ZELT_E_ANALYSIS_FAILED);
        ASSERT_FALSE(host.logs.empty());
        EXPECT_EQ(host.logs.back(), std::string("2,0:") + c.text);
        EXPECT_EQ(host.errors, (std::vector<std::string>{std::string("-5001:") + c.text}));
    }
    EXPECT_TRUE(host.results.empty());
    // The cleanup still succeeds when no view of the run could be analysed.
    EXPECT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);
}

// Each channel gets a plane the size of the view: a record with many channels of a large view
// is refused before any plane is made, and a smaller one runs.
TEST_F(BrimfelModule, ChannelsTimesPixelsBeyondTheBoundAreRefused)
{
    start();
    // Four samples are enough although the first record announces 8192 x 8192 pixels: the refusal
    // has to come before any sample is read.
    std::vector<uint8_t> samples(4, 100), markup(12), mask(4);
    const std::vector<TestChannel> channels(64, TestChannel{samples.data(), 8, 1, "<Dye>DAPI</Dye>"});
    // 8192 x 8192 is 67108864 pixels, and 64 planes of them make 4294967296 samples, which is
    // 2^32: a product kept in 32 bits would wrap to 0 and pass the bound.
    const std::string text = "Input Error: View of 64 channels of 67108864 pixels is too large";
    EXPECT_EQ(analyze(channelListXml(8192, 8192, 1.0, channels, markup.data(), mask.data()), true, true),
              ZELT_E_ANALYSIS_FAILED);
    EXPECT_EQ(host.errors, (std::vector<std::string>{"-5001:" + text}));
    EXPECT_TRUE(host.results.empty());
    // The same 64 channels are accepted with four pixels each, so it is the product that is
    // bounded and not the number of channels.
    EXPECT_EQ(analyze(channelListXml(2, 2, 1.0, channels, markup.data(), mask.data()), true, true), 0);
    EXPECT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);
}

// A host announcing samples wider than 16 bits: the planes keep no signal, the view is
// analysed, the dye is absent and its mean reads "0.", without an error.
TEST_F(BrimfelModule, SamplesWiderThanSixteenBitsReadAsNoSignal)
{
    start();
    setHostValue("Dye", eString, "DAPI");
    // 17 is the first depth beyond the limit.
    for (const int bits : {17, 32}) {
        SCOPED_TRACE(bits);
        host.results.clear();
        ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
        // The samples are not zero, so a plane filled from them would show up as positive pixels
        // or as grey in the markup.
        std::vector<uint32_t> samples(4, 60000);
        std::vector<uint8_t> markup(12), mask(4, 0);
        const std::vector<TestChannel> channels = {{samples.data(), bits, 1, dyeMetadata("DAPI", "1", "255")}};
        ASSERT_EQ(analyze(channelListXml(2, 2, 1.0, channels, markup.data(), mask.data()), true, true), 0);
        ASSERT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);
        ASSERT_EQ(host.results.size(), 2u);
        cZeltResult region;
        EXPECT_EQ(attributeRows(host.results[0], region),
                  (std::vector<std::string>{"Analysis Area (mm^2)=4.e-006@0", "DAPI Area (mm^2)=0.@0",
                                            "DAPI Intensity=0.@0"}));
        // The whole markup is written, and black: with no signal in the plane each pixel gets grey
        // 0.
        EXPECT_EQ(markup, std::vector<uint8_t>(12, 0));
    }
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(BrimfelModule, RegistersItsOwnPathUnderItsTitle)
{
    expectRegistersUnderTitle(module, BRIMFEL_MODULE, "Halmet FL v1");
    // Registration leaves no algorithm object behind.
    std::string text;
    EXPECT_EQ(module.titleInfo(text), ZELT_E_NOT_LOADED);
}

// ---- the algorithm object directly ----------------------------------------------------------

class BrimfelAlgorithm : public testing::Test {
protected:
    // Analyses one view with records that live only for this call. `slot` stands in for the host's
    // memory: it hands the region data left by one view to the next, so that the views add up in
    // the same region.
    int analyze(const std::string& text, bool regionEnd = false, bool runEnd = false, int index = 0)
    {
        ChannelListRecord view;
        view.fromXml(text.c_str());
        ViewPosRecord position;
        position.fromXml(viewPosXml(regionEnd, runEnd, 1, index).c_str());
        // Set after the parse, so that reading the text cannot replace the pointer.
        position.RegionData = slot;
        const int result = algorithm.AnalyzeMultiChannelView(&view, &position);
        slot = position.RegionData;
        return result;
    }
    brimfel::CAlgorithm algorithm;
    void* slot = nullptr;
};

TEST_F(BrimfelAlgorithm, PlanesFromEightTwelveAndSixteenBitSamples)
{
    struct Row {
        int bits, alignment;
        uint16_t stored, plane;
    };
    // A left-aligned sample moves down by 16 minus its depth: 12 bits give a shift of 4, and
    // 0xFFF0 becomes 0x0FFF, which is 4095.
    const Row rows[] = {
        {12, 0, 0xFFF0, 4095},   // left aligned: shifted down
        {12, 1, 0x0ABC, 0x0ABC}, // right aligned: as stored
        {16, 0, 0xFFF0, 0xFFF0}, // 16-bit left: shift by 0
        {10, 2, 0x1234, 0},      // unknown alignment: plane untouched
        {17, 1, 0x1234, 0},      // beyond 16 bits: plane untouched
        {0, 1, 0x1234, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits * 10 + row.alignment);
        const uint16_t samples[2] = {row.stored, row.stored};
        // The markup and mask pointers are null here, as only the set-up and the copy run, not the
        // analysis.
        ChannelListRecord view;
        view.fromXml(channelListXml(2, 1, 1, {{samples, row.bits, row.alignment, ""}}, nullptr, nullptr).c_str());
        // The set-up has to come before the copy, since it provides the planes. It also clears
        // them: the 10-bit row expects 0 although the row before it left 0xFFF0 in the plane.
        algorithm.SetupDyeChannels(view);
        algorithm.CopyChannelPlanes(view);
        // The second pixel is checked, which also shows that the copy advances by a whole sample.
        EXPECT_EQ(algorithm.channelPlane(0)[1], row.plane);
    }
    // 8-bit samples are read a byte per pixel whatever the alignment.
    const uint8_t bytes[4] = {7, 200, 0, 255};
    ChannelListRecord view;
    view.fromXml(channelListXml(2, 2, 1, {{bytes, 8, 0, ""}}, nullptr, nullptr).c_str());
    algorithm.SetupDyeChannels(view);
    algorithm.CopyChannelPlanes(view);
    EXPECT_EQ(std::vector<uint16_t>(algorithm.channelPlane(0), algorithm.channelPlane(0) + 4),
              (std::vector<uint16_t>{7, 200, 0, 255}));
    algorithm.ReleaseChannelPlanes();
    // Releasing twice is allowed; the second call finds no planes and changes nothing.
    algorithm.ReleaseChannelPlanes();
    EXPECT_EQ(algorithm.planesReady(), 0);
    EXPECT_EQ(algorithm.channelPlaneCount(), 0);
}

TEST_F(BrimfelAlgorithm, DyeSetupNamesColoursAndPixelArea)
{
    const uint8_t s[1] = {0};
    // Without a Dye element, three channels are called Red, Green and Blue, and any other number
    // gives "Dye 0", "Dye 1" and so on. An empty Dye element counts as a name, a lower-case one is
    // not recognised, and the first of two is taken.
    struct Case {
        std::vector<std::string> metadata;
        std::vector<std::string> names;
        std::vector<int32_t> colours;
        double area;
    };
    // A display colour carries on to later channels that have none. 4278190080 is 0xFF000000 and
    // reads as -16777216 in a signed 32-bit number. Where two channels give a pixel size, the 0.5
    // of the second sets the area, not the 2 of the first. A number is read as far as it goes, so
    // "+5e-1x" and ".5e" are both 0.5.
    const Case cases[] = {
        {{"", "", ""}, {"Red", "Green", "Blue"}, {0, 0, 0}, 0},
        {{"", ""}, {"Dye 0", "Dye 1"}, {0, 0}, 0},
        {{"", "", "", ""}, {"Dye 0", "Dye 1", "Dye 2", "Dye 3"}, {0, 0, 0, 0}, 0},
        {{"<DisplayColor>255</DisplayColor>", "<Dye>DAPI</Dye>", "-"}, {"Red", "DAPI", "Blue"}, {255, 255, 255}, 0},
        {{"<Dye></Dye><MPP>2</MPP>", "<dye>x</dye><MPP>0.5</MPP>"}, {"", "Dye 1"}, {0, 0}, 2.5e-7},
        {{"<Dye>A</Dye><Dye>B</Dye><DisplayColor>4278190080</DisplayColor>"}, {"A"}, {-16777216}, 0},
        // The pixel size is a decimal number: a hexadecimal or infinite text reads as 0.
        {{"<MPP>0x2</MPP>"}, {"Dye 0"}, {0}, 0},
        {{"<MPP> inf</MPP>"}, {"Dye 0"}, {0}, 0},
        {{"<MPP> +5e-1x</MPP>"}, {"Dye 0"}, {0}, 2.5e-7},
        {{"<MPP>.5e</MPP>"}, {"Dye 0"}, {0}, 2.5e-7},
    };
    for (const Case& c : cases) {
        std::vector<TestChannel> channels;
        for (const std::string& m : c.metadata)
            channels.push_back({s, 8, 1, m});
        ChannelListRecord view;
        view.fromXml(channelListXml(1, 1, 1, channels, nullptr, nullptr).c_str());
        // The same object is set up for each case without a release in between, so the names and
        // colours of one case must replace those of the case before.
        algorithm.SetupDyeChannels(view);
        EXPECT_EQ(algorithm.channelDyeNames(), c.names);
        EXPECT_EQ(algorithm.channelDisplayColors(), c.colours);
        // The area is the square of the microns per pixel over a million: 0.5 x 0.5 / 1e6 = 2.5e-7
        // mm^2.
        EXPECT_DOUBLE_EQ(algorithm.pixelAreaMm2(), c.area);
        EXPECT_EQ(algorithm.planesReady(), 1);
    }
    ChannelListRecord none;
    none.fromXml(channelListXml(1, 1, 1, {}, nullptr, nullptr).c_str());
    algorithm.SetupDyeChannels(none);
    EXPECT_TRUE(algorithm.channelDyeNames().empty());
    // A record without channels still completes the set-up, with no names and no error.
    EXPECT_EQ(algorithm.planesReady(), 1);
}

TEST_F(BrimfelAlgorithm, LargerLaterViewsAreSetUpAgainAndTheRunLeavesNothing)
{
    const std::string dye = "<Dye>DAPI</Dye><MPP>1</MPP><DisplayColor>255</DisplayColor>";
    // Markup and mask are sized for the larger view of 100 pixels, so both calls can share them.
    std::vector<uint8_t> small = {100, 100}, markup(300), mask(100);
    ASSERT_EQ(algorithm.InitAlgoParameters(), 0); // no host: the request stays empty
    // Without a host the request keeps what the title information left: DAPI, no dye count.
    cZeltInfo info;
    algorithm.FillTitleInfo(&info);
    EXPECT_EQ(algorithm.dyeRequest().dyeNames[0], "DAPI");

    ASSERT_EQ(analyze(channelListXml(2, 1, 1, {{small.data(), 8, 1, dye}}, markup.data(), mask.data())), 0);
    EXPECT_EQ(algorithm.planePixels(), 2u);
    // Ten times as many pixels and a second channel before the region ends.
    std::vector<uint16_t> large(100, 4000);
    // Same region and same slot, but the two-pixel plane of the first view cannot hold this one,
    // so the planes have to be made anew in the middle of the region.
    ASSERT_EQ(analyze(channelListXml(10, 10, 1, {{large.data(), 16, 1, dye}, {large.data(), 16, 1, "<Dye>FITC</Dye>"}},
                                     markup.data(), mask.data())),
              0);
    EXPECT_EQ(algorithm.planePixels(), 100u);
    EXPECT_EQ(algorithm.channelPlaneCount(), 2);
    // The planes hold the larger view, every channel of it.
    EXPECT_EQ(algorithm.channelPlane(0)[99], 4000);
    EXPECT_EQ(algorithm.channelPlane(1)[99], 4000);
    // A plane is longer than its view: the element after the last of the 100 pixels exists and is
    // 0.
    EXPECT_EQ(algorithm.channelPlane(1)[100], 0);
    ASSERT_NE(algorithm.runStatistics(), nullptr);
    // No dye requested (no host): every pixel is analysed, none is in a class.
    EXPECT_EQ(algorithm.runStatistics()->analysedPixels, 102);
    EXPECT_TRUE(algorithm.runStatistics()->classes.empty());
    EXPECT_EQ(algorithm.regionStatisticsCount(), 1u);
    // Neither view was marked as the last of its region or run, so the cleanup has to drop
    // statistics that are still open.
    algorithm.PostRunCleanup();
    EXPECT_EQ(algorithm.regionStatisticsCount(), 0u);
    // The statistics go with the run, so a pointer obtained from runStatistics() must not be used
    // after the cleanup.
    EXPECT_EQ(algorithm.runStatistics(), nullptr);
    EXPECT_EQ(algorithm.planesReady(), 0);
    EXPECT_TRUE(algorithm.dyeDisplayColors().empty());
}

} // namespace
