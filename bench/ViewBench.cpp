// View composition throughput of the image access client, in megapixels of view per second, on a
// synthetic slide of 20000 x 15000 pixels in 240 x 240 JPEG tiles (quality 75) with a full
// pyramid, written once into a temporary folder:
//   - cold: 1920 x 1080 views at zoom 1, 0.5 and 0.1 on a fresh client and cache, waiting for
//     every tile;
//   - warm: the same views again with every tile cached;
//   - decode bound: libjpeg-turbo alone decoding exactly the tiles each cold view needs, on one
//     thread, from stored bytes read beforehand;
//   - memory copy: a plain copy of a view's bytes, the floor of a warm view;
//   - pan: 50 views each shifted 64 pixels to the right at zoom 1, waiting, with and without
//     prefetch, back to back and at 60 views a second (only the views' own time counts).
// After the runs the ratios cold / decode bound and warm / memory copy are printed.
#include "client/cKov.h"
#include "testing/SlideWriter.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSlideWidth = 20000;
constexpr int kSlideHeight = 15000;
constexpr int kTile = 240;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;
constexpr double kZooms[3] = {1.0, 0.5, 0.1};
constexpr int kPanSteps = 50;
constexpr int kPanShift = 64;

// ---- The slide ----

// The fixture pattern with a little deterministic grain, so tiles cost what scanned tissue costs
// to decode rather than what a smooth gradient does.
fixture::Rgb grainyPixel(int64_t bx, int64_t by)
{
    fixture::Rgb c = fixture::patternAt(bx, by);
    uint32_t h = uint32_t(bx) * 0x9E3779B1u ^ uint32_t(by) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    auto jitter = [](uint8_t v, int d) { return uint8_t(std::clamp(int(v) + d, 0, 255)); };
    const int d = int(h & 15) - 8;
    c.r = jitter(c.r, d);
    c.g = jitter(c.g, int((h >> 4) & 15) - 8);
    c.b = jitter(c.b, int((h >> 8) & 15) - 8);
    return c;
}

struct Slide {
    std::filesystem::path folder;
    std::string path;
    fixture::SlideSpec plan;
    fixture::SlideLayout layout;
    bool ok = false;

    Slide()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lucivue-bench-view-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        folder = name.data();
        path = (folder / "synthetic.kvd").string();
        plan.width = kSlideWidth;
        plan.height = kSlideHeight;
        plan.levels = 7; // 20000 down to 312 pixels wide
        plan.tileWidth = kTile;
        plan.tileHeight = kTile;
        plan.compression = fixture::TiffCompression::Jpeg;
        plan.jpegQuality = 75;
        // A slide file's second directory is its thumbnail.
        plan.thumbnail = fixture::PictureSpec{1000, 750};
        layout = fixture::slideLayout(plan);
        std::vector<fixture::TiffDirectory> directories = fixture::slideDirectories(plan);
        for (size_t level = 0; level < layout.levels.size(); ++level) {
            const int ds = fixture::levelDownsample(plan, int(level));
            directories[size_t(layout.levels[level])].pixel = [ds](int x, int y) {
                return grainyPixel(int64_t(x) * ds, int64_t(y) * ds);
            };
        }
        std::string error;
        std::fprintf(stderr, "Writing %dx%d synthetic slide to %s ...\n", kSlideWidth, kSlideHeight, path.c_str());
        ok = fixture::writeTiff(path, directories, false, &error);
        if (!ok)
            std::fprintf(stderr, "cannot write the slide: %s\n", error.c_str());
    }
    ~Slide()
    {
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

// ---- Measurements kept for the ratios ----

struct Totals {
    double seconds = 0.0;
    int64_t views = 0;
    double perView() const { return views ? seconds / double(views) : 0.0; }
};
std::map<std::string, Totals>& totals()
{
    static std::map<std::string, Totals> instance;
    return instance;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void reportRate(benchmark::State& state, double pixelsPerIteration)
{
    state.counters["MP/s"] =
        benchmark::Counter(double(state.iterations()) * pixelsPerIteration / 1e6, benchmark::Counter::kIsRate);
}

// The view centred on the image at a zoom.
void centreView(int zoomIndex, int& x, int& y)
{
    const double zoom = kZooms[zoomIndex];
    x = int(kSlideWidth * zoom - kViewWidth) / 2;
    y = int(kSlideHeight * zoom - kViewHeight) / 2;
}

std::unique_ptr<cKov> openClient(int zoomIndex)
{
    auto client = std::make_unique<cKov>(0, 0);
    if (!client->openImage(slide().path.c_str()))
        return nullptr;
    int x = 0, y = 0;
    centreView(zoomIndex, x, y);
    client->SetView(x, y, kViewWidth, kViewHeight, kZooms[zoomIndex], kZooms[zoomIndex], 0.0, 0);
    return client;
}

bool viewOnce(cKov& client)
{
    std::unique_ptr<uint8_t[]> pixels;
    const bool ok = client.GetViewBitmap(pixels, 0, 0, kViewWidth, kViewHeight, false, true);
    benchmark::DoNotOptimize(pixels.get());
    return ok && pixels;
}

std::string zoomName(int zoomIndex) { return "zoom " + std::to_string(kZooms[zoomIndex]).substr(0, 3); }

// ---- Views ----

void BM_ColdView(benchmark::State& state)
{
    const int zoomIndex = int(state.range(0));
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    Totals& t = totals()["cold " + zoomName(zoomIndex)];
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<cKov> client = openClient(zoomIndex);
        state.ResumeTiming();
        if (!client) {
            state.SkipWithError("open failed");
            break;
        }
        const Clock::time_point start = Clock::now();
        if (!viewOnce(*client)) {
            state.SkipWithError("view failed");
            break;
        }
        t.seconds += since(start);
        ++t.views;
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
    }
    reportRate(state, double(kViewWidth) * kViewHeight);
}

void BM_WarmView(benchmark::State& state)
{
    const int zoomIndex = int(state.range(0));
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    std::unique_ptr<cKov> client = openClient(zoomIndex);
    if (!client || !viewOnce(*client)) {
        state.SkipWithError("open or first view failed");
        return;
    }
    Totals& t = totals()["warm " + zoomName(zoomIndex)];
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        viewOnce(*client);
        t.seconds += since(start);
        ++t.views;
    }
    reportRate(state, double(kViewWidth) * kViewHeight);
}

// ---- Decode bound ----

// The stored bytes of the tiles a view at a zoom needs, with the level's JPEG tables.
struct ViewTiles {
    std::vector<uint8_t> tables;
    std::vector<std::vector<uint8_t>> tiles;
};

ViewTiles tilesOfView(int zoomIndex)
{
    ViewTiles out;
    std::unique_ptr<cKov> client = openClient(zoomIndex);
    if (!client)
        return out;
    // The level rectangle GetViewBitmap reads.
    const int level = client->GetViewLevel();
    const double scale = client->GetZoom() * client->GetLevelDownsample();
    const int lx = int(client->GetViewX() / scale);
    const int ly = int(client->GetViewY() / scale);
    const int lw = int(kViewWidth / scale + 0.99999);
    const int lh = int(kViewHeight / scale + 0.99999);
    const int levelWidth = fixture::levelWidth(slide().plan, level);
    const int levelHeight = fixture::levelHeight(slide().plan, level);

    TIFF* tif = TIFFOpen(slide().path.c_str(), "rm");
    if (!tif)
        return out;
    if (TIFFSetDirectory(tif, tdir_t(slide().layout.levels[size_t(level)]))) {
        uint32_t length = 0;
        const void* tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &length, &tables) && tables)
            out.tables.assign(static_cast<const uint8_t*>(tables), static_cast<const uint8_t*>(tables) + length);
        uint64_t* counts = nullptr;
        TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts);
        const int x0 = std::max(lx, 0), y0 = std::max(ly, 0);
        const int x1 = std::min(lx + lw, levelWidth), y1 = std::min(ly + lh, levelHeight);
        for (int row = y0 / kTile; counts && row * kTile < y1; ++row) {
            for (int column = x0 / kTile; column * kTile < x1; ++column) {
                const ttile_t index = TIFFComputeTile(tif, uint32_t(column * kTile), uint32_t(row * kTile), 0, 0);
                std::vector<uint8_t> bytes(static_cast<size_t>(counts[index]));
                if (TIFFReadRawTile(tif, index, bytes.data(), tmsize_t(bytes.size())) > 0)
                    out.tiles.push_back(std::move(bytes));
            }
        }
    }
    TIFFClose(tif);
    return out;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Decodes every tile into 3-byte RGB pixels, as a tile codec must; false on a decode error.
bool decodeTiles(const ViewTiles& view, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    if (!view.tables.empty()) {
        jpeg_mem_src(&info, view.tables.data(), static_cast<unsigned long>(view.tables.size()));
        jpeg_read_header(&info, FALSE);
    }
    for (const std::vector<uint8_t>& tile : view.tiles) {
        jpeg_mem_src(&info, tile.data(), static_cast<unsigned long>(tile.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        const size_t stride = size_t(info.output_width) * 3;
        pixels.resize(stride * info.output_height);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[4];
            for (int i = 0; i < 4; ++i)
                rows[i] = pixels.data() + stride * std::min<size_t>(info.output_scanline + i, info.output_height - 1);
            jpeg_read_scanlines(&info, rows, 4);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return true;
}

void BM_DecodeBound(benchmark::State& state)
{
    const int zoomIndex = int(state.range(0));
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    const ViewTiles tiles = tilesOfView(zoomIndex);
    if (tiles.tiles.empty()) {
        state.SkipWithError("no tiles");
        return;
    }
    std::vector<uint8_t> pixels;
    Totals& t = totals()["decode " + zoomName(zoomIndex)];
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!decodeTiles(tiles, pixels)) {
            state.SkipWithError("decode failed");
            break;
        }
        t.seconds += since(start);
        ++t.views;
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["tiles"] = double(tiles.tiles.size());
    reportRate(state, double(kViewWidth) * kViewHeight);
}

void BM_MemoryCopy(benchmark::State& state)
{
    const size_t bytes = size_t(kViewWidth) * kViewHeight * 3;
    std::unique_ptr<uint8_t[]> from(new uint8_t[bytes]);
    std::memset(from.get(), 1, bytes);
    Totals& t = totals()["memory copy"];
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        // A new destination each time, as a view is a new buffer each time.
        std::unique_ptr<uint8_t[]> to(new uint8_t[bytes]);
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::DoNotOptimize(to.get());
        t.seconds += since(start);
        ++t.views;
    }
    reportRate(state, double(kViewWidth) * kViewHeight);
}

// ---- Panning ----

// range(0): bit 0 prefetch on, bit 1 paced at 60 views a second (the time between views, in
// which the prefetch threads read ahead, is not counted).
void BM_Pan(benchmark::State& state)
{
    const bool prefetch = (state.range(0) & 1) != 0;
    const bool paced = (state.range(0) & 2) != 0;
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    const std::string name = std::string("pan ") + (prefetch ? "with" : "without") + " prefetch" +
                             (paced ? ", 60/s" : ", back to back");
    Totals& t = totals()[name];
    const auto frame = std::chrono::microseconds(16667);
    for (auto _ : state) {
        std::unique_ptr<cKov> client = openClient(0);
        if (!client) {
            state.SkipWithError("open failed");
            break;
        }
        if (prefetch)
            client->SetPrefetch(true);
        int x = 0, y = 0;
        centreView(0, x, y);
        double seconds = 0.0;
        Clock::time_point next = Clock::now();
        for (int i = 0; i < kPanSteps; ++i) {
            if (paced) {
                next += frame;
                std::this_thread::sleep_until(next);
            }
            const Clock::time_point start = Clock::now();
            client->SetViewXY(x + i * kPanShift, y);
            client->SetMotionHint(3);
            viewOnce(*client);
            seconds += since(start);
        }
        t.seconds += seconds;
        t.views += kPanSteps;
        state.SetIterationTime(seconds);
        client.reset();
    }
    reportRate(state, double(kViewWidth) * kViewHeight * kPanSteps);
}

BENCHMARK(BM_ColdView)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarmView)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeBound)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pan)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void printRatios()
{
    std::map<std::string, Totals>& all = totals();
    std::printf("\nPer view (mean over the runs above):\n");
    for (const auto& [name, t] : all)
        if (t.views)
            std::printf("  %-40s %9.2f ms   %8.1f MP/s\n", name.c_str(), t.perView() * 1e3,
                        double(kViewWidth) * kViewHeight / t.perView() / 1e6);
    std::printf("\nRatios (goal: cold within 1.3 x the decode bound; warm within a few times a copy):\n");
    for (int z = 0; z < 3; ++z) {
        const std::string zn = zoomName(z);
        const Totals& cold = all["cold " + zn];
        const Totals& decode = all["decode " + zn];
        const Totals& warm = all["warm " + zn];
        const Totals& copy = all["memory copy"];
        if (cold.views && decode.views)
            std::printf("  %s: cold / decode bound = %.2f\n", zn.c_str(), cold.perView() / decode.perView());
        if (warm.views && copy.views)
            std::printf("  %s: warm / memory copy  = %.2f\n", zn.c_str(), warm.perView() / copy.perView());
    }
    for (const char* pace : {", back to back", ", 60/s"}) {
        const Totals& on = all[std::string("pan with prefetch") + pace];
        const Totals& off = all[std::string("pan without prefetch") + pace];
        if (on.views && off.views)
            std::printf("  pan%s: with prefetch / without = %.2f of the time\n", pace, on.perView() / off.perView());
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
