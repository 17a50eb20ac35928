// The plug-in manager on real plug-in libraries built for the tests: loading behind the version
// gate, the merged buttons, events and termination, each checked in the plug-ins' own call log.
#include <filesystem>
#include <string>
#include <vector>

#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

#include "platform/Module.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "testing/QtApp.h"
#include "testing/TempEnv.h"
#include "wexmor/control/CWexmorCtrl.h"

namespace fs = std::filesystem;

namespace {

using wexmor::CWexmorCtrl;

class WexmorTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        folder = env.path("Plugins");
        fs::create_directories(folder);
        log = env.path("calls.log");
        env.setVariable("WEXMOR_TEST_LOG", log.string());
    }

    void install(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            fs::copy_file(fs::path(WEXMOR_TEST_PLUGIN_DIR) / (std::string(name) + ".so"), folder / (std::string(name) + ".so"));
    }

    QStringList calls() const
    {
        return QString::fromStdString(fixture::readFile(log).value_or("")).split(u'\n', Qt::SkipEmptyParts);
    }

    QString folderText() const { return QString::fromStdString(folder.string()); }

    fs::path folder;
    fs::path log;
};

TEST_F(WexmorTest, LoadsTheAcceptedPluginsInNameOrderAndMergesTheirButtons)
{
    install({"p1_two", "p2_one", "p3_noevent", "p4_newer"});
    // Not a library at all, though named like one.
    ASSERT_TRUE(fixture::writeFile(folder / "notes.so", "not a plug-in"));
    CWexmorCtrl control;
    const QString xml = control.InitPlugins2(folderText(), QStringLiteral("5.2.0.100"), QVariant(qlonglong(42)));
    EXPECT_EQ(xml.toStdString(), std::string(
                       "<ReturnXML><Buttons>"
                       "<Button><Name>A1</Name><ToolTip>First of A</ToolTip><Style>Check</Style></Button>"
                       "<Button><Name>A2</Name><ToolTip>Second &amp; last of A</ToolTip><ImageFile>a2.png</ImageFile></Button>"
                       "<Button><Name>B1</Name><ToolTip>Only B</ToolTip></Button>"
                       "</Buttons></ReturnXML>"));
    EXPECT_EQ(control.pluginCount(), 2);
    // The library without HandleEvent is never initialised; the one needing 5.3 is terminated.
    EXPECT_EQ(calls(), (QStringList{"p1_two Initialize", "p2_one Initialize", "p4_newer Initialize",
                                    "p4_newer Terminate own-handle"}));
}

TEST_F(WexmorTest, EventsReachEveryPluginAndTerminationRunsBackwards)
{
    install({"p1_two", "p2_one", "p5_silent"});
    CWexmorCtrl control;
    EXPECT_TRUE(control.HandleEvent(QStringLiteral("ViewChanged"), QString())); // nothing loaded
    ASSERT_EQ(control.InitPlugins(folderText(), QStringLiteral("5.2"), QVariant()), 3);

    // p2_one answers failure: the answer is false, and the others were still called.
    EXPECT_FALSE(control.HandleEvent(QStringLiteral("SlideAdded"), QStringLiteral("<PluginXML/>")));
    control.Terminate();
    EXPECT_EQ(control.pluginCount(), 0);
    EXPECT_EQ(calls().mid(3), (QStringList{"p1_two HandleEvent SlideAdded <PluginXML/>",
                                           "p2_one HandleEvent SlideAdded <PluginXML/>",
                                           "p5_silent HandleEvent SlideAdded <PluginXML/>",
                                           "p5_silent Terminate own-handle", "p2_one Terminate own-handle",
                                           "p1_two Terminate own-handle"}));
}

TEST_F(WexmorTest, APluginWithoutXmlIsLoadedWithoutButtons)
{
    install({"p5_silent"});
    CWexmorCtrl control;
    EXPECT_EQ(control.InitPlugins2(folderText(), QStringLiteral("1.0"), QVariant()),
              QStringLiteral("<ReturnXML><Buttons/></ReturnXML>"));
    EXPECT_EQ(control.pluginCount(), 1);
    EXPECT_TRUE(control.HandleEvent(QStringLiteral("LucivueResize"), QString()));
    control.Terminate();
}

TEST_F(WexmorTest, AMissingOrEmptyFolderLoadsNothing)
{
    CWexmorCtrl control;
    const QString empty = QStringLiteral("<ReturnXML><Buttons/></ReturnXML>");
    EXPECT_EQ(control.InitPlugins2(folderText(), QStringLiteral("5.2"), QVariant()), empty);
    EXPECT_EQ(control.InitPlugins2(folderText() + QStringLiteral("/none"), QStringLiteral("5.2"), QVariant()), empty);
    EXPECT_EQ(control.InitPlugins2(QString(), QStringLiteral("5.2"), QVariant()), empty);
    EXPECT_EQ(control.pluginCount(), 0);
}

TEST(WexmorVersion, ParsesMajorAndMinor)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    for (const Case& c : {Case{"5.2.0.100", 5002}, Case{"5.3", 5003}, Case{"4.9", 4009}, Case{" 10.02", 10002},
                          Case{"5", 0}, Case{"five.two", 0}, Case{"", 0}, Case{"5.x", 0}, Case{"-1.5", -995}}) {
        EXPECT_EQ(CWexmorCtrl::ParseVersion(c.text), c.value) << c.text;
    }
    EXPECT_EQ(CWexmorCtrl::ParseVersion(nullptr), 0);
}

TEST_F(WexmorTest, TheControlIsCreatedByProgIdAndCalledByDispatchId)
{
    install({"p1_two"});
    platform::Module module;
    ASSERT_TRUE(module.load(WEXMOR_MODULE)) << module.errorText();
    auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), com::S_OK);
    com::DispatchPtr control;
    ASSERT_EQ(com::createInstance("WEXMOR.WexmorCtrl.1", control), com::S_OK) << com::errorText().toStdString();
    EXPECT_STREQ(control->dispatchTable().interfaceName(), "_DWexmor");
    EXPECT_TRUE(control->dispatchTable().problems().empty()) << control->dispatchTable().problems();

    std::vector<QVariant> init{folderText(), QStringLiteral("5.2"), QVariant(qlonglong(0))};
    const com::Result<QVariant> count = com::invoke(*control, CWexmorCtrl::kInitPlugins, com::InvokeKind::Method, init);
    ASSERT_EQ(count.hr, com::S_OK);
    EXPECT_EQ(count.value.toInt(), 1);
    std::vector<QVariant> event{QStringLiteral("ButtonPressed"), QStringLiteral("<PluginXML><ButtonName>A1</ButtonName></PluginXML>")};
    EXPECT_TRUE(com::invoke(*control, CWexmorCtrl::kHandleEvent, com::InvokeKind::Method, event).value.toBool());
    EXPECT_EQ(com::invoke(*control, CWexmorCtrl::kTerminate, com::InvokeKind::Method).hr, com::S_OK);
    EXPECT_EQ(calls(), (QStringList{"p1_two Initialize",
                                    "p1_two HandleEvent ButtonPressed <PluginXML><ButtonName>A1</ButtonName></PluginXML>",
                                    "p1_two Terminate own-handle"}));
}

} // namespace
