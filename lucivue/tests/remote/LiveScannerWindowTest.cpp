// The live scanner window on the real main frame, opened through View > Ravindel Live, driving
// the real scanner controller against the fake scanner service: the connect sequence with its
// version gate, logins and roles, the status messages the service sends unasked, and the scan
// commands with their results.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "../FrameFixture.h"
#include "remote/ConfigureRevisitDialog.h"
#include "remote/LiveScannerHost.h"
#include "remote/LiveScannerWindow.h"
#include "remote/LiveWindow.h"
#include "remote/RevisitMsgBox.h"
#include "remote/RoleChoiceDialog.h"
#include "remote/SlideTile.h"
#include "shell/ErrorBox.h"
#include "shell/LoginDialog.h"
#include "testing/FakeImageServer.h"
#include "testing/FakeScannerService.h"
#include "testing/ScannerFixtures.h"

namespace {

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
        rule("Authenticate", Replies::InterimThenFinal, fixture::authenticateFields(0, "8.2", "S-1"));
        rule("AreaCamModes", Replies::InterimThenFinal,
             fixture::cameraModeFields({{"640x480", 640, 480}, {"160x120", 160, 120}}, "160x120") +
                 "<PixelSize>0.25</PixelSize>");
        rule("GetSlideImage", Replies::InterimThenFinal, fixture::slideImageFields(0, 1, jpeg(60, 30), jpeg(20, 30)));
    }

    void TearDown() override
    {
        frame.reset();
        service.stop();
        fixture::FrameTest::TearDown();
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

    bool pushed(const std::string& type, const std::string& fields)
    {
        return QTest::qWaitFor([&] { return service.push(0, type, fields); }, 5000);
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

} // namespace
