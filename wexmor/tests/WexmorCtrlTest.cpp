// The plug-in manager on real plug-in libraries built for the tests: loading behind the version
// gate, the merged buttons, events and termination, each checked in the plug-ins' own call log.
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>

#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassObject.h"
#include "platform/ui/PropertyFrame.h"
#include "platform/ui/PropertyPage.h"
#include "platform/com/DispatchTable.h"
#include "testing/QtApp.h"
#include "testing/TempEnv.h"
#include "wexmor/control/CWexmorCtrl.h"
#include "wexmor/control/CWexmorPropPage.h"

namespace fs = std::filesystem;

namespace {

using wexmor::CWexmorCtrl;

// Gives each test a Plugins folder and a call log. The plug-ins are separate libraries, so the
// tests follow them through the lines they log, not through the control's state alone.
class WexmorTest : public fixture::TempEnvTest {
protected:
    // The base set-up runs before env is used, and the application object must exist before a test
    // makes a control, since a QWidget can't be built without a QApplication.
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        folder = env.path("Plugins");
        fs::create_directories(folder);
        log = env.path("calls.log");
        // Set before any library is loaded, because the log is expected to begin with the
        // Initialize calls.
        env.setVariable("WEXMOR_TEST_LOG", log.string());
    }

    // Takes names without the extension and adds ".so", the extension the loader looks for. A name
    // given twice throws, since copy_file doesn't overwrite by default.
    void install(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            fs::copy_file(fs::path(WEXMOR_TEST_PLUGIN_DIR) / (std::string(name) + ".so"), folder / (std::string(name) + ".so"));
    }

    // One entry per logged call, in call order. A log that can't be read gives an empty list, so a
    // test can also check that no plug-in was called.
    QStringList calls() const
    {
        return QString::fromStdString(fixture::readFile(log).value_or("")).split(u'\n', Qt::SkipEmptyParts);
    }

    QString folderText() const { return QString::fromStdString(folder.string()); }

    fs::path folder;
    fs::path log;
};

// Sends four libraries and one plain text file through the loader, so that each way of being
// turned down occurs beside two accepted plug-ins.
TEST_F(WexmorTest, LoadsTheAcceptedPluginsInNameOrderAndMergesTheirButtons)
{
    install({"p1_two", "p2_one", "p3_noevent", "p4_newer"});
    // Not a library at all, though named like one.
    ASSERT_TRUE(fixture::writeFile(folder / "notes.so", "not a plug-in"));
    // Terminate isn't called here, so the destructor keeps the two accepted libraries loaded for
    // the rest of the process.
    CWexmorCtrl control;
    const QString xml = control.InitPlugins2(folderText(), QStringLiteral("5.2.0.100"), QVariant(qlonglong(42)));
    // Compares the whole text, so the order of the plug-ins, the order of their buttons, the
    // escaped ampersand and the compact form without line breaks are all fixed by it.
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
    // With an empty list the loop never runs and the answer keeps its initial value, true.
    EXPECT_TRUE(control.HandleEvent(QStringLiteral("ViewChanged"), QString())); // nothing loaded
    // An invalid QVariant doesn't convert to a number, so the plug-ins get 0 as the main window.
    // The result is the length of the list, not the number added by this call.
    ASSERT_EQ(control.InitPlugins(folderText(), QStringLiteral("5.2"), QVariant()), 3);

    // p2_one answers failure: the answer is false, and the others were still called.
    EXPECT_FALSE(control.HandleEvent(QStringLiteral("SlideAdded"), QStringLiteral("<PluginXML/>")));
    control.Terminate();
    EXPECT_EQ(control.pluginCount(), 0);
    // Skips the three Initialize lines. Events follow load order, while termination takes plug-ins
    // from the back of the list, so the last three lines are reversed.
    EXPECT_EQ(calls().mid(3), (QStringList{"p1_two HandleEvent SlideAdded <PluginXML/>",
                                           "p2_one HandleEvent SlideAdded <PluginXML/>",
                                           "p5_silent HandleEvent SlideAdded <PluginXML/>",
                                           "p5_silent Terminate own-handle", "p2_one Terminate own-handle",
                                           "p1_two Terminate own-handle"}));
}

// A plug-in that leaves its text null states no required version, so the version gate is passed
// over and even host version 1.0 loads it.
TEST_F(WexmorTest, APluginWithoutXmlIsLoadedWithoutButtons)
{
    install({"p5_silent"});
    CWexmorCtrl control;
    // The Buttons element is added before the folder is read, so the result contains it even when
    // no plug-in declares a button.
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
    // The folder exists but holds no files. The next call names a missing folder, where the
    // directory iterator reports an error code and the loop is skipped; the third passes no name
    // and is turned down before the file system is asked.
    EXPECT_EQ(control.InitPlugins2(folderText(), QStringLiteral("5.2"), QVariant()), empty);
    EXPECT_EQ(control.InitPlugins2(folderText() + QStringLiteral("/none"), QStringLiteral("5.2"), QVariant()), empty);
    EXPECT_EQ(control.InitPlugins2(QString(), QStringLiteral("5.2"), QVariant()), empty);
    EXPECT_EQ(control.pluginCount(), 0);
}

TEST_F(WexmorTest, ARelativeFolderLoadsNothingFromTheWorkingDirectory)
{
    install({"p5_silent"});
    const fs::path before = fs::current_path();
    // From here the relative name "Plugins" really leads to the folder with the installed plug-in.
    // Without this step the test would pass merely because nothing was found.
    fs::current_path(folder.parent_path());
    CWexmorCtrl control;
    const QString xml = control.InitPlugins2(QStringLiteral("Plugins"), QStringLiteral("5.2"), QVariant());
    // The working directory belongs to the whole process, so it's restored before the checks.
    fs::current_path(before);
    EXPECT_EQ(xml, QStringLiteral("<ReturnXML><Buttons/></ReturnXML>"));
    EXPECT_EQ(control.pluginCount(), 0);
    // An empty log shows that Initialize wasn't called either; a count of 0 alone would also fit a
    // plug-in that was started and then refused.
    EXPECT_TRUE(calls().isEmpty());
}

// Needs neither the fixture nor an application object, because ParseVersion is static and works on
// the text alone.
TEST(WexmorVersion, ParsesMajorAndMinor)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // " 10.02" skips the blank and reads 02 as 2, giving 10 x 1000 + 2 = 10002. "-1.5" gives -1000
    // + 5 = -995, as the sign belongs to the major number only. "5" lacks the dot and "5.x" lacks
    // digits after it, so both give 0.
    for (const Case& c : {Case{"5.2.0.100", 5002}, Case{"5.3", 5003}, Case{"4.9", 4009}, Case{" 10.02", 10002},
                          Case{"5", 0}, Case{"five.two", 0}, Case{"", 0}, Case{"5.x", 0}, Case{"-1.5", -995}}) {
        EXPECT_EQ(CWexmorCtrl::ParseVersion(c.text), c.value) << c.text;
    }
    EXPECT_EQ(CWexmorCtrl::ParseVersion(nullptr), 0);
}

// Takes the late-bound path of a host: register the module, create the control by its ProgID, then
// call it by number with QVariant arguments.
TEST_F(WexmorTest, TheControlIsCreatedByProgIdAndCalledByDispatchId)
{
    install({"p1_two"});
    // Declared before the control pointer, so it's destroyed after it and the module object
    // outlives the control.
    platform::Module module;
    ASSERT_TRUE(module.load(WEXMOR_MODULE)) << module.errorText();
    auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), com::S_OK);
    com::DispatchPtr control;
    // The trailing ".1" is the registered version. Registration has to come first, since it's what
    // makes the ProgID known.
    ASSERT_EQ(com::createInstance("WEXMOR.WexmorCtrl.1", control), com::S_OK) << com::errorText().toStdString();
    EXPECT_STREQ(control->dispatchTable().interfaceName(), "_DWexmor");
    EXPECT_TRUE(control->dispatchTable().problems().empty()) << control->dispatchTable().problems();

    // The arguments stand in the order of the InitPlugins parameters: folder, version, main
    // window.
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

namespace {

// Checks the registry entries against the constants of the headers, makes a page through its class
// object, then checks that unregistering removes the keys again.
TEST_F(WexmorTest, RegistrationWritesTheControlAndItsPropertyPageAndRemovesThem)
{
    platform::Module module;
    ASSERT_TRUE(module.load(WEXMOR_MODULE)) << module.errorText();
    auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
    auto unregisterServer = module.function<com::RegisterServerFn>(com::kDllUnregisterServer);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    ASSERT_EQ(registerServer(), com::S_OK);

    auto hkcr = [](const std::string& key, const std::string& name = "") {
        return platform::Registry::getString(platform::RegRoot::ClassesRoot, key, name).value_or("<none>");
    };
    const std::string c = std::string("CLSID\\") + wexmor::kWexmorClsid;
    EXPECT_EQ(hkcr(c), "Wexmor Control");
    // The registry holds decimal text: 0x20191 is 131473, the number the module registers as the
    // content status.
    EXPECT_EQ(hkcr(c + "\\MiscStatus\\1"), std::to_string(0x20191));
    EXPECT_TRUE(platform::Registry::keyExists(platform::RegRoot::ClassesRoot, c + "\\Control"));
    const std::string p = std::string("CLSID\\") + wexmor::kWexmorPropPageClsid;
    EXPECT_EQ(hkcr(p), "Wexmor Property Page");
    EXPECT_EQ(hkcr(p + "\\ProgID"), "WEXMOR.WexmorPropPage.1");
    EXPECT_EQ(hkcr("WEXMOR.WexmorPropPage.1\\CLSID"), wexmor::kWexmorPropPageClsid);
    // The path is registered in normalised form, so the build's path is normalised before the
    // comparison.
    EXPECT_EQ(hkcr(p + "\\InprocServer32"), std::filesystem::path(WEXMOR_MODULE).lexically_normal().string());

    // The page's class object makes the page.
    auto getClassObject = module.function<com::GetClassObjectFn>(com::kDllGetClassObject);
    ASSERT_NE(getClassObject, nullptr);
    com::ClassObject* pageClass = nullptr;
    // A class object handed out successfully is counted by the module, which from then on answers
    // S_FALSE to DllCanUnloadNow.
    ASSERT_EQ(getClassObject(wexmor::kWexmorPropPageClsid, &pageClass), com::S_OK);
    com::IDispatchable* raw = nullptr;
    ASSERT_EQ(pageClass->CreateInstance(&raw), com::S_OK);
    auto* page = dynamic_cast<wexmor::CWexmorPropPage*>(raw);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->caption(), QStringLiteral("General"));
    // CreateInstance gave a raw pointer and the page has no parent here, so the test has to delete
    // it.
    delete page;
    com::ClassObject* none = nullptr;
    // A CLSID that neither of the module's two classes has.
    EXPECT_EQ(getClassObject("{00000000-0000-0000-0000-000000000001}", &none), com::CLASS_E_CLASSNOTAVAILABLE);

    ASSERT_EQ(unregisterServer(), com::S_OK);
    EXPECT_FALSE(platform::Registry::keyExists(platform::RegRoot::ClassesRoot, p));
    EXPECT_FALSE(platform::Registry::keyExists(platform::RegRoot::ClassesRoot, "WEXMOR.WexmorPropPage.1"));
    EXPECT_FALSE(platform::Registry::keyExists(platform::RegRoot::ClassesRoot, c));
    module.keepLoaded(); // Qt keeps what the page registered with it
}

TEST_F(WexmorTest, ThePropertiesVerbShowsTheOnePageThatChangesNothing)
{
    CWexmorCtrl control;
    control.show();
    // The QPointer turns null when the frame is destroyed, which the last check relies on.
    QPointer<ui::PropertyFrame> frame = control.OnProperties();
    ASSERT_TRUE(frame);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    // The title is the control's kName followed by "Properties".
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Wexmor Control Properties"));
    ASSERT_EQ(frame->tabs()->count(), 1);
    EXPECT_EQ(frame->tabs()->tabText(0), QStringLiteral("General"));
    const QList<QLabel*> texts = frame->page(0)->findChildren<QLabel*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.front()->text(), QStringLiteral("There are no properties that can be changed"));
    // The page itself has no buttons; the OK button clicked below belongs to the frame.
    EXPECT_TRUE(frame->page(0)->findChildren<QAbstractButton*>().isEmpty());

    QTest::mouseClick(frame->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Deferred deletions wait for an event loop, and none is running in the test, so they are
    // delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
}

} // namespace
