// The plug-in base on its own: view records, the per-region table of the view dispatch, the
// callback list, parameter fetching with a regrown buffer, and the registry key class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cXmlNode.h"
#include "platform/Registry.h"
#include "plugins/sdk/cRegistryKey.h"
#include "plugins/sdk/cZeltAlgorithm2.h"
#include "testing/TempEnv.h"
#include "zeltobjects/records/ZeltRecordText.h"

namespace {

// Corner texts are checked through differences. "100|200" against "356|456" gives 356 - 100 = 256
// and 456 - 200 = 256. When either half of the first corner is missing, both its coordinates count
// as 0, so the size equals the second corner, 356 by 456.
TEST(SdkViewRecords, CornersAndFlags)
{
    struct Case {
        const char* p1;
        const char* p2;
        int width, height;
    };
    const Case cases[] = {
        {"100|200", "356|456", 256, 256},
        {"100", "356|456", 356, 456},
        {"|200", "356|456", 356, 456},
    };
    for (const auto& c : cases) {
        ViewRecord view;
        view.fromXml((std::string("<View><P1>") + c.p1 + "</P1><P2>" + c.p2 + "</P2></View>").c_str());
        EXPECT_EQ(view.P2x - view.P1x, c.width) << c.p1;
        EXPECT_EQ(view.P2y - view.P1y, c.height) << c.p1;
    }
    // The word true is taken in upper, lower or mixed case.
    for (const char* flag : {"true", "TRUE", "True"}) {
        ViewPosRecord pos;
        ASSERT_EQ(pos.fromXml((std::string("<ViewPos><ReportRegionResult>") + flag + "</ReportRegionResult></ViewPos>").c_str()), 0);
        EXPECT_EQ(pos.ReportRegionResult, 1);
    }
    // Other spellings of yes still parse with answer 0, but they leave the flag at 0. A writer of
    // these records has to spell out true.
    for (const char* flag : {"1", "Yes"}) {
        ViewPosRecord pos;
        ASSERT_EQ(pos.fromXml((std::string("<ViewPos><ReportRegionResult>") + flag + "</ReportRegionResult></ViewPos>").c_str()), 0);
        EXPECT_EQ(pos.ReportRegionResult, 0);
    }
    // The brace order is XMin, XMax, YMin, YMax, not corner by corner: the 2 is the right edge and
    // the 3 the top or bottom bound that YMin names.
    BoxRecord box{1, 2, 3, 4};
    EXPECT_EQ(box.toXml(), "<Box><XMin>1</XMin><XMax>2</XMax><YMin>3</YMin><YMax>4</YMax></Box>");
    ChannelListRecord list;
    list.fromXml("<Channel_List><Channel><MPP>0.5</MPP></Channel></Channel_List>");
    ASSERT_EQ(list.channelCount(), 1);
    // The channel text holds nothing but MPP, yet the channel has a metadata object with its
    // element name set, so a reader can follow the pointer.
    EXPECT_STREQ(list.channels[0].metadata->getName(), "ImageMetaData");
}

// A view text that does not parse leaves a record read before as it was and says so.
TEST(SdkViewRecords, AnUnreadableTextLeavesTheRecord)
{
    // Two channels and a zoom are read first, so that a partial update would show. The unclosed
    // text names one channel without a zoom; applying any of it could change the count, the second
    // MPP or Zoom.
    ChannelListRecord list;
    ASSERT_EQ(list.fromXml("<Channel_List><Zoom>0.5</Zoom><Channel><MPP>0.25</MPP></Channel>"
                           "<Channel><MPP>0.5</MPP></Channel></Channel_List>"),
              0);
    EXPECT_EQ(list.fromXml("<Channel_List><Channel>"), -1006);
    ASSERT_EQ(list.channelCount(), 2);
    EXPECT_EQ(list.channels[1].MPP, 0.5);
    EXPECT_EQ(list.Zoom, 0.5);

    ViewRecord view;
    ASSERT_EQ(view.fromXml("<View><P1>1|2</P1><P2>11|12</P2></View>"), 0);
    EXPECT_EQ(view.fromXml("no view"), -1006);
    EXPECT_EQ(view.P2x, 11);
}

// Remembers the RegionData each view brings and leaves a marker of its own.
class RegionProbe : public cZeltAlgorithm2 {
public:
    // The incoming pointer is stored before it is overwritten, so seen holds what the dispatch
    // supplied and not the probe's own marker. The marker is the region index plus 100, e.g. 101
    // for region 1. It is only compared, never followed as an address.
    int AnalyzeView(ViewRecord*, ViewPosRecord* pos) override
    {
        seen.push_back(pos->RegionData);
        pos->RegionData = reinterpret_cast<void*>(static_cast<intptr_t>(pos->CurrentRoaIndex) + 100);
        // A nonzero answer that is not one of the ZELT_E codes used here, so the test can tell
        // whether the dispatch passes it on or replaces it.
        return fail ? 7 : 0;
    }
    std::vector<void*> seen;
    bool fail = false;
};

std::string view(bool buffer)
{
    // Static, because the text carries the address of this array and is used after the function
    // has returned.
    static uint8_t pixel[3];
    return buffer ? "<View><ViewBufferPointer>" + zelt::pointerToText(pixel) + "</ViewBufferPointer></View>"
                  : "<View></View>";
}

// Count and index are written as given, without a check that the index is below the count, so
// tests can send positions that do not fit the table.
std::string pos(int count, int index)
{
    return "<ViewPos><RoaCount>" + std::to_string(count) + "</RoaCount><CurrentRoaIndex>" +
           std::to_string(index) + "</CurrentRoaIndex></ViewPos>";
}

// Visits regions 1, 2 and 1 again, then 1 without a buffer. The first visit to a region brings
// null, and the marker left by region 1 comes back on its second visit although region 2 was
// analysed in between.
TEST(SdkViewDispatch, RegionDataPerRegionAcrossViews)
{
    RegionProbe probe;
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(3, 1).c_str()), 0);
    EXPECT_EQ(probe.regionTableSize(), 3u);
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(3, 2).c_str()), 0);
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(3, 1).c_str()), 0);
    ASSERT_EQ(probe.analyzeViewBuffer(view(false).c_str(), pos(3, 1).c_str()), 0);
    ASSERT_EQ(probe.seen.size(), 4u);
    EXPECT_EQ(probe.seen[0], nullptr);
    EXPECT_EQ(probe.seen[1], nullptr);
    EXPECT_EQ(probe.seen[2], reinterpret_cast<void*>(101));
    EXPECT_EQ(probe.seen[3], nullptr); // no buffer: no region value
    // An index beyond the first view's count grows the table instead of writing past it.
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(9, 8).c_str()), 0);
    EXPECT_EQ(probe.regionTableSize(), 9u);
    probe.fail = true;
    // The hook's 7 does not reach the caller: any test of the answer sees ZELT_E_ANALYSIS_FAILED.
    // A position text that does not parse gives a different code, ZELT_E_BAD_RECORD.
    EXPECT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(3, 0).c_str()), ZELT_E_ANALYSIS_FAILED);
    EXPECT_EQ(probe.analyzeViewBuffer(view(true).c_str(), "not xml <"), ZELT_E_BAD_RECORD);
    // The cleanup drops the table itself, not just its values, so hasRegionTable turns false.
    probe.PostRunCleanup();
    EXPECT_FALSE(probe.hasRegionTable());
}

// The region count and index of a view position come from the host's record: a count or an
// index near the integer limit neither allocates a table of that size nor loses the regions
// within the bound.
TEST(SdkViewDispatch, AHugeRegionCountOrIndexIsBounded)
{
    RegionProbe probe;
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(2147483647, 4).c_str()), 0);
    EXPECT_EQ(probe.regionTableSize(), size_t(cZeltAlgorithm2::kMaxRegionSlots));
    // The same index is sent twice on purpose. The first call leaves a marker, and the second
    // would receive it if a slot had been kept. Region 4, visited before both, must still get its
    // 104 afterwards.
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(2147483647, 2147483600).c_str()), 0);
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(2147483647, 2147483600).c_str()), 0);
    EXPECT_EQ(probe.regionTableSize(), size_t(cZeltAlgorithm2::kMaxRegionSlots));
    ASSERT_EQ(probe.analyzeViewBuffer(view(true).c_str(), pos(2147483647, 4).c_str()), 0);
    ASSERT_EQ(probe.seen.size(), 4u);
    EXPECT_EQ(probe.seen[2], nullptr); // past the bound: no value kept
    EXPECT_EQ(probe.seen[3], reinterpret_cast<void*>(104));
    probe.PostRunCleanup();

    RegionProbe grown;
    ASSERT_EQ(grown.analyzeViewBuffer(view(true).c_str(), pos(1, 0).c_str()), 0);
    // Growing to fit this index would need index + 1 slots, which is beyond the range of a 32-bit
    // int. The view is still analysed with answer 0, and the table stays at the single slot made
    // by the first view.
    ASSERT_EQ(grown.analyzeViewBuffer(view(true).c_str(), pos(1, 2147483647).c_str()), 0);
    EXPECT_EQ(grown.regionTableSize(), 1u);
}

// One counter for each log function, to show which of two entries with the same name the base
// calls. The tests reset them before counting, since other objects may have logged.
int gLogCalls[2];
void logA(void*, int, int, const char*, ...) { ++gLogCalls[0]; }
void logB(void*, int, int, const char*, ...) { ++gLogCalls[1]; }

std::vector<std::pair<int, int>> gFetches; // (size passed, buffer capacity implied)
// Plays a host whose record is larger than the first buffer offered. It writes the size it wants
// into *size and answers ZELT_E_BUFFER_TOO_SMALL without touching the buffer; the caller has to
// come back with that size. The 4500 characters of the value alone exceed an offer of 1024, while
// the whole record fits in 5000.
int growingHost(void*, int, const char*, int* size, char* buffer)
{
    gFetches.emplace_back(*size, 0);
    // Built once, on the first call, so each later fetch sees the same text and the same length.
    static const std::string record = [] {
        cZeltParameter p;
        p.setName("Wide");
        p.setType(eString);
        p.setValue(std::string(4500, 'w').c_str());
        std::string out;
        p.toXmlString(out);
        return out;
    }();
    if (static_cast<int>(record.size()) > *size) {
        *size = 5000;
        return ZELT_E_BUFFER_TOO_SMALL;
    }
    // size() leaves out the terminating zero, so one more byte is copied to hand over a complete C
    // string.
    std::memcpy(buffer, record.c_str(), record.size() + 1);
    return 0;
}

TEST(SdkBase, CallbackListKeepsFirstEntryAndRetriesWithTheHostsSize)
{
    cZeltAlgorithm2 algorithm;
    auto entry = [](const char* name, void* fn) {
        return std::string("<Callback Name=\"") + name + "\" FunctionPointer=\"" + zelt::pointerToText(fn) + "\"/>";
    };
    // Holds a name listed twice and a name with a null pointer that the test calls Unknown.
    // Neither makes the reading fail.
    const std::string text = "<ZeltInitXml><CallbackList>" + entry("Log", reinterpret_cast<void*>(&logA)) +
                             entry("Log", reinterpret_cast<void*>(&logB)) +
                             entry("GetParameterCallback", reinterpret_cast<void*>(&growingHost)) +
                             entry("Unknown", nullptr) + "</CallbackList></ZeltInitXml>";
    cXmlNode root;
    ASSERT_TRUE(root.parse(text.c_str()));
    ASSERT_EQ(algorithm.readCallbackList(root), 0);
    // Without a CallbackList element the reading is refused, but the callbacks taken before stay
    // in place: the fetch below still reaches growingHost.
    cXmlNode bare;
    bare.parse("<ZeltInitXml/>");
    EXPECT_EQ(algorithm.readCallbackList(bare), ZELT_E_BAD_RECORD);

    gFetches.clear();
    // One call by name makes two fetches: the first offers 1024 bytes, the second the 5000 the
    // host asked for.
    cZeltParameter* first = algorithm.GetParameterByName("Wide");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(gFetches.size(), 2u);
    EXPECT_EQ(gFetches[0].first, 1024);
    EXPECT_EQ(gFetches[1].first, 5000);
    EXPECT_STREQ(first->getName(), "Wide");
    // An index equal to the count is one past the last parameter and gives null.
    EXPECT_EQ(algorithm.GetParameter(algorithm.GetParameterCount()), nullptr);

    gLogCalls[0] = gLogCalls[1] = 0;
    {
        // The inner block ends this object's life before the counters are read, because the
        // messages counted come from its destructor. The outer algorithm is still alive then and
        // adds none of its own.
        cZeltAlgorithm2 scoped;
        scoped.readCallbackList(root);
    }
    EXPECT_EQ(gLogCalls[0], 2); // both destructor messages went to the first Log entry
    EXPECT_EQ(gLogCalls[1], 0);
}

TEST(SdkBase, ExtensionSettersFillTheTitleRecord)
{
    // Only three setters are called, so the expected text also pins the defaults of the other
    // fields, such as MaskValue 255 and PreProcessImage 1. A null title is written as an empty
    // element.
    cZeltAlgorithm2 algorithm;
    EXPECT_EQ(algorithm.GetInterfaceVersion(), 20001);
    algorithm.SetParameterCount(3);
    algorithm.SetTitle(nullptr);
    algorithm.SetIncremental(2);
    std::string text;
    algorithm.GetTitleInfo()->toXml(text);
    EXPECT_EQ(text,
              "<ZeltInfo><ZeltVersion>20001</ZeltVersion><Title/><Description/>"
              "<Version/><DllName/><ParameterCount>3</ParameterCount><MaskValue>255</MaskValue>"
              "<Incremental>2</Incremental><AlgoReportsProgress>0</AlgoReportsProgress>"
              "<PreProcessImage>1</PreProcessImage><ClassLabelImage>0</ClassLabelImage>"
              "<IsPreProcessor>0</IsPreProcessor><ReportsClassifierDefinition>0</ReportsClassifierDefinition>"
              "<MultiChannelInterfaceSupported>0</MultiChannelInterfaceSupported><ResultTitleList/>"
              "</ZeltInfo>");
    EXPECT_EQ(algorithm.GetParameterCount(), 3);
}

TEST(SdkBase, EveryAddedOperationAnswersZero)
{
    cZeltAlgorithm2 algorithm;
    // SetAddCurrentROA is included with a null result, which must also answer 0. The setters run
    // in the order listed, on one object.
    const int answers[] = {
        algorithm.SetParameterCount(2), algorithm.SetDllName("a.so"), algorithm.SetTitle("T"),
        algorithm.SetDescription("D"), algorithm.SetVersion("1"), algorithm.SetMaskValue(7),
        algorithm.SetIncremental(1), algorithm.SetAlgoReportsProgress(1), algorithm.SetPreProcessImage(0),
        algorithm.SetClassLabelImage(1), algorithm.SetReportsClassifierDefinition(1), algorithm.SetIsPreProcessor(0),
        algorithm.SetMultiChannelInterfaceSupported(0), algorithm.SetAddCurrentROA(nullptr), algorithm.PostRunCleanup(),
    };
    for (size_t i = 0; i < std::size(answers); ++i)
        EXPECT_EQ(answers[i], 0) << "operation " << i;

    // With a real result the setting goes into that record, which is why the check reads the
    // result's text and not the algorithm's.
    cZeltResult result;
    EXPECT_EQ(algorithm.SetAddCurrentROA(&result), 0);
    std::string text;
    result.toXml(text);
    EXPECT_NE(text.find("<AddCurrentROA>True</AddCurrentROA>"), std::string::npos) << text;
}

// Reads the status and score the accumulated result carries when the hooks fill it.
class StatusProbe : public cZeltAlgorithm2 {
public:
    int ReportResults(cZeltResult* result, void*) override
    {
        seen = {result->getStatus(), result->getScore()};
        return 1;
    }
    // Forwards to the other hook, so the values are caught whichever of the two a result kind
    // leads to. The start value of -1 and -1 differs from the expected pair and would show that
    // neither hook ran.
    int ReportParameters(cZeltResult* result, void*) override { return ReportResults(result, nullptr); }
    std::pair<int, int> seen{-1, -1};
};

TEST(SdkBase, AccumulatedResultsCarryTheirStatusAndScore)
{
    for (int kind : {eREGION, eSUMMARY}) {
        StatusProbe probe;
        probe.SendAccumulatedResult(nullptr, 3, 9, nullptr, kind);
        EXPECT_EQ(probe.seen, std::make_pair(3, 9)) << kind;
    }
    // Here the caller owns the result, and SendResult writes status and score into it, in that
    // argument order. No callback list has been read, so this works without a host.
    StatusProbe probe;
    cZeltResult result;
    probe.SendResult(4, 5, &result, eREGION);
    EXPECT_EQ(result.getStatus(), 4);
    EXPECT_EQ(result.getScore(), 5);
}

TEST(SdkRegistryKey, RootsPathsAndValues)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    cRegistryKey key;
    // A handle that is not among the accepted roots is refused with 0, and the key stays on its
    // starting root, the current user.
    EXPECT_EQ(key.setRoot(cRegistryKey::kLocalMachine + 2), 0);
    EXPECT_EQ(key.root(), cRegistryKey::kCurrentUser);
    EXPECT_EQ(key.setRoot(cRegistryKey::kLocalMachine), 1);
    EXPECT_EQ(key.open("Software\\Missing", false), 0);
    EXPECT_NE(key.lastError(), 0);
    ASSERT_EQ(key.createKey("Software\\Test"), 1);
    // A 300-character value has to come back whole, so no short fixed buffer may cut it on the
    // way.
    EXPECT_EQ(key.setString("Name", std::string(300, 'p')), 1);
    EXPECT_EQ(platform::Registry::getString(platform::RegRoot::LocalMachine, "Software\\Test", "Name"),
              std::string(300, 'p'));
    EXPECT_EQ(key.deleteValue("Name"), 1);
    EXPECT_EQ(key.deleteValue("Name"), 0);
    // An empty path opens the root itself, and the path then reads back as empty.
    EXPECT_EQ(key.open("", false), 1);
    EXPECT_EQ(key.path(), "");
    // The root was set to the local machine above, so this shows that reset goes back to the
    // current user.
    key.reset();
    EXPECT_EQ(key.root(), cRegistryKey::kCurrentUser);
}

// A value is written into the key at the path as it stands: once that key is gone, the write
// is refused and does not bring the key back.
TEST(SdkRegistryKey, WriteIntoARemovedKeyIsRefused)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    cRegistryKey key;
    ASSERT_EQ(key.setRoot(cRegistryKey::kLocalMachine), 1);
    ASSERT_EQ(key.createKey("Software\\Gone"), 1);
    // The key is removed through the platform registry, not through the key object, which still
    // holds the path.
    ASSERT_TRUE(platform::Registry::deleteKey(platform::RegRoot::LocalMachine, "Software\\Gone"));
    EXPECT_EQ(key.setString("Name", "value"), 0);
    EXPECT_FALSE(platform::Registry::keyExists(platform::RegRoot::LocalMachine, "Software\\Gone"));
    // Creating the key again makes the same object writable again; the earlier refusal leaves no
    // lasting error state.
    ASSERT_EQ(key.createKey("Software\\Gone"), 1);
    EXPECT_EQ(key.setString("Name", "value"), 1);
}

// Each of the four predefined roots is taken, and a value written under it lands in that root's
// own store, not in another one's.
TEST(SdkRegistryKey, EveryPredefinedRootIsItsOwnStore)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    using platform::RegRoot;
    const std::pair<uint32_t, RegRoot> roots[] = {{cRegistryKey::kClassesRoot, RegRoot::ClassesRoot},
                                                  {cRegistryKey::kCurrentUser, RegRoot::CurrentUser},
                                                  {cRegistryKey::kLocalMachine, RegRoot::LocalMachine},
                                                  {cRegistryKey::kUsers, RegRoot::Users}};
    for (const auto& [handle, root] : roots) {
        cRegistryKey key;
        ASSERT_EQ(key.setRoot(handle), 1) << std::hex << handle;
        EXPECT_EQ(key.root(), handle);
        ASSERT_EQ(key.createKey("Software\\Roots"), 1);
        EXPECT_EQ(key.setString("Written", std::to_string(handle)), 1);
    }
    // Reading starts only after all four roots are written. Each value is the root's own handle
    // number, so if two roots shared a store, the later write would replace the earlier one and
    // the first root would read back the wrong number.
    for (const auto& [handle, root] : roots)
        EXPECT_EQ(platform::Registry::getString(root, "Software\\Roots", "Written"), std::to_string(handle))
            << std::hex << handle;
}

} // namespace
