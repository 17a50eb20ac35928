// The live scanner window on the real main frame, opened through View > Ravindel Live, driving
// the real scanner controller against the fake scanner service: the connect sequence with its
// version gate, logins and roles, the status messages the service sends unasked, and the scan
// commands with their results.
#include <filesystem>
#include <functional>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QMdiArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "../FrameFixture.h"
#include "platform/Registry.h"
#include "platform/com/DispatchTable.h"
#include "remote/ConfigureRevisitDialog.h"
#include "remote/ControllerHost.h"
#include "remote/LiveScannerHost.h"
#include "remote/LiveScannerWindow.h"
#include "remote/LiveWindow.h"
#include "remote/RevisitMsgBox.h"
#include "remote/SlideTile.h"
#include "remote/cRemoteConnection.h"
#include "shell/ErrorBox.h"
#include "shell/LoginDialog.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "testing/FakeImageServer.h"
#include "testing/FakeScannerService.h"
#include "testing/ScannerFixtures.h"
#include "testing/SilentHost.h"

namespace {

// Bounds of waits that an event is to end: far beyond what that takes on the most loaded
// machine, so a wait shorter than one was ended by the event, never by the bound; the limits
// that such an event is to cut short are longer still.
constexpr int kEndlessMs = 60000;

using Replies = fixture::ScannerRule::Replies;

std::string jpeg(int width, int height)
{
    return fixture::scannerJpeg(fixture::scannerPicture(width, height));
}

class LiveScannerTest : public fixture::FrameTest {
protected:
    void SetUp() override
    {
        fixture::FrameTest::SetUp();
        ASSERT_TRUE(service.ok());
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronHost"), QStringLiteral("127.0.0.1"));
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"),
                              QString::number(service.port()));
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("QuenmarHost"), QStringLiteral("127.0.0.1"));
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("QuenmarPort"), QStringLiteral("8089"));
        state.extraFields = "<QuenmarURL>//127.0.0.1:8089/@77</QuenmarURL>";
        state.inventory = {{0, 1, "Scanned", "", "//127.0.0.1:8089/@77/is.wmx?x=1"}};
        soundRules();
    }

    void TearDown() override
    {
        frame.reset();
        service.stop();
        fixture::FrameTest::TearDown();
    }

    // The rules of a sound service, as SetUp makes them.
    void soundRules()
    {
        service.clearRules();
        rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "8.2", "S-1"));
        rule("AreaCamModes", Replies::InterimThenFinal,
             fixture::cameraModeFields({{"640x480", 640, 480}, {"160x120", 160, 120}}, "160x120") +
                 "<PixelSize>0.25</PixelSize>");
        rule("GetSlideImage", Replies::InterimThenFinal, fixture::slideImageFields(0, 1, jpeg(60, 30), jpeg(20, 30)));
    }

    void rule(const std::string& type, Replies replies, const std::string& final = "<Stat>0</Stat>",
              const std::string& whenField = {})
    {
        fixture::ScannerRule r;
        r.messageType = type;
        r.replies = replies;
        r.finalFields = final;
        r.whenField = whenField;
        service.setRule(r);
    }

    // The frame, shown, with the window opened through its View menu entry.
    remote::LiveScannerWindow* open()
    {
        makeFrame();
        frame->show();
        QAction* item = frame->menuItem(QStringLiteral("mnuView3dRevisitWindow"));
        EXPECT_TRUE(item && item->isEnabled());
        if (!item)
            return nullptr;
        item->trigger();
        auto& host = dynamic_cast<remote::LiveScannerHost&>(*frame->neighbours.liveScanner);
        EXPECT_TRUE(item->isChecked());
        return host.form();
    }

    // Presses Connect with the service's state reply.
    void connect(remote::LiveScannerWindow& w)
    {
        rule("GetState", Replies::InterimThenFinal, fixture::stateFields(state));
        QTest::mouseClick(w.cmdConnect, Qt::LeftButton);
    }

    // The requests of the first connection of that MessageType.
    std::vector<fixture::ScannerRequest> requestsOf(const std::string& type)
    {
        std::vector<fixture::ScannerRequest> found;
        for (const auto& r : service.requests(0))
            if (r.messageType == type)
                found.push_back(r);
        return found;
    }

    // An unsolicited message of the service (a final one, Stat 0 unless the fields say).
    bool pushed(const std::string& type, const std::string& fields)
    {
        const std::string all = fields.find("<Stat>") == std::string::npos ? "<Stat>0</Stat>" + fields : fields;
        return QTest::qWaitFor([&] { return service.push(0, type, all); }, 5000);
    }

    bool messageShown(const QString& text) const
    {
        for (const auto& m : dialogs.messages())
            if (m.text == text)
                return true;
        return false;
    }

    fixture::FakeScannerService service;
    fixture::ScannerState state;
};

TEST_F(LiveScannerTest, ConnectReadsStateModesAndTilesAndShowsTheLiveRectangle)
{
    fixture::SlidePlan plan;
    plan.description = "Head|MPP = 0.5";
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    imagewindow::ImageWindow* slide = openSlide("local.tif", plan);
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Ravindel Live  - 127.0.0.1:%1 / 127.0.0.1:8089").arg(service.port()));
    EXPECT_FALSE(w->cmdQuickSnap->isEnabled());

    connect(*w);
    EXPECT_TRUE(w->bConnected);
    EXPECT_TRUE(frame->state.gLiveConnected);
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w->ControllerVersionCode(), 8002);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Idle"));
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().text.toStdString();
    // The client's name carries the process id; 8.2 asks the state the newer way.
    const auto auth = requestsOf("Authenticate");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].field("Guid"), "Lucivue-" + std::to_string(QCoreApplication::applicationPid()));
    const auto states = requestsOf("GetState");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0].field("SendImages"), "False");
    EXPECT_EQ(states[0].field("MacroWidth"), "150");

    // Camera modes, the service's current one chosen.
    ASSERT_EQ(w->cmbCameraModes->count(), 2);
    EXPECT_EQ(w->cmbCameraModes->currentText(), QStringLiteral("160x120"));
    EXPECT_FLOAT_EQ(w->LiveMPP, 0.25f);
    // Tile 1 of a single-slide scanner: pictures, id and address, under the cursor.
    remote::Slide* t = w->tile(1);
    EXPECT_TRUE(t->isVisibleTo(w));
    EXPECT_FALSE(w->tile(2)->isVisibleTo(w));
    EXPECT_EQ(t->KvdId(), QStringLiteral("77"));
    EXPECT_EQ(t->URL(), QStringLiteral("//127.0.0.1:8089/@77/is.wmx?x=1"));
    EXPECT_EQ(t->MacroImage().width(), 60);
    EXPECT_EQ(w->MacroSnapWidth(), 60);
    EXPECT_EQ(w->LabelSnapWidth(), 20);
    EXPECT_EQ(w->SlideCursorIndex, 1);
    EXPECT_TRUE(w->Shape1->isVisibleTo(w));
    EXPECT_TRUE(w->cmdQuickSnap->isEnabled());
    EXPECT_TRUE(w->cmdCaptureZStack->isEnabled());

    // The live video window and the camera field on the open slide: 0.25 / 0.5 x 160 x 120.
    ASSERT_NE(w->liveWindow(), nullptr);
    EXPECT_TRUE(w->liveWindow()->isVisible());
    EXPECT_TRUE(slide->Pindric1->LiveVisible());
    EXPECT_FLOAT_EQ(slide->Pindric1->LiveWidth(), 80.0f);
    EXPECT_FLOAT_EQ(slide->Pindric1->LiveHeight(), 60.0f);
    EXPECT_EQ(frame->neighbours.liveScanner->selectedCameraMode(), QSize(160, 120));
    // A slide opened later shows the field when its window becomes active: 0.25 / 0.25 x 160 x 120.
    plan.description = "Head|MPP = 0.25";
    imagewindow::ImageWindow* later = openSlide("later.tif", plan);
    ASSERT_NE(later, nullptr);
    frame->mdiArea()->setActiveSubWindow(later->subWindow());
    QCoreApplication::processEvents();
    EXPECT_TRUE(later->Pindric1->LiveVisible());
    EXPECT_FLOAT_EQ(later->Pindric1->LiveWidth(), 160.0f);
    EXPECT_FLOAT_EQ(later->Pindric1->LiveHeight(), 120.0f);
    // A click in pan mode moves the stage through the window's controller.
    frame->neighbours.liveScanner->Move(1.5, 2.25, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsOf("Move").empty(); }, 5000));
    EXPECT_EQ(requestsOf("Move")[0].field("X"), "1.500000");

    // The button again: disconnects, whatever the status line says.
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_FALSE(frame->state.gLiveConnected);
    EXPECT_FALSE(w->bConnected);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(t->isVisibleTo(w));
    EXPECT_TRUE(t->MacroImage().isNull());
    EXPECT_EQ(w->cmbCameraModes->count(), 0);
    EXPECT_FALSE(w->cmdQuickSnap->isEnabled());
    EXPECT_FALSE(slide->Pindric1->LiveVisible());
    EXPECT_EQ(w->liveWindow(), nullptr);

    // Closing the window keeps its place and texts and unchecks the menu entry.
    w->txtZStackDepth->setText(QStringLiteral("30"));
    w->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.liveScanner->isLoaded());
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuView3dRevisitWindow"))->isChecked());
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("3dRevisit"), QStringLiteral("ZStackDepthMicrons")), QStringLiteral("30"));
}

TEST_F(LiveScannerTest, TheVersionGateAndTheStateQueryFollowTheServiceVersion)
{
    struct Case {
        const char* version;
        bool accepted;
        int code;
        bool getState3;
    };
    for (const Case c : {Case{"6.9", false, 0, false}, Case{"7.0", true, 7000, false}, Case{"8.2", true, 8002, true}}) {
        SCOPED_TRACE(c.version);
        rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, c.version, "S-1"));
        state.autoloaderType = "Rack";
        remote::LiveScannerWindow* w = open();
        ASSERT_NE(w, nullptr);
        dialogs.clear();
        const int index = service.connectionCount();
        connect(*w);
        if (!c.accepted) {
            EXPECT_TRUE(messageShown(QStringLiteral("You have connected to a tessaron which is running controller "
                                                    "software version 6.9.  This version does not support Ravindel Live.")));
            EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Disconnected"));
            EXPECT_FALSE(frame->state.gLiveConnected);
            EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));
        } else {
            EXPECT_EQ(w->ControllerVersionCode(), c.code);
            EXPECT_TRUE(frame->state.gLiveConnected);
            std::optional<std::string> sendImages;
            bool asked = false;
            for (const auto& r : service.requests(index))
                if (r.messageType == "GetState") {
                    asked = true;
                    sendImages = r.field("SendImages");
                }
            EXPECT_TRUE(asked);
            EXPECT_EQ(sendImages.has_value(), c.getState3);
        }
        frame.reset();
        QCoreApplication::processEvents();
    }
}


TEST_F(LiveScannerTest, ATrayFillsATilePerSlideAndMoreThanFiveIsACommunicationError)
{
    state.autoloaderType = "Tray";
    state.slidesPerRack = 3;
    state.inventory = {{1, 1, "Scanned", "", "//q/@101"}, {1, 2, "Empty", ""}, {1, 3, "Scanned", "", "//q/@103"}};
    rule("GetCurrentSlide", Replies::InterimThenFinal, "<Stat>0</Stat><Rack>1</Rack><Slide>2</Slide>");
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    ASSERT_TRUE(frame->state.gLiveConnected);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Idle"));
    EXPECT_EQ(w->SlideCursorIndex, 2);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(w->tile(i)->isVisibleTo(w)) << i;
    EXPECT_FALSE(w->tile(4)->isVisibleTo(w));
    EXPECT_EQ(w->tile(1)->KvdId(), QStringLiteral("101"));
    EXPECT_EQ(w->tile(2)->KvdId(), QString());
    EXPECT_EQ(w->tile(3)->URL(), QStringLiteral("//q/@103"));
    std::vector<std::string> asked;
    for (const auto& r : requestsOf("GetSlideImage"))
        asked.push_back(r.raw.substr(r.raw.find("<Racks>")));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[2].find("<Number>1</Number><Slide><Number>3</Number>"), std::string::npos) << asked[2];

    // The window has five tiles: a rack of six ends on the communication-error path, still connected.
    frame.reset();
    dialogs.clear();
    state.slidesPerRack = 6;
    w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Communication Error"));
    EXPECT_TRUE(messageShown(QStringLiteral("Error communicating with the controller")));
    EXPECT_TRUE(frame->state.gLiveConnected);
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Disconnect"));
}

TEST_F(LiveScannerTest, FailuresOfTheConnectSayWhatFailed)
{
    // A service that is not there.
    int closedPort = 0;
    {
        fixture::FakeScannerService gone;
        closedPort = gone.port();
        gone.stop();
    }
    settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"), QString::number(closedPort));
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    EXPECT_TRUE(messageShown(QStringLiteral("Connection failed.")));
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Connection failed"));
    EXPECT_FALSE(frame->state.gLiveConnected);

    // A refused client: the service's text, then disconnected.
    frame.reset();
    dialogs.clear();
    settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"), QString::number(service.port()));
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(-3, "8.2", "S-1", "client not allowed"));
    w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    EXPECT_TRUE(messageShown(QStringLiteral("Tessaron error:\r\n\r\nclient not allowed")));
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(frame->state.gLiveConnected);

    // No camera modes: said, and the window stays connected.
    frame.reset();
    dialogs.clear();
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "8.2", "S-1"));
    rule("AreaCamModes", Replies::InterimThenFinal, fixture::cameraModeFields({}, ""));
    w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    EXPECT_TRUE(messageShown(QStringLiteral("GetCameraModes returned no valid camera modes.")));
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("GetCameraModes failed"));
    EXPECT_TRUE(frame->state.gLiveConnected);
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Disconnect"));
}

TEST_F(LiveScannerTest, AWindowThatWasOpenReopensAtStart)
{
    settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("3dRevisitWindowVisible"), QStringLiteral("True"));
    makeFrame();
    // It opens once the frame is on the screen, over it.
    frame->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->neighbours.liveScanner->isLoaded());
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuView3dRevisitWindow"))->isChecked());
    // The entry unloads it again.
    frame->menuItem(QStringLiteral("mnuView3dRevisitWindow"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->neighbours.liveScanner->isLoaded());
}

TEST_F(LiveScannerTest, ConfigureStoresTheTextsAndTheCaptionsFollow)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    dialogs.queueDialog([](QDialog& d) {
        auto& c = dynamic_cast<remote::ConfigureRevisitDialog&>(d);
        EXPECT_EQ(c.windowTitle(), QStringLiteral("Configure Ravindel Live"));
        EXPECT_EQ(c.txtQuenmarPort->text(), QStringLiteral("8089"));
        c.txtTessaronHost->clear();
        QTest::keyClicks(c.txtTessaronHost, QStringLiteral("scanner7"));
        c.txtQuenmarPort->clear();
        QTest::keyClicks(c.txtQuenmarPort, QStringLiteral("60000"));
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    });
    QTest::mouseClick(w->cmdConfigure, Qt::LeftButton);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronHost")), QStringLiteral("scanner7"));
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("3dRevisit"), QStringLiteral("QuenmarPort")), QStringLiteral("60000"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Ravindel Live  - scanner7:%1 / 127.0.0.1:60000").arg(service.port()));
    EXPECT_EQ(w->cmdConfigure->toolTip(),
              QStringLiteral("Configure connectivity settings - Tessaron: scanner7:%1 - Quenmar: 127.0.0.1:60000")
                  .arg(service.port()));
    EXPECT_EQ(w->MakeQuenmarImageUrl(QStringLiteral(" 42 ")), QStringLiteral("//127.0.0.1:60000/@42"));
}

TEST_F(LiveScannerTest, UrlHelpersAndPorts)
{
    EXPECT_EQ(remote::MakeQuenmarImageUrl(QStringLiteral(" h "), QStringLiteral("  "), QStringLiteral("7")),
              QStringLiteral("//h/@7"));
    EXPECT_EQ(remote::ImageIdFromUrl(QStringLiteral("//h:82/@a@123/is.wmx?u=1")), QStringLiteral("123"));
    EXPECT_EQ(remote::ImageIdFromUrl(QStringLiteral("//h:82/slide")), QString());
    // Ports are whole numbers 1 to 65535: above the old signed 16-bit limit too.
    EXPECT_EQ(remote::ScannerPort(QStringLiteral("40000")), 40000);
    EXPECT_EQ(remote::ScannerPort(QStringLiteral("65535")), 65535);
    for (const char* bad : {"0", "65536", "x80", "", "-1"})
        EXPECT_FALSE(remote::ScannerPort(QLatin1String(bad))) << bad;
}

TEST_F(LiveScannerTest, APortThatIsNoPortEndsTheConnectBeforeAnythingIsSent)
{
    settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"), QStringLiteral("70000"));
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Communication Error"));
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Error communicating with the controller"));
    EXPECT_EQ(dialogs.messages().back().title, QStringLiteral("Error"));
    EXPECT_EQ(service.connectionCount(), 0);
    EXPECT_FALSE(frame->state.gLiveConnected);
}

TEST_F(LiveScannerTest, ALoginReusesTheImageServerLoginOnlyWhenTheUserAgrees)
{
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(-104, "8.2", "S-1", "log in"));
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "8.2", "S-2"), "Username");
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    shell.SessionAuthToken.set(QStringLiteral("Basic ") + QString::fromStdString(fixture::base64("u:p")),
                               QStringLiteral("//images:82/a.kvd"));
    connect(*w);
    EXPECT_TRUE(frame->state.gLiveConnected);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().front().buttons, ui::MsgButtons::YesNo); // asked first
    EXPECT_TRUE(dialogs.dialogsShown().empty()); // no login window
    auto logins = requestsOf("Authenticate");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].field("Username"), "u");
    EXPECT_EQ(logins[1].field("Password"), "p");
    EXPECT_EQ(logins[1].field("RoleID"), "0");
    EXPECT_EQ(w->ControllerVersionCode(), 8002);

    // Answered No: the login window asks instead, and what it takes is sent.
    frame.reset();
    dialogs.clear();
    const int index = service.connectionCount();
    w = open();
    ASSERT_NE(w, nullptr);
    shell.SessionUserId = QStringLiteral("viewer");
    shell.SessionPassword = QStringLiteral("viewer-pw");
    dialogs.queueAnswer(ui::MsgResult::No);
    dialogs.queueDialog([](QDialog& d) {
        auto& login = dynamic_cast<shell::LoginDialog&>(d);
        QTest::keyClicks(login.txtUsername, QStringLiteral("ann"));
        QTest::keyClicks(login.txtPassword, QStringLiteral("ann-pw"));
        QTest::mouseClick(login.cmdOK, Qt::LeftButton);
    });
    connect(*w);
    EXPECT_TRUE(frame->state.gLiveConnected);
    EXPECT_EQ(dialogs.dialogsShown().size(), 1u);
    std::vector<fixture::ScannerRequest> sent;
    for (const auto& r : service.requests(index))
        if (r.messageType == "Authenticate" && r.field("Username"))
            sent.push_back(r);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("Username"), "ann");
    EXPECT_EQ(sent[0].field("Password"), "ann-pw");
}

TEST_F(LiveScannerTest, ATokenGoesWithoutItsMarkerAndABasicValueWithoutColonAsksForALogin)
{
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(-104, "8.2", "S-1"));
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "8.2", "S-2"), "Token");
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    shell.SessionAuthToken.set(QStringLiteral("/@@TOK-9"), QStringLiteral("//images:82/a.kvd"));
    connect(*w);
    EXPECT_TRUE(frame->state.gLiveConnected);
    const auto logins = requestsOf("Authenticate");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].field("Token"), "TOK-9");
    EXPECT_EQ(w->ScannerToken(), QStringLiteral("TOK-9"));
    EXPECT_TRUE(dialogs.dialogsShown().empty());

    // "Basic " + a decoded text without ":": no user name, so the login window opens.
    frame.reset();
    dialogs.clear();
    w = open();
    ASSERT_NE(w, nullptr);
    shell.SessionAuthToken.set(QStringLiteral("Basic ") + QString::fromStdString(fixture::base64("nocolon")),
                               QStringLiteral("//images:82/a.kvd"));
    connect(*w);
    EXPECT_EQ(dialogs.dialogsShown().size(), 1u);
    EXPECT_TRUE(w->ScannerUserName().isEmpty());
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Canceled"));
}

TEST_F(LiveScannerTest, ARoleAskedForIsTheFirstOfferedWithoutAsking)
{
    struct Case {
        const char* name;
        const char* roles;
        const char* taken;
    };
    const Case cases[] = {
        {"two roles", "<Roles><Role ID=\"3\">Reader</Role><Role ID=\"7\">Operator</Role></Roles>", "3"},
        {"one role", "<Roles><Role ID=\"5\">Reader</Role></Roles>", "5"},
    };
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(-104, "8.2", "S-1"));
    // The first Authenticate2 (role 0) is asked for a role; the one with a role is let in.
    fixture::ScannerRule roles;
    roles.messageType = "Authenticate";
    roles.whenField = "RoleID";
    roles.whenValue = "0";
    service.setRule(roles);
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "8.2", "S-2"), "RoleID");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.reset();
        dialogs.clear();
        roles.finalFields = fixture::authenticateFields(-106, "8.2", "S-1") + c.roles;
        service.setRule(roles);
        const int index = service.connectionCount();
        remote::LiveScannerWindow* w = open();
        ASSERT_NE(w, nullptr);
        shell.SessionUserId = QStringLiteral("ann");
        shell.SessionPassword = QStringLiteral("pw");
        connect(*w);
        EXPECT_TRUE(frame->state.gLiveConnected);
        EXPECT_TRUE(dialogs.dialogsShown().empty());
        std::vector<fixture::ScannerRequest> logins;
        for (const auto& r : service.requests(index))
            if (r.messageType == "Authenticate")
                logins.push_back(r);
        ASSERT_EQ(logins.size(), 3u);
        EXPECT_EQ(logins[1].field("RoleID"), std::string("0"));
        EXPECT_EQ(logins[2].field("RoleID"), std::string(c.taken));
        EXPECT_NE(w->lblLCD->text(), QStringLiteral("Canceled"));
    }
}

TEST_F(LiveScannerTest, CancellingTheLoginLeavesCanceledAndDisconnected)
{
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(-105, "8.2", "S-1"));
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w); // the login window is cancelled (no handler)
    ASSERT_EQ(dialogs.dialogsShown().size(), 1u);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Canceled"));
    EXPECT_FALSE(frame->state.gLiveConnected);
    EXPECT_FALSE(w->bConnected);
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));
}

TEST_F(LiveScannerTest, StatusMessagesOfTheServiceUpdateStatusLineTilesAndCursor)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    ASSERT_TRUE(frame->state.gLiveConnected);
    auto waitStatus = [&](const QString& text) {
        return QTest::qWaitFor([&] { return w->lblLCD->text() == text; }, 5000);
    };
    ASSERT_TRUE(pushed("LCDUpdate", "<Line1>Scanning</Line1><Line2>stripe 3</Line2><Line3>x</Line3>"));
    EXPECT_TRUE(waitStatus(QStringLiteral("Scanning: stripe 3")));
    ASSERT_TRUE(pushed("LCDUpdate", "<Line1>Idle</Line1><Line2>   </Line2>"));
    EXPECT_TRUE(waitStatus(QStringLiteral("Idle")));
    ASSERT_TRUE(pushed("LCDUpdate", "<Line1>StartVideoCapture</Line1>"));

    // Rack 2, or slide 6 of rack 1, changes nothing; slide 1 of rack 1 loses its scan id.
    ASSERT_TRUE(pushed("SlideStatusChange", "<RackNumber>2</RackNumber><Number>1</Number><Status>Loading</Status>"));
    ASSERT_TRUE(pushed("SlideStatusChange", "<RackNumber>1</RackNumber><Number>6</Number><Status>Loading</Status>"));
    ASSERT_TRUE(pushed("SlideStatusChange", "<RackNumber>1</RackNumber><Number>1</Number><Status>Scanning</Status>"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->tile(1)->Status() == QLatin1String("Scanning"); }, 5000));
    EXPECT_EQ(w->tile(1)->KvdId(), QString());
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Idle")); // StartVideoCapture was not shown
    ASSERT_TRUE(pushed("CurrentSlideChanged", "<Rack>1</Rack><Slide>3</Slide>"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->SlideCursorIndex == 3; }, 5000));
    ASSERT_TRUE(pushed("RackStatusChange", "<RackNumber>1</RackNumber><Status>Empty</Status>"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->tile(2)->Status() == QLatin1String("Empty"); }, 5000));
    EXPECT_TRUE(w->tile(1)->MacroImage().isNull());
    // A new macro picture goes to the tile under the cursor.
    ASSERT_TRUE(pushed("GetMacroCameraImage", fixture::imageFields("Image", jpeg(70, 35))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->tile(3)->MacroImage().width() == 70; }, 5000));
    EXPECT_TRUE(w->tile(2)->MacroImage().isNull());

    // A dropped service: the message, then disconnected.
    dialogs.clear();
    service.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->state.gLiveConnected; }, 5000));
    EXPECT_TRUE(messageShown(QStringLiteral("Disconnected from Controller.  Check the configure settings and re-connect.")));
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Disconnected"));
}

TEST_F(LiveScannerTest, ADisconnectOfTheServiceAfterTheUsersOwnShowsNoMessage)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    ASSERT_TRUE(frame->state.gLiveConnected);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    dialogs.clear();
    w->Controller_DisconnectReceived();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Disconnected"));
}

// The window keeps the controller's own TimeOut of ten minutes: a service that dies while it
// is waited for must end the wait at once, not at the time-out.
TEST_F(LiveScannerTest, AServiceDyingDuringTheConnectIsReportedAtOnceAndTheWindowStaysUsable)
{
    struct Case {
        const char* name;
        const char* dyingOn; // the request the service dies on
        int closeAfterReplies;
        const char* shown; // what the window says at once
    };
    // A failed login leaves no version: the communication error. A state or camera-mode query
    // that gets no answer leaves no camera modes, which the window says as such.
    const Case cases[] = {
        {"after the interim reply to Authenticate", "Authenticate", 1, "Error communicating with the controller"},
        {"while the state is asked for", "GetState", -1, "GetCameraModes failed."},
        {"while the camera modes are asked for", "AreaCamModes", -1, "GetCameraModes failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.reset();
        dialogs.clear();
        remote::LiveScannerWindow* w = open();
        ASSERT_NE(w, nullptr);
        rule("GetState", Replies::InterimThenFinal, fixture::stateFields(state));
        fixture::ScannerOutput output;
        output.closeAfterReplies = c.closeAfterReplies;
        service.setOutput(output);
        if (c.closeAfterReplies < 0) {
            fixture::ScannerRule dying;
            dying.messageType = c.dyingOn;
            dying.replies = Replies::None;
            dying.closeAfter = true;
            service.setRule(dying);
        }
        QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
        EXPECT_TRUE(messageShown(QString::fromLatin1(c.shown)));
        // Ended by the service's end, not given up at the window's answer limit.
        for (const auto& m : dialogs.messages())
            EXPECT_EQ(m.text.indexOf(QStringLiteral("did not answer")), -1) << m.text.toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The end of the connection comes in as well and leaves the window disconnected.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->state.gLiveConnected; }, kEndlessMs));
        EXPECT_TRUE(
            messageShown(QStringLiteral("Disconnected from Controller.  Check the configure settings and re-connect.")));
        EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));

        // The window is as usable as before: the next Connect to a sound service goes through.
        service.setOutput({});
        soundRules();
        dialogs.clear();
        connect(*w);
        EXPECT_TRUE(frame->state.gLiveConnected);
        EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Disconnect"));
        EXPECT_TRUE(dialogs.messages().empty());
        QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
        EXPECT_FALSE(frame->state.gLiveConnected);
    }
}

// A host that never answers: the window shows it is busy, the button calls the attempt off,
// and the window is usable again at once.
TEST_F(LiveScannerTest, AConnectToASilentHostIsBusyAndCanBeCancelled)
{
    fixture::SilentHost host;
    if (!host.ok())
        GTEST_SKIP() << "this system answers connections beyond a full queue";
    settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"), QString::number(host.port()));
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    w->setConnectAnswerLimit(2 * kEndlessMs);
    QString buttonWhileConnecting, statusWhileConnecting;
    bool busyWhileConnecting = false;
    QTimer::singleShot(200, w, [&] {
        buttonWhileConnecting = w->cmdConnect->text();
        statusWhileConnecting = w->lblLCD->text();
        const QCursor* cursor = QApplication::overrideCursor();
        busyWhileConnecting = cursor && cursor->shape() == Qt::WaitCursor;
        QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kEndlessMs); // ended by the Cancel, before the answer limit
    EXPECT_EQ(buttonWhileConnecting, QStringLiteral("Cancel"));
    EXPECT_EQ(statusWhileConnecting, QStringLiteral("Connecting..."));
    EXPECT_TRUE(busyWhileConnecting);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Canceled"));
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(frame->state.gLiveConnected);

    // Closing the window while it connects calls the attempt off and then closes it.
    QPointer<remote::LiveScannerWindow> window(w);
    QTimer::singleShot(200, w, [&] { w->close(); });
    clock.restart();
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kEndlessMs); // ended by the close, before the answer limit
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || window->isUnloaded(); }, kEndlessMs));
    EXPECT_TRUE(dialogs.messages().empty());
}

// A service that accepts and then never answers one exchange of the connect: the connect
// gives up within the window's answer limit, says what did not answer, and leaves the window
// disconnected and usable. A service slow on every exchange but within the limit connects.
TEST_F(LiveScannerTest, AServiceThatNeverAnswersTheConnectIsGivenUpWithWhatDidNotAnswer)
{
    constexpr int kLimitMs = 1500;
    // The controller's own wait, far shorter than its ten minutes, so that a window without a
    // limit of its own fails here instead of hanging.
    constexpr int kControllerTimeOutMs = 6000;
    struct Case {
        const char* unanswered; // the request the service never answers; empty: the connection
        const char* step;
    };
    const Case cases[] = {
        {"", "connecting"},
        {"Authenticate", "authenticating"},
        {"GetState", "reading its state"},
        {"AreaCamModes", "reading its camera modes"},
        {"GetSlideImage", "reading its slides"},
        {"GetProperty", "starting the live video"}, // asked by the live video's control
    };
    fixture::SilentHost silent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const bool connection = *c.unanswered == 0;
        if (connection && !silent.ok())
            continue; // this system answers connections beyond a full queue
        const int port = connection ? silent.port() : service.port();
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"), QString::number(port));
        frame.reset();
        dialogs.clear();
        soundRules();
        rule("GetState", Replies::InterimThenFinal, fixture::stateFields(state));
        if (!connection)
            rule(c.unanswered, Replies::None);
        remote::LiveScannerWindow* w = open();
        ASSERT_NE(w, nullptr);
        w->setConnectAnswerLimit(kLimitMs);
        std::vector<QVariant> timeOut{kControllerTimeOutMs};
        ASSERT_EQ(com::invoke(*w->Controller().dispatch(), "TimeOut", com::InvokeKind::PropertyPut, timeOut).hr,
                  com::S_OK);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
        // Given up at the window's limit (which the message names), not before it; its timer
        // is a coarse one, which may fire a twentieth of its interval early.
        EXPECT_GE(clock.elapsed(), qint64(kLimitMs - kLimitMs / 20));
        EXPECT_EQ(dialogs.messages().size(), 1u);
        EXPECT_TRUE(messageShown(QStringLiteral("The Tessaron at 127.0.0.1:") + QString::number(port) +
                                 QStringLiteral(" did not answer within 1.5 seconds while ") +
                                 QString::fromLatin1(c.step) +
                                 QStringLiteral(".  Check that its controller service is running and re-connect.")))
            << (dialogs.messages().empty() ? std::string() : dialogs.messages().front().text.toStdString());
        EXPECT_EQ(w->lblLCD->text().toStdString(), "No answer from the Tessaron");
        EXPECT_FALSE(frame->state.gLiveConnected);
        EXPECT_EQ(w->cmdConnect->text().toStdString(), "Connect");
        EXPECT_EQ(w->liveWindow(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // Slow on each exchange, within the limit each time though not in sum: connected. The limit
    // leaves each slowed answer the time a loaded machine may add.
    constexpr int kSlowLimitMs = 3000;
    settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("TessaronPort"), QString::number(service.port()));
    frame.reset();
    dialogs.clear();
    soundRules();
    fixture::ScannerRule slow;
    slow.messageType = "GetSlideImage";
    slow.delayMs = kSlowLimitMs * 8 / 15;
    slow.finalFields = fixture::slideImageFields(0, 1, jpeg(60, 30), jpeg(20, 30));
    service.setRule(slow);
    slow.messageType = "GetState";
    slow.finalFields = fixture::stateFields(state);
    service.setRule(slow);
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    w->setConnectAnswerLimit(kSlowLimitMs);
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().text.toStdString();
    EXPECT_TRUE(frame->state.gLiveConnected);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Idle"));
}

// Counts the paint events of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// A service that takes a command and never answers: the window is served while it waits,
// shows that it waits, and its Cancel ends the wait at once; the window connects again.
TEST_F(LiveScannerTest, AnUnansweredCommandKeepsTheWindowServedAndCancelEndsTheWait)
{
    rule("Authenticate", Replies::None);
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    w->setConnectAnswerLimit(2 * kEndlessMs);
    // Longer than any bound here: only the Cancel or the close ends the waits. A window that
    // is not served fails at it.
    std::vector<QVariant> timeOut{2 * kEndlessMs};
    ASSERT_EQ(com::invoke(*w->Controller().dispatch(), "TimeOut", com::InvokeKind::PropertyPut, timeOut).hr,
              com::S_OK);
    PaintCount statusPaints(w->lblLCD);
    bool served = false, shown = false, busy = false, commandsOff = false, repainted = false;
    QString button, status;
    QElapsedTimer sinceCancel;
    QTimer::singleShot(400, w, [&] {
        served = true;
        shown = w->isWaitShown();
        button = w->cmdConnect->text();
        status = w->lblLCD->text();
        const QCursor* cursor = QApplication::overrideCursor();
        busy = cursor && cursor->shape() == Qt::WaitCursor;
        commandsOff = !w->cmdConfigure->isEnabled() && !w->cmdQuickSnap->isEnabled() && !w->tile(1)->isEnabled();
        const int before = statusPaints.count;
        w->lblLCD->update();
        QTimer::singleShot(100, w, [&, before] {
            repainted = statusPaints.count > before;
            sinceCancel.start();
            QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
        });
    });
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    ASSERT_TRUE(served) << "the window was not served while the command waited";
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), kEndlessMs); // ended by the Cancel, not by the time-out
    EXPECT_TRUE(shown);
    EXPECT_EQ(button, QStringLiteral("Cancel"));
    EXPECT_EQ(status, QStringLiteral("Authenticating..."));
    EXPECT_TRUE(busy);
    EXPECT_TRUE(commandsOff);
    EXPECT_TRUE(repainted);

    EXPECT_FALSE(w->isWaitShown());
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Canceled"));
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w->cmdConfigure->isEnabled());
    EXPECT_FALSE(frame->state.gLiveConnected);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.messages().empty());

    // The service answers again: the same window connects.
    soundRules();
    connect(*w);
    EXPECT_TRUE(w->bConnected);
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Idle"));

    // Closing the window while a camera mode change waits calls the wait off, then closes it.
    rule("AreaCamModes", Replies::None);
    QPointer<remote::LiveScannerWindow> window(w);
    bool waitingAtClose = false;
    QTimer::singleShot(400, w, [&] {
        waitingAtClose = w->isWaitShown();
        w->close();
    });
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(w->cmbCameraModes, Qt::Key_Up);
    EXPECT_LT(clock.elapsed(), kEndlessMs); // ended by the close, not by the time-out
    EXPECT_TRUE(waitingAtClose);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || window->isUnloaded(); }, kEndlessMs));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The live video's connect meets a command the service never answers: the window is served
// while the video control waits, shows that it waits, and its Cancel ends the wait at once and
// the connect; the window connects again, and a close of either window during such a wait
// ends it.
TEST_F(LiveScannerTest, AnUnansweredVideoCommandKeepsTheWindowServedAndCancelEndsTheWait)
{
    // The shortest limit of the video control's wait: the window's answer limit of a connect
    // and the control's own time-out. No loaded machine comes near it.
    constexpr int kVideoWaitLimitMs = remote::LiveScannerWindow::kConnectAnswerMs;
    rule("GetProperty", Replies::None);
    rule("GetState", Replies::InterimThenFinal, fixture::stateFields(state));
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    // Runs `act` once the next connect's video control has its connection and the window
    // shows the wait.
    QTimer poll;
    poll.setInterval(20);
    const auto whenVideoWaits = [&](std::function<void()> act) {
        const int connections = service.connectionCount();
        QObject::disconnect(&poll, nullptr, nullptr, nullptr);
        QObject::connect(&poll, &QTimer::timeout, w, [&, connections, act] {
            if (service.connectionCount() < connections + 2 || !w->isWaitShown())
                return;
            poll.stop();
            act();
        });
        poll.start();
    };

    PaintCount statusPaints(w->lblLCD);
    bool seen = false, shown = false, busy = false, repainted = false;
    QString button;
    QElapsedTimer sinceCancel;
    whenVideoWaits([&] {
        seen = true;
        shown = w->liveWindow() && w->liveWindow()->isVisible();
        button = w->cmdConnect->text();
        const QCursor* cursor = QApplication::overrideCursor();
        busy = cursor && cursor->shape() == Qt::WaitCursor;
        const int before = statusPaints.count;
        w->lblLCD->update();
        QTimer::singleShot(100, w, [&, before] {
            repainted = statusPaints.count > before;
            sinceCancel.start();
            QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
        });
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kVideoWaitLimitMs); // ended by the Cancel, not by a limit
    ASSERT_TRUE(seen) << "the window was not served while the video control waited";
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_TRUE(shown);
    EXPECT_EQ(button, QStringLiteral("Cancel"));
    EXPECT_TRUE(busy);
    EXPECT_TRUE(repainted);

    EXPECT_FALSE(w->isWaitShown());
    EXPECT_EQ(w->lblLCD->text(), QStringLiteral("Canceled"));
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(frame->state.gLiveConnected);
    EXPECT_EQ(w->liveWindow(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().text.toStdString();

    // The service answers again: the same window connects, its live video too.
    soundRules();
    connect(*w);
    EXPECT_TRUE(w->bConnected);
    ASSERT_NE(w->liveWindow(), nullptr);
    EXPECT_TRUE(w->liveWindow()->isVisible());
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton); // Disconnect
    ASSERT_FALSE(w->bConnected);

    // Closing the live video window while its control waits disconnects at once.
    rule("GetProperty", Replies::None);
    bool videoClosed = false;
    whenVideoWaits([&] {
        videoClosed = true;
        w->liveWindow()->close();
    });
    clock.restart();
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kVideoWaitLimitMs); // ended by the close, not by a limit
    EXPECT_TRUE(videoClosed);
    EXPECT_FALSE(w->bConnected);
    EXPECT_EQ(w->liveWindow(), nullptr);
    EXPECT_FALSE(w->isWaitShown());
    EXPECT_EQ(w->cmdConnect->text(), QStringLiteral("Connect"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Closing the scanner window while the video control waits calls the wait off, then
    // closes it.
    QPointer<remote::LiveScannerWindow> window(w);
    bool waitingAtClose = false;
    whenVideoWaits([&] {
        waitingAtClose = true;
        w->close();
    });
    clock.restart();
    QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kVideoWaitLimitMs); // ended by the close, not by a limit
    EXPECT_TRUE(waitingAtClose);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || window->isUnloaded(); }, kEndlessMs));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().text.toStdString();
}

class ScanResultsTest : public LiveScannerTest {
protected:
    void SetUp() override
    {
        LiveScannerTest::SetUp();
        ASSERT_TRUE(images.ok());
        fixture::SlidePlan plan;
        plan.compression = fixture::TiffCompression::Lzw;
        const std::string scan = env.path("scan.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(scan, plan, &error)) << error;
        ASSERT_TRUE(images.addSlide("/scans/42.kvd", scan, &error)) << error;
        images.setImageNumber(42, "/scans/42.kvd");
        settings.WriteSetting(QStringLiteral("3dRevisit"), QStringLiteral("QuenmarPort"), QString::number(images.port()));
        state.extraFields = "<QuenmarURL>//127.0.0.1/@77</QuenmarURL>";
    }

    QString scanAddress() const { return QStringLiteral("//127.0.0.1:%1/@42").arg(images.port()); }

    fixture::FakeImageServer images;
};

TEST_F(ScanResultsTest, AScanOfAnotherViewerUpdatesTheTileAndOpensNothing)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    ASSERT_EQ(w->SlideCursorIndex, 1);
    dialogs.clear();
    ASSERT_TRUE(pushed("Autoscan", "<Stat>0</Stat><QuenmarURL>//127.0.0.1:82/@42</QuenmarURL>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->tile(1)->KvdId() == QLatin1String("42"); }, 5000));
    EXPECT_EQ(w->tile(1)->Status(), QStringLiteral("Scanned"));
    EXPECT_EQ(w->tile(1)->URL(), QStringLiteral("//127.0.0.1:82/@42"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ScanResultsTest, AHiResScanThisViewerAskedForOpensTheScan)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    ASSERT_EQ(w->tile(1)->KvdId(), QStringLiteral("77"));
    rule("Autoscan", Replies::InterimThenFinal, "<Stat>0</Stat><QuenmarURL>//127.0.0.1:82/@42</QuenmarURL>");
    // The slide has a scan: the question box is answered "Scan".
    dialogs.queueDialog([](QDialog& d) {
        auto& box = dynamic_cast<remote::RevisitMsgBoxForm&>(d);
        EXPECT_EQ(box.YesButton->text(), QStringLiteral("Scan"));
        EXPECT_EQ(box.NoButton->text(), QStringLiteral("Open"));
        QTest::mouseClick(box.YesButton, Qt::LeftButton);
    });
    QTest::mouseClick(w->cmdRevisitDigitalSlide, Qt::LeftButton);
    EXPECT_FALSE(w->cmdQuickSnap->isEnabled()); // until the result
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->loadedImageWindows().empty(); }, 10000));
    const auto scans = requestsOf("Autoscan");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].field("StartingStep"), "1");
    EXPECT_EQ(scans[0].field("EndingStep"), "7");
    EXPECT_EQ(scans[0].field("ExtendAfterScan"), "False");
    EXPECT_TRUE(w->cmdQuickSnap->isEnabled());
    EXPECT_EQ(w->tile(1)->KvdId(), QStringLiteral("42"));
    EXPECT_EQ(frame->loadedImageWindows().front()->tag(), scanAddress());

    // Open the existing scan: the window is there, so it only comes to the front.
    dialogs.clear();
    dialogs.queueDialog([](QDialog& d) {
        QTest::mouseClick(dynamic_cast<remote::RevisitMsgBoxForm&>(d).NoButton, Qt::LeftButton);
    });
    QTest::mouseClick(w->cmdRevisitQuickScan, Qt::LeftButton);
    EXPECT_TRUE(messageShown(QStringLiteral("The specified slide is already open.")));
    EXPECT_EQ(frame->loadedImageWindows().size(), 1u);
    EXPECT_TRUE(requestsOf("QuickScan").empty());
}

TEST_F(ScanResultsTest, AFailedScanShowsItsErrorLinesAndKeepsTheTile)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    rule("QuickScan", Replies::InterimThenFinal,
         "<Stat>-3</Stat><ErrorQueue><Line>stage jammed</Line><Line>retry later</Line></ErrorQueue>");
    dialogs.queueDialog([](QDialog& d) {
        QTest::mouseClick(dynamic_cast<remote::RevisitMsgBoxForm&>(d).YesButton, Qt::LeftButton);
    });
    QTest::mouseClick(w->cmdRevisitQuickScan, Qt::LeftButton);
    shell::ErrorBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = w->findChild<shell::ErrorBox*>()) != nullptr; }, 5000));
    EXPECT_EQ(box->error(), QStringLiteral("QuickScan Failed (StatCode=-3)"));
    EXPECT_TRUE(box->errors().contains(QStringLiteral("stage jammed")));
    EXPECT_TRUE(box->errors().contains(QStringLiteral("retry later")));
    EXPECT_EQ(w->tile(1)->KvdId(), QStringLiteral("77"));
    EXPECT_TRUE(w->cmdQuickSnap->isEnabled());
    EXPECT_TRUE(frame->loadedImageWindows().empty());
}

TEST_F(ScanResultsTest, RefreshSnapshotsAndChoosingASlide)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    connect(*w);
    rule("QuickSnap2", Replies::InterimThenFinal,
         "<Stat>0</Stat><SlideImages><Slide><Rack>0</Rack><Slide>1</Slide>" +
             fixture::imageFields("MacroImage", jpeg(90, 30)) + "</Slide></SlideImages>");
    QTest::mouseClick(w->cmdQuickSnap, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->tile(1)->MacroImage().width() == 90; }, 5000));
    EXPECT_TRUE(w->tile(1)->LabelImage().isNull());
    const auto snaps = requestsOf("QuickSnap2");
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].field("MacroWidth"), "60");
    EXPECT_EQ(snaps[0].field("LabelWidth"), "20");
    EXPECT_TRUE(w->cmdQuickSnap->isEnabled());

    // A click on the tile makes its slide current; a busy scanner says so.
    QTest::mouseClick(w->tile(1), Qt::LeftButton);
    ASSERT_EQ(requestsOf("SetCurrentSlide").size(), 1u);
    EXPECT_EQ(requestsOf("SetCurrentSlide")[0].field("Slide"), "1");
    EXPECT_EQ(w->SlideCursorIndex, 1);
    rule("SetCurrentSlide", Replies::InterimThenFinal, "<Stat>5</Stat>");
    dialogs.clear();
    QTest::mouseClick(w->tile(1), Qt::LeftButton);
    EXPECT_TRUE(messageShown(QStringLiteral("Unable to set current slide.  Tessaron may be busy.")));
}

TEST_F(ScanResultsTest, CaptureZStackSendsTheCameraFieldAndItsResultComesBack)
{
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    fixture::SlidePlan plan;
    plan.description = "Scan|MPP = 0.5|Top = 10|Left = 20";
    imagewindow::ImageWindow* slide = openSlide("scan.tif", plan);
    ASSERT_NE(slide, nullptr);
    frame->mdiArea()->setActiveSubWindow(slide->subWindow());
    connect(*w);
    ASSERT_TRUE(frame->state.gLiveConnected);
    slide->Pindric1->setLiveX(1000.0f);
    slide->Pindric1->setLiveY(800.0f);
    w->txtZStackFrameCount->clear();
    QTest::keyClicks(w->txtZStackFrameCount, QStringLiteral("10.6"));
    rule("CaptureZStack", Replies::InterimThenFinal, "<Stat>7</Stat><ErrorQueue><Line>no focus</Line></ErrorQueue>");
    dialogs.clear();
    ASSERT_TRUE(w->cmdCaptureZStack->isEnabled());
    QTest::mouseClick(w->cmdCaptureZStack, Qt::LeftButton); // the slide is not the scanner's: asked, OK
    // The placeholder marks the field until the result.
    const auto layer = slide->Pindric1->annotations()->SelectedAnnotation();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->Regions()->Count(), 1);
    // Sent without waiting: the service reads it in its own time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsOf("CaptureZStack").empty(); }, 5000));
    const auto captures = requestsOf("CaptureZStack");
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].field("CamMode"), "160x120");
    EXPECT_EQ(captures[0].field("NumberOfImages"), "11.000000");
    // The failed result shows the error box and takes the placeholder away again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.dialogsShown().empty(); }, 5000));
    EXPECT_EQ(layer->Regions()->Count(), 0);
    EXPECT_TRUE(w->cmdQuickSnap->isEnabled());
}

TEST_F(ScanResultsTest, FromVersionTenTheExistingScanOpensThroughItsImageSet)
{
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "10.0", "S-1"));
    const std::string scan = "//127.0.0.1:" + std::to_string(images.port()) + "/@1234";
    state.inventory = {{0, 1, "Scanned", "", scan}};
    const std::string set = "<WMX><Image><URL>//127.0.0.1/@1234</URL></Image></WMX>";
    images.setImageSet("/@1234", set + "left over");
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    // The viewer is a script that records its arguments.
    const auto record = env.path("viewer-args.txt");
    const auto script = env.path("viewer.sh");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\nmv '" << record.string()
            << ".part' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    w->setViewerProgram(QString::fromStdString(script.string()));
    connect(*w);
    ASSERT_EQ(w->ControllerVersionCode(), 10000);
    ASSERT_EQ(w->tile(1)->URL(), QString::fromStdString(scan));
    dialogs.queueDialog([](QDialog& d) {
        QTest::mouseClick(dynamic_cast<remote::RevisitMsgBoxForm&>(d).NoButton, Qt::LeftButton);
    });
    QTest::mouseClick(w->cmdRevisitDigitalSlide, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(record); }, 10000));
    std::ifstream in(record);
    std::string count, path;
    std::getline(in, count);
    std::getline(in, path);
    EXPECT_EQ(count, "1");
    std::ifstream file(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, set);
    EXPECT_TRUE(requestsOf("Autoscan").empty());
}

// The image server holds the image set of a scan: the window is served while it waits, shows
// that it waits, and its Cancel ends the wait at once with nothing opened; a wait not called
// off ends with the server's tries and says that it did not answer, asking for no login.
TEST_F(ScanResultsTest, AnImageServerHoldingTheImageSetKeepsTheWindowServedAndAsksForNoLogin)
{
    rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "10.0", "S-1"));
    const std::string scan = "//127.0.0.1:" + std::to_string(images.port()) + "/@1234";
    state.inventory = {{0, 1, "Scanned", "", scan}};
    images.setImageSet("/@1234", "<WMX><Image><URL>//127.0.0.1/@1234</URL></Image></WMX>");
    constexpr uint32_t kWaitMs = 600; // the server's three tries take three of these
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", kWaitMs));
    remote::LiveScannerWindow* w = open();
    ASSERT_NE(w, nullptr);
    w->setViewerProgram(QStringLiteral("/nonexistent/viewer"));
    connect(*w);
    ASSERT_EQ(w->ControllerVersionCode(), 10000);
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    images.addFault(hold);
    const QString unanswered = QStringLiteral("The image server at 127.0.0.1:") + QString::number(images.port()) +
                               QStringLiteral(" could not be reached or did not answer; the scan was not opened.");
    const auto openExisting = [&] {
        dialogs.clear();
        dialogs.queueDialog([](QDialog& d) {
            QTest::mouseClick(dynamic_cast<remote::RevisitMsgBoxForm&>(d).NoButton, Qt::LeftButton);
        });
        QTest::mouseClick(w->cmdRevisitDigitalSlide, Qt::LeftButton);
    };

    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "given up");
        // Called off, the wait is the longest there is, so only the Cancel ends it.
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                 "ReceiveTimeout",
                                                 cancel ? uint32_t(cRemoteConnection::kMaxTimeoutMs) : kWaitMs));
        bool served = false, shown = false;
        QString button;
        QElapsedTimer sinceCancel;
        // Once the window shows that it waits, from an event served meanwhile.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, w, [&] {
            if (served || !w->isWaitShown())
                return;
            served = true;
            shown = w->isWaitShown();
            button = w->cmdConnect->text();
            if (cancel) {
                sinceCancel.start();
                QTest::mouseClick(w->cmdConnect, Qt::LeftButton);
            }
        });
        poll.start();
        QElapsedTimer clock;
        clock.start();
        openExisting();
        poll.stop();
        EXPECT_TRUE(served) << "the window was not served while the image server held the set";
        EXPECT_TRUE(shown);
        EXPECT_EQ(button.toStdString(), "Cancel");
        if (cancel) {
            ASSERT_TRUE(sinceCancel.isValid());
            EXPECT_LT(sinceCancel.elapsed(), kEndlessMs); // ended by the Cancel, not by the server's tries
            EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().text.toStdString();
        } else {
            // Ended by the server's three tries, each at its limit.
            EXPECT_GE(clock.elapsed(), qint64(3 * kWaitMs));
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages().front().text.toStdString(), unanswered.toStdString());
        }
        // The revisit box only: no login window.
        EXPECT_EQ(dialogs.dialogsShown().size(), 1u);
        EXPECT_FALSE(w->isWaitShown());
        EXPECT_EQ(w->cmdConnect->text().toStdString(), "Disconnect");
        EXPECT_TRUE(w->bConnected);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

} // namespace
