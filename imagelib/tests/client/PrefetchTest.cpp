// Prefetch threads of the image access client: the pass geometry (orientation, rings, the
// prefetch region of each motion code) and, on a generated slide, what the threads read: the
// region ahead of the motion after a view change, coarse levels first and rings from the
// anchor out, with the configured number of threads, and how they stop.
#include "FakeImageFile.h"

#include "client/cKov.h"
#include "client/cKovPrefetchGeometry.h"
#include "file/cImageFile.h"
#include "local/cImageFileLocal.h"
#include "remote/cRemoteConnection.h"
#include "testing/LoopbackServer.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using prefetch::LevelGeometry;
using prefetch::Rect;

namespace {

// ---- Geometry ----

struct OrientationCase {
    int transform;
    Rect expected;
};

class ViewToImageTest : public ::testing::TestWithParam<OrientationCase> {};

// View (10, 20) of 100 x 50 in an image region that is 1000 x 800 zoomed pixels.
TEST_P(ViewToImageTest, MapsTheViewRectangle)
{
    const OrientationCase& c = GetParam();
    EXPECT_EQ(prefetch::viewToImage(Rect{10, 20, 100, 50}, c.transform, 1000, 800), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Orientations, ViewToImageTest,
                         ::testing::Values(OrientationCase{0, {10, 20, 100, 50}},
                                           OrientationCase{1, {20, 690, 50, 100}},
                                           OrientationCase{2, {890, 730, 100, 50}},
                                           OrientationCase{3, {930, 10, 50, 100}},
                                           OrientationCase{4, {10, 730, 100, 50}},
                                           OrientationCase{5, {930, 690, 50, 100}},
                                           OrientationCase{6, {890, 20, 100, 50}},
                                           OrientationCase{7, {20, 10, 50, 100}},
                                           OrientationCase{8, {10, 20, 100, 50}},
                                           OrientationCase{-1, {10, 20, 100, 50}}));

TEST(PrefetchGeometryTest, QuarterTurnOfAViewAtTheOrigin)
{
    // 100 x 50 at (0, 0): SH - 100 from the top, width and height exchanged.
    EXPECT_EQ(prefetch::viewToImage(Rect{0, 0, 100, 50}, 1, 640, 480), (Rect{0, 380, 50, 100}));
}

TEST(PrefetchGeometryTest, LevelRectangleRoundsItsExtentUp)
{
    // Level with a downsample of 4 at zoom 0.5: one level pixel is 2 zoomed pixels.
    const LevelGeometry g = prefetch::levelGeometry(Rect{101, 51, 301, 201}, 2.0, 2.0, 250, 151);
    EXPECT_EQ(g.x0, 50);
    EXPECT_EQ(g.y0, 25);
    EXPECT_EQ(g.w0, 151);
    EXPECT_EQ(g.h0, 101);
    EXPECT_EQ(g.cx, 125);
    EXPECT_EQ(g.cy, 76);
}

TEST(PrefetchGeometryTest, RingsGrowFromTheCentreTileUntilTheyCoverTheLevel)
{
    // A level rectangle of 3 x 3 tiles of 64 with the anchor at its centre.
    LevelGeometry g;
    g.x0 = 0;
    g.y0 = 0;
    g.w0 = 192;
    g.h0 = 192;
    g.cx = 96;
    g.cy = 96;
    const Rect first = prefetch::ring(g, 1, 64, 64);
    EXPECT_EQ(first, (Rect{64, 64, 64, 64})); // the centre tile only
    EXPECT_FALSE(prefetch::ringCovers(g, first));
    const Rect second = prefetch::ring(g, 2, 64, 64);
    EXPECT_EQ(second, (Rect{0, 0, 192, 192}));
    EXPECT_TRUE(prefetch::ringCovers(g, second));
    EXPECT_GE(prefetch::ringLimit(g, 64, 64), 2);
}

TEST(PrefetchGeometryTest, RingsOfAnAnchorOutsideTheLevelStillEnd)
{
    LevelGeometry g;
    g.x0 = 0;
    g.y0 = 0;
    g.w0 = 100;
    g.h0 = 100;
    g.cx = 5000;
    g.cy = -3000;
    const int limit = prefetch::ringLimit(g, 64, 64);
    int m = 1;
    while (!prefetch::ringCovers(g, prefetch::ring(g, m, 64, 64)) && m < limit)
        ++m;
    EXPECT_TRUE(prefetch::ringCovers(g, prefetch::ring(g, m, 64, 64)));
    EXPECT_LT(m, 100);
}

struct RegionCase {
    const char* name;
    Rect view;
    int motion;
    Rect expected;
};

class PrefetchRegionTest : public ::testing::TestWithParam<RegionCase> {};

// Tiles of 10 x 20, so the region reaches 100 to the sides and 200 up and down; the zoomed
// input region is 2000 x 1500.
TEST_P(PrefetchRegionTest, WidensTheViewOnTheSidesOfTheMotion)
{
    const RegionCase& c = GetParam();
    EXPECT_EQ(prefetch::prefetchRegion(c.view, c.motion, 10, 20, 2000.0, 1500.0), c.expected) << c.name;
}

constexpr Rect kMiddle{500, 600, 300, 200};

INSTANTIATE_TEST_SUITE_P(
    Motions, PrefetchRegionTest,
    ::testing::Values(
        // Away from the edges: the extent table (view 500..800 x 600..800).
        RegionCase{"none", kMiddle, 0, {400, 400, 500, 600}},
        RegionCase{"up", kMiddle, 1, {400, 400, 500, 400}},
        RegionCase{"up-right", kMiddle, 2, {500, 400, 400, 400}},
        RegionCase{"right", kMiddle, 3, {500, 400, 400, 600}},
        RegionCase{"down-right", kMiddle, 4, {500, 600, 400, 400}},
        RegionCase{"down", kMiddle, 5, {400, 600, 500, 400}},
        RegionCase{"down-left", kMiddle, 6, {400, 600, 400, 400}},
        RegionCase{"left", kMiddle, 7, {400, 400, 400, 600}},
        RegionCase{"up-left", kMiddle, 8, {400, 400, 400, 400}},
        RegionCase{"row right", kMiddle, 9, {500, 600, 400, 200}},
        RegionCase{"column down", kMiddle, 10, {500, 600, 300, 400}},
        RegionCase{"row left", kMiddle, 11, {400, 600, 400, 200}},
        RegionCase{"column up", kMiddle, 12, {500, 400, 300, 400}},
        RegionCase{"unknown code as none", kMiddle, 13, {400, 400, 500, 600}},
        // At the origin without motion: moved to 0, keeping its size.
        RegionCase{"origin", {0, 0, 300, 200}, 0, {0, 0, 500, 600}},
        // At the far corner: cut at the input region's size.
        RegionCase{"far corner", {1800, 1400, 200, 100}, 0, {1700, 1200, 300, 300}},
        // Along a row at its right end: the excess continues at the left, one view lower.
        RegionCase{"row end", {1950, 600, 40, 200}, 9, {0, 800, 90, 200}},
        // Not yet beyond the row end by a view width: cut instead.
        RegionCase{"near row end", {1800, 600, 300, 200}, 9, {1800, 600, 200, 200}},
        // Along a row at its left edge: continues at the right end, one view higher (and is
        // then cut at that end).
        RegionCase{"row start", {0, 600, 50, 200}, 11, {1900, 400, 100, 200}},
        // Down a column at the bottom: continues at the top, one view to the left.
        RegionCase{"column end", {500, 1450, 300, 50}, 10, {200, 0, 300, 200}},
        // Up a column at the top: continues at the bottom, one view to the right (cut there).
        RegionCase{"column start", {500, 0, 300, 100}, 12, {800, 1300, 300, 200}}));

// ---- Threads on a generated slide ----

struct ReadRecord {
    int entry;
    int column;
    int row;
};

// What the slide files of these tests saw.
struct PrefetchHooks {
    std::mutex lock;
    std::vector<ReadRecord> reads; // blocks read by prefetch threads' own files
    std::atomic<int> reopens{0};
    std::atomic<bool> failReopen{false};
    // When set, the threads' own files read their blocks from a server on this port.
    std::atomic<int> serverPort{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> serverReads{0};
    std::atomic<int> delayMs{0};

    void reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        reads.clear();
        reopens = 0;
        failReopen = false;
        serverPort = 0;
        inFlight = 0;
        serverReads = 0;
        delayMs = 0;
    }
};

PrefetchHooks& prefetchHooks()
{
    static PrefetchHooks instance;
    return instance;
}

// The generated slide, reopened by each prefetch thread as a second handle on it.
class PrefetchFakeFile : public kovtest::FakeImageFile {
public:
    using FakeImageFile::FakeImageFile;
    static cImageFile* construct(cRemoteConnection* connection) { return new PrefetchFakeFile(connection); }

    bool reopen(cClientContext& context, cImageFile&) override
    {
        PrefetchHooks& h = prefetchHooks();
        ++h.reopens;
        if (h.failReopen || !open(context, false))
            return false;
        reopened_ = true;
        if (const int port = h.serverPort; port > 0 && connection()) {
            cRemoteConnection& remote = *connection();
            remote.remote = true;
            remote.host = "127.0.0.1";
            remote.port = port;
            remote.path = "/slide.kvd";
            remote.setReceiveTimeout(20000);
        }
        return true;
    }

    bool getBlock(cClientContext& context, int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels,
                  int& size) override
    {
        PrefetchHooks& h = prefetchHooks();
        struct InFlight {
            std::atomic<int>& n;
            explicit InFlight(std::atomic<int>& count) : n(count) { ++n; }
            ~InFlight() { --n; }
        } inFlight(h.inFlight);
        if (connection() && connection()->remote) {
            // A server that never answers: only an interrupt ends the wait early.
            std::string body;
            connection()->exchange(context, "BLOCK?0+0+0", body);
            ++h.serverReads;
            return false;
        }
        if (reopened_) {
            std::lock_guard<std::mutex> guard(h.lock);
            h.reads.push_back(ReadRecord{entry, column, row});
        }
        if (const int delay = h.delayMs; delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        return FakeImageFile::getBlock(context, entry, column, row, pixels, size);
    }

private:
    bool reopened_ = false;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<ReadRecord> readsSoFar()
{
    PrefetchHooks& h = prefetchHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.reads;
}

// Level-0 tiles read, with how often.
std::map<std::pair<int, int>, int> baseTiles()
{
    std::map<std::pair<int, int>, int> tiles;
    for (const ReadRecord& r : readsSoFar())
        if (r.entry == 0)
            ++tiles[{r.column, r.row}];
    return tiles;
}

class PrefetchThreadTest : public kovtest::FakeFileTest {
protected:
    void SetUp() override
    {
        kovtest::FakeFileTest::SetUp();
        prefetchHooks().reset();
        plan().tileWidth = 64;
        plan().tileHeight = 64;
        // A stored thumbnail large enough to keep: opening then reads no tile of its own.
        plan().thumbnailWidth = 1024;
        plan().thumbnailHeight = 820;
        plan().thumbnailZoom = 100000.0 / 1024;
        // Every slide file, the cache's and each thread's own, is the generated one.
        cKov::installFileClasses();
        cImageFile::setLocalConstructor(&PrefetchFakeFile::construct);
        client = std::make_unique<cKov>(0, 256LL << 20);
        ASSERT_TRUE(client->openImage(slidePath.c_str())) << client->GetLastError().c_str();
        // The decode pool's readers open with the slide: only the prefetch threads' count.
        prefetchHooks().reopens = 0;
    }
    void TearDown() override
    {
        client.reset();
        cImageFileLocal::install();
        kovtest::FakeFileTest::TearDown();
    }

    std::unique_ptr<cKov> client;
};

struct AheadCase {
    const char* name;
    int motion;
    // Level-0 tiles of the prefetch region of a 1024 x 768 view at (25600, 25600), zoom 1,
    // tiles of 64: the view is columns 400..415, rows 400..411; ten tiles beyond it on the
    // sides the motion picks.
    int firstColumn, lastColumn, firstRow, lastRow;
};

class PrefetchAheadTest : public PrefetchThreadTest, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(PrefetchAheadTest, FillsTheCacheAheadOfTheMotionAfterAViewChange)
{
    const AheadCase& c = GetParam();
    // Threads first busy with a view far away.
    client->SetView(6400, 6400, 1024, 768, 1.0, 1.0, 0.0, 0);
    client->SetPrefetch(true);
    ASSERT_EQ(client->GetRunningPrefetchThreads(), 2);
    ASSERT_TRUE(waitFor([] { return !baseTiles().empty(); }));

    client->SetView(25600, 25600, 1024, 768, 1.0, 1.0, 0.0, c.motion);
    const size_t expected = size_t(c.lastColumn - c.firstColumn + 1) * size_t(c.lastRow - c.firstRow + 1);
    auto inTarget = [&](int column, int row) {
        return column >= c.firstColumn && column <= c.lastColumn && row >= c.firstRow && row <= c.lastRow;
    };
    auto targetTiles = [&] {
        size_t n = 0;
        for (const auto& [tile, count] : baseTiles())
            n += inTarget(tile.first, tile.second) ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return targetTiles() == expected; })) << c.name << ": " << targetTiles();
    client->CloseFile();
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 0);

    // Every tile of the region once (the threads share the work through the cache), and
    // nothing round it: the view's trailing sides are not widened.
    for (const auto& [tile, count] : baseTiles()) {
        const auto [column, row] = tile;
        if (inTarget(column, row))
            EXPECT_EQ(count, 1) << c.name << " tile " << column << "," << row;
        else
            EXPECT_FALSE(column >= 370 && column <= 455 && row >= 370 && row <= 451)
                << c.name << " read outside the region: " << column << "," << row;
    }
    // The coarser levels of the region were read as well.
    bool coarse = false;
    for (const ReadRecord& r : readsSoFar())
        coarse = coarse || r.entry == 2;
    EXPECT_TRUE(coarse);
}

INSTANTIATE_TEST_SUITE_P(Motions, PrefetchAheadTest,
                         ::testing::Values(AheadCase{"none", 0, 390, 425, 390, 421},
                                           AheadCase{"up", 1, 390, 425, 390, 411},
                                           AheadCase{"right", 3, 400, 425, 390, 421},
                                           AheadCase{"down-left", 6, 390, 415, 400, 421},
                                           AheadCase{"left", 7, 390, 415, 390, 421},
                                           AheadCase{"row right", 9, 400, 425, 400, 411}),
                         [](const auto& info) { return "motion" + std::to_string(info.param.motion); });

struct ProgressLog {
    std::mutex lock;
    std::vector<int> values;
    static void collect(void* self, int percent)
    {
        auto* log = static_cast<ProgressLog*>(self);
        std::lock_guard<std::mutex> guard(log->lock);
        log->values.push_back(percent);
    }
    std::vector<int> copy()
    {
        std::lock_guard<std::mutex> guard(lock);
        return values;
    }
};

TEST_F(PrefetchThreadTest, ProgressiveViewSharpensCoarsestLevelFirstFromTheAnchorOut)
{
    ProgressLog progress;
    client->SetProgressCallback(&progress, &ProgressLog::collect);
    // 3 x 3 tiles (columns and rows 400..402) whose centre tile holds the anchor.
    client->SetView(25600, 25600, 192, 192, 1.0, 1.0, 0.0, 0);
    client->SetPrefetchThreads(1);
    client->SetProgressiveRendering(true);
    EXPECT_TRUE(waitFor([&] { return client->GetViewProgress() == 100; }));
    EXPECT_TRUE(waitFor([] { return readsSoFar().size() >= 11; }));
    client->CloseFile();

    const std::vector<ReadRecord> reads = readsSoFar();
    ASSERT_EQ(reads.size(), 11u);
    // One tile at each coarse level (downsamples 16 and 4), then the view level.
    EXPECT_EQ(reads[0].entry, 2);
    EXPECT_EQ(reads[1].entry, 1);
    EXPECT_EQ(reads[1].column, 100);
    EXPECT_EQ(reads[1].row, 100);
    // The centre tile first, then its ring.
    EXPECT_EQ(reads[2].entry, 0);
    EXPECT_EQ(reads[2].column, 401);
    EXPECT_EQ(reads[2].row, 401);
    std::set<std::pair<int, int>> ring;
    for (size_t i = 3; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].entry, 0);
        EXPECT_LE(std::abs(reads[i].column - 401), 1);
        EXPECT_LE(std::abs(reads[i].row - 401), 1);
        ring.insert({reads[i].column, reads[i].row});
    }
    EXPECT_EQ(ring.size(), 8u);

    // Three levels and the thumbnail, view level 0: one step of 25 per completed level.
    const std::vector<int> values = progress.copy();
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 100);
    std::vector<int> steps;
    for (int v : values)
        if (steps.empty() || steps.back() != v)
            steps.push_back(v);
    const std::vector<int> tail = {50, 75, 100};
    ASSERT_GE(steps.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), steps.end() - tail.size()));
}

TEST_F(PrefetchThreadTest, ThreadCountChangesTakeEffect)
{
    client->SetView(25600, 25600, 1024, 768, 1.0, 1.0, 0.0, 0);
    client->SetPrefetchThreads(3);
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 0); // nothing switched on yet
    client->SetPrefetch(true);
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 3);
    EXPECT_TRUE(waitFor([] { return prefetchHooks().reopens == 3; }));

    client->SetPrefetchThreads(1);
    EXPECT_EQ(client->GetPrefetchThreads(), 1);
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 1);
    EXPECT_TRUE(waitFor([] { return prefetchHooks().reopens == 4; }));

    // Out of range: nothing changes.
    client->SetPrefetchThreads(0);
    client->SetPrefetchThreads(11);
    EXPECT_EQ(client->GetPrefetchThreads(), 1);
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 1);

    // A second start adds no thread to a slot that has one.
    EXPECT_TRUE(client->StartPrefetchThreads());
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 1);

    client->SetPrefetch(false); // progressive rendering is off too: the threads stop
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 0);
    EXPECT_EQ(prefetchHooks().reopens, 4);
}

TEST_F(PrefetchThreadTest, ThreadsRunWhileEitherSwitchIsOn)
{
    client->SetProgressiveRendering(true);
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 2);
    client->SetPrefetch(true);
    client->SetPrefetch(false); // progressive rendering keeps them
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 2);
    client->SetProgressiveRendering(false);
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 0);
    client->CloseFile();
    client->SetPrefetch(true); // no image: nothing to start
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 0);
}

TEST_F(PrefetchThreadTest, AThreadThatCannotReopenEndsQuietly)
{
    prefetchHooks().failReopen = true;
    client->SetView(25600, 25600, 1024, 768, 1.0, 1.0, 0.0, 0);
    client->SetPrefetch(true);
    EXPECT_TRUE(waitFor([&] { return client->GetRunningPrefetchThreads() == 0; }));
    EXPECT_EQ(client->GetLastErrorCode(), 0);
    EXPECT_TRUE(readsSoFar().empty());

    // The slots of threads that ended on their own take new threads.
    prefetchHooks().failReopen = false;
    EXPECT_TRUE(client->StartPrefetchThreads());
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 2);
    EXPECT_TRUE(waitFor([] { return !readsSoFar().empty(); }));
}

TEST_F(PrefetchThreadTest, PausedThreadsReadNothingUntilResumed)
{
    client->SetView(25600, 25600, 192, 192, 1.0, 1.0, 0.0, 0);
    client->SetProgressiveRendering(true);
    ASSERT_TRUE(waitFor([&] { return client->GetViewProgress() == 100; }));
    const size_t before = readsSoFar().size();

    client->PausePrefetch(0); // keeps the pause step, still pauses
    client->SetView(51200, 51200, 192, 192, 1.0, 1.0, 0.0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(readsSoFar().size(), before);
    EXPECT_LT(client->GetViewProgress(), 100);

    client->ResumePrefetch();
    EXPECT_TRUE(waitFor([&] { return client->GetViewProgress() == 100; }));
    EXPECT_EQ(readsSoFar().size(), before + 11);

    // A pause does not hold back a stop.
    client->PausePrefetch(100000);
    client->SetViewXY(0, 0);
    client->CloseFile();
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 0);
}

TEST_F(PrefetchThreadTest, StoppingInterruptsAReadBlockedOnTheServer)
{
    fixture::LoopbackServer server; // reads requests, never answers
    ASSERT_TRUE(server.ok()) << server.error();
    prefetchHooks().serverPort = server.port();
    client->SetView(25600, 25600, 1024, 768, 1.0, 1.0, 0.0, 0);
    client->SetPrefetch(true);
    // Both threads wait for an answer on their own connection.
    ASSERT_TRUE(server.waitFor(
        [&] {
            return server.connectionCount() == 2 && server.received(0).find("BLOCK") != std::string::npos &&
                   server.received(1).find("BLOCK") != std::string::npos;
        },
        10000));
    EXPECT_EQ(prefetchHooks().inFlight, 2);

    client->CloseFile();
    // The threads have ended (none was given up on while blocked), their reads returned.
    EXPECT_EQ(client->GetRunningPrefetchThreads(), 0);
    EXPECT_EQ(prefetchHooks().inFlight, 0);
    EXPECT_GE(prefetchHooks().serverReads, 2);
}

TEST_F(PrefetchThreadTest, DestroyingTheClientWithThreadsReadingIsClean)
{
    prefetchHooks().delayMs = 1;
    client->SetPrefetchThreads(4);
    client->SetView(25600, 25600, 4096, 4096, 1.0, 1.0, 0.0, 4);
    client->SetPrefetch(true);
    client->SetProgressiveRendering(true);
    ASSERT_TRUE(waitFor([] { return readsSoFar().size() >= 20; }));
    client.reset();
    EXPECT_EQ(prefetchHooks().inFlight, 0);
}

// A real tiled pyramid: each thread reopens the slide file itself.
TEST(PrefetchSlideTest, ProgressiveViewOfAPyramidEndsWithEveryViewTileCached)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    fixture::SlidePlan plan;
    plan.width = 2000;
    plan.height = 1500;
    plan.levels = 3;
    plan.tileWidth = 128;
    plan.tileHeight = 128;
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.thumbnail = fixture::PicturePlan{250, 188}; // directory 1, as in a slide file
    const std::string path = env.path("slide.tif").string();
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.openImage(path.c_str())) << client.GetLastError().c_str();
    client.SetView(300, 200, 700, 500, 1.0, 1.0, 0.0, 0);
    ASSERT_EQ(client.GetViewLevel(), 0);
    ASSERT_EQ(client.GetViewProgress(), 100); // progressive rendering is off
    client.SetProgressiveRendering(true);
    EXPECT_TRUE(waitFor([&] { return client.GetViewProgress() == 100; }));

    // The view rectangle at every level, from the coarsest to the view level (the thumbnail
    // serves as a level of its own above them).
    const cImageFile& file = *client.GetImageFile();
    ASSERT_EQ(file.levelsPerLayer[0], 3);
    ASSERT_TRUE(file.thumbnail.isPresent());
    int tiles = 0;
    for (int level = 0; level < file.levelsPerLayer[0]; ++level) {
        const int entry = file.levelEntry(0, level);
        const cImageLevel& lv = file.levels[static_cast<size_t>(entry)];
        const int d = 1 << level;
        ASSERT_DOUBLE_EQ(lv.zoom, d);
        for (int row = 200 / d / 128; row <= (700 - 1) / d / 128; ++row)
            for (int column = 300 / d / 128; column <= (1000 - 1) / d / 128; ++column) {
                uint8_t* data = nullptr;
                int bytes = 0;
                EXPECT_TRUE(client.GetCache()->getTile(client.GetFileIndex(), entry, column, row, &data, &bytes,
                                                       false))
                    << "level " << level << " tile " << column << "," << row;
                EXPECT_EQ(bytes, lv.tileWidth * lv.tileHeight * 3);
                ++tiles;
            }
    }
    EXPECT_EQ(tiles, 6 * 5 + 3 * 3 + 2 * 2);
    client.CloseFile();
    EXPECT_EQ(client.GetRunningPrefetchThreads(), 0);
}

} // namespace
