// View composition of the image access client against its floors, on synthetic 20000 x 15000
// JPEG pyramids (240 x 240 tiles, quality 75, grainy pixels) in three layouts: a slide file's own
// (levels in the main chain after a thumbnail), reduced-resolution levels in the main chain as
// libvips writes them, and levels as SubIFDs of the base. Views are 1920 x 1080 at zoom 1, 0.5,
// 0.1 and 0.03, centred on the image.
//
// Every ratio is measured inside one repetition, the two sides back to back and their order
// alternating from one repetition to the next, so that the drift of a shared machine falls on
// both sides alike; the median of the per-repetition ratios is reported:
//   - cold view (fresh client and cache, default decode threads) / decode bound;
//   - cold view with no decode threads / (decode bound + one write of the view's bytes into a
//     new buffer): on one thread the view must also store its pixels once, which a far view that
//     is mostly margin does for every pixel while it decodes few tiles;
//   - warm view (every tile cached) / plain copy of the view's bytes.
// The decode bound is libjpeg-turbo alone decoding, on one thread, exactly the tiles the cold
// view reads: those of the level the client chose under the level rectangle it reads, taken
// from stored bytes read beforehand.
// Peak memory: the process's peak resident size over opening a slide and panning 50 views at
// zoom 0.1, each shifted 64 pixels, with the peak reset just before.
//
// Beside them, as a diagnosis of the cold view's fixed costs: the cold view on a client whose
// decode threads already run and hold their own file handles (one view elsewhere first), against
// the same bound.
//
// Options (before Google Benchmark's own): --pairs=N repetitions of each ratio (default 21),
// --layout=slide|reduced|subifd to write and measure one layout only.
#include "BenchGoal.h"
#include "ProgramMain.h"
#include "BenchSupport.h"
#include "platform/Memory.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/SlideWriter.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kSlideWidth = 20000;
constexpr int kSlideHeight = 15000;
constexpr int kTile = 240;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;
constexpr std::array<double, 4> kZooms = {1.0, 0.5, 0.1, 0.03};
constexpr double kPanZoom = 0.1;
constexpr int kPanSteps = 50;
constexpr int kPanShift = 64;
// Warm views and copies take a few milliseconds each: more pairs for the same confidence.
constexpr int kWarmPairsPerPair = 5;

// Seven pairs left the median of a far view's ratio moving by a tenth from run to run.
int pairs = 21;
// --layout=NAME: only that layout's slide is written and measured.
std::string onlyLayout;

using bench::Clock;
using bench::median;
using bench::since;

// ---- The slides ----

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
    c.r = jitter(c.r, int(h & 15) - 8);
    c.g = jitter(c.g, int((h >> 4) & 15) - 8);
    c.b = jitter(c.b, int((h >> 8) & 15) - 8);
    return c;
}

constexpr std::array<fixture::LevelLayout, 3> kLayouts = {fixture::LevelLayout::Slide,
                                                          fixture::LevelLayout::ReducedImage,
                                                          fixture::LevelLayout::SubIfd};

const char* layoutName(fixture::LevelLayout layout)
{
    switch (layout) {
    case fixture::LevelLayout::Slide: return "slide";
    case fixture::LevelLayout::ReducedImage: return "reduced";
    case fixture::LevelLayout::SubIfd: return "subifd";
    }
    return "?";
}

class Slide {
public:
    explicit Slide(fixture::LevelLayout layout) : folder_("lucivue-bench-view")
    {
        if (folder_.path().empty())
            return;
        path_ = (folder_.path() / (std::string(layoutName(layout)) + ".tif")).string();
        fixture::SlidePlan plan;
        plan.width = kSlideWidth;
        plan.height = kSlideHeight;
        plan.layout = layout;
        plan.tileWidth = kTile;
        plan.tileHeight = kTile;
        plan.compression = fixture::TiffCompression::Jpeg;
        plan.jpegQuality = 75;
        if (layout == fixture::LevelLayout::Slide) {
            // 20000 down to 312 pixels wide; a slide file's second directory is its thumbnail.
            plan.levels = 7;
            plan.thumbnail = fixture::PicturePlan{1000, 750};
        } else {
            // Generic writers halve until a level fits one tile (157 x 118) and store no thumbnail.
            plan.levels = 8;
        }
        std::vector<fixture::TiffDirectory> directories = fixture::slideDirectories(plan);
        // Pyramid directories are the tiled ones; the level is the one of the same size.
        for (fixture::TiffDirectory& d : directories) {
            if (!d.tiled)
                continue;
            for (int level = 0; level < fixture::levelCount(plan); ++level) {
                if (fixture::levelWidth(plan, level) == d.width && fixture::levelHeight(plan, level) == d.height) {
                    const int ds = fixture::levelDownsample(plan, level);
                    d.pixel = [ds](int x, int y) { return grainyPixel(int64_t(x) * ds, int64_t(y) * ds); };
                    break;
                }
            }
        }
        std::string error;
        std::fprintf(stderr, "Writing the %s pyramid to %s ...\n", layoutName(layout), path_.c_str());
        ok_ = fixture::writeTiff(path_, directories, false, &error);
        if (!ok_)
            std::fprintf(stderr, "cannot write the slide: %s\n", error.c_str());
    }
    Slide(const Slide&) = delete;
    Slide& operator=(const Slide&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    bench::TempFolder folder_;
    std::string path_;
    bool ok_ = false;
};

// ---- Clients ----

// The view centred on the image at a zoom (to the left of and above it when the image is smaller).
void centreView(double zoom, int& x, int& y)
{
    x = int(std::floor((kSlideWidth * zoom - kViewWidth) / 2));
    y = int(std::floor((kSlideHeight * zoom - kViewHeight) / 2));
}

// A fresh client with its own cache, opened and placed; decodeThreads < 0 keeps the default.
std::unique_ptr<cKov> openClient(const Slide& slide, double zoom, int decodeThreads)
{
    auto client = std::make_unique<cKov>(0, 0);
    if (decodeThreads >= 0)
        client->SetDecodeThreads(decodeThreads);
    if (!client->openImage(slide.path().c_str()))
        return nullptr;
    int x = 0, y = 0;
    centreView(zoom, x, y);
    client->SetView(x, y, kViewWidth, kViewHeight, zoom, zoom, 0.0, 0);
    return client;
}

bool viewOnce(cKov& client)
{
    std::unique_ptr<uint8_t[]> pixels;
    const bool ok = client.GetViewBitmap(pixels, 0, 0, kViewWidth, kViewHeight, false, true);
    benchmark::DoNotOptimize(pixels.get());
    return ok && pixels;
}

int64_t tilesRead(const cKov& client)
{
    int64_t sum = 0;
    for (int64_t n : client.GetDecodeCounts())
        sum += n;
    return sum;
}

int threadsThatRead(const cKov& client)
{
    int used = 0;
    for (int64_t n : client.GetDecodeCounts())
        used += n > 0 ? 1 : 0;
    return used;
}

// ---- The tiles a view reads ----

struct ViewTiles {
    int level = -1;
    double downsample = 0.0;
    bool readsThumbnail = false;
    std::vector<uint8_t> tables;
    std::vector<std::vector<uint8_t>> tiles;
    std::string error;
};

// Whole-number scales within a thousandth are taken as whole, as the view composition does.
double snapScale(double s)
{
    const double whole = std::floor(s + 0.5);
    return s != whole && std::fabs(s - whole) < 0.001 ? whole : s;
}

// Stands the handle on the tiled directory (main chain or SubIFD) of the given size.
bool findLevelDirectory(TIFF* tif, int width, int height)
{
    auto matches = [tif, width, height] {
        uint32_t w = 0, h = 0;
        return TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) &&
               TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && int(w) == width && int(h) == height;
    };
    const tdir_t count = TIFFNumberOfDirectories(tif);
    for (tdir_t directory = 0; directory < count; ++directory) {
        if (!TIFFSetDirectory(tif, directory))
            return false;
        if (matches())
            return true;
        uint16_t subIfds = 0;
        toff_t* offsets = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_SUBIFD, &subIfds, &offsets) || subIfds == 0)
            continue;
        const std::vector<toff_t> copy(offsets, offsets + subIfds);
        for (toff_t offset : copy)
            if (TIFFSetSubDirectory(tif, offset) && matches())
                return true;
    }
    return false;
}

// The stored bytes of the tiles of the client's view level under the level rectangle its view
// reads, with the level's JPEG tables.
ViewTiles tilesOfView(const Slide& slide, const cKov& client)
{
    ViewTiles out;
    const cImageFile* file = client.GetImageFile();
    out.level = client.GetViewLevel();
    out.downsample = client.GetLevelDownsample();
    if (!file)
        return out;
    if (out.level >= file->levelsPerLayer[0]) {
        // The thumbnail serves the view: it reads no tiles of a level (a level standing in for
        // the thumbnail is decoded by this first view, a thumbnail of its own at the open).
        out.readsThumbnail = true;
        return out;
    }
    const int entry = file->levelEntry(0, out.level);
    if (entry < 0) {
        out.error = "no level entry";
        return out;
    }
    const cImageLevel& lv = file->levels[size_t(entry)];
    // The level rectangle of the view composition.
    const double sx = snapScale(client.GetZoom() * out.downsample);
    const double sy = client.GetZoomY() * out.downsample;
    int64_t lx = client.GetViewX(), ly = client.GetViewY(), lw = kViewWidth, lh = kViewHeight;
    if (sx != 1.0 || sy != 1.0) {
        lx = int64_t(std::floor(client.GetViewX() / sx));
        ly = int64_t(std::floor(client.GetViewY() / sy));
        lw = int64_t(kViewWidth / sx + 0.99999);
        lh = int64_t(kViewHeight / sy + 0.99999);
    }
    const int64_t x0 = std::max<int64_t>(lx, 0), y0 = std::max<int64_t>(ly, 0);
    const int64_t x1 = std::min<int64_t>(lx + lw, lv.width), y1 = std::min<int64_t>(ly + lh, lv.height);

    TIFF* tif = TIFFOpen(slide.path().c_str(), "rm");
    if (!tif) {
        out.error = "cannot open the slide";
        return out;
    }
    if (!findLevelDirectory(tif, lv.width, lv.height)) {
        out.error = "no directory of " + std::to_string(lv.width) + "x" + std::to_string(lv.height);
    } else {
        uint32_t length = 0;
        const void* tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &length, &tables) && tables)
            out.tables.assign(static_cast<const uint8_t*>(tables), static_cast<const uint8_t*>(tables) + length);
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        uint64_t* counts = nullptr;
        TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts);
        for (int64_t row = y0 / tileHeight; counts && row * tileHeight < y1; ++row) {
            for (int64_t column = x0 / tileWidth; column * tileWidth < x1; ++column) {
                const ttile_t index = TIFFComputeTile(tif, uint32_t(column * tileWidth), uint32_t(row * tileHeight), 0, 0);
                std::vector<uint8_t> bytes(static_cast<size_t>(counts[index]));
                if (TIFFReadRawTile(tif, index, bytes.data(), tmsize_t(bytes.size())) > 0)
                    out.tiles.push_back(std::move(bytes));
            }
        }
    }
    TIFFClose(tif);
    return out;
}

// ---- The decode bound ----

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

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

double timeCopy(const uint8_t* from, size_t bytes);

// Seconds of one single-thread decode of the tiles; negative on a decode error.
double timeDecode(const ViewTiles& tiles, std::vector<uint8_t>& pixels)
{
    const Clock::time_point start = Clock::now();
    if (!decodeTiles(tiles, pixels))
        return -1.0;
    benchmark::DoNotOptimize(pixels.data());
    return since(start);
}

// ---- What is printed at the end ----

struct Row {
    int level = -1;
    double downsample = 0.0;
    int tiles = 0;
    int64_t tilesRead = -1;
    bool readsThumbnail = false;
    int threadsUsed = 0;
    double coldMs = 0, decodeMs = 0, ratio = 0;
    double cold0Ms = 0, decode0Ms = 0, ratio0 = 0;
    double warmMs = 0, copyMs = 0, warmRatio = 0;
    double primedMs = 0, primedRatio = 0;
};
std::map<std::pair<int, int>, Row> rows; // (layout, zoom) -> figures
std::map<int, std::pair<double, double>> panMemory; // layout -> (peak MB, resident MB before)

int defaultDecodeThreads = -1;

std::vector<std::unique_ptr<Slide>> slides;

// ---- Benchmarks ----

// Starts the client's decode threads and their file handles with a view at zoom 1 in the top
// left corner, which shares no tile with a centred view, then places the view back.
bool primeDecodeThreads(cKov& client, double zoom)
{
    client.SetView(0, 0, kViewWidth, kViewHeight, 1.0, 1.0, 0.0, 0);
    if (!viewOnce(client))
        return false;
    int x = 0, y = 0;
    centreView(zoom, x, y);
    client.SetView(x, y, kViewWidth, kViewHeight, zoom, zoom, 0.0, 0);
    return true;
}

// A cold view that the thumbnail serves has no decode bound: only its time is reported. Where a
// level stands in for the thumbnail (a file without a thumbnail directory), this first view
// decodes that level, which the open leaves to its first reader.
void coldFromThumbnail(benchmark::State& state, const Slide& slide, int layout, int zoomIndex, int decodeThreads,
                       bool primed)
{
    std::vector<double> cold;
    int64_t read = 0;
    for (auto _ : state) {
        std::unique_ptr<cKov> client = openClient(slide, kZooms[size_t(zoomIndex)], decodeThreads);
        if (!client || (primed && !primeDecodeThreads(*client, kZooms[size_t(zoomIndex)]))) {
            state.SkipWithError("open failed");
            break;
        }
        const int64_t readBefore = tilesRead(*client);
        const Clock::time_point start = Clock::now();
        const bool viewed = viewOnce(*client);
        const double c = since(start);
        if (!viewed) {
            state.SkipWithError("view failed");
            break;
        }
        read = tilesRead(*client) - readBefore;
        cold.push_back(c);
        state.SetIterationTime(c);
    }
    if (cold.empty())
        return;
    Row& row = rows[{layout, zoomIndex}];
    row.readsThumbnail = true;
    row.tiles = 0;
    if (primed) {
        row.primedMs = median(cold) * 1e3;
    } else {
        row.tilesRead = read;
        (decodeThreads == 0 ? row.cold0Ms : row.coldMs) = median(cold) * 1e3;
    }
    state.counters["thumbnail"] = 1;
    state.counters["tiles_read"] = double(read);
}

// Cold view on a fresh client against the decode bound of its tiles, alternating the order.
// decodeThreads < 0: the client's default. primed: the decode threads run before the view.
void coldAgainstDecode(benchmark::State& state, int layout, int zoomIndex, int decodeThreads, bool primed = false)
{
    const Slide& slide = *slides[size_t(layout)];
    const double zoom = kZooms[size_t(zoomIndex)];
    std::unique_ptr<cKov> probe = openClient(slide, zoom, decodeThreads);
    if (!probe) {
        state.SkipWithError("open failed");
        return;
    }
    const ViewTiles tiles = tilesOfView(slide, *probe);
    if (decodeThreads < 0)
        defaultDecodeThreads = probe->GetDecodeThreads();
    probe.reset();
    if (tiles.readsThumbnail) {
        coldFromThumbnail(state, slide, layout, zoomIndex, decodeThreads, primed);
        return;
    }
    if (!tiles.error.empty() || tiles.tiles.empty()) {
        state.SkipWithError(tiles.error.empty() ? "no tiles" : tiles.error.c_str());
        return;
    }
    std::vector<uint8_t> pixels;
    // On one thread the bound is the decode and one write of the view, as the view writes
    // every one of its pixels (margin included) once.
    const bool oneThread = decodeThreads == 0;
    const std::vector<uint8_t> viewBytes(oneThread ? size_t(kViewWidth) * kViewHeight * 3 : 0, 128);
    const auto bound = [&]() {
        const double d = timeDecode(tiles, pixels);
        return d < 0 || !oneThread ? d : d + timeCopy(viewBytes.data(), viewBytes.size());
    };
    std::vector<double> cold, decode, ratio;
    int64_t read = -1;
    int used = 0;
    int repetition = 0;
    for (auto _ : state) {
        std::unique_ptr<cKov> client = openClient(slide, zoom, decodeThreads);
        if (!client || (primed && !primeDecodeThreads(*client, zoom))) {
            state.SkipWithError("open failed");
            break;
        }
        const int64_t readBefore = tilesRead(*client);
        const bool decodeFirst = repetition++ % 2 == 0;
        double d = decodeFirst ? bound() : 0.0;
        const Clock::time_point start = Clock::now();
        const bool viewed = viewOnce(*client);
        const double c = since(start);
        if (!decodeFirst)
            d = bound();
        if (!viewed || d < 0) {
            state.SkipWithError(viewed ? "decode failed" : "view failed");
            break;
        }
        read = tilesRead(*client) - readBefore;
        used = threadsThatRead(*client);
        client.reset();
        cold.push_back(c);
        decode.push_back(d);
        ratio.push_back(c / d);
        state.SetIterationTime(c);
    }
    if (ratio.empty())
        return;
    Row& row = rows[{layout, zoomIndex}];
    row.level = tiles.level;
    row.downsample = tiles.downsample;
    row.tiles = int(tiles.tiles.size());
    if (primed) {
        row.primedMs = median(cold) * 1e3;
        row.primedRatio = median(ratio);
    } else if (decodeThreads == 0) {
        row.tilesRead = read;
        row.cold0Ms = median(cold) * 1e3;
        row.decode0Ms = median(decode) * 1e3;
        row.ratio0 = median(ratio);
    } else {
        row.tilesRead = read;
        row.threadsUsed = used;
        row.coldMs = median(cold) * 1e3;
        row.decodeMs = median(decode) * 1e3;
        row.ratio = median(ratio);
    }
    state.counters["cold/decode"] = median(ratio);
    state.counters["decode_ms"] = median(decode) * 1e3;
    state.counters["tiles"] = double(tiles.tiles.size());
    state.counters["tiles_read"] = double(read);
    state.counters["level"] = tiles.level;
    if (decodeThreads != 0)
        state.counters["threads_used"] = used;
}

// Seconds of one copy of a view's bytes into a new buffer, as a view is a new buffer each time.
double timeCopy(const uint8_t* from, size_t bytes)
{
    const Clock::time_point start = Clock::now();
    std::unique_ptr<uint8_t[]> to(new uint8_t[bytes]);
    std::memcpy(to.get(), from, bytes);
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
    return since(start);
}

// Warm view (every tile cached) against a plain copy of its bytes, alternating the order.
void warmAgainstCopy(benchmark::State& state, int layout, int zoomIndex)
{
    const Slide& slide = *slides[size_t(layout)];
    std::unique_ptr<cKov> client = openClient(slide, kZooms[size_t(zoomIndex)], -1);
    if (!client || !viewOnce(*client)) {
        state.SkipWithError("open or first view failed");
        return;
    }
    const size_t bytes = size_t(kViewWidth) * kViewHeight * 3;
    std::unique_ptr<uint8_t[]> from(new uint8_t[bytes]);
    std::memset(from.get(), 1, bytes);
    std::vector<double> warm, copy, ratio;
    int repetition = 0;
    for (auto _ : state) {
        const bool copyFirst = repetition++ % 2 == 0;
        double m = copyFirst ? timeCopy(from.get(), bytes) : 0.0;
        const Clock::time_point start = Clock::now();
        viewOnce(*client);
        const double w = since(start);
        if (!copyFirst)
            m = timeCopy(from.get(), bytes);
        warm.push_back(w);
        copy.push_back(m);
        ratio.push_back(w / m);
        state.SetIterationTime(w);
    }
    Row& row = rows[{layout, zoomIndex}];
    row.warmMs = median(warm) * 1e3;
    row.copyMs = median(copy) * 1e3;
    row.warmRatio = median(ratio);
    state.counters["warm/copy"] = row.warmRatio;
    state.counters["copy_ms"] = row.copyMs;
}

// "Name:  value kB" of /proc/self/status, in MB; negative when absent.
double statusMegabytes(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
    return -1.0;
}

// Sets the peak resident size back to the current one.
bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Peak resident size over opening the slide and panning 50 views at zoom 0.1.
void panPeakMemory(benchmark::State& state, int layout)
{
    const Slide& slide = *slides[size_t(layout)];
    double peak = 0.0, before = 0.0;
    for (auto _ : state) {
        before = statusMegabytes("VmRSS");
        if (!resetPeakMemory()) {
            state.SkipWithError("cannot reset the peak through /proc/self/clear_refs");
            break;
        }
        const Clock::time_point start = Clock::now();
        std::unique_ptr<cKov> client = openClient(slide, kPanZoom, -1);
        if (!client) {
            state.SkipWithError("open failed");
            break;
        }
        int x = 0, y = 0;
        centreView(kPanZoom, x, y);
        for (int i = 0; i < kPanSteps; ++i) {
            client->SetViewXY(x + i * kPanShift, y);
            if (!viewOnce(*client)) {
                state.SkipWithError("view failed");
                break;
            }
        }
        client.reset();
        state.SetIterationTime(since(start));
        peak = std::max(peak, statusMegabytes("VmHWM"));
    }
    panMemory[layout] = {peak, before};
    state.counters["peak_MB"] = peak;
    state.counters["rss_before_MB"] = before;
}

bool wanted(fixture::LevelLayout layout) { return onlyLayout.empty() || onlyLayout == layoutName(layout); }

void registerBenchmarks()
{
    for (size_t l = 0; l < kLayouts.size(); ++l) {
        const int layout = int(l);
        const std::string name = layoutName(kLayouts[l]);
        if (!wanted(kLayouts[l]))
            continue;
        // First, while the process holds little beside the slides' names.
        benchmark::RegisterBenchmark(("PanPeakMemory/" + name).c_str(),
                                     [layout](benchmark::State& s) { panPeakMemory(s, layout); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (size_t l = 0; l < kLayouts.size(); ++l) {
        const int layout = int(l);
        const std::string name = layoutName(kLayouts[l]);
        if (!wanted(kLayouts[l]))
            continue;
        for (size_t z = 0; z < kZooms.size(); ++z) {
            const int zoom = int(z);
            const std::string at = name + "/zoom:" + std::to_string(kZooms[z]).substr(0, 4);
            benchmark::RegisterBenchmark(("ColdVsDecode/" + at).c_str(),
                                         [layout, zoom](benchmark::State& s) { coldAgainstDecode(s, layout, zoom, -1); })
                ->Iterations(pairs)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ColdOneThreadVsDecode/" + at).c_str(),
                                         [layout, zoom](benchmark::State& s) { coldAgainstDecode(s, layout, zoom, 0); })
                ->Iterations(pairs)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ColdPrimedVsDecode/" + at).c_str(),
                                         [layout, zoom](benchmark::State& s) {
                                             coldAgainstDecode(s, layout, zoom, -1, true);
                                         })
                ->Iterations(pairs)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("WarmVsCopy/" + at).c_str(),
                                         [layout, zoom](benchmark::State& s) { warmAgainstCopy(s, layout, zoom); })
                ->Iterations(pairs * kWarmPairsPerPair)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const char* verdict(double value, double goal) { return value <= 0 ? "  - " : value <= goal ? " ok " : "MISS"; }

// One goal line per measure and zoom: the worst of the layouts whose view decodes tiles.
void printGoals()
{
    struct Measure {
        const char* name;
        double Row::*ratio;
        double goal;
    };
    const Measure measures[] = {
        {"cold view / single-thread decode of its tiles", &Row::ratio, 0.5},
        {"cold view, no decode threads / (decode + one write of the view)", &Row::ratio0, 1.2},
        {"cold view, decode threads running (primed) / decode", &Row::primedRatio, 0.35},
        {"warm view / copy of the view", &Row::warmRatio, 3.0},
    };
    for (const Measure& m : measures) {
        for (size_t z = 0; z < kZooms.size(); ++z) {
            double worst = 0.0;
            bool any = false;
            for (const auto& [key, r] : rows) {
                if (key.second != int(z) || (r.readsThumbnail && m.ratio != &Row::warmRatio) || !(r.*m.ratio > 0))
                    continue;
                worst = std::max(worst, r.*m.ratio);
                any = true;
            }
            if (any)
                bench::printGoal(std::string(m.name) + ", zoom " + bench::shortNumber(kZooms[z]) + " (bench_view)",
                                 worst, bench::Better::Lower, m.goal);
        }
    }
    double peak = 0.0;
    for (const auto& [layout, memory] : panMemory)
        peak = std::max(peak, memory.first);
    if (!panMemory.empty())
        bench::printGoal("peak memory of a pan at zoom 0.1, MB (bench_view)", peak, bench::Better::Lower, 200.0);
}

void printSummary()
{
    std::printf("\nMedians of the per-repetition ratios (%d pairs; warm: %d pairs)\n", pairs,
                pairs * kWarmPairsPerPair);
    std::printf("goals: cold / decode <= 0.5 (8 cores), one thread / (decode + one write of the view) <= 1.2, "
                "warm / copy <= 3\n\n");
    std::printf("%-8s %5s %5s %4s %6s %5s %8s %8s %6s %4s %8s %6s %4s %8s %6s %6s %4s %9s %6s\n", "layout",
                "zoom", "level", "ds", "tiles", "read", "cold ms", "dec ms", "ratio", "", "1-th ms", "ratio", "",
                "warm ms", "copy", "ratio", "", "primed ms", "ratio");
    for (const auto& [key, r] : rows) {
        if (r.readsThumbnail) {
            std::printf("%-8s %5.2f thumbnail held in memory: %5lld tiles read, cold %.2f ms, one-thread cold %.2f ms, "
                        "warm %.3f ms / copy %.3f = %.2f %s, primed %.2f ms\n",
                        layoutName(kLayouts[size_t(key.first)]), kZooms[size_t(key.second)],
                        static_cast<long long>(r.tilesRead), r.coldMs, r.cold0Ms, r.warmMs, r.copyMs, r.warmRatio,
                        verdict(r.warmRatio, 3.0), r.primedMs);
            continue;
        }
        std::printf("%-8s %5.2f %5d %4.0f %6d %5lld %8.2f %8.2f %6.2f %4s %8.2f %6.2f %4s %8.3f %6.3f %6.2f %4s %9.2f "
                    "%6.2f\n",
                    layoutName(kLayouts[size_t(key.first)]), kZooms[size_t(key.second)], r.level, r.downsample,
                    r.tiles, static_cast<long long>(r.tilesRead), r.coldMs, r.decodeMs, r.ratio, verdict(r.ratio, 0.5),
                    r.cold0Ms, r.ratio0, verdict(r.ratio0, 1.2), r.warmMs, r.copyMs, r.warmRatio,
                    verdict(r.warmRatio, 3.0), r.primedMs, r.primedRatio);
    }
    std::printf("primed: the cold view on a client whose decode threads already run (a diagnosis, no goal)\n");
    for (const auto& [key, r] : rows)
        if (r.tilesRead >= 0 && r.tilesRead != r.tiles)
            std::printf("note: %s at zoom %.2f read %lld tiles, the bound decodes %d\n",
                        layoutName(kLayouts[size_t(key.first)]), kZooms[size_t(key.second)],
                        static_cast<long long>(r.tilesRead), r.tiles);
    std::printf("decode threads by default: %d; threads (the view's own included) that read a cold view's tiles:",
                defaultDecodeThreads);
    for (const auto& [key, r] : rows)
        if (!r.readsThumbnail)
            std::printf(" %s %.2f: %d;", layoutName(kLayouts[size_t(key.first)]), kZooms[size_t(key.second)],
                        r.threadsUsed);
    std::printf("\n");
    std::printf("\nPeak resident memory of a %d-view pan at zoom %.1f (goal < 200 MB):\n", kPanSteps, kPanZoom);
    for (const auto& [layout, m] : panMemory)
        std::printf("  %-8s peak %7.1f MB (resident before %.1f MB) %s\n", layoutName(kLayouts[size_t(layout)]),
                    m.first, m.second, m.first > 0 && m.first < 200.0 ? "ok" : "MISS");
    printGoals();
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start.
    platform::memory::keepFreedMemoryForReuse();
    // Our own options go before Google Benchmark sees the command line.
    bench::takeOwnOptions(argc, argv, {{"--pairs=", [](const char* v) { pairs = std::max(1, std::atoi(v)); }},
                                       {"--layout=", [](const char* v) { onlyLayout = v; }}});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (fixture::LevelLayout layout : kLayouts) {
        if (!wanted(layout)) {
            slides.push_back(nullptr);
            continue;
        }
        slides.push_back(std::make_unique<Slide>(layout));
        if (!slides.back()->ok())
            return 1;
    }
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    slides.clear();
    return 0;
}
