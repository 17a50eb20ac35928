// A thumbnail region whose tile the image server holds: the control's thread keeps serving its
// events while the tiles are read, and the call ends once the held tile is given up, with the
// rest of the region drawn.
#include <QElapsedTimer>
#include <QTimer>

#include "client/cFailedTiles.h"
#include "client/cImageFileCache.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

constexpr int kReceiveTimeoutMs = 150;
constexpr int kTransportAttempts = 3;
// The held tile is read until it is given up, each read taking the transport's attempts; the
// rest of the region is read meanwhile, which a loaded machine may slow down by seconds (a read
// that waited for the server without a bound took 45 s).
constexpr int kBoundMs = kReceiveTimeoutMs * kTransportAttempts * cFailedTiles::kReadsBeforeGivingUp + 5000;

class ViewportThumbRegionWaitTest : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_TRUE(server.ok());
        // The stored thumbnail is large enough to be kept, at the zoom of level 1.
        plan.width = 1200;
        plan.height = 900;
        plan.levels = 3;
        plan.tileWidth = 256;
        plan.tileHeight = 256;
        plan.compression = fixture::TiffCompression::Lzw;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 600;
        thumbnail.height = 450;
        plan.thumbnail = thumbnail;
        const std::string path = env.path("slide.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", path, &error)) << error;
        cRemoteConnection::setDefaultReceiveTimeout(kReceiveTimeoutMs);
    }
    void TearDown() override
    {
        cRemoteConnection::setDefaultReceiveTimeout(cRemoteConnection::kReceiveTimeoutMs);
        ViewportTest::TearDown();
    }

    int heldRequests() const
    {
        int n = 0;
        for (const std::string& command : server.commands())
            n += command.rfind("BLOCK+0+0+", 0) == 0 ? 1 : 0;
        return n;
    }

    fixture::FakeImageServer server;
};

} // namespace

TEST_F(ViewportThumbRegionWaitTest, AHeldTileKeepsTheThreadServedAndEndsWithinTheBound)
{
    CViewportCtrl control; // not shown: no view of its own reads the corner tile
    ASSERT_TRUE(control.Open(QString::fromStdString(server.location("/slides/a.tif"))))
        << control.ErrorMessage().toStdString();
    // Without the RGB output the thumbnail holds no samples of the image: a region is read
    // from the level of the thumbnail's zoom, tile by tile.
    control.mainClient().SetRGBOutput(false);
    // Only the region reads: a read-ahead that took the held tile first would leave the region
    // nothing to wait for.
    control.mainClient().SetPrefetch(false);
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = "BLOCK+0+0+";
    server.addFault(hold);
    // The open may have read the corner tiles; the region reads them from the server.
    control.mainClient().GetCache()->clearBlockCache();
    server.clearRequests();

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer took;
    took.start();
    const QImage region = control.ThumbRegion(0, 0, 600, 400);
    const qint64 elapsed = took.elapsed();
    ticker.stop();

    ASSERT_GT(heldRequests(), 0) << "the region read no held tile";
    EXPECT_GT(ticks, 5) << "the thread served no timer during the " << elapsed << " ms call";
    EXPECT_LT(elapsed, kBoundMs);
    // The tiles that came are drawn; the held one is left out.
    EXPECT_EQ(region.size(), QSize(600, 400));
}
