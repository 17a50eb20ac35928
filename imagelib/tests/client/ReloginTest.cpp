// A new login while a remote slide stays open: the client's worker threads read with the new
// credentials from then on, and their refusals reach the owner's error callback as the
// owner's own requests do.
#include "RemoteKovTestSupport.h"

#include "file/cImageFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <string>
#include <thread>

using remotekov::RemoteSlideTest;
using remotekov::kSlidePath;
using remotekov::LogLines;
using remotekov::readTile;
using remotekov::waitFor;

namespace {

// The owner's error callback, as a host installs it; called from any thread.
struct Refusals {
    std::atomic<int> count{0};
    std::atomic<int> fromOtherThreads{0};
    std::atomic<int> otherErrors{0};
    std::thread::id owner = std::this_thread::get_id();

    static int hook(void* self, int code, const char*, ...)
    {
        auto* me = static_cast<Refusals*>(self);
        if (code != 121) {
            ++me->otherErrors;
            return 0;
        }
        ++me->count;
        if (std::this_thread::get_id() != me->owner)
            ++me->fromOtherThreads;
        return 0;
    }
};

class ReloginTest : public RemoteSlideTest {
protected:
    void SetUp() override
    {
        RemoteSlideTest::SetUp();
        server.requireCredentials("alice", "first");
        client.SetErrorCallback(&refusals, &Refusals::hook);
        client.SetUserid("alice");
        client.SetPassword("first");
        ASSERT_TRUE(client.openImage(location().c_str())) << client.GetLastError().c_str();
        firstAuthorization = client.GetPassword();
        ownerConnections = servedConnections();
    }

    // The connections the server is still serving (the owner's among them).
    int servedConnections()
    {
        const fixture::LoopbackServer& loopback = server.http().loopback();
        return loopback.connectionCount() - loopback.finishedCount();
    }

    // A read that the stop cut short may still be on its way through the server; once the
    // stopped threads' connections are done with, every request of theirs is in its log.
    void waitForTheThreadsRequests()
    {
        ASSERT_TRUE(waitFor([&] { return servedConnections() <= ownerConnections; }))
            << servedConnections() << " connections served, " << ownerConnections << " of the owner";
    }

    // The server ends the session: only the new password is accepted from now on.
    void endSession() { server.requireCredentials("alice", "second"); }

    void logInAgain()
    {
        client.SetUserid("alice");
        client.SetPassword("second");
        secondAuthorization = client.GetPassword();
        ASSERT_NE(secondAuthorization, firstAuthorization);
        server.clearRequests();
    }

    // Every tile of the slide's levels is in the cache.
    int missingTiles()
    {
        const cImageFile& file = *client.GetImageFile();
        int missing = 0;
        for (int level = 0; level < file.levelsPerLayer[0]; ++level) {
            const int entry = file.levelEntry(0, level);
            const cImageLevel& lv = file.levels[static_cast<size_t>(entry)];
            for (int row = 0; row < lv.tilesDown; ++row)
                for (int column = 0; column < lv.tilesAcross; ++column) {
                    uint8_t* data = nullptr;
                    int bytes = 0;
                    if (!client.GetCache()->getTile(client.GetFileIndex(), entry, column, row, &data, &bytes,
                                                    false) ||
                        bytes <= cKov::kPlaceholderSize)
                        ++missing;
                }
        }
        return missing;
    }

    // The tile requests since the new login, all with the new authorization. A request of the
    // old session that an interrupted thread had already sent can reach the server after the
    // login; it is one of the old session's reads, so only those before the first request
    // with the new authorization are let pass.
    void expectTileRequestsWithTheNewLogin(int atLeast)
    {
        int tiles = 0;
        int others = 0;
        bool newLoginSeen = false;
        for (const fixture::FakeRequest& request : server.requests()) {
            if (request.command.rfind("BLOCK", 0) != 0)
                continue;
            const bool withNewLogin = request.authorization == secondAuthorization;
            newLoginSeen = newLoginSeen || withNewLogin;
            if (!newLoginSeen)
                continue;
            ++tiles;
            others += withNewLogin ? 0 : 1;
        }
        EXPECT_GE(tiles, atLeast);
        EXPECT_EQ(others, 0) << "of " << tiles << " tile requests";
    }

    Refusals refusals;
    LogLines log; // outlives the client, which logs while it closes
    cKov client{0, 64LL << 20};
    int ownerConnections = 0;
    std::string firstAuthorization;
    std::string secondAuthorization;
};

TEST_F(ReloginTest, PrefetchThreadsReadWithTheNewLoginAndTheirRefusalReachesTheOwner)
{
    endSession();
    client.SetView(0, 0, 1024, 768, 1.0, 1.0, 0.0, 0);
    client.SetProgressiveRendering(true);
    // The threads' reads are refused: the owner's host hears of it, from the threads.
    ASSERT_TRUE(waitFor([&] { return refusals.fromOtherThreads > 0; }));
    // The threads end, so that no read of the old session is under way at the new login.
    client.SetPrefetch(false);
    client.SetProgressiveRendering(false);
    EXPECT_GT(missingTiles(), 0);
    waitForTheThreadsRequests();

    logInAgain();
    client.SetProgressiveRendering(true);
    EXPECT_TRUE(waitFor([&] { return missingTiles() == 0; })) << missingTiles() << " tiles missing";
    expectTileRequestsWithTheNewLogin(1);
}

TEST_F(ReloginTest, ATileWhoseOtherReaderWasRefusedIsReadAfterTheNewLogin)
{
    client.Init(&log, &LogLines::collect);
    client.SetPrefetchThreads(1);
    endSession();
    // Another reader (the view's own, say) is reading the one tile of the coarsest level...
    const cImageFile& file = *client.GetImageFile();
    const int coarsest = file.levelEntry(0, file.levelsPerLayer[0] - 1);
    cImageFileCache& cache = *client.GetCache();
    uint8_t* data = nullptr;
    int bytes = cKov::kPlaceholderSize;
    ASSERT_FALSE(cache.lookupTile(client.GetFileIndex(), coarsest, 0, 0, &data, &bytes, false));
    cache.unlock();
    ASSERT_NE(data, nullptr) << "no placeholder reserved";
    client.SetView(0, 0, 1024, 768, 1.0, 1.0, 0.0, 0);
    client.SetProgressiveRendering(true);
    // ...when the thread comes to it: the thread waits for that read (or walks on to the
    // finer levels, whose reads are refused)...
    ASSERT_TRUE(waitFor([&] { return log.contains("being read elsewhere") || refusals.fromOtherThreads > 0; }));
    // ...which is refused as well: the reader drops the tile.
    std::unique_ptr<uint8_t[]> none;
    cache.storeTile(client.GetFileIndex(), coarsest, 0, 0, none, 0);
    cache.unlock();
    ASSERT_TRUE(waitFor([&] { return refusals.fromOtherThreads > 0; }));
    client.SetProgressiveRendering(false);

    // The level was never read: the threads of the new login read it.
    logInAgain();
    client.SetProgressiveRendering(true);
    EXPECT_TRUE(waitFor([&] { return missingTiles() == 0; })) << missingTiles() << " tiles missing";
}

TEST_F(ReloginTest, ThreadsStartedBeforeTheNewLoginTakeItForTheirNextReads)
{
    // The threads run through the first session and idle on the view's end.
    client.SetView(0, 0, 256, 256, 1.0, 1.0, 0.0, 0);
    client.SetProgressiveRendering(true);
    ASSERT_TRUE(waitFor([&] { return client.GetViewProgress() == 100; }));
    ASSERT_GT(client.GetRunningPrefetchThreads(), 0);

    endSession();
    logInAgain();
    // The same threads read the rest of the slide.
    client.SetView(0, 0, 1024, 768, 1.0, 1.0, 0.0, 0);
    EXPECT_TRUE(waitFor([&] { return missingTiles() == 0; })) << missingTiles() << " tiles missing";
    expectTileRequestsWithTheNewLogin(1);
    EXPECT_EQ(refusals.count, 0);
}

TEST_F(ReloginTest, ARefusalArrivingAfterTheNewLoginAsksForNoOtherAndItsTileIsReadAgain)
{
    endSession();
    // The threads' first reads carry the old login and are answered only a while later.
    fixture::FakeImageServer::Fault slow;
    slow.kind = fixture::FakeImageServer::Fault::Delay;
    slow.command = "BLOCK";
    slow.times = 2;
    slow.delayMs = 1500;
    server.addFault(slow);
    client.SetView(0, 0, 1024, 768, 1.0, 1.0, 0.0, 0);
    client.SetProgressiveRendering(true);
    ASSERT_TRUE(waitFor([&] {
        for (const fixture::FakeRequest& request : server.requests())
            if (request.command.rfind("BLOCK", 0) == 0)
                return true;
        return false;
    }));

    // The user logs in again while those reads are under way: their refusals are of a login
    // already replaced, and the tiles they missed are read with the new one.
    logInAgain();
    EXPECT_TRUE(waitFor([&] { return missingTiles() == 0; }, 60000)) << missingTiles() << " tiles missing";
    EXPECT_EQ(refusals.count, 0);
}

TEST_F(ReloginTest, TilesReadThroughTheCacheUseTheNewLogin)
{
    endSession();
    EXPECT_TRUE(readTile(client, 0, 0, 0).empty());
    EXPECT_EQ(refusals.count, 1);

    logInAgain();
    EXPECT_FALSE(readTile(client, 0, 0, 0).empty()) << client.GetLastError().c_str();
    EXPECT_FALSE(readTile(client, 0, 3, 2).empty()) << client.GetLastError().c_str();
    expectTileRequestsWithTheNewLogin(2);
    EXPECT_EQ(refusals.count, 1);
}

} // namespace
