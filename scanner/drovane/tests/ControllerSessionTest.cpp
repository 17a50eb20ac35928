// Authentication, the service log, creation by ProgID and late binding, and controls on two
// threads.
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "platform/Module.h"
#include "platform/Registry.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/DispatchTable.h"
#include "scanner/drovane/control/CUserRoles.h"
#include "scanner/drovane/control/ReplyExchange.h"
#include "scanner/drovane/control/ResultObjects.h"
#include "scanner/drovane/tests/ControllerFixture.h"
#include "testing/ScannerFixtures.h"

namespace drovanetest {
namespace {

using Replies = fixture::ScannerRule::Replies;

TEST_F(ControllerTest, AuthenticateSendsGuidAndKeepsTheSessionId)
{
    connect();
    control->seedClientIds(1);
    const int32_t first = drovane::CController().nextClientId(); // a fresh generator's first value
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "3.2", "S-77"));
    QString version = "x", error = "x";
    int32_t stat = 9;
    ASSERT_EQ(control->Authenticate("Lucivue-1234", version, stat, error), com::S_OK);
    EXPECT_EQ(stat, 0);
    EXPECT_EQ(version, "3.2");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(lastRequest(1).raw, "<Request><MessageType>Authenticate</MessageType><ClientId>" +
                                      std::to_string(first) + "</ClientId><Guid>Lucivue-1234</Guid></Request>");
    rule("StopScan", Replies::InterimThenFinal);
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(lastRequest(2).field("SessionId"), "S-77");

    // A reply without SessionId keeps the session.
    rule("Authenticate", Replies::InterimThenFinal, "<Stat>0</Stat><Version>1</Version>");
    EXPECT_EQ(control->Authenticate("Lucivue-1234", version, stat, error), com::S_FALSE);
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(lastRequest(4).field("SessionId"), "S-77");
}

TEST_F(ControllerTest, PasswordsAndTokensNeverReachTheLog)
{
    control->logger()->SetLevel(4);
    connect();
    rule("Authenticate", Replies::InterimThenFinal,
         fixture::authenticateFields(-104, "", "S-1", "log in first") +
             "<Roles><Role ID=\"3\">Reader</Role><Role ID=\"1\">Admin</Role></Roles>");
    QString version, error;
    int32_t stat = 0;
    com::DispatchPtr roles;
    ASSERT_EQ(control->Authenticate2("Lucivue-1", "ann", "Secret-Pw-42", -7, version, stat, error, roles), com::S_OK);
    EXPECT_EQ(stat, -104);
    EXPECT_EQ(error, "log in first");
    const auto request = lastRequest(1);
    EXPECT_EQ(request.field("Password"), "Secret-Pw-42");
    EXPECT_EQ(request.field("RoleID"), "-7");
    EXPECT_FALSE(request.field("SessionId"));
    auto* list = dynamic_cast<drovane::CCUserRoles*>(roles.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    QString name;
    int32_t id = 0;
    EXPECT_EQ(list->GetRole(0, name, id), com::S_OK);
    EXPECT_EQ(name, "Reader");
    EXPECT_EQ(id, 3);
    EXPECT_EQ(list->GetRole(2, name, id), com::E_INVALIDARG);

    ASSERT_EQ(control->Authenticate3("Lucivue-1", "Token-XYZ-9", version, stat, error), com::S_OK);
    QString v2, e2;
    ASSERT_EQ(control->Authenticate("Lucivue-Plain", v2, stat, e2), com::S_OK);
    const std::string text = log();
    EXPECT_EQ(text.find("Secret-Pw-42"), std::string::npos);
    EXPECT_EQ(text.find("Token-XYZ-9"), std::string::npos);
    EXPECT_NE(text.find("Lucivue-Plain"), std::string::npos) << text;
}

TEST_F(ControllerTest, AuthenticationRepliesReadInTheirOrder)
{
    connect();
    QString version, error;
    int32_t stat = 9;
    com::DispatchPtr roles;
    // Every reply that carries a SessionId replaces the session, a refusal included.
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(-104, "7", "S-refused"));
    ASSERT_EQ(control->Authenticate("a", version, stat, error), com::S_OK);
    EXPECT_EQ(stat, -104);
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(error.isEmpty());
    rule("StopScan", Replies::InterimThenFinal);
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(lastRequest(2).field("SessionId"), "S-refused");

    // No Version: the name-and-password form goes on with an empty version; the others stop
    // with status and error written and the session kept.
    const std::string noVersion = "<Stat>0</Stat><Error>e</Error><SessionId>S-2</SessionId>";
    rule("Authenticate", Replies::InterimThenFinal, noVersion);
    stat = 9;
    version = "x";
    EXPECT_EQ(control->Authenticate3("a", "t", version, stat, error), com::S_FALSE);
    EXPECT_EQ(stat, 0);
    EXPECT_EQ(error, "e");
    EXPECT_TRUE(version.isNull());
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(lastRequest(4).field("SessionId"), "S-refused");
    ASSERT_EQ(control->Authenticate2("a", "u", "p", 0, version, stat, error, roles), com::S_OK);
    EXPECT_FALSE(version.isNull());
    EXPECT_TRUE(version.isEmpty());
    EXPECT_EQ(roles.get(), nullptr);
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(lastRequest(6).field("SessionId"), "S-2");

    // No SessionId: status, error and version written, no roles.
    rule("Authenticate", Replies::InterimThenFinal,
         "<Stat>3</Stat><Version>v</Version><Roles><Role ID=\"x\">R</Role></Roles>");
    EXPECT_EQ(control->Authenticate2("a", "u", "p", 0, version, stat, error, roles), com::S_FALSE);
    EXPECT_EQ(stat, 3);
    EXPECT_EQ(version, "v");
    EXPECT_EQ(roles.get(), nullptr);

    // A role ID that is not a number gives 0; names and order are the reply's.
    rule("Authenticate", Replies::InterimThenFinal,
         "<Stat>0</Stat><SessionId>S-3</SessionId><roles><ROLE ID=\"x\">R</ROLE><Role ID=\"12y\">Q</Role></roles>");
    ASSERT_EQ(control->Authenticate2("a", "u", "p", 0, version, stat, error, roles), com::S_OK);
    auto* list = dynamic_cast<drovane::CCUserRoles*>(roles.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    QString name;
    int32_t id = 5;
    list->GetRole(0, name, id);
    EXPECT_EQ(name, "R");
    EXPECT_EQ(id, 0);
    list->GetRole(1, name, id);
    EXPECT_EQ(name, "Q");
    EXPECT_EQ(id, 12);

    // A time-out keeps the session and the caller's status.
    rule("Authenticate", Replies::None);
    stat = 42;
    EXPECT_EQ(control->Authenticate("a", version, stat, error), com::S_FALSE);
    EXPECT_EQ(stat, 42);
    EXPECT_TRUE(version.isNull());
    EXPECT_TRUE(error.isNull());
    ASSERT_EQ(control->Stop(stat), com::S_OK);
    EXPECT_EQ(service.requests(0).back().field("SessionId"), "S-3");
}

TEST_F(ControllerTest, AddToLogAndPropertyQuery)
{
    connect();
    rule("AddToLog", Replies::InterimThenFinal, "<Stat>4</Stat>");
    int32_t stat = 0;
    ASSERT_EQ(control->AddToLog("", stat), com::S_OK);
    EXPECT_EQ(stat, 4);
    EXPECT_EQ(lastRequest(1).field("LogMessage"), "");

    rule("GetProperty", Replies::InterimThenFinal, "<Stat>3</Stat><Value>v</Value>");
    QString value = "old";
    ASSERT_EQ(control->GetProperty("ZUpperLimit", stat, value), com::S_OK);
    EXPECT_EQ(stat, 3);
    EXPECT_TRUE(value.isNull());
    rule("GetProperty", Replies::InterimThenFinal, "<Stat>0</Stat><Value>12.5</Value>");
    ASSERT_EQ(control->GetProperty("ZUpperLimit", stat, value), com::S_OK);
    EXPECT_EQ(value, "12.5");
    EXPECT_EQ(lastRequest(3).field("PropertyName"), "ZUpperLimit");

    rule("GetScanArea", Replies::InterimThenFinal, "<Stat>0</Stat><X>1.25</X><Y>-2</Y>");
    int32_t mx = 7, my = 7, mw = 7, mh = 7;
    float x = 0, y = 0, w = 9, h = 9;
    ASSERT_EQ(control->GetScanArea(mx, my, mw, mh, x, y, w, h, stat), com::S_OK);
    EXPECT_FLOAT_EQ(x, 1.25f);
    EXPECT_FLOAT_EQ(y, -2.0f);
    EXPECT_EQ(mx, 7);
    EXPECT_FLOAT_EQ(w, 9.0f);

    rule("GetPrescanPoint", Replies::InterimThenFinal, "<Stat>0</Stat><MX>12.7</MX>");
    ASSERT_EQ(control->GetPrescanPoint(mx, my, x, y, stat), com::S_OK);
    EXPECT_EQ(mx, 12);
}

TEST_F(ControllerTest, TwoControlsOnTwoThreadsKeepTheirReplies)
{
    connect();
    fixture::FakeScannerService second;
    ASSERT_TRUE(second.ok());
    // Both services answer every request with a Stat that names the service, after a
    // moment, so the exchanges overlap; both generators draw the same ClientIds.
    rule("StopScan", Replies::InterimThenFinal, "<Stat>1</Stat>", 5);
    fixture::ScannerRule r;
    r.messageType = "StopScan";
    r.finalFields = "<Stat>2000</Stat>";
    r.delayMs = 5;
    second.setRule(r);
    std::atomic<int> wrong{0}, done{0};
    std::thread other([&] {
        drovane::CController peer;
        peer.setTimeOut(2000);
        peer.setHost("127.0.0.1");
        peer.setPort(second.port());
        int32_t stat = 0;
        if (peer.Connect(stat) != com::S_OK)
            wrong += 100;
        for (int i = 0; i < 20; ++i) {
            stat = 0;
            if (peer.Stop(stat) != com::S_OK || stat != 2000)
                ++wrong;
        }
        ++done;
    });
    control->setTimeOut(2000);
    for (int i = 0; i < 20; ++i) {
        int32_t stat = 0;
        EXPECT_EQ(control->Stop(stat), com::S_OK);
        EXPECT_EQ(stat, 1);
    }
    other.join();
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
}

class ControllerByProgId : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        ASSERT_TRUE(module.load(DROVANE_MODULE)) << module.errorText();
        auto registerServer = module.function<com::RegisterServerFn>(com::kDllRegisterServer);
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), com::S_OK);
    }
    platform::Module module;
    fixture::FakeScannerService service;
};

TEST_F(ControllerByProgId, TheControlClassKeyCarriesItsVersion)
{
    const std::string key = std::string("CLSID\\") + drovane::kControllerClsid;
    EXPECT_EQ(platform::Registry::getString(platform::RegRoot::ClassesRoot, key + "\\Version", ""), "1.0");
    EXPECT_EQ(platform::Registry::getString(platform::RegRoot::ClassesRoot, key + "\\MiscStatus\\1", ""), "132497");
}

TEST_F(ControllerByProgId, CreatedByProgIdAndClassIdAndCalledByName)
{
    ASSERT_TRUE(service.ok());
    com::DispatchPtr controller;
    ASSERT_EQ(com::createInstance("Drovane.Controller", controller), com::S_OK) << com::errorText().toStdString();
    auto* widget = dynamic_cast<QWidget*>(controller.get());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->windowTitle(), "MyAtlWindow");
    EXPECT_FALSE(widget->isVisible());
    std::vector<QVariant> none;
    EXPECT_EQ(com::invoke(*controller, "timeout", com::InvokeKind::PropertyGet, none).value.toInt(), 600000);
    std::vector<QVariant> host{QString("127.0.0.1")};
    ASSERT_EQ(com::invoke(*controller, "Host", com::InvokeKind::PropertyPut, host).hr, com::S_OK);
    std::vector<QVariant> port{int(service.port())};
    ASSERT_EQ(com::invoke(*controller, "Port", com::InvokeKind::PropertyPut, port).hr, com::S_OK);
    std::vector<QVariant> connect{7};
    ASSERT_EQ(com::invoke(*controller, "Connect", com::InvokeKind::Method, connect).hr, com::S_OK);
    EXPECT_EQ(connect[0].toInt(), 0);
    // Late bound, 1 is no VARIANT_BOOL true: Home does not wait and leaves the status alone.
    std::vector<QVariant> home{short(-1), short(1), 33};
    ASSERT_EQ(com::invoke(*controller, "Home", com::InvokeKind::Method, home).hr, com::S_OK);
    EXPECT_EQ(home[2].toInt(), 33);
    ASSERT_TRUE(service.waitForRequests(0, 1, 5000));
    EXPECT_EQ(service.requests(0)[0].field("HomeAutoloader"), "True");
    // A result object comes back in the by-reference argument.
    std::vector<QVariant> modes{QVariant()};
    ASSERT_EQ(com::invoke(*controller, "GetAreaCameraModes", com::InvokeKind::Method, modes).hr, com::S_OK);
    const com::DispatchPtr result = com::toObject(modes[0]);
    ASSERT_TRUE(result);
    std::vector<QVariant> none2;
    EXPECT_EQ(com::invoke(*result, "StatCode", com::InvokeKind::PropertyGet, none2).value.toInt(), 0);
    // Stop's status is the call's return value.
    fixture::ScannerRule stop;
    stop.messageType = "StopScan";
    stop.finalFields = "<Stat>-3</Stat>";
    service.setRule(stop);
    const auto stopped = com::invoke(*controller, "Stop", com::InvokeKind::Method, none);
    ASSERT_EQ(stopped.hr, com::S_OK);
    EXPECT_EQ(stopped.value.toInt(), -3);
    controller.reset(); // the widget's parent (here: the test) owns it
    delete widget;

    com::DispatchPtr byClsid;
    ASSERT_EQ(com::createInstance(drovane::kControllerClsid, byClsid), com::S_OK);
    QWidget* second = dynamic_cast<QWidget*>(byClsid.get());
    ASSERT_NE(second, nullptr);
    byClsid.reset();
    delete second;
}

TEST_F(ControllerByProgId, ResultClassesAreCreatableAndEmpty)
{
    for (const char* progId :
         {"Drovane.AreaCameraModes", "Drovane.GetMacroCameraImage", "Drovane.CaptureZStack", "Drovane.Autoscan",
          "Drovane.MacroFocus", "Drovane.QuickSnap", "Drovane.FocusPoints", "Drovane.SlideImage",
          "Drovane.CUserRoles"}) {
        com::DispatchPtr object;
        ASSERT_EQ(com::createInstance(progId, object), com::S_OK) << progId;
        std::vector<QVariant> none;
        if (std::string(progId) == "Drovane.CUserRoles") {
            EXPECT_EQ(com::invoke(*object, "Count", com::InvokeKind::PropertyGet, none).value.toInt(), 0);
            continue;
        }
        const auto stat = com::invoke(*object, "StatCode", com::InvokeKind::PropertyGet, none);
        EXPECT_EQ(stat.hr, com::S_OK) << progId;
        EXPECT_EQ(stat.value.toInt(), 0) << progId;
    }
    com::DispatchPtr snap;
    ASSERT_EQ(com::createInstance("Drovane.QuickSnap", snap), com::S_OK);
    std::vector<QVariant> args{1, 1, QVariant()};
    EXPECT_EQ(com::invoke(*snap, "GetMacroImage", com::InvokeKind::Method, args).hr, com::S_FALSE);
    com::DispatchPtr slide;
    ASSERT_EQ(com::createInstance("Drovane.SlideImage", slide), com::S_OK);
    std::vector<QVariant> none;
    EXPECT_EQ(com::invoke(*slide, "rack", com::InvokeKind::PropertyGet, none).value.toInt(), -1);
    EXPECT_EQ(com::invoke(*slide, "MacroImage", com::InvokeKind::PropertyGet, none).hr, com::S_FALSE);
}

} // namespace
} // namespace drovanetest
