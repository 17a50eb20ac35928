// Stain-based image quality on view strips, in megapixels per second:
//   - strip: a 1920 x 1080 strip of H&E-like content processed in each of the seven view modes,
//     each repetition alternating with a plain copy of the same bytes;
//   - view: a warm 1920 x 1080 view composed by the image access client with the IQ pass on
//     (composition, then the strip processing the control applies) and off, alternating.
// Each repetition measures both sides and keeps their ratio; the median ratio is reported as the
// counter "ratio" and printed at the end. Goal: a view with IQ on costs at most 1.5 x the view
// without it.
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

#include <time.h>

#include "BenchGoal.h"
#include "platform/Memory.h"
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

// Processor seconds of every thread of the process.
double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fixture::TempEnv& environment()
{
    static fixture::TempEnv env;
    return env;
}

// A front end with a three-stain set as a user makes one: haematoxylin darkened and boosted,
// eosin and DAB as they are, each drawn in its own colour.
std::unique_ptr<dIQCommandIF> frontEnd()
{
    environment();
    auto iq = std::make_unique<dIQCommandIF>();
    const char* set =
        "<IQSet><Name>Bench</Name><Gain>1.1</Gain>"
        "<Stain><Name>Hematoxylin HE</Name><Concen>10</Concen><Boost>20</Boost><r>19</r><g>14</g><b>86</b></Stain>"
        "<Stain><Name>Eosin</Name><Concen>0</Concen><Boost>0</Boost><r>175</r><g>5</g><b>81</b></Stain>"
        "<Stain><Name>DAB</Name><Concen>0</Concen><Boost>0</Boost><r>120</r><g>70</g><b>30</b></Stain></IQSet>";
    iq->AddIQSetXML(set);
    iq->UseSetXML("<UseSetXML><SetName>Bench</SetName></UseSetXML>");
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

void BM_View(benchmark::State& state)
{
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    cKov client(0, 0);
    if (!client.openImage(slide().path.c_str())) {
        state.SkipWithError("open failed");
        return;
    }
    client.SetView((6000 - kWidth) / 2, (4000 - kHeight) / 2, kWidth, kHeight, 1.0, 1.0, 0.0, 0);
    std::unique_ptr<dIQCommandIF> iq = frontEnd();
    auto view = [&client](std::unique_ptr<uint8_t[]>& pixels) {
        return client.GetViewBitmap(pixels, 0, 0, kWidth, kHeight, true, true) && pixels;
    };
    std::unique_ptr<uint8_t[]> warmUp;
    if (!view(warmUp)) {
        state.SkipWithError("first view failed");
        return;
    }
    double onSeconds = 0.0;
    std::vector<double> r, offs, ons, work;
    bool offFirst = true;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> plain, processed;
        double off = 0.0, on = 0.0, offWork = 0.0, onWork = 0.0;
        // Both sides back to back, their order alternating; each also in processor time of the
        // whole process, which counts the pool threads' share: the one-thread cost of each side.
        for (int side = 0; side < 2; ++side) {
            const bool plainSide = (side == 0) == offFirst;
            const double cpuStart = processSeconds();
            const Clock::time_point start = Clock::now();
            if (plainSide) {
                view(plain);
                benchmark::DoNotOptimize(plain.get());
            } else {
                view(processed);
                iq->IQ(processed.get(), kWidth, kHeight, nullptr, 0);
                benchmark::DoNotOptimize(processed.get());
            }
            (plainSide ? off : on) = since(start);
            (plainSide ? offWork : onWork) = processSeconds() - cpuStart;
        }
        offFirst = !offFirst;
        onSeconds += on;
        r.push_back(on / off);
        if (offWork > 0.0)
            work.push_back(onWork / offWork);
        offs.push_back(off);
        ons.push_back(on);
    }
    ratios()["view, IQ on / IQ off, processor time"] = median(work);
    report(state, "view, IQ on / IQ off", onSeconds, r, offs, ons);
}

BENCHMARK(BM_Strip)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_View)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start.
    platform::memory::keepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nMedian ratios of the repetitions (goal: view with IQ on within 1.5 x IQ off):\n");
    for (const auto& [name, ratio] : ratios())
        std::printf("  %-40s %8.2f\n", name.c_str(), ratio);
    if (ratios().count("view, IQ on / IQ off"))
        bench::printGoal("view with IQ on / IQ off (bench_iq)", ratios()["view, IQ on / IQ off"], bench::Better::Lower,
                         1.5);
    if (ratios().count("view, IQ on / IQ off, processor time"))
        bench::printGoal("view with IQ on / IQ off, one-thread cost (processor time) (bench_iq)",
                         ratios()["view, IQ on / IQ off, processor time"], bench::Better::Lower, 1.5);
    return 0;
}
