// An image server that holds the tiles an open reads for the thumbnail: the open gives them up
// as the views do and goes on, and a cancel from another thread ends it at once.
#include "RemoteKovTestSupport.h"

#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST_F(HeldOpenTileTest, TheOpenGivesAHeldTileUpAfterTheViewsCountOfReads)
{
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(server.location("/slides/a.tif").c_str())) << client.GetLastError().str();
    EXPECT_TRUE(client.HasThumbnail());
    EXPECT_GE(client.GetFailedTileCount(), 1);
    const int asked = requestsOf("BLOCK+0+0+0+0");
    EXPECT_GE(asked, cFailedTiles::kReadsBeforeGivingUp);
    EXPECT_LE(asked, cFailedTiles::kReadsBeforeGivingUp * kAttemptsPerRead);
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

        cKov client(0, 64LL << 20);
        std::thread canceller([&] {
            waitFor([&] { return heldCount() > 0; });
            client.CancelOpen();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.openImage(server.location("/slides/a.tif").c_str()));
        const auto took = std::chrono::steady_clock::now() - start;
        canceller.join();
        EXPECT_EQ(client.GetLastErrorCode(), cKov::kErrorOpenCancelled);
        EXPECT_FALSE(client.IsOpen());
        // One held read and no more: the cancel did not wait for the transport's tries.
        EXPECT_EQ(heldCount(), 1);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);

        // A cancel is forgotten once its open has ended.
        client.CancelOpen();
        server.clearFaults();
        EXPECT_TRUE(client.openImage(server.location("/slides/a.tif").c_str())) << client.GetLastError().str();
    }
}

} // namespace

