// The region fetch worker on a small pyramid (levels of 2048 x 64, 1024 x 32 and 512 x 16 pixels
// in 16 x 16 tiles): background outside the image, enlargement from a coarser cached level, the
// thumbnail, the error colour, prefetch mode, and many threads on one region.
#include "CacheTestFile.h"

#include "client/cFailedTiles.h"
#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cachetest;

namespace {

// The prefetch threads lower a layer's completed level as they finish levels. The field has no
// public setter, so these tests, standing in for the prefetch, reach it through an explicit
// instantiation, which may name private members.
using CompletedLevels = std::array<std::atomic<int>, cKov::kMaxLayers>;
CompletedLevels& completedLevels(cKov& client);

template <CompletedLevels cKov::*Member>
struct CompletedLevelsAccess {
    friend CompletedLevels& completedLevels(cKov& client) { return client.*Member; }
};
template struct CompletedLevelsAccess<&cKov::completedLevel>;

struct Lines {
    std::mutex lock;
    std::vector<std::string> lines;
    static void collect(void* self, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const char* text = va_arg(args, const char*);
        va_end(args);
        auto* log = static_cast<Lines*>(self);
        std::lock_guard<std::mutex> hold(log->lock);
        log->lines.emplace_back(text ? text : "");
    }
    bool contains(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

void countProgress(void* data, int) { ++*static_cast<std::atomic<int>*>(data); }

using Pixel = std::array<uint8_t, 3>;

class FetchRegionTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        state = std::make_shared<FakeState>();
        state->levels = {FakeLevel{2048, 64, 16, 16, 1.0}, FakeLevel{1024, 32, 16, 16, 2.0},
                         FakeLevel{512, 16, 16, 16, 4.0}};
        // Large enough to be kept by the open, which then reads no tiles to build one.
        state->thumbnailWidth = 512;
        state->thumbnailHeight = 16;
        state->thumbnailZoom = 4.0;
    }
    void open()
    {
        cache = std::make_unique<cImageFileCache>(0, 0, false,
                                                  fixedMemory(16 * kGiB, 12 * kGiB, uint64_t(1) << 47));
        cache->setFileFactory(fakeFactory(state));
        client = std::make_unique<cKov>(cache.get(), nullptr);
        const std::string path = env.path("slide.kvd").string();
        ASSERT_TRUE(fixture::writeFile(path, "slide"));
        ASSERT_TRUE(client->openImage(path.c_str())) << client->GetLastError().c_str();
        client->SetErrorColor(0x0000C0);
    }
    void TearDown() override
    {
        client.reset(); // closes its image before the cache goes
        cache.reset();
    }
    // Puts the tiles of a level entry that cover the level rectangle into the cache.
    void cacheTiles(int entry, int x, int y, int width, int height)
    {
        const FakeLevel& level = state->levels[static_cast<size_t>(entry)];
        for (int row = y / level.tileHeight; row <= (y + height - 1) / level.tileHeight; ++row) {
            for (int column = x / level.tileWidth; column <= (x + width - 1) / level.tileWidth; ++column) {
                std::unique_ptr<uint8_t[]> pixels;
                const int size = makeFakeTile(*state, entry, column, row, pixels);
                ASSERT_TRUE(cache->storeTile(client->GetFileIndex(), entry, column, row, pixels, size));
                cache->unlock();
            }
        }
    }
    bool isCached(int entry, int column, int row)
    {
        uint8_t* data = nullptr;
        int bytes = 0;
        return cache->getTile(client->GetFileIndex(), entry, column, row, &data, &bytes, false) && bytes > 2;
    }
    std::vector<uint8_t> fetch(int level, int x, int y, int width, int height, cKov::TileCallback callback = nullptr)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * state->pixelBytes(), 0xAB);
        client->fetchRegion(pixels.data(), 0, level, x, y, width, height, nullptr, callback);
        return pixels;
    }
    static Pixel at(const std::vector<uint8_t>& pixels, int width, int i, int j)
    {
        const size_t o = (static_cast<size_t>(i) * width + j) * 3;
        return {pixels[o], pixels[o + 1], pixels[o + 2]};
    }
    static Pixel colour(uint32_t c)
    {
        return {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                static_cast<uint8_t>((c >> 16) & 0xFF)};
    }
    static Pixel level(int entry, int x, int y)
    {
        Pixel p{};
        levelPixel(entry, x, y, p.data(), 3);
        return p;
    }

    std::shared_ptr<FakeState> state;
    Lines log; // outlives the client, which logs while it closes
    std::unique_ptr<cImageFileCache> cache;
    std::unique_ptr<cKov> client;
};

TEST_F(FetchRegionTest, RegionsOutsideTheImageAreBackgroundNeverErrorColour)
{
    open();
    cacheTiles(0, 0, 0, 64, 64);
    const Pixel background = colour(client->GetBackgroundColor());
    ASSERT_NE(background, colour(client->GetErrorColor()));
    const int regions[][2] = {{-40, -20}, {-40, 10}, {10, -20}, {2048, 0}, {100, 64}, {3000, 3000}};
    for (const auto& r : regions) {
        const std::vector<uint8_t> pixels = fetch(0, r[0], r[1], 32, 16);
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 32; ++j)
                ASSERT_EQ(at(pixels, 32, i, j), background) << r[0] << "," << r[1] << " at " << i << "," << j;
    }
    EXPECT_EQ(state->reads, 0);
}

TEST_F(FetchRegionTest, RegionAcrossTheLeftEdgeSplitsAtColumnZero)
{
    open();
    cacheTiles(0, 0, 0, 32, 16);
    const std::vector<uint8_t> pixels = fetch(0, -5, 3, 20, 8);
    const Pixel background = colour(client->GetBackgroundColor());
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(at(pixels, 20, i, j), background) << i << "," << j;
        for (int j = 5; j < 20; ++j)
            EXPECT_EQ(at(pixels, 20, i, j), level(0, j - 5, i + 3)) << i << "," << j;
    }
}

TEST_F(FetchRegionTest, CoarserCachedLevelIsEnlargedAndRaisesTheNeededLevelOnce)
{
    open();
    cacheTiles(2, 0, 0, 16, 8);
    std::atomic<int> progress{0};
    client->SetProgressCallback(&progress, &countProgress);
    completedLevels(*client)[0] = 0; // as if the prefetch had completed level 0

    const std::vector<uint8_t> pixels = fetch(0, 0, 0, 64, 32);
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ(at(pixels, 64, i, j), level(2, j / 4, i / 4)) << i << "," << j;
    // Levels 0 and 1 were missed: the needed level rose twice, to 2.
    EXPECT_EQ(client->GetCompletedLevel(0), 2);
    EXPECT_EQ(progress, 2);

    fetch(0, 0, 0, 64, 32);
    EXPECT_EQ(progress, 2); // nothing rose
    EXPECT_EQ(state->reads, 0);
}

TEST_F(FetchRegionTest, FinerCachedLevelIsPreferredToACoarserOne)
{
    open();
    cacheTiles(1, 0, 0, 32, 16);
    cacheTiles(2, 0, 0, 16, 8);
    const std::vector<uint8_t> pixels = fetch(0, 0, 0, 64, 32);
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ(at(pixels, 64, i, j), level(1, j / 2, i / 2)) << i << "," << j;
}

TEST_F(FetchRegionTest, ThumbnailShowsWhereNoLevelIsCached)
{
    open();
    cacheTiles(0, 0, 0, 16, 16); // only the first tile
    const std::vector<uint8_t> pixels = fetch(0, 0, 0, 64, 32);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 64; ++j) {
            Pixel expected{};
            if (j < 16 && i < 16)
                expected = level(0, j, i);
            else
                thumbnailPixel(j / 4, i / 4, expected.data());
            ASSERT_EQ(at(pixels, 64, i, j), expected) << i << "," << j;
        }
    }
}

TEST_F(FetchRegionTest, ReadFailureShowsTheErrorColourInsteadOfTheThumbnail)
{
    open();
    client->Init(&log, &Lines::collect);
    state->failAll = true;
    const std::vector<uint8_t> pixels = fetch(0, 0, 0, 32, 16, &cKov::prefetchReadTile);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 32; ++j)
            ASSERT_EQ(at(pixels, 32, i, j), colour(0x0000C0)) << i << "," << j;
    EXPECT_TRUE(log.contains("PF: *** read tile failed, 0 - 0,0"));
    EXPECT_FALSE(isCached(0, 0, 0));
}

TEST_F(FetchRegionTest, PrefetchModeReadsEveryMissingTileOnceAndWritesNothing)
{
    open();
    EXPECT_EQ(client->fetchRegion(nullptr, 0, 0, 8, 8, 40, 16, nullptr, &cKov::prefetchReadTile), 1);
    // Columns 0 to 2, rows 0 and 1 of level 0.
    EXPECT_EQ(state->reads, 6);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_TRUE(isCached(0, column, row)) << column << "," << row;
    EXPECT_EQ(client->fetchRegion(nullptr, 0, 0, 8, 8, 40, 16, nullptr, &cKov::prefetchReadTile), 0);
    EXPECT_EQ(state->reads, 6);
}

TEST_F(FetchRegionTest, PrefetchReadFailureLeavesNoPlaceholderAndIsReadAgain)
{
    open();
    state->failuresLeft = 1;
    client->fetchRegion(nullptr, 0, 0, 0, 0, 16, 16, nullptr, &cKov::prefetchReadTile);
    EXPECT_FALSE(isCached(0, 0, 0));
    uint8_t* data = nullptr;
    int bytes = 0;
    EXPECT_FALSE(cache->getTile(client->GetFileIndex(), 0, 0, 0, &data, &bytes, false)); // no placeholder
    EXPECT_TRUE(isCached(1, 0, 0)); // the piece went on to the next level

    EXPECT_EQ(client->fetchRegion(nullptr, 0, 0, 0, 0, 16, 16, nullptr, &cKov::prefetchReadTile), 1);
    EXPECT_TRUE(isCached(0, 0, 0));
}

// Fails the tile's reads until it is given up (two failed reads in a row).
void giveUp(cKov& client, FakeState& state, int entry, int column, int row)
{
    state.failuresLeft = cFailedTiles::kReadsBeforeGivingUp;
    for (int i = 0; i < cFailedTiles::kReadsBeforeGivingUp; ++i) {
        uint8_t* data = nullptr;
        int size = 0;
        uint8_t fresh = 0;
        EXPECT_FALSE(cKov::GetTile(&client, entry, column, row, &data, &size, &fresh));
    }
    state.failuresLeft = 0;
}

TEST_F(FetchRegionTest, AGivenUpTileIsAMissWithoutCallbackAndIsReadAgainByTheReadAhead)
{
    open();
    giveUp(*client, *state, 0, 0, 0);
    ASSERT_EQ(client->GetFailedTileCount(), 1);

    // Without a callback the tile is only missing: the needed level rises, the next level or
    // the thumbnail shows, never the error colour.
    completedLevels(*client)[0] = 0;
    cacheTiles(1, 0, 0, 8, 8);
    std::vector<uint8_t> pixels = fetch(0, 0, 0, 16, 16);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ(at(pixels, 16, i, j), level(1, j / 2, i / 2)) << i << "," << j;
    EXPECT_EQ(client->GetCompletedLevel(0), 1);
    // Where no level is cached, a given-up tile's piece shows the thumbnail.
    giveUp(*client, *state, 0, 2, 0);
    pixels = fetch(0, 32, 0, 16, 16);
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            Pixel expected{};
            thumbnailPixel((32 + j) / 4, i / 4, expected.data());
            ASSERT_EQ(at(pixels, 16, i, j), expected) << i << "," << j;
        }
    }

    // The read-ahead asks for it again, and reads it.
    const int reads = state->reads;
    client->fetchRegion(nullptr, 0, 0, 0, 0, 16, 16, nullptr, &cKov::prefetchReadTile);
    EXPECT_EQ(state->reads, reads + 1);
    EXPECT_TRUE(isCached(0, 0, 0));
    EXPECT_EQ(client->GetFailedTileCount(), 1); // (2, 0) is still given up
}

TEST_F(FetchRegionTest, AThumbnailRegionAsksForAGivenUpTileAndShowsItsFailureInTheErrorColour)
{
    open();
    // The thumbnail's zoom is level 2's: the region reads that level's tile (0, 0) 1:1.
    giveUp(*client, *state, 2, 0, 0);
    ASSERT_EQ(client->GetFailedTileCount(), 1);
    state->failAll = true;
    const int reads = state->reads;
    std::unique_ptr<uint8_t[]> pixels;
    int w = 8, h = 4;
    ASSERT_TRUE(client->GetThumbRegion(0, 0, w, h, pixels, false));
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 4);
    EXPECT_GT(state->reads, reads);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ((Pixel{pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2]}), colour(0x0000C0)) << i;
}

TEST_F(FetchRegionTest, LevelContentAwayFromTheOriginHasBackgroundBeforeIt)
{
    // No thumbnail to fall back on: the only level is far wider than one, so the open builds
    // none (and reads no tiles).
    state->levels = {FakeLevel{40000, 48, 16, 16, 1.0, 8, 4}};
    state->thumbnailWidth = 0;
    open();
    ASSERT_FALSE(client->HasThumbnail());
    cacheTiles(0, 0, 0, 32, 16);
    const std::vector<uint8_t> pixels = fetch(0, 0, 0, 24, 12);
    const Pixel background = colour(client->GetBackgroundColor());
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 24; ++j) {
            const Pixel expected = (j < 8 || i < 4) ? background : level(0, j - 8, i - 4);
            ASSERT_EQ(at(pixels, 24, i, j), expected) << i << "," << j;
        }
    }
}

TEST_F(FetchRegionTest, StopEndsTheWorkAfterThePiece)
{
    open();
    std::atomic<bool> stop{true};
    std::vector<uint8_t> pixels(32 * 16 * 3, 0xAB);
    EXPECT_EQ(client->fetchRegion(pixels.data(), 0, 0, 0, 0, 32, 16, &stop, &cKov::prefetchReadTile), 0);
    EXPECT_EQ(pixels, std::vector<uint8_t>(32 * 16 * 3, 0xAB));
    EXPECT_EQ(state->reads, 0);

    // Stopped by the first read: the piece is finished, the fresh byte still returned.
    static std::atomic<bool> stopAfterRead;
    stopAfterRead = false;
    auto readThenStop = [](cKov* c, int e, int col, int row, uint8_t** d, int* b, uint8_t* f) {
        const bool ok = cKov::prefetchReadTile(c, e, col, row, d, b, f);
        stopAfterRead = true;
        return ok;
    };
    EXPECT_EQ(client->fetchRegion(nullptr, 0, 0, 0, 0, 64, 16, &stopAfterRead, readThenStop), 1);
    EXPECT_EQ(state->reads, 1);
}

TEST_F(FetchRegionTest, OneSampleImagesAreCopiedAsNativeSamples)
{
    state->samplesPerPixel = 1;
    state->rgb24 = false;
    open();
    cacheTiles(0, 0, 0, 16, 16);
    const uint8_t background = static_cast<uint8_t>(client->GetBackgroundColor() & 0xFF);
    const std::vector<uint8_t> pixels = fetch(0, -4, 2, 12, 3);
    ASSERT_EQ(pixels.size(), 36u);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 12; ++j)
            EXPECT_EQ(pixels[static_cast<size_t>(i) * 12 + j], j < 4 ? background : uint8_t(j - 4 + i + 2))
                << i << "," << j;
}

TEST_F(FetchRegionTest, SeamsAreDrawnAsLines)
{
    open();
    cacheTiles(1, 0, 0, 32, 32);
    cImageFile* file = client->GetImageFile();
    file->seamCount = 2;
    file->seamX[0] = 40; // column 20 of level 1
    file->seamY[0] = 0;
    file->seamX[1] = 0;
    file->seamY[1] = 12; // row 6 of level 1
    client->SetSeamHighlight(true);
    const std::vector<uint8_t> pixels = fetch(1, 16, 0, 16, 16);
    const Pixel black{0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            const Pixel expected = (j == 4 || i == 6) ? black : level(1, j + 16, i);
            ASSERT_EQ(at(pixels, 16, i, j), expected) << i << "," << j;
        }
    }
}

// Eight prefetch threads fill one region while the owner composes it, waiting for tiles: every
// tile is decoded once and the finished view is exact.
TEST_F(FetchRegionTest, PrefetchThreadsAndTheOwnerOnOneRegion)
{
    open();
    completedLevels(*client)[0] = 0;
    std::atomic<int> progress{0};
    client->SetProgressCallback(&progress, &countProgress);
    const int width = 128, height = 64; // 8 x 4 tiles of level 0

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                client->fetchRegion(nullptr, 0, (t + round) % 3, 0, 0, width >> ((t + round) % 3),
                                    height >> ((t + round) % 3), nullptr, &cKov::prefetchReadTile);
        });
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int round = 0; round < 5; ++round) {
        client->fetchRegion(pixels.data(), 0, 0, 0, 0, width, height, nullptr, nullptr);
        client->fetchRegion(pixels.data(), 0, 0, 0, 0, width, height, nullptr, &cKov::GetTile);
    }
    for (auto& thread : threads)
        thread.join();

    client->fetchRegion(pixels.data(), 0, 0, 0, 0, width, height, nullptr, nullptr);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            ASSERT_EQ(at(pixels, width, i, j), level(0, j, i)) << i << "," << j;
    // 32 tiles of level 0, 8 of level 1 and 2 of level 2, each read once.
    EXPECT_EQ(state->reads, 42);
}

} // namespace
