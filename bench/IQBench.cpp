// Stain-based image quality on view strips, in megapixels per second:
//   - strip: a 1920 x 1080 strip of H&E-like content processed in each of the seven view modes,
//     each repetition alternating with a plain copy of the same bytes;
//   - view: a warm 1920 x 1080 view composed by the image access client with the IQ pass on
//     (composition, then the strip processing the control applies) and off, alternating; once
//     as one call over the whole view (a redraw, spread over the decode pool) and once in
//     strips of 100 rows (as a pan hands them in, each on the calling thread alone).
// Each repetition measures both sides and keeps their ratio; the median ratio is reported as the
// counter "ratio" and printed at the end. Goal: with the default set, a view with IQ on costs at
// most 1.5 x the view without it; the one-thread figure is shown beside it.
//
// The engine reads and writes its stain and set files in a temporary folder of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchGoal.h"
#include "ProgramMain.h"
#include "client/cKov.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/iq/dIQCommandIF.h"
#include "viewport/tests/iq/HeStrip.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr const char* kModeNames[7] = {"all three stains", "stain A", "stain B", "stain C",
                                       "stains A+B",       "stains A+C", "stains B+C"};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fixture::TempEnv& environment()
{
    static fixture::TempEnv env;
    return env;
}

// A front end using the "Default" set, the one a new installation starts with: haematoxylin
// darkened and boosted, eosin as it is, each drawn in its own colour.
std::unique_ptr<dIQCommandIF> frontEnd()
{
    environment();
    auto iq = std::make_unique<dIQCommandIF>();
    iq->UseSetXML("<UseSetXML><SetName>Default</SetName></UseSetXML>");
    return iq;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::map<std::string, double>& ratios()
{
    static std::map<std::string, double> instance;
    return instance;
}

// `base` and `with` hold each repetition's seconds without and with the IQ pass.
void report(benchmark::State& state, const std::string& name, double seconds, const std::vector<double>& r,
            const std::vector<double>& base, const std::vector<double>& with)
{
    const double pixels = double(kWidth) * kHeight * double(r.size());
    state.counters["MP/s"] = seconds > 0.0 ? pixels / seconds / 1e6 : 0.0;
    state.counters["ratio"] = median(r);
    state.counters["base_ms"] = median(base) * 1e3;
    state.counters["iq_ms"] = median(with) * 1e3;
    ratios()[name] = median(r);
}

// ---- Strips ----

void BM_Strip(benchmark::State& state)
{
    const int mode = int(state.range(0));
    std::unique_ptr<dIQCommandIF> iq = frontEnd();
    iq->ViewModeXML(("<ViewModeXML><ViewMode>" + std::to_string(mode) + "</ViewMode></ViewModeXML>").c_str());
    std::vector<uint8_t> input = iqtest::heStrip(kWidth, kHeight, true);
    std::vector<uint8_t> output(input.size());
    double iqSeconds = 0.0;
    std::vector<double> r, copies, processedTimes;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::memcpy(output.data(), input.data(), input.size());
        benchmark::DoNotOptimize(output.data());
        const double copy = since(start);
        start = Clock::now();
        if (!iq->IQ(input.data(), kWidth, kHeight, output.data(), 0)) {
            state.SkipWithError("strip not processed");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        const double processed = since(start);
        iqSeconds += processed;
        r.push_back(processed / copy);
        copies.push_back(copy);
        processedTimes.push_back(processed);
    }
    report(state, std::string("strip, ") + kModeNames[mode] + " / copy", iqSeconds, r, copies, processedTimes);
}

// ---- Views ----

struct Slide {
    std::string path;
    bool ok = false;
    Slide()
    {
        path = environment().path("iq-bench.tif").string();
        fixture::SlidePlan plan;
        plan.width = 6000;
        plan.height = 4000;
        plan.levels = 4;
        plan.tileWidth = 256;
        plan.tileHeight = 256;
        plan.compression = fixture::TiffCompression::Jpeg;
        plan.jpegQuality = 80;
        plan.thumbnail = fixture::PicturePlan{750, 500};
        std::string error;
        ok = fixture::writeSlide(path, plan, &error);
        if (!ok)
            std::fprintf(stderr, "cannot write the slide: %s\n", error.c_str());
    }
};

Slide& slide()
{
    static Slide instance;
    return instance;
}

// A client with the bench slide open and its view set, warmed up; null (with the benchmark
// skipped) when that fails.
std::unique_ptr<cKov> viewClient(benchmark::State& state)
{
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return nullptr;
    }
    auto client = std::make_unique<cKov>(0, 0);
    if (!client->openImage(slide().path.c_str())) {
        state.SkipWithError("open failed");
        return nullptr;
    }
    client->SetView((6000 - kWidth) / 2, (4000 - kHeight) / 2, kWidth, kHeight, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<uint8_t[]> warmUp;
    if (!client->GetViewBitmap(warmUp, 0, 0, kWidth, kHeight, true, true) || !warmUp) {
        state.SkipWithError("first view failed");
        return nullptr;
    }
    return client;
}

// Each repetition composes the view without and with the IQ pass, their order alternating;
// `process` applies the pass to a composed view.
template <typename Process>
void viewRatios(benchmark::State& state, cKov& client, const Process& process, const std::string& name)
{
    auto view = [&client](std::unique_ptr<uint8_t[]>& pixels) {
        return client.GetViewBitmap(pixels, 0, 0, kWidth, kHeight, true, true) && pixels;
    };
    double onSeconds = 0.0;
    std::vector<double> r, offs, ons;
    bool offFirst = true;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> plain, processed;
        double off = 0.0, on = 0.0;
        for (int side = 0; side < 2; ++side) {
            const bool plainSide = (side == 0) == offFirst;
            const Clock::time_point start = Clock::now();
            if (plainSide) {
                view(plain);
                benchmark::DoNotOptimize(plain.get());
            } else {
                view(processed);
                process(processed.get());
                benchmark::DoNotOptimize(processed.get());
            }
            (plainSide ? off : on) = since(start);
        }
        offFirst = !offFirst;
        onSeconds += on;
        r.push_back(on / off);
        offs.push_back(off);
        ons.push_back(on);
    }
    report(state, name, onSeconds, r, offs, ons);
}

// The whole view in one call, as a redraw does: the passes are spread over the decode pool.
void BM_View(benchmark::State& state)
{
    std::unique_ptr<cKov> client = viewClient(state);
    if (!client)
        return;
    std::unique_ptr<dIQCommandIF> iq = frontEnd();
    viewRatios(
        state, *client, [&iq](uint8_t* pixels) { iq->IQ(pixels, kWidth, kHeight, nullptr, 0); },
        "view, IQ on / IQ off");
}

// The same view in strips of 100 rows, as a pan hands them in: strips this small are processed
// on the calling thread alone, so this is the one-thread cost of the pass.
void BM_ViewOneThread(benchmark::State& state)
{
    static constexpr int kStripRows = 100;
    std::unique_ptr<cKov> client = viewClient(state);
    if (!client)
        return;
    std::unique_ptr<dIQCommandIF> iq = frontEnd();
    viewRatios(
        state, *client,
        [&iq](uint8_t* pixels) {
            for (int y = 0; y < kHeight; y += kStripRows)
                iq->IQ(pixels + size_t(y) * kWidth * 3, kWidth, std::min(kStripRows, kHeight - y), nullptr, 0);
        },
        "view, IQ on in strips on one thread / IQ off");
}

BENCHMARK(BM_Strip)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_View)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (const int status = bench::runAsInTheProgram(argc, argv))
        return status;
    std::printf("\nMedian ratios of the repetitions (goal: view with IQ on within 1.5 x IQ off):\n");
    for (const auto& [name, ratio] : ratios())
        std::printf("  %-48s %8.2f\n", name.c_str(), ratio);
    if (ratios().count("view, IQ on / IQ off"))
        bench::printGoal("view with IQ on / IQ off (bench_iq)", ratios()["view, IQ on / IQ off"], bench::Better::Lower,
                         1.5);
    if (ratios().count("view, IQ on in strips on one thread / IQ off"))
        bench::printFigure("view with IQ on / IQ off, one thread (strips of 100 rows) (bench_iq)",
                           ratios()["view, IQ on in strips on one thread / IQ off"]);
    return 0;
}
