// Tile throughput of the image access client on a slide served by the fake image server over
// loopback, against the same slide read from disk, in tiles per second. The slide (8192 x 6144
// in 256 x 256 RGB JPEG tiles of quality 75, a full pyramid) is written once into a temporary
// folder. Each run opens the slide on a fresh client and cache:
//   - sequential: the owner's thread reads every tile of every level through the tile reader,
//     one request per tile for the remote slide;
//   - prefetch: the view covers the whole image at zoom 1 and the prefetch threads (2 or 4, each
//     on a connection of its own) read it, coarsest level first, until the cache holds every
//     tile.
// After the runs the remote / local ratios are printed.
#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/FakeImageServer.h"
#include "testing/SlideWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSlideWidth = 8192;
constexpr int kSlideHeight = 6144;
constexpr int kTile = 256;
constexpr int kLevels = 6; // 8192 down to 256 pixels wide
constexpr const char* kServerPath = "/bench/synthetic.kvd";
// Longest wait for the prefetch to complete one view.
constexpr auto kPrefetchLimit = std::chrono::seconds(120);

// The fixture pattern with a little deterministic grain, so tiles cost what scanned tissue
// costs to decode and to send.
fixture::Rgb grainyPixel(int64_t bx, int64_t by)
{
    fixture::Rgb c = fixture::patternAt(bx, by);
    uint32_t h = uint32_t(bx) * 0x9E3779B1u ^ uint32_t(by) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    auto jitter = [](uint8_t v, int d) { return uint8_t(std::clamp(int(v) + d, 0, 255)); };
    c.r = jitter(c.r, int(h & 15) - 8);
    c.g = jitter(c.g, int((h >> 4) & 15) - 8);
    c.b = jitter(c.b, int((h >> 8) & 15) - 8);
    return c;
}

struct Slide {
    std::filesystem::path folder;
    std::string path;
    fixture::SlidePlan plan;
    std::unique_ptr<fixture::FakeImageServer> server;
    std::string location;
    int tileCount = 0; // every tile of every level
    bool ok = false;

    Slide()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lucivue-bench-remote-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        folder = name.data();
        path = (folder / "synthetic.kvd").string();
        plan.width = kSlideWidth;
        plan.height = kSlideHeight;
        plan.levels = kLevels;
        plan.tileWidth = kTile;
        plan.tileHeight = kTile;
        plan.compression = fixture::TiffCompression::Jpeg;
        plan.jpegYCbCr = false; // the storage whose tables the server sends as they are
        plan.jpegQuality = 75;
        plan.thumbnail = fixture::PicturePlan{512, 384};
        const fixture::SlideLayout layout = fixture::slideLayout(plan);
        std::vector<fixture::TiffDirectory> directories = fixture::slideDirectories(plan);
        for (size_t level = 0; level < layout.levels.size(); ++level) {
            const int ds = fixture::levelDownsample(plan, int(level));
            directories[size_t(layout.levels[level])].pixel = [ds](int x, int y) {
                return grainyPixel(int64_t(x) * ds, int64_t(y) * ds);
            };
            const int across = (fixture::levelWidth(plan, int(level)) + kTile - 1) / kTile;
            const int down = (fixture::levelHeight(plan, int(level)) + kTile - 1) / kTile;
            tileCount += across * down;
        }
        std::string error;
        std::fprintf(stderr, "Writing %dx%d synthetic slide to %s ...\n", kSlideWidth, kSlideHeight, path.c_str());
        if (!fixture::writeTiff(path, directories, false, &error)) {
            std::fprintf(stderr, "cannot write the slide: %s\n", error.c_str());
            return;
        }
        server = std::make_unique<fixture::FakeImageServer>();
        if (!server->ok() || !server->addSlide(kServerPath, path, &error)) {
            std::fprintf(stderr, "cannot serve the slide: %s\n", error.c_str());
            return;
        }
        location = server->location(kServerPath);
        ok = true;
    }
    ~Slide()
    {
        server.reset();
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

Slide& slide()
{
    static Slide instance;
    return instance;
}

// Tiles per second of each run, kept for the ratios.
std::map<std::string, double>& rates()
{
    static std::map<std::string, double> instance;
    return instance;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::unique_ptr<cKov> openClient(bool remote)
{
    auto client = std::make_unique<cKov>(0, 0);
    const std::string& where = remote ? slide().location : slide().path;
    if (!client->openImage(where.c_str()))
        return nullptr;
    return client;
}

// Every tile of every level through the waiting tile reader; false when one fails.
bool readAllTiles(cKov& client)
{
    const cImageFile* file = client.GetImageFile();
    for (int entry = 0; entry < file->levelEntryCount; ++entry) {
        const cImageLevel& level = file->levels[entry];
        for (int row = 0; row < level.tilesDown; ++row) {
            for (int column = 0; column < level.tilesAcross; ++column) {
                uint8_t* pixels = nullptr;
                int size = 0;
                uint8_t fresh = 0;
                if (!cKov::GetTile(&client, entry, column, row, &pixels, &size, &fresh))
                    return false;
                benchmark::DoNotOptimize(pixels);
                client.GetCache()->unlock();
            }
        }
    }
    return true;
}

// Walks the tiles from `cursor` (level entry, row, column) while the cache holds them; true when
// every tile is held. The cursor stays at the first missing tile.
struct TileCursor {
    int entry = 0, row = 0, column = 0;
};
bool allTilesCached(cKov& client, TileCursor& cursor)
{
    const cImageFile* file = client.GetImageFile();
    cImageFileCache* cache = client.GetCache();
    for (; cursor.entry < file->levelEntryCount; ++cursor.entry, cursor.row = 0) {
        const cImageLevel& level = file->levels[cursor.entry];
        for (; cursor.row < level.tilesDown; ++cursor.row, cursor.column = 0) {
            for (; cursor.column < level.tilesAcross; ++cursor.column) {
                uint8_t* data = nullptr;
                int bytes = 0;
                // Uncounted: the lock is released, only the size is given.
                if (!cache->getTile(client.GetFileIndex(), cursor.entry, cursor.column, cursor.row, &data, &bytes,
                                    false) ||
                    bytes <= cKov::kPlaceholderSize)
                    return false;
            }
        }
    }
    return true;
}

void report(benchmark::State& state, const std::string& name, double seconds, int64_t tiles)
{
    state.counters["tiles/s"] = benchmark::Counter(double(tiles), benchmark::Counter::kIsRate);
    if (seconds > 0)
        rates()[name] = double(tiles) / seconds;
}

// range(0): 0 local, 1 remote.
void BM_Sequential(benchmark::State& state)
{
    const bool remote = state.range(0) != 0;
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    double seconds = 0;
    int64_t tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<cKov> client = openClient(remote);
        slide().server->clearRequests();
        state.ResumeTiming();
        if (!client) {
            state.SkipWithError("open failed");
            break;
        }
        const Clock::time_point start = Clock::now();
        if (!readAllTiles(*client)) {
            state.SkipWithError(client->GetLastError().c_str());
            break;
        }
        seconds += since(start);
        tiles += slide().tileCount;
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
    }
    report(state, std::string("sequential ") + (remote ? "remote" : "local"), seconds, tiles);
}

// range(0): 0 local, 1 remote; range(1): prefetch threads.
void BM_Prefetch(benchmark::State& state)
{
    const bool remote = state.range(0) != 0;
    const int threads = int(state.range(1));
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    double seconds = 0;
    int64_t tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<cKov> client = openClient(remote);
        slide().server->clearRequests();
        state.ResumeTiming();
        if (!client) {
            state.SkipWithError("open failed");
            break;
        }
        const Clock::time_point start = Clock::now();
        client->SetPrefetchThreads(threads);
        client->SetView(0, 0, kSlideWidth, kSlideHeight, 1.0, 1.0, 0.0, 0);
        client->SetPrefetch(true);
        TileCursor cursor;
        bool complete = false;
        while (!(complete = allTilesCached(*client, cursor)) && Clock::now() - start < kPrefetchLimit)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        seconds += since(start);
        tiles += slide().tileCount;
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the prefetch did not complete the view");
            break;
        }
    }
    report(state, std::string("prefetch ") + std::to_string(threads) + " " + (remote ? "remote" : "local"),
           seconds, tiles);
}

BENCHMARK(BM_Sequential)->ArgName("remote")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Prefetch)
    ->ArgNames({"remote", "threads"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void printRatios()
{
    std::map<std::string, double>& r = rates();
    std::fprintf(stdout, "\nRemote over loopback against local (tiles per second):\n");
    for (const char* kind : {"sequential", "prefetch 2", "prefetch 4"}) {
        const std::string local = std::string(kind) + " local";
        const std::string remote = std::string(kind) + " remote";
        if (r.count(local) && r.count(remote) && r[local] > 0)
            std::fprintf(stdout, "  %-12s remote %8.0f  local %8.0f  ratio %.2f\n", kind, r[remote], r[local],
                         r[remote] / r[local]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
