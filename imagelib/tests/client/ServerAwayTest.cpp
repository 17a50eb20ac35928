// An image server that goes away and comes back on its port: tiles that failed because it
// could not be reached are asked for again as soon as a read reaches it, while a tile it held
// stays counted as given up until the user retries. A held tile that only the read-ahead asks
// for is given up as a view's would be, and a later pass asks for it again.
#include "RemoteKovTestSupport.h"

#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"

#include <gtest/gtest.h>

using remotekov::RemoteSlideTest;
using remotekov::readTile;
using remotekov::waitFor;

namespace {

using ServerAwayTest = RemoteSlideTest;

// Reads the tile until the client gives it up (a bounded number of times).
void readUntilGivenUp(cKov& client, int entry, int column, int row)
{
    const int before = client.GetFailedTileCount();
    for (int i = 0; i < cFailedTiles::kReadsBeforeGivingUp && client.GetFailedTileCount() == before; ++i)
        EXPECT_TRUE(readTile(client, entry, column, row).empty());
    EXPECT_EQ(client.GetFailedTileCount(), before + 1);
}

TEST_F(ServerAwayTest, TilesMissedWhileTheServerWasAwayAreAskedForAgainOnceItAnswers)
{
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", 100));
    // One tile the server holds: given up because the server did not deliver it.
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = "BLOCK+3+2+0+";
    server.addFault(hold);
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(location().c_str())) << client.GetLastError().str();
    readUntilGivenUp(client, 0, 3, 2);

    // Two more while the server is away.
    server.stop();
    readUntilGivenUp(client, 0, 0, 0);
    readUntilGivenUp(client, 0, 1, 0);
    ASSERT_EQ(client.GetFailedTileCount(), 3);

    // Back on its port: the first read that reaches it brings the missed tiles back.
    ASSERT_TRUE(server.restart());
    EXPECT_FALSE(readTile(client, 0, 2, 0).empty()) << client.GetLastError().str();
    EXPECT_EQ(client.GetFailedTileCount(), 1); // the held one stays given up
    EXPECT_FALSE(readTile(client, 0, 0, 0).empty());
    EXPECT_FALSE(readTile(client, 0, 1, 0).empty());
}

TEST_F(ServerAwayTest, TheReadAheadGivesAHeldTileUpAndAsksForItAgainInALaterPass)
{
    ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                             "ReceiveTimeout", 100));
    constexpr const char* kHeld = "BLOCK+1+1+0+";
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = kHeld;
    server.addFault(hold);
    auto held = [&] {
        int n = 0;
        for (const std::string& c : server.commands())
            n += c.rfind(kHeld, 0) == 0 ? 1 : 0;
        return n;
    };
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(location().c_str())) << client.GetLastError().str();
    client.SetViewRect(0, 0, 1024, 768, 1.0, 0);
    client.SetPrefetch(true);
    // Every new view starts the read-ahead's pass anew, as a user's panning does.
    EXPECT_TRUE(waitFor([&] {
        client.WakePrefetchThreads();
        return client.GetFailedTileCount() == 1;
    })) << held() << " reads of the held tile";
    // Each read tries a timed-out request three times; by the time the count is taken, the
    // next pass may have begun its own read of the tile.
    const int asked = held();
    EXPECT_LE(asked, (cFailedTiles::kReadsBeforeGivingUp + 1) * 3);
    // Given up, but not left alone: the next pass of the read-ahead asks for it again.
    EXPECT_TRUE(waitFor([&] {
        client.WakePrefetchThreads();
        return held() > asked;
    }));
    client.CloseFile();
}

} // namespace
