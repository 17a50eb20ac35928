// A thumbnail region whose tile the image server holds: the control's thread keeps serving its
// events while the tiles are read, and the call ends once the held tile is given up, with the
// rest of the region drawn.
#include "client/cFailedTiles.h"
#include "client/cImageFileCache.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

constexpr int kReceiveTimeoutMs = 150;
constexpr const char* kHeldTiles = "BLOCK+0+0+"; // the corner tile of every level
// How long the test lets the read-ahead stop and the region wait before it calls them hung:
// far beyond what the held tile costs (the transport's three attempts of kReceiveTimeoutMs for
// each of cFailedTiles::kReadsBeforeGivingUp reads) on any machine, far below the read's own
// default wait (cRemoteConnection::kReceiveTimeoutMs) that a read without the set bound takes.
constexpr int kHungMs = 60000;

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

    static bool held(const std::string& command) { return command.rfind(kHeldTiles, 0) == 0; }
    int heldRequests() const
    {
        int n = 0;
        for (const std::string& command : server.commands())
            n += held(command) ? 1 : 0;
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
    // Only the region reads: the read-ahead threads, which also serve progressive rendering,
    // are stopped and gone before the tiles are held. One still reading the corner tile would
    // store it after the cache is cleared, and leave the region nothing to wait for.
    control.setProgressiveRendering(false);
    control.mainClient().SetPrefetch(false);
    ASSERT_TRUE(waitUntil([&] { return control.mainClient().GetRunningPrefetchThreads() == 0; }, kHungMs))
        << "the read-ahead did not stop";
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = kHeldTiles;
    server.addFault(hold);
    // The open has read the corner tiles; the region reads them from the server.
    control.mainClient().GetCache()->clearBlockCache();
    server.clearRequests();

    // Every held request, as it arrives, sends the control's thread a notice. The region gives
    // the held tile up only after several reads of it, each waiting kReceiveTimeoutMs for the
    // server, and returns only after that: a thread served while the region waits serves the
    // notices of the requests that came meanwhile (one that comes after the client stopped
    // waiting for it may be noticed only after the call).
    RequestNotices notices(server, kHeldTiles);
    // A region that waits for the held tile without the bound is ended by cutting the server.
    ServerWatchdog watchdog(server, kHungMs);

    const QImage region = control.ThumbRegion(0, 0, 600, 400);
    const int servedInCall = notices.served();
    watchdog.stop();

    ASSERT_GT(heldRequests(), 0) << "the region read no held tile";
    EXPECT_FALSE(watchdog.fired()) << "the region still waited for the held tile after " << kHungMs << " ms";
    EXPECT_GT(control.mainClient().GetFailedTileCount(), 0) << "the region ended before the held tile was given up";
    EXPECT_GT(servedInCall, 0) << "the thread served none of the " << notices.sent()
                               << " notices of held requests while the region waited";
    // The tiles that came are drawn; the held one is left out.
    EXPECT_EQ(region.size(), QSize(600, 400));
}
