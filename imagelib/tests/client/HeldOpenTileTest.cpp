// An image server that holds the tiles an open reads for the thumbnail: the open asks for them
// as its view needs them, shows what it could not read in the error colour and goes on, and a
// cancel from another thread ends it at once. Once the server answers again after it was away,
// the thumbnail is drawn again with those tiles.
#include "RemoteKovTestSupport.h"

#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

using remotekov::waitFor;

namespace {

constexpr const char* kHeldTiles = "BLOCK+0+0+";
constexpr int kAttemptsPerRead = 3; // the transport's tries of one exchange

class HeldOpenTileTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.ok());
        fixture::SlidePlan plan; // no stored thumbnail: the open renders one from the pyramid
        plan.width = 1600;
        plan.height = 1200;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        const std::string path = env.path("a.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", path, &error)) << error;
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                 "ReceiveTimeout", 100));
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = kHeldTiles;
        server.addFault(hold);
    }

    int requestsOf(const std::string& command) const
    {
        int n = 0;
        for (const std::string& c : server.commands())
            n += c == command ? 1 : 0;
        return n;
    }

    int heldRequests() const
    {
        int n = 0;
        for (const std::string& c : server.commands())
            n += c.rfind(kHeldTiles, 0) == 0 ? 1 : 0;
        return n;
    }

    fixture::FakeImageServer server;
};

// The thumbnail's pixel (x, y), RGB.
std::array<int, 3> thumbnailPixel(cKov& client, int x, int y)
{
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0, height = 0;
    if (!client.GetThumbnail(pixels, width, height, false) || x >= width || y >= height)
        return {-1, -1, -1};
    const uint8_t* p = pixels.get() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

constexpr std::array<int, 3> kErrorColour{192, 0, 0};

TEST_F(HeldOpenTileTest, TheOpenAsksForAHeldTileAsItsViewNeedsItAndShowsTheErrorColour)
{
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(server.location("/slides/a.tif").c_str())) << client.GetLastError().str();
    EXPECT_TRUE(client.HasThumbnail());
    EXPECT_GE(client.GetFailedTileCount(), 1);
    // Each of the view's requests reads the tile: a failed read does not stop the next one.
    const int asked = requestsOf("BLOCK+0+0+0+0");
    EXPECT_GE(asked, cFailedTiles::kReadsBeforeGivingUp * kAttemptsPerRead) << asked;
    // What no level could give shows as a failed read does in every view.
    EXPECT_EQ(thumbnailPixel(client, 2, 2), kErrorColour);
}

TEST_F(HeldOpenTileTest, ACancelEndsTheOpenAtOnceAndTheNextOpenWorks)
{
    // A held reply of the image's description, and of a tile the thumbnail needs.
    for (const char* held : {"XINFO", kHeldTiles}) {
        SCOPED_TRACE(held);
        server.clearFaults();
        server.clearRequests();
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = held;
        server.addFault(hold);
        auto heldCount = [&] {
            int n = 0;
            for (const std::string& c : server.commands())
                n += c.rfind(held, 0) == 0 ? 1 : 0;
            return n;
        };

        // A wait for the held reply that outlasts the test's own bound: only the cancel can end
        // the open in it (a cancel that waited for the wait would be cut by the watchdog).
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                 "ReceiveTimeout", 10 * remotekov::kEventWaitMs));
        cKov client(0, 64LL << 20);
        std::thread canceller([&] {
            waitFor([&] { return heldCount() > 0; });
            client.CancelOpen();
        });
        remotekov::ServerWatchdog watchdog(server);
        EXPECT_FALSE(client.openImage(server.location("/slides/a.tif").c_str()));
        watchdog.disarm();
        canceller.join();
        EXPECT_FALSE(watchdog.fired()) << "the cancel did not end the held open";
        EXPECT_EQ(client.GetLastErrorCode(), cKov::kErrorOpenCancelled);
        EXPECT_FALSE(client.IsOpen());
        // One held read and no more: the cancel did not wait for the transport's tries.
        EXPECT_EQ(heldCount(), 1);

        // A cancel is forgotten once its open has ended.
        client.CancelOpen();
        server.clearFaults();
        EXPECT_TRUE(client.openImage(server.location("/slides/a.tif").c_str())) << client.GetLastError().str();
    }
}

TEST_F(HeldOpenTileTest, TheThumbnailIsDrawnAgainOnceTheServerAnswersAfterItWasAway)
{
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(server.location("/slides/a.tif").c_str())) << client.GetLastError().str();
    ASSERT_EQ(thumbnailPixel(client, 2, 2), kErrorColour); // not read
    const uint32_t generation = client.GetThumbnailGeneration();

    // Nothing is due before the server can deliver: no repair starts.
    client.RepairThumbnail();
    EXPECT_EQ(client.GetThumbnailGeneration(), generation);

    // Away: a tile fails because the server cannot be reached; back without the hold, the
    // first read that reaches it makes the repair due.
    client.GetCache()->clearBlockCache(); // the open read the tiles around the held one
    server.stop();
    for (int i = 0; i < cFailedTiles::kReadsBeforeGivingUp; ++i)
        EXPECT_TRUE(remotekov::readTile(client, 0, 1, 0).empty());
    server.clearFaults();
    ASSERT_TRUE(server.restart());
    ASSERT_FALSE(remotekov::readTile(client, 0, 2, 0).empty()) << client.GetLastError().str();
    client.RepairThumbnail();
    ASSERT_TRUE(waitFor([&] { return client.GetThumbnailGeneration() != generation; }, 60000));

    cKov clean(0, 64LL << 20);
    ASSERT_TRUE(clean.openImage(server.location("/slides/a.tif").c_str())) << clean.GetLastError().str();
    const std::array<int, 3> expected = thumbnailPixel(clean, 2, 2);
    ASSERT_NE(expected, kErrorColour);
    const std::array<int, 3> got = thumbnailPixel(client, 2, 2);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(got[static_cast<size_t>(c)] - expected[static_cast<size_t>(c)]), 12) << c;
}

} // namespace

namespace {

TEST_F(HeldOpenTileTest, ACancelEndsAThumbnailRegionWaitingForAHeldTile)
{
    server.clearFaults();
    // A wait the cancel must cut short: each of the transport's tries would outlast the test's
    // own bound (a cancel that waited for it would be cut by the watchdog).
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", 10 * remotekov::kEventWaitMs));
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(server.location("/slides/a.tif").c_str())) << client.GetLastError().str();
    // Without the RGB output the region is read from the pyramid, not from the thumbnail.
    client.SetRGBOutput(false);
    client.GetCache()->clearBlockCache();
    server.clearRequests();
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = kHeldTiles;
    server.addFault(hold);

    std::thread canceller([&] {
        waitFor([&] { return heldRequests() > 0; });
        client.CancelOpen();
    });
    std::unique_ptr<uint8_t[]> pixels;
    int w = 300, h = 200;
    remotekov::ServerWatchdog watchdog(server);
    const bool read = client.GetThumbRegion(0, 0, w, h, pixels, false);
    watchdog.disarm();
    canceller.join();
    EXPECT_FALSE(watchdog.fired()) << "the cancel did not end the region's wait";
    EXPECT_EQ(heldRequests(), 1);
    // What came is drawn; the client stays open and reads again afterwards.
    EXPECT_TRUE(read);
    EXPECT_TRUE(client.IsOpen());
    server.clearFaults();
    client.GetCache()->clearBlockCache();
    EXPECT_TRUE(client.GetThumbRegion(0, 0, w, h, pixels, false)) << client.GetLastError().str();
}

} // namespace
