/*
 * Calls the host's plug-in callbacks directly, as a plug-in would, and checks return codes,
 * forwarded records and the state left in the proxy. Each test builds its own cZeltAlgorithmPrx
 * and passes its address as the opaque host object, either as an argument or inside a record's
 * text. What the host forwards is caught by static handlers or by the fixture's message sink. Only
 * the test of dependent parameters loads real fixture plug-ins and reads their call traces; the
 * others need none.
 */
#include "HostTestSupport.h"

#include "zeltobjects/host/ZeltHostCallbacks.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace hosttest;

class Callbacks : public HostTest {};

// The handler is a plain function pointer without captures, so what it saw is kept in statics. A
// last of -1 means that no progress has been forwarded yet.
struct ProgressSeen {
    static void handler(cZeltProgress* record)
    {
        last = record->getPercentComplete();
        object = record->getCallBackObject();
        description = record->getStatusDescription();
    }
    static inline int last = -1;
    static inline void* object = nullptr;
    static inline std::string description;
};

// Ids and flags are appended in call order, so the test can compare the whole sequence; vertices
// holds the latest record's count only.
struct ResultSeen {
    static void handler(cZeltResult* record, int flag)
    {
        ids.push_back(record->getRegionId());
        flags.push_back(flag);
        vertices = record->getVertexCount();
    }
    static inline std::vector<int> ids;
    static inline std::vector<int> flags;
    static inline int vertices = 0;
};


TEST_F(Callbacks, GetParameterByIndexAndName)
{
    cZeltAlgorithmPrx proxy;
    proxy.addFrameworkParameters();
    std::vector<char> buffer(1025);
    // The size counts characters without the terminating zero, hence 1024 for a buffer of 1025. It
    // is also an output, which is why the test sets it again before the calls that depend on it.
    int size = 1024;
    // Index -1 selects the lookup by name, which ignores letter case.
    ASSERT_EQ(zelt::GetParameterCallback(&proxy, -1, "overlap size", &size, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data()).rfind("<ZeltParameter><Name>Overlap Size</Name>", 0), 0u);

    std::string record;
    proxy.getParameterAt(2)->toXmlString(record);
    const int length = static_cast<int>(record.size());
    size = length - 1;
    EXPECT_EQ(zelt::GetParameterCallback(&proxy, 2, nullptr, &size, buffer.data()), -1003);
    // A refused call reports the room needed with the terminating zero: a record of 80 characters
    // offered 79 gives back 81.
    EXPECT_EQ(size, length + 1);
    size = length;
    // Filled with 'x' so that the comparison below holds only if the callback writes the
    // terminating zero into the very last byte.
    std::vector<char> exact(static_cast<size_t>(length) + 1, 'x');
    EXPECT_EQ(zelt::GetParameterCallback(&proxy, 2, nullptr, &size, exact.data()), 0);
    EXPECT_EQ(std::string(exact.data()), record);

    // The framework parameters take indices 0 to 6, so 7 is the first one out of range.
    EXPECT_EQ(zelt::GetParameterCallback(&proxy, 7, nullptr, &size, buffer.data()), -1008);
    EXPECT_EQ(zelt::GetParameterCallback(&proxy, -1, "nothing", &size, buffer.data()), -1008);
    EXPECT_EQ(zelt::GetParameterCallback(nullptr, 0, nullptr, &size, buffer.data()), -4006);
    // A non-null address that is no proxy is refused with the same code as null.
    int stranger = 0;
    EXPECT_EQ(zelt::GetParameterCallback(&stranger, 0, nullptr, &size, buffer.data()), -4006);
}

TEST_F(Callbacks, SetParameterUpdatesOrAdds)
{
    cZeltAlgorithmPrx proxy;
    proxy.addFrameworkParameters();
    // Three records, three outcomes: the first matches an existing name without regard to case and
    // updates it, the second has no name and is skipped, the third is new and is appended. The
    // skipped one does not change the result of 0.
    EXPECT_EQ(zelt::SetParameterCallback(&proxy,
                                         "<List><ZeltParameter><Name>image zoom</Name><Type>0</Type><Value>0.25</Value>"
                                         "</ZeltParameter><ZeltParameter><Value>3</Value></ZeltParameter>"
                                         "<ZeltParameter><Name>Extra</Name><Type>2</Type><Value>on</Value>"
                                         "</ZeltParameter></List>"),
              0);
    // Seven framework parameters plus "Extra", which therefore sits at index 7.
    ASSERT_EQ(proxy.getParameterCount(), 8);
    double zoom = 0;
    EXPECT_EQ(proxy.getParameterAt(3)->getValue(&zoom), 0); // still a double named "Image Zoom"
    EXPECT_EQ(zoom, 0.25);
    EXPECT_STREQ(proxy.getParameterAt(7)->getName(), "Extra");
    // Text that does not parse still returns 0 and changes nothing; only the missing host object
    // is an error.
    EXPECT_EQ(zelt::SetParameterCallback(&proxy, "not < xml"), 0);
    EXPECT_EQ(proxy.getParameterCount(), 8);
    EXPECT_EQ(zelt::SetParameterCallback(nullptr, "<List/>"), -4006);
}

TEST_F(Callbacks, ChangedParametersWithDependentsReachBothPlugins)
{
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    ASSERT_EQ(proxy.initializeAlgorithms(), 0);
    // The trace opens the module without loading it, so this works only after select has mapped
    // the plug-ins. The assertion on ok() must precede any other use, since the trace functions
    // are looked up through that handle.
    FixtureTrace algorithm(proxy.algorithm().getModulePath());
    FixtureTrace pre(proxy.preProcessor().getModulePath());
    ASSERT_TRUE(algorithm.ok() && pre.ok());
    // Drops the calls recorded during start-up, so that the text checked below begins with the
    // hand-over.
    algorithm.reset();
    pre.reset();
    cZeltParameter* threshold = proxy.findParameter("threshold");
    ASSERT_NE(threshold, nullptr);
    // Setting the value is enough to trigger the hand-over; the test makes no further call to pass
    // it on.
    EXPECT_EQ(threshold->setValue(int32_t{200}), 0);
    EXPECT_EQ(algorithm.text().rfind("SetParameter;<ZeltParameter><Name>Threshold</Name>", 0), 0u) << algorithm.text();
    EXPECT_NE(pre.text().find("<Value>200</Value>"), std::string::npos);
    // No dependents, no hand-over.
    algorithm.reset();
    proxy.findParameter("View Height")->setValue(int32_t{300});
    EXPECT_EQ(algorithm.text(), "");
}

TEST_F(Callbacks, ProgressIsForwardedBelowOneHundredPercent)
{
    cZeltAlgorithmPrx proxy;
    int owner = 0;
    // The record names the proxy as its callback object, but the handler must receive the owner
    // registered here: the host swaps one for the other before forwarding.
    proxy.setProgressCallback(&ProgressSeen::handler, &owner);
    proxy.setLastError(-4002, "Failed to open image");
    auto progress = [&](int percent, int status) {
        cZeltProgress record;
        record.setCallBackObject(&proxy);
        record.setPercentComplete(percent);
        record.setProgressStatus(status);
        std::string text;
        record.toXml(text);
        return zelt::ProgressCallback(text.c_str());
    };
    // Values of 100 and below 0 are accepted with 0 but not forwarded, so last keeps its initial
    // -1.
    EXPECT_EQ(progress(100, 0), 0);
    EXPECT_EQ(progress(-5, 0), 0);
    EXPECT_EQ(ProgressSeen::last, -1);
    // With a status of -1 the forwarded description is the proxy's last error text, set above.
    EXPECT_EQ(progress(40, -1), 0);
    EXPECT_EQ(ProgressSeen::last, 40);
    EXPECT_EQ(ProgressSeen::object, &owner);
    EXPECT_EQ(ProgressSeen::description, "Failed to open image");
    proxy.requestStop();
    // A requested stop reaches the plug-in as the return value 2009, while the progress itself is
    // still forwarded.
    EXPECT_EQ(progress(41, 0), 2009);
    EXPECT_EQ(ProgressSeen::last, 41);
    EXPECT_EQ(zelt::ProgressCallback(nullptr), -1006);
    // A record without a host object is refused like a null text, as there is no proxy to forward
    // it to.
    EXPECT_EQ(zelt::ProgressCallback("<ZeltProgress><PercentComplete>3</PercentComplete></ZeltProgress>"), -1006);
}

TEST_F(Callbacks, ResultsWithoutIdsAreNumberedAfterTheCounter)
{
    cZeltAlgorithmPrx proxy;
    proxy.setResultCallback(&ResultSeen::handler, nullptr);
    // The counter holds the last number used, so the first region without an id becomes 10 and the
    // next 11. The summary keeps its -1 and the explicit 4 is left alone.
    proxy.setResultCounter(9);
    auto send = [&](int type, int regionId, bool addRoa, int flag) {
        cZeltResult record;
        record.setResultType(type);
        record.setRegionId(regionId);
        record.setAddCurrentROA(addRoa);
        record.setCallBackObject(&proxy);
        std::string text;
        record.toXml(text);
        zelt::ResultCallback(text.c_str(), flag);
    };
    send(eREGION, -1, false, 1);
    send(eREGION, -1, false, 2);
    send(eSUMMARY, -1, false, 3);
    send(eREGION, 4, false, 4);
    EXPECT_EQ(ResultSeen::ids, (std::vector<int>{10, 11, -1, 4}));
    EXPECT_EQ(ResultSeen::flags, (std::vector<int>{1, 2, 3, 4}));
    // Without a region the outline is the processed box at full resolution, closed.
    proxy.processedBox() = {10, 110, 20, 70, 0, 0};
    send(eREGION, 1, true, 0);
    // Four corners plus the first one repeated to close the outline.
    EXPECT_EQ(ResultSeen::vertices, 5);
    zelt::ResultCallback(nullptr, 0);
    zelt::ResultCallback("<ZeltResult Type=\"Region\"/>", 0); // no host object: dropped
    // Four results from the first group and one with the outline; the two direct calls above add
    // none.
    EXPECT_EQ(ResultSeen::ids.size(), 5u);
}

TEST_F(Callbacks, OverlapDecidesWhichViewReportsAnObject)
{
    cZeltAlgorithmPrx proxy;
    proxy.addFrameworkParameters();
    proxy.findParameter("Overlap Size")->setValue(int32_t{50});
    // The overlap is set as a parameter and then read into the proxy; the test repeats this pair
    // of steps when it changes the value.
    proxy.readFrameworkParameters();
    proxy.setCurrentView(1000, 1000, 2000, 2000, false, false);
    // The maxima are 0 in every text, so the outcomes differ by the box's minimum corner alone.
    auto box = [&](int xMin, int yMin) {
        const std::string text = "<Box><XMin>" + std::to_string(xMin) + "</XMin><XMax>0</XMax><YMin>" +
                                 std::to_string(yMin) + "</YMin><YMax>0</YMax></Box>";
        return zelt::OverlapCallback(&proxy, text.c_str());
    };
    // For this view, 1000 pixels wide, the accepted x positions run from 1 to 1000: 0 and 1001 are
    // left to other views.
    EXPECT_EQ(box(0, 1), 0);
    EXPECT_EQ(box(1, 1), 1);
    EXPECT_EQ(box(1000, 1), 1);
    EXPECT_EQ(box(1001, 1), 0);
    proxy.setCurrentView(0, 0, 1000, 1000, true, false);
    // With the first flag set, x 0 is accepted as well; the second flag is off, so y 0 is still
    // refused.
    EXPECT_EQ(box(0, 1), 1);
    EXPECT_EQ(box(0, 0), 0);
    proxy.findParameter("Overlap Size")->setValue(int32_t{0});
    proxy.readFrameworkParameters();
    // Without overlap no two views share an object, so even a box far outside the view is
    // reported.
    EXPECT_EQ(box(5000, 5000), 1);
    EXPECT_EQ(zelt::OverlapCallback(nullptr, "<Box/>"), 1);
}

TEST_F(Callbacks, SummaryAttributesByName)
{
    cZeltAlgorithmPrx proxy;
    EXPECT_EQ(proxy.addSummaryAttribute("Tissue", "first", 0), 0);
    // A second attribute of the same name, letter case aside, is added rather than refused, and
    // the lookup below finds the later one.
    EXPECT_EQ(proxy.addSummaryAttribute("tissue", "later", 5), 0);
    // A null buffer asks for the length, which leaves out the terminating zero. The capacity
    // passed afterwards must include it, unlike the size given to GetParameterCallback: length is
    // too small and length + 1 fits.
    const int length = zelt::AttributeCallback(&proxy, 1, "TISSUE", nullptr, 0);
    ASSERT_GT(length, 0);
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    EXPECT_EQ(zelt::AttributeCallback(&proxy, 1, "TISSUE", buffer.data(), length), -1003);
    EXPECT_EQ(zelt::AttributeCallback(&proxy, 1, "TISSUE", buffer.data(), length + 1), length);
    EXPECT_STREQ(buffer.data(),
                 "<Attribute><Name>tissue</Name><Value>later</Value><DisplayColor>5</DisplayColor></Attribute>");
    EXPECT_EQ(zelt::AttributeCallback(&proxy, 1, "missing", nullptr, 0), -1007);
    // The second argument chooses the source: 1 the summary attributes, 0 those of the current
    // region.
    EXPECT_EQ(zelt::AttributeCallback(&proxy, 0, "Tissue", nullptr, 0), -1007); // no current region
    EXPECT_EQ(zelt::AttributeCallback(nullptr, 1, "Tissue", nullptr, 0), -4006);
}

TEST_F(Callbacks, SetErrorAndLog)
{
    cZeltAlgorithmPrx proxy;
    proxy.setMessageCallback(&messages, &keepMessage);
    proxy.setLastError(1, "before");
    // The code passed in is returned even without a host object, so a plug-in can report and
    // return in one statement; the proxy's own error stays as it was.
    EXPECT_EQ(zelt::SetError(nullptr, -5001, "%s", "ignored"), -5001);
    EXPECT_EQ(proxy.getLastErrorCode(), 1);
    EXPECT_EQ(zelt::SetError(&proxy, -5001, "%s failed with %d", "view", 7), -5001);
    EXPECT_EQ(proxy.getLastErrorCode(), -5001);
    EXPECT_STREQ(proxy.getLastErrorText(), "view failed with 7");
    const std::string longText(10000, 'e');
    zelt::SetError(&proxy, -1, "%s", longText.c_str());
    // Formatted text is cut to 8191 characters, here from 10000.
    EXPECT_EQ(std::strlen(proxy.getLastErrorText()), 8191u);

    zelt::Log(&proxy, 1, 0, "%s", longText.c_str());
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back().size(), 8191u);
    EXPECT_EQ(messages.severities.back(), 1);
    const size_t before = messages.texts.size();
    zelt::Log(nullptr, 0, 0, "%s", "dropped");
    EXPECT_EQ(messages.texts.size(), before);

    // The markup image client's errors are messages, cut as the plug-ins' texts are; the last
    // error stays the run's own.
    proxy.setLastError(7, "kept");
    // Only the texts are emptied; severities and levels keep their earlier entries, so the checks
    // below read them from the back.
    messages.texts.clear();
    EXPECT_EQ(zelt::reportImageError(&proxy, 1004, "%s", longText.c_str()), 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts.back().size(), 8191u);
    EXPECT_EQ(messages.severities.back(), 2);
    EXPECT_EQ(proxy.getLastErrorCode(), 7);
    EXPECT_STREQ(proxy.getLastErrorText(), "kept");
    zelt::reportImageError(nullptr, 1004, "%s", "dropped");
    EXPECT_EQ(messages.texts.size(), 1u);
    // Its log lines and the compressor's are ordinary notes, cut as well.
    zelt::compressorMessage(&proxy, "%s", longText.c_str());
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts.back().size(), 8191u);
    EXPECT_EQ(messages.severities.back(), 0);
    EXPECT_EQ(messages.levels.back(), 0);
    zelt::compressorMessage(nullptr, "%s", "dropped");
    EXPECT_EQ(messages.texts.size(), 2u);

    // A parameter's error text is stored as it is, percent signs included.
    proxy.addFrameworkParameters();
    cZeltParameter* zoom = proxy.findParameter("Image Zoom");
    // The name carries a conversion specifier, so the stored text would differ if the message were
    // ever used as a format string.
    zoom->setName("Zoom 100%s");
    int32_t wrong = 0;
    // Reading a double parameter as an integer fails, and the parameter records the error in the
    // proxy it belongs to, replacing the 7 kept until now.
    EXPECT_EQ(zoom->getValue(&wrong), -1013);
    EXPECT_EQ(proxy.getLastErrorCode(), -1013);
    EXPECT_STREQ(proxy.getLastErrorText(), "getValue(int) called on non integer type parameter. name = Zoom 100%s");
}

} // namespace
