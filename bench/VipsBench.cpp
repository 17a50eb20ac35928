// Opening a slide and reading its first 1920 x 1080 view at zoom 1, through the image access
// client and through libvips in the same process, on a 20000 x 15000 JPEG pyramid that libvips
// itself writes ("tiffsave" with a pyramid, quality 75, its default 128-pixel tiles).
//
// Each repetition opens a fresh client (its own cache, its default decode threads) and, with
// libvips' operation cache off, a fresh libvips image (new_from_file, crop of the centred view,
// write_to_memory); the two sides run back to back, their order alternating from one repetition
// to the next, and the median of the per-repetition ratios is reported, with libvips on one
// thread and on eight. The client's open alone and its view alone are reported beside them.
//
// Options (before Google Benchmark's own): --pairs=N repetitions of each ratio (default 21);
// --slide=PATH reads the pyramid at PATH, writing it there first when there is none, and keeps
// it (a profile of the open then holds no writing of the slide).
#include "BenchGoal.h"
#include "ProgramMain.h"
#include "BenchSupport.h"
#include "client/cKov.h"
#include "platform/Memory.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSlideWidth = 20000;
constexpr int kSlideHeight = 15000;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;
constexpr int kViewX = (kSlideWidth - kViewWidth) / 2;
constexpr int kViewY = (kSlideHeight - kViewHeight) / 2;

int pairs = 21;
std::string keptSlide;

using bench::Clock;
using bench::median;
using bench::since;

// Drops libvips images at the end of a scope.
struct Unref {
    void operator()(VipsImage* image) const
    {
        if (image)
            g_object_unref(image);
    }
};
using Image = std::unique_ptr<VipsImage, Unref>;

Image take(VipsImage* image) { return Image(image); }

// A smooth gradient with a little grain on every sample, so that tiles cost what scanned tissue
// costs to decode rather than what a flat picture does.
Image syntheticSlide()
{
    VipsImage* xy = nullptr;
    if (vips_xyz(&xy, kSlideWidth, kSlideHeight, nullptr))
        return nullptr;
    Image coordinates = take(xy);
    VipsImage* third = nullptr;
    if (vips_extract_band(coordinates.get(), &third, 0, nullptr))
        return nullptr;
    Image x = take(third);
    VipsImage* joined = nullptr;
    if (vips_bandjoin2(coordinates.get(), x.get(), &joined, nullptr))
        return nullptr;
    Image bands = take(joined);
    double scale[3] = {180.0 / kSlideWidth, 160.0 / kSlideHeight, 120.0 / kSlideWidth};
    double offset[3] = {40.0, 60.0, 90.0};
    VipsImage* scaled = nullptr;
    if (vips_linear(bands.get(), &scaled, scale, offset, 3, nullptr))
        return nullptr;
    Image gradient = take(scaled);
    VipsImage* grain = nullptr;
    if (vips_gaussnoise(&grain, kSlideWidth, kSlideHeight, "mean", 0.0, "sigma", 5.0, nullptr))
        return nullptr;
    Image noise = take(grain);
    VipsImage* grainy = nullptr;
    if (vips_add(gradient.get(), noise.get(), &grainy, nullptr))
        return nullptr;
    Image added = take(grainy);
    VipsImage* bytes = nullptr;
    if (vips_cast_uchar(added.get(), &bytes, nullptr))
        return nullptr;
    return take(bytes);
}

class Slide {
public:
    Slide() : folder_("lucivue-bench-vips")
    {
        if (!keptSlide.empty()) {
            path_ = keptSlide;
            if (Image file = take(vips_image_new_from_file(path_.c_str(), nullptr))) {
                ok_ = file->Xsize == kSlideWidth && file->Ysize == kSlideHeight;
                return;
            }
            vips_error_clear();
        } else if (folder_.path().empty()) {
            return;
        } else {
            path_ = (folder_.path() / "vips.tif").string();
        }
        std::fprintf(stderr, "Writing the libvips pyramid to %s ...\n", path_.c_str());
        Image slide = syntheticSlide();
        ok_ = slide && !vips_tiffsave(slide.get(), path_.c_str(), "tile", TRUE, "pyramid", TRUE, "compression",
                                      VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, "Q", 75, nullptr);
        if (!ok_)
            std::fprintf(stderr, "cannot write the slide: %s\n", vips_error_buffer());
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

std::unique_ptr<Slide> slide;

struct Ours {
    double openSeconds = 0.0;
    double viewSeconds = 0.0;
    bool ok = false;
};

// A fresh client: open, place the view and read its pixels. The client is dropped outside the
// measured time, as libvips' image is.
Ours oursOnce(const std::string& path, int decodeThreads = -1)
{
    Ours out;
    const Clock::time_point start = Clock::now();
    auto client = std::make_unique<cKov>(0, 0);
    if (decodeThreads >= 0)
        client->SetDecodeThreads(decodeThreads);
    if (!client->openImage(path.c_str()))
        return out;
    out.openSeconds = since(start);
    const Clock::time_point viewStart = Clock::now();
    client->SetView(kViewX, kViewY, kViewWidth, kViewHeight, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> pixels;
    out.ok = client->GetViewBitmap(pixels, 0, 0, kViewWidth, kViewHeight, false, true) && pixels;
    benchmark::DoNotOptimize(pixels.get());
    out.viewSeconds = since(viewStart);
    return out;
}

// A fresh libvips image of the same file, the same view written to memory; 0 on failure.
double vipsOnce(const std::string& path)
{
    const Clock::time_point start = Clock::now();
    Image file = take(vips_image_new_from_file(path.c_str(), nullptr));
    if (!file)
        return 0.0;
    VipsImage* cropped = nullptr;
    if (vips_crop(file.get(), &cropped, kViewX, kViewY, kViewWidth, kViewHeight, nullptr))
        return 0.0;
    Image view = take(cropped);
    size_t size = 0;
    void* memory = vips_image_write_to_memory(view.get(), &size);
    const double seconds = since(start);
    benchmark::DoNotOptimize(memory);
    g_free(memory);
    return memory && size == size_t(kViewWidth) * kViewHeight * 3 ? seconds : 0.0;
}

struct Row {
    double ratio = 0.0;
    double openMs = 0.0;
    double viewMs = 0.0;
    double vipsMs = 0.0;
    double openAloneMs = 0.0; // a client without decode threads: the open without its readers
};
std::vector<std::pair<int, Row>> rows;

void againstVips(benchmark::State& state, int vipsThreads)
{
    vips_concurrency_set(vipsThreads);
    // One of each first: the file in the page cache, libvips' and the client's libraries loaded.
    oursOnce(slide->path());
    vipsOnce(slide->path());
    std::vector<double> ratios, opens, views, vipsTimes, alone;
    int i = 0;
    for (auto _ : state) {
        Ours ours;
        double theirs = 0.0;
        if (i++ % 2 == 0) {
            ours = oursOnce(slide->path());
            theirs = vipsOnce(slide->path());
        } else {
            theirs = vipsOnce(slide->path());
            ours = oursOnce(slide->path());
        }
        if (!ours.ok || theirs <= 0.0) {
            state.SkipWithError(ours.ok ? "libvips failed" : "open or view failed");
            return;
        }
        const double total = ours.openSeconds + ours.viewSeconds;
        state.SetIterationTime(total);
        ratios.push_back(total / theirs);
        opens.push_back(ours.openSeconds * 1e3);
        views.push_back(ours.viewSeconds * 1e3);
        vipsTimes.push_back(theirs * 1e3);
        // Outside the measured pair: the open of a client that starts no decode readers.
        alone.push_back(oursOnce(slide->path(), 0).openSeconds * 1e3);
    }
    Row row{median(ratios), median(opens), median(views), median(vipsTimes), median(alone)};
    state.counters["ratio"] = row.ratio;
    state.counters["open_ms"] = row.openMs;
    state.counters["view_ms"] = row.viewMs;
    state.counters["vips_ms"] = row.vipsMs;
    rows.emplace_back(vipsThreads, row);
}

void printGoals()
{
    std::printf("\nMedians of %d per-repetition pairs (client: default decode threads)\n", pairs);
    std::printf("%-14s %10s %10s %10s %8s %16s\n", "libvips thr.", "open ms", "view ms", "libvips ms", "ratio",
                "open, no readers");
    for (const auto& [threads, r] : rows)
        std::printf("%-14d %10.2f %10.2f %10.2f %8.3f %16.2f\n", threads, r.openMs, r.viewMs, r.vipsMs, r.ratio,
                    r.openAloneMs);
    double open = 0.0;
    for (const auto& [threads, r] : rows) {
        bench::printGoal("open + 1080p view / libvips open + crop + write, libvips " + std::to_string(threads) +
                             (threads == 1 ? " thread" : " threads") + " (bench_vips)",
                         r.ratio, bench::Better::Lower, 0.5);
        open = std::max(open, r.openMs);
    }
    if (!rows.empty()) {
        bench::printGoal("open of a 20000 x 15000 libvips pyramid, ms (bench_vips)", open, bench::Better::Lower, 3.0);
        double view = 0.0;
        for (const auto& [threads, r] : rows)
            view = std::max(view, r.viewMs);
        bench::printFigure("its first 1080p view at zoom 1 after the open, ms (bench_vips)", view);
    }
}

} // namespace

int main(int argc, char** argv)
{
    platform::memory::keepFreedMemoryForReuse();
    if (VIPS_INIT(argv[0]))
        return 1;
    // Every repetition opens the file anew on both sides.
    vips_cache_set_max(0);
    bench::takeOwnOptions(argc, argv, {{"--pairs=", [](const char* v) { pairs = std::max(1, std::atoi(v)); }},
                                       {"--slide=", [](const char* v) { keptSlide = v; }}});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    slide = std::make_unique<Slide>();
    if (!slide->ok())
        return 1;
    for (int threads : {1, 8})
        benchmark::RegisterBenchmark(("OpenAndViewVsVips/vips_threads:" + std::to_string(threads)).c_str(),
                                     [threads](benchmark::State& s) { againstVips(s, threads); })
            ->Iterations(pairs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printGoals();
    slide.reset();
    vips_shutdown();
    return 0;
}
