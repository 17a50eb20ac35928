// Tile reading through the image access client: GetTile under the cache's placeholder protocol
// (present tiles, waiting for another reader, a reader that fails, a reader that never
// delivers) and the ranking of tiles around the prefetch anchor.
#include "FakeImageFile.h"

#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "local/cImageFileLocal.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "testing/SlideWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using kovtest::FakeFileTest;
using kovtest::LogLines;
using kovtest::fakeTileValue;
using kovtest::hooks;

namespace {

// The pixels of a tile taken from the cache, copied before the lock is released.
struct TileCopy {
    // When this is false, bytes stays empty, so a test has to check ok before it reads pixels, for
    // example with bytes.front().
    bool ok = false;
    uint8_t fresh = 0;
    int size = 0;
    std::vector<uint8_t> bytes;
};

// GetTile returns true with the cache still locked and pixels pointing at the cache's own tile.
// The bytes are therefore copied first and the lock released second; once it is released, another
// thread may change what the cache holds. On false there is no lock to give back and pixels must
// be null, so unlocking on that path would be unbalanced.
TileCopy readTile(cKov& client, int entry, int column, int row)
{
    TileCopy copy;
    uint8_t* pixels = nullptr;
    copy.ok = cKov::GetTile(&client, entry, column, row, &pixels, &copy.size, &copy.fresh);
    if (copy.ok) {
        EXPECT_NE(pixels, nullptr);
        if (pixels)
            copy.bytes.assign(pixels, pixels + copy.size);
        client.GetCache()->unlock();
    } else {
        EXPECT_EQ(pixels, nullptr);
    }
    return copy;
}

// The same file is read along two paths, through the client's cache and directly with getBlock,
// and the tiles must agree in size and bytes. Each tile is then read a second time to show what a
// hit looks like: the same bytes, with fresh at 0 instead of 1.
TEST(TileReadSlideTest, TilesEqualTheFilesOwnBlocks)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok());
    fixture::SlidePlan plan;
    plan.width = 700;
    plan.height = 600;
    plan.levels = 3;
    plan.compression = fixture::TiffCompression::Jpeg;
    // A slide file's directory 1, large enough that the open reads no tiles to build one.
    plan.thumbnail = fixture::PicturePlan{512, 439};
    std::string path = env.path("slide.tif").string();
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();

    // The same slide opened on its own, outside the cache.
    cClientContext context;
    // Declared before file, which is given its address, so that it is destroyed after file.
    cRemoteConnection connection;
    ASSERT_TRUE(connection.parseUrl(context, path.c_str()));
    cImageFileLocal file(&connection);
    ASSERT_TRUE(file.open(context, true));

    const cImageFile& opened = *client.GetImageFile();
    ASSERT_EQ(opened.levelsPerLayer[0], 3);
    int tiles = 0;
    for (int level = 0; level < opened.levelsPerLayer[0]; ++level) {
        // GetTile and getBlock take an index into levels, not a level number; levelEntry turns
        // layer 0 and the level into that index.
        const int entry = opened.levelEntry(0, level);
        const cImageLevel& info = opened.levels[entry];
        for (int row = 0; row < info.tilesDown; ++row) {
            for (int column = 0; column < info.tilesAcross; ++column) {
                std::unique_ptr<uint8_t[]> expected;
                int expectedSize = 0;
                ASSERT_TRUE(file.getBlock(context, entry, column, row, expected, expectedSize));
                TileCopy first = readTile(client, entry, column, row);
                ASSERT_TRUE(first.ok) << entry << " " << column << "," << row;
                EXPECT_EQ(first.fresh, 1);
                ASSERT_EQ(first.size, expectedSize);
                EXPECT_EQ(std::memcmp(first.bytes.data(), expected.get(), expectedSize), 0);

                // Now present: one lookup, the fresh flag untouched.
                TileCopy again = readTile(client, entry, column, row);
                ASSERT_TRUE(again.ok);
                EXPECT_EQ(again.fresh, 0);
                EXPECT_EQ(again.bytes, first.bytes);
                ++tiles;
            }
        }
    }
    // The three levels hold 9, 4 and 1 tiles, 14 in all. Without this check a loop that never ran
    // would pass without comparing anything.
    EXPECT_EQ(tiles, 3 * 3 + 2 * 2 + 1);
}

class TileReadTest : public FakeFileTest {
protected:
    // The plan is changed before the client opens the slide, because the open already works from
    // it. Init comes before openImage so that the log also receives what the open reports.
    void SetUp() override
    {
        FakeFileTest::SetUp();
        // Large enough to be kept by the open, which then reads no tiles to build one: the
        // tests count every read and expect each tile to be absent at first.
        plan().thumbnailWidth = 1000;
        plan().thumbnailHeight = 800;
        plan().thumbnailZoom = 100.0;
        client = makeClient();
        client->Init(&log, &LogLines::collect);
        ASSERT_TRUE(client->openImage(slidePath.c_str())) << client->GetLastError().c_str();
    }
    // The client goes first, while the fake file setup of the base class and the log still exist.
    void TearDown() override
    {
        client.reset();
        FakeFileTest::TearDown();
    }
    // Waits (bounded) until the log holds the text.
    bool waitForLog(const std::string& text)
    {
        // 400 rounds with a pause of 5 ms give a limit of at least 2 seconds. The log's lock is
        // held for one scan only and released before the pause, otherwise the thread that should
        // write the line could not add it.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> guard(log.lock);
                for (const auto& line : log.lines)
                    if (line.find(text) != std::string::npos)
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Declared before client, which holds a pointer to it, so the log is destroyed later.
    LogLines log;
    std::unique_ptr<cKov> client;
};

// One injected failure makes the first read fail and the second succeed. The failed attempt must
// leave neither a tile nor a placeholder behind: the second call reads again (fresh is 1) instead
// of waiting, and the counter shows 2 because it includes the failed read.
TEST_F(TileReadTest, ReadFailureIsLoggedAndReadAgainLater)
{
    hooks().failuresLeft = 1;
    TileCopy failed = readTile(*client, 1, 2, 3);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(log.contains("=== read tile failed, 1 - 2,3"));
    EXPECT_EQ(client->GetLastErrorCode(), 0); // only logged

    TileCopy read = readTile(*client, 1, 2, 3);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.fresh, 1);
    EXPECT_EQ(read.bytes.front(), fakeTileValue(1, 2, 3));
    EXPECT_EQ(hooks().reads, 2);
}

TEST_F(TileReadTest, WaiterReadsTileItselfWhenFirstReaderFails)
{
    std::mutex gateLock;
    std::condition_variable gate;
    bool firstReading = false;
    bool released = false;
    int calls = 0;
    hooks().failuresLeft = 1;
    // Runs ahead of each file read. The first call reports that it has started and then blocks
    // until released; later calls pass straight through, so the waiter's own read is not held up.
    // The 5 second limit keeps a broken run from blocking for good.
    hooks().beforeRead = [&] {
        std::unique_lock<std::mutex> lock(gateLock);
        if (++calls != 1)
            return;
        firstReading = true;
        gate.notify_all();
        gate.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    };

    auto first = std::async(std::launch::async, [&] { return readTile(*client, 0, 1, 1); });
    {
        std::unique_lock<std::mutex> lock(gateLock);
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(5), [&] { return firstReading; }));
    }
    // Started only after the first thread is known to be inside its read, so this one must find
    // the placeholder and wait. The log line then proves that it is waiting before the first read
    // is allowed to fail.
    auto second = std::async(std::launch::async, [&] { return readTile(*client, 0, 1, 1); });
    EXPECT_TRUE(waitForLog("... waiting for tile to be read, 0 - 1,1"));
    {
        std::lock_guard<std::mutex> lock(gateLock);
        released = true;
    }
    gate.notify_all();

    TileCopy a = first.get();
    TileCopy b = second.get();
    EXPECT_FALSE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.fresh, 1);
    EXPECT_EQ(b.bytes.front(), fakeTileValue(0, 1, 1));
    // One failed read by the first thread and one successful read by the waiter.
    EXPECT_EQ(hooks().reads, 2);
}

TEST_F(TileReadTest, WaiterTakesTileReadByOther)
{
    std::mutex gateLock;
    std::condition_variable gate;
    bool firstReading = false;
    bool released = false;
    // Here firstReading also serves as the mark that the gate has been used, so only the first
    // read blocks.
    hooks().beforeRead = [&] {
        std::unique_lock<std::mutex> lock(gateLock);
        if (firstReading)
            return;
        firstReading = true;
        gate.notify_all();
        gate.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    };
    auto first = std::async(std::launch::async, [&] { return readTile(*client, 2, 0, 0); });
    {
        std::unique_lock<std::mutex> lock(gateLock);
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(5), [&] { return firstReading; }));
    }
    auto second = std::async(std::launch::async, [&] { return readTile(*client, 2, 0, 0); });
    EXPECT_TRUE(waitForLog("... waiting for tile to be read, 2 - 0,0"));
    {
        std::lock_guard<std::mutex> lock(gateLock);
        released = true;
    }
    gate.notify_all();
    TileCopy a = first.get();
    TileCopy b = second.get();
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.fresh, 1);
    // The waiter receives the tile the other thread stored: fresh is 1 for the thread that read it
    // and 0 for the waiter, and the file is read once.
    EXPECT_EQ(b.fresh, 0);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(hooks().reads, 1);
}

TEST_F(TileReadTest, PlaceholderNeverFilledHangsAndReports)
{
    cImageFileCache* cache = client->GetCache();
    const int index = client->GetFileIndex();
    uint8_t* data = nullptr;
    int size = cKov::kPlaceholderSize;
    // Reserve the tile as another reader would, and never deliver it.
    EXPECT_FALSE(cache->lookupTile(index, 0, 3, 4, &data, &size, false));
    // A lookup that returns false leaves the cache locked too. Without this call the read below
    // could not get at the cache and would never reach its own time limit.
    cache->unlock();

    const auto start = std::chrono::steady_clock::now();
    TileCopy hung = readTile(*client, 0, 3, 4);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(hung.ok);
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_EQ(client->GetLastErrorCode(), cKov::kErrorTileHung);
    EXPECT_NE(std::string(client->GetLastError().c_str()).find("=== get tile hung, 0 - 3,4, tried 252 iterations"),
              std::string::npos)
        << client->GetLastError().c_str();
    // The waiting reader gives up without reading the tile itself, unlike after a reported
    // failure, where the waiter takes over.
    EXPECT_EQ(hooks().reads, 0);
    // One waiting line for each 10 ms step.
    int waiting = 0;
    {
        std::lock_guard<std::mutex> guard(log.lock);
        for (const auto& line : log.lines)
            waiting += line.find("... waiting for tile to be read, 0 - 3,4") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(waiting, cKov::kTileWaitLimit);

    // The placeholder stays with its owner.
    std::unique_ptr<uint8_t[]> none;
    cache->storeTile(index, 0, 3, 4, none, 0);
    cache->unlock();
}

TEST_F(TileReadTest, TilePriorityIsDistanceFromAnchor)
{
    client->SetViewSize(256, 256);
    client->SetViewXY(256, 256); // anchor at the view centre (384, 384)
    // The distance is the sum of both axes, not the straight line. Tile 1,1 covers 256 to 512, so
    // its centre 384 gives 0; tile 0,0 has its centre at 128 and gives 256 + 256 = 512; tile 2,1
    // is off by 640 - 384 = 256 on one axis.
    EXPECT_EQ(cKov::tilePriority(client.get(), 0, 1, 1), 0);
    EXPECT_EQ(cKov::tilePriority(client.get(), 0, 0, 0), 512);
    EXPECT_EQ(cKov::tilePriority(client.get(), 0, 2, 1), 256);
    // Level 1 (downsample 4): tile 0,0 covers 0..1024, centre 512: (128 + 128) / 4.
    EXPECT_EQ(cKov::tilePriority(client.get(), 1, 0, 0), 64);
    // The thumbnail entry.
    EXPECT_EQ(cKov::tilePriority(client.get(), cKov::kThumbnailEntry, 0, 0), 0);
    EXPECT_EQ(cKov::tilePriority(client.get(), cKov::kThumbnailEntry, 1, 0), 512);

    client->SetMotionHint(4); // bottom-right corner (512, 512)
    // The centre of tile 1,1 is now 128 away from the anchor on each axis, 128 + 128 = 256.
    EXPECT_EQ(cKov::tilePriority(client.get(), 0, 1, 1), 256);
}

TEST_F(TileReadTest, NoImageNoTile)
{
    client->CloseFile();
    // Starts as a non-null dummy that is never dereferenced, so the check below proves that
    // GetTile itself writes null when it refuses.
    uint8_t* pixels = reinterpret_cast<uint8_t*>(1);
    int size = 0;
    uint8_t fresh = 0;
    EXPECT_FALSE(cKov::GetTile(client.get(), 0, 0, 0, &pixels, &size, &fresh));
    EXPECT_EQ(pixels, nullptr);
}

} // namespace
