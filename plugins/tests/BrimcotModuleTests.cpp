// The Brimcot module driven through its exported functions by a fake host made of C callbacks:
// the call contract, the caller-buffer protocol, parameters, a two-region run with counts
// worked out here, registration, and two SDK plug-ins in one process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/cXmlNode.h"
#include "platform/Registry.h"
#include "platform/com/HResult.h"
#include "testing/TempEnv.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/records/cZeltInfo.h"
#include "zeltobjects/records/cZeltParameter.h"
#include "zeltobjects/records/cZeltResult.h"
#include "PluginTestHost.h"

namespace {

using namespace plugintest;

// Drives the plug-in through its exported functions, looked up by name, with a fake host that
// records each parameter list and result the module sends back. A start with a null record makes
// the algorithm object and is enough for the title; a start with the initXml record also sends a
// parameter list to the host. A run then goes through InitAlgoParameters, one AnalyzeImageBuffer
// for each view and PostRunCleanup, after which the tests read host.results. The callbacks reach
// the host through the global gHost, so it must be set before the module is started.
class BrimcotModule : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test looks up an export
        // in a module that did not load. dlerror gives the loader's own reason, such as an
        // unresolved symbol.
        ASSERT_NE(module.handle, nullptr) << dlerror();
        gHost = &host;
    }
    void TearDown() override
    {
        // The module is ended while gHost still points to the host, so a callback made during the
        // shutdown would find it. Some tests have already called terminate by then, which is fine
        // because a repeated call answers 0.
        module.terminate();
        gHost = nullptr;
    }
    void storeHostParameters()
    {
        // The host's own list, as it sends it in the start-up record.
        cXmlNode root;
        root.parse(initXml(0).c_str());
        std::unique_ptr<char, decltype(&free)> list(root.getChild("ParameterList")->toString(), &free);
        storeParameters(list.get());
    }
    // GoogleTest builds a new fixture object for each test, so the lists in FakeHost start empty
    // and a test may compare their sizes with fixed counts.
    Module module{BRIMCOT_MODULE};
    FakeHost host;
    int hostObject = 0;
};

TEST_F(BrimcotModule, ExportsBeforeInitializeAnswerNotLoaded)
{
    char buffer[64];
    // The size passed in counts characters without the terminator, so a buffer of 64 bytes is
    // offered as 63.
    int size = 63;
    EXPECT_EQ(module.fn<BufferFn>("GetTitleInfo")(buffer, &size), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<BufferFn>("GetParameterList")(buffer, &size), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<GetParameterFn>("GetParameter")("Hue Value", buffer, &size), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltSetParameterListFn>("SetParameterList")("<ParameterList/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltSetParameterFn>("SetParameter")("<ZeltParameter/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltInitRegionResultsFn>("InitRegionResults")(1, 0), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltInitRegionResults2Fn>("InitRegionResults2")("<RegionResults/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer")("<View/>", "<ViewPos/>"), ZELT_E_NOT_LOADED);
    EXPECT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), ZELT_E_NOT_LOADED);
    // Terminate answers 0 with nothing loaded, and again on a second call. TearDown relies on
    // this, since it makes a third call after this test.
    EXPECT_EQ(module.terminate(), 0);
    EXPECT_EQ(module.terminate(), 0);
}

TEST_F(BrimcotModule, TitleInfoAndBufferProtocol)
{
    // No start-up record is needed to ask for the title, so a host can list a plug-in without
    // setting up a run.
    ASSERT_EQ(module.initialize(nullptr), 0);
    std::string text;
    ASSERT_EQ(module.titleInfo(text), 0);
    cZeltInfo info;
    info.fromXml(text.c_str());
    EXPECT_STREQ(info.getTitle(), "Halmet 2004-08-11");
    EXPECT_STREQ(info.getVersion(), "8.100");
    EXPECT_STREQ(info.getDllName(), "Brimcot.dll");
    EXPECT_STREQ(info.getDescription(), "Counts Positive Pixels into Three Intensity Bins");
    // These are the module's own parameters. The start-up test below finds the same 8 after the 7
    // that come from the host.
    EXPECT_EQ(info.getParameterCount(), 8);
    EXPECT_EQ(info.getResultTitleCount(), 13);

    // Exactly the length fits (with the terminator in size + 1 bytes); one less does not.
    const int length = static_cast<int>(text.size());
    // Filling with 'x' leaves no zero byte in the buffer, so the text read back from it equals the
    // expected one only if the export wrote its own terminator.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, 'x');
    int size = length;
    EXPECT_EQ(module.fn<BufferFn>("GetTitleInfo")(buffer.data(), &size), 0);
    EXPECT_EQ(std::string(buffer.data()), text);
    EXPECT_EQ(size, length);
    std::vector<char> small(static_cast<size_t>(length), 'x');
    size = length - 1;
    // A refused call writes nothing to the buffer but sets size to the length it needs. The caller
    // can then allocate size + 1 bytes and ask again.
    EXPECT_EQ(module.fn<BufferFn>("GetTitleInfo")(small.data(), &size), ZELT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, length);
    EXPECT_EQ(small[0], 'x');
}

TEST_F(BrimcotModule, StartUpDefinesParametersAndChangesViewDefaults)
{
    ASSERT_EQ(module.initialize(nullptr), 0);
    // A second Initialize on a loaded module is accepted. One list at the host after both calls
    // shows that the start with a null record sends none.
    ASSERT_EQ(module.initialize(initXml(hostObject).c_str()), 0);
    ASSERT_EQ(host.parameterLists.size(), 1u);
    cXmlNode sent;
    sent.parse(host.parameterLists[0].c_str());
    // The host's 7 parameters keep indexes 0 to 6 and the module's 8 follow at 7 to 14. That is
    // why Overlap Size and Image Zoom are looked up at 2 and 3, and the module's first and last at
    // 7 and 14. A parameter added on either side moves these indexes.
    ASSERT_EQ(sent.getChildCount("ZeltParameter"), 7 + 8);
    EXPECT_STREQ(zelt::childText(*sent.getChild("ZeltParameter", 2), "Value"), "0");     // Overlap Size
    EXPECT_STREQ(zelt::childText(*sent.getChild("ZeltParameter", 3), "Value"), "1.000000"); // Image Zoom
    EXPECT_STREQ(zelt::childText(*sent.getChild("ZeltParameter", 7), "Name"), "Hue Value");
    EXPECT_STREQ(zelt::childText(*sent.getChild("ZeltParameter", 14), "Name"), "Inp(High)");
    EXPECT_STREQ(zelt::childText(*sent.getChild("ZeltParameter", 14), "Min"), "-1");

    // The cache is empty after start-up; the parameters the run fetched are listed after it.
    char buffer[8192];
    int size = 8191;
    ASSERT_EQ(module.fn<BufferFn>("GetParameterList")(buffer, &size), 0);
    EXPECT_STREQ(buffer, "<ParameterList></ParameterList>");
    // InitAlgoParameters makes the module fetch its parameters from the host. The cache then holds
    // 8 records and not 15, because the host's view parameters are not among those fetched.
    ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
    // The size goes in and out of these calls, so it is set to the full capacity again before each
    // one rather than reused from the last answer.
    size = 8191;
    ASSERT_EQ(module.fn<BufferFn>("GetParameterList")(buffer, &size), 0);
    cXmlNode fetched;
    fetched.parse(buffer);
    EXPECT_EQ(fetched.getChildCount("ZeltParameter"), 8);

    size = 8191;
    EXPECT_EQ(module.fn<GetParameterFn>("GetParameter")("Hue Width", buffer, &size), 0);
    EXPECT_NE(std::strstr(buffer, "<Name>Hue Width</Name>"), nullptr);
    size = 8191;
    // An unknown name gets the general failure code, which a caller can tell from a module that is
    // not loaded or a buffer that is too small.
    EXPECT_EQ(module.fn<GetParameterFn>("GetParameter")("No Such", buffer, &size), ZELT_E_FAIL);
}

TEST_F(BrimcotModule, ParameterRecordsBareNestedAndMalformed)
{
    ASSERT_EQ(module.initialize(initXml(hostObject).c_str()), 0);
    // The start-up has already sent a list, so the test counts from here: the plain record must
    // add none and the two dependent ones exactly one each.
    const size_t before = host.parameterLists.size();
    auto setParameter = module.fn<ZeltSetParameterFn>("SetParameter");
    const std::string plain = parameterXml("Hue Value", eDouble, "0.2");
    const std::string dependent = parameterXml("Hue Value", eDouble, "0.2", true);
    // Without dependents nothing goes back to the host.
    EXPECT_EQ(setParameter(plain.c_str()), 0);
    EXPECT_EQ(host.parameterLists.size(), before);
    // With dependents the (empty) list of what the hook fetched goes back, bare or nested.
    EXPECT_EQ(setParameter(dependent.c_str()), 0);
    EXPECT_EQ(setParameter(("<Wrapper>" + dependent + "</Wrapper>").c_str()), 0);
    EXPECT_EQ(host.parameterLists.size(), before + 2);
    // This record is well formed but holds no ZeltParameter. It gets the same code as the cut-off
    // text and the null pointer below it.
    EXPECT_EQ(setParameter("<Wrapper><Other/></Wrapper>"), ZELT_E_BAD_RECORD);
    EXPECT_EQ(setParameter("<ZeltParameter><Name>x"), ZELT_E_BAD_RECORD);
    EXPECT_EQ(setParameter(nullptr), ZELT_E_BAD_RECORD);
    auto setList = module.fn<ZeltSetParameterListFn>("SetParameterList");
    EXPECT_EQ(setList("<ParameterList></ParameterList>"), 0);
    EXPECT_EQ(setList("<ParameterList>"), ZELT_E_BAD_RECORD);
    // A malformed start-up record is refused without dropping the algorithm that is already
    // loaded: the SetParameter call at the end of this test still answers 0.
    EXPECT_EQ(module.initialize("<ZeltInitXml>"), ZELT_E_BAD_RECORD);
    // An over-long parameter text is an ordinary record, read without overrun.
    const std::string longName = parameterXml(std::string(100000, 'n').c_str(), eString, "v", true);
    EXPECT_EQ(setParameter(longName.c_str()), 0);
}

TEST_F(BrimcotModule, RegionsAreDeclined)
{
    ASSERT_EQ(module.initialize(initXml(hostObject).c_str()), 0);
    // The plug-in refuses to take over a whole region, with or without a ZeltRoa in the record,
    // and through the older call with two numbers as well. It gets the pixels of a region view by
    // view, as in the run below.
    auto init2 = module.fn<ZeltInitRegionResults2Fn>("InitRegionResults2");
    EXPECT_EQ(init2("<RegionResults><RegionCount>2</RegionCount><CurrentRegion>0</CurrentRegion></RegionResults>"),
              ZELT_E_REGION_REFUSED);
    EXPECT_EQ(init2("<RegionResults><RegionCount>2</RegionCount><CurrentRegion>0</CurrentRegion>"
                    "<ZeltRoa></ZeltRoa></RegionResults>"),
              ZELT_E_REGION_REFUSED);
    EXPECT_EQ(module.fn<ZeltInitRegionResultsFn>("InitRegionResults")(2, 0), ZELT_E_REGION_REFUSED);
}

// A view text as the host writes it.
std::string viewXml(const std::vector<uint8_t>& pixels, int width, int height, double zoom)
{
    // The record carries the address of the pixels and not a copy. The vector must therefore
    // outlive the AnalyzeImageBuffer call, and the module paints its markup straight into it.
    // Three channels mean width x height x 3 bytes: a 2 x 2 view needs 12.
    return "<View><ViewBufferPointer>" + zelt::pointerToText(pixels.data()) +
           "</ViewBufferPointer><Zoom>" + zelt::doubleText(zoom) + "</Zoom><MPP>0.500000</MPP><P1>0|0</P1><P2>" +
           std::to_string(width) + "|" + std::to_string(height) +
           "</P2><ChannelCount>3</ChannelCount><ClassLabelChannelCount>0</ClassLabelChannelCount>"
           "<NeighborhoodSizePixels>0</NeighborhoodSizePixels></View>";
}

TEST_F(BrimcotModule, TwoRegionRunReportsCountsAndSummaryAndRestartsFromZero)
{
    ASSERT_EQ(module.initialize(initXml(hostObject).c_str()), 0);
    auto analyze = module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer");
    // The second pass expects the same numbers as the first. Had the totals been carried over, the
    // strong count of region 0 would be 6 instead of 3.
    for (int run = 0; run < 2; ++run) {
        // The fake host keeps adding to its list, so without this the second run would end with 6
        // results.
        host.results.clear();
        ASSERT_EQ(module.fn<ZeltInitAlgoParametersFn>("InitAlgoParameters")(), 0);
        // Region 0 over two views: 3 strong + 1 negative, then 2 medium + 2 background.
        std::vector<uint8_t> a = {120, 60, 40, 120, 60, 40, 120, 60, 40, 60, 80, 160};
        // The pixel vectors are made anew in each run because the module paints over them; reused
        // ones would feed markup colours into the second classification.
        std::vector<uint8_t> b = {160, 100, 60, 160, 100, 60, 255, 255, 255, 255, 0, 0};
        // Region 1: 1 weak, 1 negative.
        std::vector<uint8_t> c = {230, 200, 170, 60, 80, 160};
        // The first flag marks the last view of a region and the second the final view of the run;
        // then come the region count and the region's index. Region 0 thus stays open after this
        // view and is closed by the next one.
        ASSERT_EQ(analyze(viewXml(a, 2, 2, 1.0).c_str(), viewPosXml(false, false, 2, 0).c_str()), 0);
        ASSERT_EQ(analyze(viewXml(b, 2, 2, 1.0).c_str(), viewPosXml(true, false, 2, 0).c_str()), 0);
        ASSERT_EQ(analyze(viewXml(c, 2, 1, 1.0).c_str(), viewPosXml(true, true, 2, 1).c_str()), 0);
        // The results go back in the same buffer, with the red byte of each class colour checked
        // here. c[3] is the red byte of the second pixel in that view.
        EXPECT_EQ(a[0], 155); // painted strong
        EXPECT_EQ(c[0], 255); // painted weak
        EXPECT_EQ(c[3], 0);   // painted negative
        ASSERT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);

        ASSERT_EQ(host.results.size(), 3u);
        cZeltResult r0, r1, summary;
        auto first = attributesOf(host.results[0], r0);
        EXPECT_EQ(r0.getResultType(), eREGION);
        EXPECT_EQ(r0.getAddCurrentROA(), 1);
        EXPECT_EQ(first.size(), 14u);
        EXPECT_EQ(first["Nsp = Number of Strong Positive"], "3.");
        // Each strong pixel adds 73 and each medium one 107, which fits the channel mean rounded
        // to a whole number: (120 + 60 + 40) / 3 = 73.33 and (160 + 100 + 60) / 3 = 106.67. So 3 x
        // 73 = 219 and 2 x 107 = 214.
        EXPECT_EQ(first["Isp = Total Intensity of Strong Positive"], "219.");
        EXPECT_EQ(first["Np  = Number of Positive"], "2.");
        EXPECT_EQ(first["Ip  = Total Intensity of Positive"], "214.");
        EXPECT_EQ(first["Nn = Number of Negative"], "1.");
        // The two background pixels are left out: 3 strong + 2 medium + 1 negative = 6 of the 8
        // pixels in the region.
        EXPECT_EQ(first["NTotal = Total Number (Positive+Negative)"], "6.");
        // At 0.5 micrometres per pixel and zoom 1, a pixel covers 0.25 square micrometres. Six
        // counted pixels make 1.5, which is 1.5e-6 square millimetres; the exponent is written
        // with three digits.
        EXPECT_EQ(first["ATotal = Total Area  (millimeter-squared)"], "1.5e-006");
        // 5 positive of 6 counted pixels. The two ratios below divide by the 5 positive ones
        // alone: 3 / 5 = 0.6 and (219 + 214) / 5 = 86.6.
        EXPECT_EQ(first["Positivity = NPositive/NTotal"], "0.833333");
        EXPECT_EQ(first["Nsr  =  Nsp/(Nwp+Np+Nsp)"], "0.6");
        EXPECT_EQ(first["Iavg = (Iwp+Ip+Isp)/(Nwp+Np+Nsp)"], "86.6");
        auto second = attributesOf(host.results[1], r1);
        EXPECT_EQ(second["Nwp = Number of Weak Positive"], "1.");
        EXPECT_EQ(second["Nn = Number of Negative"], "1.");
        EXPECT_EQ(second["Nsp = Number of Strong Positive"], "0.");
        EXPECT_EQ(second["Nsr  =  Nsp/(Nwp+Np+Nsp)"], "0.");
        auto whole = attributesOf(host.results[2], summary);
        EXPECT_EQ(summary.getResultType(), eSUMMARY);
        // The summary belongs to no single region, so unlike a region result it does not ask for
        // the current outline to be added.
        EXPECT_EQ(summary.getAddCurrentROA(), 0);
        cZeltAttribute* head = nullptr;
        // The first attribute is fetched by index because its position matters here: the
        // algorithm's title must head the summary.
        summary.getAttribute(0, &head);
        EXPECT_EQ(head->name, "Algorithm");
        EXPECT_EQ(head->value, "Halmet 2004-08-11");
        EXPECT_EQ(whole["Version"], "8.100");
        // 6 counted pixels from region 0 and 2 from region 1.
        EXPECT_EQ(whole["NTotal = Total Number (Positive+Negative)"], "8.");
        EXPECT_EQ(whole["*** Algorithm Inputs ***"], "*** Algorithm Inputs ***");
        // The inputs are listed as the parameters stand and not as the views came: these views are
        // at most 2 pixels wide.
        EXPECT_EQ(whole["View Width"], "1024");
        EXPECT_EQ(whole["Overlap Size"], "0");
        EXPECT_EQ(whole["Classifier"], "");
        EXPECT_EQ(whole["Intensity Threshold Negative Pixels"], "-1");
        EXPECT_EQ(whole["Intensity Threshold MEDIUM (Upper Limit)"], "175");
    }
}

TEST_F(BrimcotModule, BadViewInputNeverWritesOutOfBounds)
{
    ASSERT_EQ(module.initialize(initXml(hostObject).c_str()), 0);
    auto analyze = module.fn<ZeltAnalyzeImageBufferFn>("AnalyzeImageBuffer");
    // One strong pixel, 3 bytes, shared by several calls. The module may repaint it between them,
    // which does no harm as the calls are checked by their return codes alone.
    std::vector<uint8_t> px = {120, 60, 40};
    EXPECT_EQ(analyze(viewXml(px, 1, 1, 1.0).c_str(), "<ViewPos>"), ZELT_E_BAD_RECORD);
    EXPECT_EQ(analyze(viewXml(px, 1, 1, 1.0).c_str(), nullptr), ZELT_E_BAD_RECORD);
    // A region index beyond the first view's count, and a negative one.
    EXPECT_EQ(analyze(viewXml(px, 1, 1, 1.0).c_str(), viewPosXml(false, false, 1, 0).c_str()), 0);
    // The first view announced one region, so index 0 alone is valid. Views for regions 5 and -3
    // still answer 0, and PostRunCleanup can end the run afterwards.
    EXPECT_EQ(analyze(viewXml(px, 1, 1, 1.0).c_str(), viewPosXml(true, false, 1, 5).c_str()), 0);
    EXPECT_EQ(analyze(viewXml(px, 1, 1, 1.0).c_str(), viewPosXml(true, false, 1, -3).c_str()), 0);
    // A view record with missing fields: no buffer, nothing analysed.
    EXPECT_EQ(analyze("<View></View>", viewPosXml(true, true, 1, 0).c_str()), 0);
    EXPECT_EQ(module.fn<ZeltPostRunCleanupFn>("PostRunCleanup")(), 0);
}

TEST_F(BrimcotModule, RegistersItsOwnPathUnderItsTitle)
{
    // This is the same title that GetTitleInfo returns, so a change of title has to be made in
    // both tests.
    expectRegistersUnderTitle(module, BRIMCOT_MODULE, "Halmet 2004-08-11");
}

// The class-factory entry points answer as the COM layer's modules do for a class they lack,
// and the module may be unloaded only while it holds no algorithm object.
TEST_F(BrimcotModule, ClassFactoryExportsServeNoClassAndTellWhenTheModuleMayGo)
{
    auto getClassObject = module.fn<ZeltDllGetClassObjectFn>(ZELT_EXPORT_GET_CLASS_OBJECT);
    auto canUnloadNow = module.fn<ZeltDllCanUnloadNowFn>(ZELT_EXPORT_CAN_UNLOAD_NOW);
    // Both pointers are checked before use, since calling an export that was not found would crash
    // the test program instead of failing the test.
    ASSERT_TRUE(getClassObject);
    ASSERT_TRUE(canUnloadNow);
    // Starts as a non-null address, so the check below proves that the module cleared it. COM
    // requires the out pointer to be null when no object is returned.
    void* object = &hostObject;
    EXPECT_EQ(getClassObject("{00000000-0000-0000-0000-000000000001}", "{00020400-0000-0000-C000-000000000046}",
                             &object),
              static_cast<int>(com::CLASS_E_CLASSNOTAVAILABLE));
    EXPECT_EQ(object, nullptr);
    // With no place to store the object the answer is E_POINTER, even though the class and
    // interface ids are null too.
    EXPECT_EQ(getClassObject(nullptr, nullptr, nullptr), static_cast<int>(com::E_POINTER));
    EXPECT_EQ(canUnloadNow(), static_cast<int>(com::S_OK));
    ASSERT_EQ(module.fn<ZeltInitializeFn>("Initialize")(nullptr), 0);
    // S_FALSE is a success code in COM, so the exact value has to be compared: a test for failure
    // alone could not tell it from S_OK.
    EXPECT_EQ(canUnloadNow(), static_cast<int>(com::S_FALSE));
    EXPECT_EQ(module.terminate(), 0);
    EXPECT_EQ(canUnloadNow(), static_cast<int>(com::S_OK));
}

TEST(SdkPlugins, TwoPluginsKeepTheirOwnObjects)
{
    // Loaded globally, so any symbol either module left open would be bound across them.
    Module brimcot(BRIMCOT_MODULE, RTLD_NOW | RTLD_GLOBAL);
    Module second(SECOND_MODULE, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(brimcot.handle, nullptr);
    ASSERT_NE(second.handle, nullptr);
    ASSERT_EQ(second.initialize(nullptr), 0);
    std::string text;
    // Just the second plug-in has been started. If the two shared their algorithm object, this
    // call would answer with the other one's title.
    EXPECT_EQ(brimcot.titleInfo(text), ZELT_E_NOT_LOADED);
    ASSERT_EQ(brimcot.initialize(nullptr), 0);
    ASSERT_EQ(brimcot.titleInfo(text), 0);
    EXPECT_NE(text.find("<Title>Halmet 2004-08-11</Title>"), std::string::npos);
    ASSERT_EQ(second.titleInfo(text), 0);
    EXPECT_NE(text.find("<Title>Second plug-in</Title>"), std::string::npos);
    // There is no fixture here to end the modules, so the test does it. It needs no host either,
    // because both were started with a null record.
    brimcot.terminate();
    second.terminate();
}

} // namespace
