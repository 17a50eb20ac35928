// The overlay image: opening, placement from the image's offset or the selected region,
// orientation, visibility, scale and removal.
#include <filesystem>
#include <string>

#include <QTimer>
#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"
#include "platform/Registry.h"
#include "platform/com/HResult.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/control/ViewportTestSupport.h"

namespace {

using viewporttest::RequestNotices;
using viewporttest::ServerWatchdog;
using viewporttest::ViewportTest;

class ViewportOverlayTest : public ViewportTest {
protected:
    std::string slideAt(const std::string& relative, int width, int height, const std::string& description)
    {
        fixture::SlidePlan layout;
        layout.width = width;
        layout.height = height;
        layout.levels = 2;
        layout.compression = fixture::TiffCompression::Lzw;
        layout.description = description;
        const std::filesystem::path path = env.path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::string error;
        EXPECT_TRUE(fixture::writeSlide(path, layout, &error)) << error;
        return path.string();
    }

    // A 2000 x 1200 main image at 0.5 microns per pixel, shown and open.
    void openMain(CViewportCtrl& control)
    {
        showAt(control, 300, 200);
        ASSERT_TRUE(control.Open(QString::fromStdString(slideAt("main.tif", 2000, 1200, "Main|MPP = 0.5"))));
    }

    // A markup slide on `server`, which holds every reply (XINFO, and the older commands asked
    // after it), with the user's wait on a reply.
    void holdServedOverlay(fixture::FakeImageServer& server, int receiveTimeoutMs)
    {
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/markup.kvd", slideAt("markup.tif", 100, 50, "Markup"), &error)) << error;
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                 "ReceiveTimeout", receiveTimeoutMs));
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        server.addFault(hold);
    }
};

TEST_F(ViewportOverlayTest, OffsetAttributesPlaceTheOverlayInEveryOrientation)
{
    CViewportCtrl control;
    openMain(control);
    const std::string overlay = slideAt("markup.tif", 200, 100, "Markup|OffsetX = 1200|OffsetY = 800|MPP = 1.0");
    control.setOverlayVisible(0, true);
    ASSERT_TRUE(control.OpenOverlay(0, QString::fromStdString(overlay)));
    EXPECT_EQ(control.ErrorCode(), 0);
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 1200.0);
    EXPECT_DOUBLE_EQ(control.OverlayTopDbl(0), 800.0);
    EXPECT_EQ(control.OverlayWidth(0), 200);
    EXPECT_EQ(control.OverlayHeight(0), 100);
    EXPECT_EQ(control.GetOverlayAttribute(0, "OffsetX"), "1200");
    EXPECT_EQ(control.GetOverlayAttribute(0, "Missing"), "");

    // Both axes reversed: counted from the far corner of the main image.
    control.setTransform(2);
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 2000.0 - 1200.0 - 200.0);
    EXPECT_DOUBLE_EQ(control.OverlayTopDbl(0), 1200.0 - 800.0 - 100.0);
    // Turned a quarter: width and height exchange.
    control.setTransform(1);
    EXPECT_EQ(control.OverlayWidth(0), 100);
    EXPECT_EQ(control.OverlayHeight(0), 200);
    EXPECT_DOUBLE_EQ(control.OverlayTopDbl(0), 1200.0);

    // Every index addresses the one overlay.
    control.setOverlayLeftDbl(3, 10.75);
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 10.75);
    EXPECT_EQ(control.OverlayLeft(9), 10);
    control.setOverlayTop(-1, 42);
    EXPECT_DOUBLE_EQ(control.OverlayTopDbl(5), 42.0);

    // The late-bound face reaches the same members, with the index first.
    std::vector<QVariant> put{QVariant(int16_t(4)), QVariant(12.5)};
    ASSERT_EQ(com::invoke(control, "OverlayLeftDbl", com::InvokeKind::PropertyPut, put).hr, com::S_OK);
    std::vector<QVariant> index{QVariant(int16_t(0))};
    EXPECT_EQ(com::invoke(control, "OverlayLeft", com::InvokeKind::PropertyGet, index).value.toInt(), 12);
    std::vector<QVariant> reposition{QVariant(int16_t(1)), QVariant(20.0)};
    ASSERT_EQ(com::invoke(control, "RepositionOverlayTopDbl", com::InvokeKind::PropertyPut, reposition).hr,
              com::S_OK);
    EXPECT_DOUBLE_EQ(control.OverlayTopDbl(0), 20.0);

    // A scale set by the host rescales the overlay's in the same proportion.
    control.setMicronsPerPixel(0.25);
    EXPECT_NEAR(control.OverlayMicronsPerPixel(0), 0.5, 1e-6);
}

TEST_F(ViewportOverlayTest, VisibilityGovernsPlacement)
{
    CViewportCtrl control;
    openMain(control);
    const std::string overlay = slideAt("markup.tif", 200, 100, "Markup|OffsetX = 100|OffsetY = 50");
    ASSERT_TRUE(control.OpenOverlay(0, QString::fromStdString(overlay)));
    control.setOverlayVisible(0, true);
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 100.0);

    control.setOverlayWidth(0, 50);
    EXPECT_EQ(control.OverlayWidth(0), 50);
    control.setOverlayVisible(0, false);
    EXPECT_FALSE(control.OverlayVisible(0));
    // While hidden a new orientation does not move it; showing it places it from the offset.
    control.setTransform(2);
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 100.0);
    control.setOverlayVisible(0, true);
    EXPECT_EQ(control.OverlayWidth(0), 200);
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 2000.0 - 100.0 - 200.0);

    // A new offset is placed as a put of the position.
    control.setRepositionOverlayLeftDbl(0, 300.0);
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 300.0);
}

TEST_F(ViewportOverlayTest, SelectedRegionOfTheSameFileNameGivesTheOffset)
{
    CViewportCtrl control;
    openMain(control);
    annotations::CAnnotations* root = control.annotationsObject();
    ASSERT_NE(root, nullptr);
    com::Ptr<annotations::CAnnotation> layer = root->AddNew().value;
    ASSERT_TRUE(layer);
    com::Ptr<annotations::CRegion> region = layer->Regions()->AddNew().value;
    ASSERT_TRUE(region);
    region->AddVertexDbl(640.0, 480.0);
    region->AddVertexDbl(900.0, 700.0);
    region->setImageLocation("C:\\Results\\Run 7\\MARKUP.TIF");
    layer->Regions()->setSelectedRegion(region.get());
    root->setSelectedAnnotation(layer.get());

    const std::string overlay = slideAt("other/markup.tif", 200, 100, "Markup");
    control.setOverlayVisible(0, true);
    ASSERT_TRUE(control.OpenOverlay(0, QString::fromStdString(overlay)));
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 640.0);
    EXPECT_DOUBLE_EQ(control.OverlayTopDbl(0), 480.0);

    // Another file name leaves the offset as it was.
    region->setImageLocation("C:\\Results\\other.tif");
    control.setRepositionOverlayLeftDbl(0, 5.0);
    control.setRepositionOverlayTopDbl(0, 6.0);
    ASSERT_TRUE(control.OpenOverlay(0, QString::fromStdString(overlay)));
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 5.0);
    EXPECT_DOUBLE_EQ(control.OverlayTopDbl(0), 6.0);
}

TEST_F(ViewportOverlayTest, FailedOpenReportsTheOverlayClientsErrorAndKeepsThePlacement)
{
    CViewportCtrl control;
    openMain(control);
    control.setOverlayLeftDbl(0, 77.0);
    EXPECT_FALSE(control.OpenOverlay(0, QString::fromStdString(env.path("absent.tif").string())));
    EXPECT_NE(control.ErrorCode(), 0);
    EXPECT_EQ(control.ErrorCode(), control.overlayClient().GetLastErrorCode());
    EXPECT_EQ(control.ErrorMessage().toStdString(), std::string(control.overlayClient().GetLastError().c_str()));
    EXPECT_DOUBLE_EQ(control.OverlayLeftDbl(0), 77.0);

    control.setScreenDepthOverride(16);
    const std::string overlay = slideAt("markup.tif", 200, 100, "Markup");
    EXPECT_FALSE(control.OpenOverlay(0, QString::fromStdString(overlay)));
    EXPECT_EQ(control.ErrorCode(), 1001);
    EXPECT_FALSE(control.overlayClient().IsOpen());
}

TEST_F(ViewportOverlayTest, RemoveAndCloseEndTheOverlay)
{
    CViewportCtrl control;
    openMain(control);
    EXPECT_FALSE(control.RemoveOverlay(0));
    const std::string overlay = slideAt("markup.tif", 200, 100, "Markup");
    ASSERT_TRUE(control.OpenOverlay(0, QString::fromStdString(overlay)));
    // The answer is whether the client could delete the file; the overlay is closed either way.
    const bool removed = control.RemoveOverlay(2);
    EXPECT_FALSE(control.overlayClient().IsOpen());
    EXPECT_EQ(removed, !std::filesystem::exists(overlay));
    EXPECT_TRUE(std::filesystem::exists(env.path("main.tif")));

    ASSERT_TRUE(control.OpenOverlay(0, QString::fromStdString(slideAt("second.tif", 200, 100, "Markup"))));
    control.CloseOverlay(0);
    EXPECT_FALSE(control.overlayClient().IsOpen());
    EXPECT_TRUE(std::filesystem::exists(env.path("second.tif")));
}

TEST_F(ViewportOverlayTest, CredentialsOfTheMainServerStayWithIt)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    std::string error;
    ASSERT_TRUE(server.addSlide("/slides/main.kvd", slideAt("main.tif", 400, 300, "Main"), &error)) << error;
    ASSERT_TRUE(server.addSlide("/slides/markup.kvd", slideAt("markup.tif", 100, 50, "Markup"), &error)) << error;
    CViewportCtrl control;
    showAt(control, 100, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(server.location("/slides/main.kvd"))));
    control.mainClient().SetUserid("reader");
    control.mainClient().SetAuthtok("token-for-this-server");

    // Another server (port 1 of the loopback host refuses) never receives them.
    EXPECT_FALSE(control.OpenOverlay(0, QString::fromStdString("//127.0.0.1:1/slides/markup.kvd")));
    EXPECT_STREQ(control.overlayClient().GetPassword(), "");
    EXPECT_STREQ(control.overlayClient().GetUserid(), "");

    // The same server does.
    EXPECT_TRUE(control.OpenOverlay(0, QString::fromStdString(server.location("/slides/markup.kvd"))));
    EXPECT_STREQ(control.overlayClient().GetUserid(), "reader");
}


TEST_F(ViewportOverlayTest, AHeldOverlayOnTheServerKeepsTheThreadServedAndEndsWithinTheReceiveWait)
{
    constexpr int kReceiveTimeoutMs = 100;
    fixture::FakeImageServer server;
    holdServedOverlay(server, kReceiveTimeoutMs);
    CViewportCtrl control;
    openMain(control);

    // Each held request sends the control's thread a notice as it arrives; serving one, the
    // thread tries a second open, which must be refused while the first waits. The open gives
    // up only after its exchanges have each waited kReceiveTimeoutMs for their replies, so a
    // thread served meanwhile serves the notices of the requests that came.
    bool refused = false;
    RequestNotices notices(server, "", [&] {
        refused = refused || !control.OpenOverlay(0, QString::fromStdString(server.location("/slides/markup.kvd")));
    });
    // An open that waits for the held replies without the user's bound is ended by cutting the
    // server.
    ServerWatchdog watchdog(server);
    const bool opened = control.OpenOverlay(0, QString::fromStdString(server.location("/slides/markup.kvd")));
    const int servedInCall = notices.served();
    watchdog.stop();

    EXPECT_FALSE(opened);
    EXPECT_GT(servedInCall, 0) << "the thread served none of the " << notices.sent()
                               << " notices of held requests during the call";
    EXPECT_TRUE(refused) << "a second open ran while the first waited";
    EXPECT_FALSE(watchdog.fired()) << "the open waited beyond the receive wait for the held replies";
    EXPECT_NE(control.ErrorCode(), 0);
}


TEST_F(ViewportOverlayTest, ACancelEndsAHeldOverlayOpenAtOnce)
{
    // A receive wait that outlasts the test's own bound: only the cancel can end the open in it.
    constexpr int kReceiveTimeoutMs = 10 * viewporttest::kEventWaitMs;
    fixture::FakeImageServer server;
    holdServedOverlay(server, kReceiveTimeoutMs);
    CViewportCtrl control;
    openMain(control);

    // Cancelled once its first request is held at the server.
    RequestNotices notices(server, "", [&control] { control.CancelOpen(); });
    ServerWatchdog watchdog(server);
    EXPECT_FALSE(control.OpenOverlay(0, QString::fromStdString(server.location("/slides/markup.kvd"))));
    watchdog.stop();
    EXPECT_FALSE(watchdog.fired()) << "the cancel did not end the held open";
    EXPECT_EQ(control.ErrorCode(), CViewportCtrl::kErrorOpenCancelled);
    EXPECT_FALSE(control.IsOpening());
}

} // namespace
