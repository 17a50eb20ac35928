#include "HostTestSupport.h"

#include "base/cXmlNode.h"
#include "zeltobjects/host/ZeltHostCallbacks.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace hosttest;

class Initialisation : public HostTest {};

TEST_F(Initialisation, StartUpTextCarriesParametersAndElevenCallbacks)
{
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    ASSERT_EQ(proxy.initializeAlgorithms(), 0);
    const std::string& startup = proxy.lastInitXml();
    EXPECT_EQ(startup.rfind("<ZeltInitXml><ParameterList><ZeltParameter><Name>View Width</Name>", 0), 0u) << startup;
    EXPECT_EQ(startup.find('\n'), std::string::npos);
    FixtureTrace trace(proxy.algorithm().getModulePath());
    ASSERT_TRUE(trace.ok());
    EXPECT_EQ(trace.lastStartup(), startup);

    cXmlNode root;
    ASSERT_TRUE(root.parse(startup.c_str()));
    const cXmlNode* list = root.getChild("CallbackList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getChildCount(), zelt::kHostCallbackCount);
    ASSERT_EQ(list->getChildCount("Callback"), 11);
    const char* names[] = {"ResultCallback", "ProgressCallback", "GetParameterCallback", "SetParameterCallback",
                           "OverlapCallback", "AttributeCallback", "ClassifierDefinitionCallback", "TiffIn",
                           "TiffOut", "SetError", "Log"};
    for (int i = 0; i < 11; ++i) {
        const cXmlNode* entry = list->getChildAt(i);
        EXPECT_STREQ(entry->getAttribute("Name"), names[i]);
        const bool noObject = i == 7 || i == 8;
        EXPECT_EQ(entry->getAttributeCount(), noObject ? 2 : 3) << names[i];
        void* function = nullptr;
        ASSERT_TRUE(zelt::pointerFromText(entry->getAttribute("FunctionPointer"), &function));
        EXPECT_EQ(function, zelt::hostCallbacks()[i].function) << names[i];
        if (!noObject) {
            const std::string object = entry->getAttribute("CallbackObject");
            EXPECT_EQ(object.size(), 16u);
            void* address = nullptr;
            ASSERT_TRUE(zelt::pointerFromText(object, &address));
            EXPECT_EQ(address, &proxy) << names[i];
        }
    }
    std::string again;
    proxy.makeCallbackListXml(again);
    EXPECT_EQ(again.rfind("<CallbackList><Callback Name=\"ResultCallback\"", 0), 0u);
    std::string twice;
    proxy.makeCallbackListXml(twice);
    EXPECT_EQ(again, twice);
}

TEST_F(Initialisation, PluginsSendTheirParametersBack)
{
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    ASSERT_EQ(proxy.initializeAlgorithms(), 0);
    // Framework parameters, then the pre-processor's, then the algorithm's own.
    ASSERT_EQ(proxy.getParameterCount(), 9);
    EXPECT_STREQ(proxy.getParameterAt(0)->getName(), "View Width");
    EXPECT_STREQ(proxy.getParameterAt(6)->getName(), "Classifier Neighborhood");
    EXPECT_STREQ(proxy.getParameterAt(7)->getName(), "Pre Filter");
    EXPECT_STREQ(proxy.getParameterAt(8)->getName(), "Threshold");
    EXPECT_NE(proxy.lastInitXml().find("<Name>Pre Filter</Name>"), std::string::npos);
    // A record of an existing name updates it without renaming it.
    int32_t width = 0;
    proxy.getParameterAt(0)->getValue(&width);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(proxy.getMaskValue(), 200);
    EXPECT_TRUE(proxy.isInitialised());
    EXPECT_TRUE(messages.contains("fixture initialised")); // the plug-in's Log reaches the sink
}

TEST_F(Initialisation, AnAlgorithmWithoutPreProcessingDropsThePreProcessor)
{
    env.setVariable("ZELT_FIXTURE_PREPROCESS_IMAGE", "0");
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    EXPECT_TRUE(proxy.preProcessor().isLoaded());
    ASSERT_EQ(proxy.initializeAlgorithms(), 0);
    EXPECT_FALSE(proxy.preProcessor().isLoaded());
    cXmlNode root;
    ASSERT_TRUE(root.parse(proxy.lastInitXml().c_str()));
    EXPECT_EQ(root.getChild("ParameterList")->getChildCount("ZeltParameter"), 7);
}

TEST_F(Initialisation, TitleTextsLongerThanTheFirstBufferAreReadOnTheSecondCall)
{
    struct Case {
        const char* plugin;
        const char* length;
        int calls;
    };
    for (const Case& c : {Case{"ZeltTestAlgorithm", "4096", 1}, Case{"ZeltTestAlgorithm", "4097", 2},
                          Case{"ZeltLongTitle", nullptr, 2}}) {
        if (c.length)
            env.setVariable("ZELT_FIXTURE_TITLE_LENGTH", c.length);
        else
            env.unsetVariable("ZELT_FIXTURE_TITLE_LENGTH");
        cZeltAlgorithmPrx proxy;
        ASSERT_EQ(select(proxy, c.plugin), 0) << c.plugin;
        FixtureTrace trace(proxy.algorithm().getModulePath());
        ASSERT_TRUE(trace.ok());
        trace.reset();
        cZeltInfo* info = proxy.getTitleInfo(true);
        ASSERT_NE(info, nullptr) << c.plugin;
        EXPECT_STREQ(info->getTitle(), "Zelt Test Algorithm");
        EXPECT_EQ(info->getMaskValue(), 200);
        EXPECT_EQ(countOf(trace.text(), "GetTitleInfo"), c.calls) << c.plugin << " " << (c.length ? c.length : "");
    }
}

TEST_F(Initialisation, GarbageTitleTextGivesAnEmptyRecord)
{
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltGarbageTitle"), 0);
    cZeltInfo* info = proxy.getTitleInfo(false);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->getTitle(), "");
    EXPECT_EQ(info->getPreProcessImage(), 1);
}

TEST_F(Initialisation, FailingStartUpOfTheAlgorithm)
{
    env.setVariable("ZELT_FIXTURE_FAIL_STARTUP", "1");
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    EXPECT_EQ(proxy.initializeAlgorithms(), -1004);
    EXPECT_EQ(countOf([&] {
                  std::string all;
                  for (auto& t : messages.texts)
                      all += t + "\n";
                  return all;
              }(),
                      "Algorithm initialize failed."),
              2);
    EXPECT_FALSE(proxy.algorithm().isLoaded());
    EXPECT_FALSE(proxy.algorithm().holdsModule());
    EXPECT_FALSE(proxy.isInitialised());
    // Only the algorithm record went; a new selection is needed before initialising again.
    EXPECT_TRUE(proxy.preProcessor().isLoaded());
    EXPECT_EQ(proxy.initializeAlgorithms(), -1004);
    EXPECT_EQ(proxy.getTitleInfo(false), nullptr);
}

TEST_F(Initialisation, FailingStartUpOfThePreProcessorReleasesBoth)
{
    env.setVariable("ZELT_FIXTURE_PRE_FAIL_STARTUP", "1");
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    EXPECT_EQ(proxy.initializeAlgorithms(), -1004);
    EXPECT_TRUE(messages.contains("Pre-processor initialize failed."));
    EXPECT_FALSE(proxy.preProcessor().isLoaded());
    EXPECT_FALSE(proxy.algorithm().isLoaded());
    EXPECT_EQ(proxy.getParameterCount(), 0);
}

TEST_F(Initialisation, TitleFailureAfterStartUpReleasesBoth)
{
    // The first title read is the selection's; the second follows the start-up text.
    env.setVariable("ZELT_FIXTURE_TITLE_FAILS_AFTER", "2");
    cZeltAlgorithmPrx proxy;
    ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
    EXPECT_EQ(proxy.initializeAlgorithms(), -1004);
    EXPECT_FALSE(proxy.algorithm().isLoaded());
    EXPECT_FALSE(proxy.preProcessor().isLoaded());
}

TEST_F(Initialisation, ViewKindsFollowBothTitleRecords)
{
    struct Case {
        const char* pre;   // algorithm's PreProcessImage
        const char* preMulti;
        const char* multi;
        bool rgb, multiChannel;
        const char* started = nullptr; // PreProcessImage after the start-up text, when it changes
    };
    const Case cases[] = {
        {"1", "0", "0", true, false},
        {"1", "1", "0", true, true},
        {"1", "1", "1", false, true},
        {"0", "1", "1", false, true},
        {"0", "0", "0", true, false},
        {"1", "0", "1", true, true},
        // The title the algorithm gives after its start-up text decides: the pre-processor that
        // it no longer asks for counts no more.
        {"1", "1", "0", true, false, "0"},
    };
    for (const Case& c : cases) {
        env.setVariable("ZELT_FIXTURE_PREPROCESS_IMAGE", c.pre);
        if (c.started)
            env.setVariable("ZELT_FIXTURE_STARTED_PREPROCESS_IMAGE", c.started);
        else
            env.unsetVariable("ZELT_FIXTURE_STARTED_PREPROCESS_IMAGE");
        env.setVariable("ZELT_FIXTURE_PRE_MULTICHANNEL", c.preMulti);
        env.setVariable("ZELT_FIXTURE_MULTICHANNEL", c.multi);
        cZeltAlgorithmPrx proxy;
        ASSERT_EQ(select(proxy, "ZeltTestAlgorithm"), 0);
        ASSERT_EQ(proxy.initializeAlgorithms(), 0);
        EXPECT_EQ(proxy.getRgbViewNeeded(), c.rgb) << c.pre << c.preMulti << c.multi;
        EXPECT_EQ(proxy.getMultiChannelViewNeeded(), c.multiChannel) << c.pre << c.preMulti << c.multi;
    }
}

TEST_F(Initialisation, FreshProxyDefaults)
{
    cZeltAlgorithmPrx proxy;
    EXPECT_EQ(proxy.getState(), Zelt_Idle);
    EXPECT_EQ(proxy.getInterfaceVersion(), 10002);
    EXPECT_EQ(proxy.getMaskValue(), 255);
    EXPECT_EQ(proxy.getViewWidth(), 1000);
    EXPECT_EQ(proxy.getViewHeight(), 1000);
    EXPECT_EQ(proxy.getOverlap(), 0);
    EXPECT_EQ(proxy.getZoom(), 1.0);
    EXPECT_EQ(proxy.getPreProcessImage(), 1);
    EXPECT_EQ(proxy.getUseThread(), 0);
    EXPECT_EQ(proxy.getSaveOutput(), 0);
    EXPECT_TRUE(proxy.isInitialised());
    EXPECT_EQ(proxy.getParameterCount(), 0);
    EXPECT_EQ(proxy.initializeAlgorithms(), -1004);
}

// The developer's trace (on when LUCIVUE_DEBUG_OUTPUT is set) sees each proxy made and
// destroyed, whether or not a message sink is set. Checked in a process of its own, which
// reads the setting afresh.
TEST_F(Initialisation, EveryProxyIsTracedWhenMadeAndDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    env.setVariable("LUCIVUE_DEBUG_OUTPUT", "1");
    EXPECT_EXIT(
        {
            { cZeltAlgorithmPrx proxy; }
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "cZeltAlgorithmPrx Constructor.*cZeltAlgorithmProxy Destructor");
}

} // namespace
