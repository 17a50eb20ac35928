// Writing a markup pyramid: a 20000 x 15000 image handed over in memory strip by strip (as an
// analysis run hands its markup over) written by the output compressor as a JPEG pyramid
// (quality 75, 240 x 240 tiles) with 1, 2, 4 and 8 workers, in megapixels per second, against
// the compress bound: the same codec compressing the same number of tiles of every written
// level on one thread.
//
// Inside each repetition the bound and every worker count run back to back (their order
// alternating between repetitions); the medians of the ratios are reported. Goals: one worker
// within 1.3 x of the bound, eight workers at least 4 x as fast as one.
//
// Options (before Google Benchmark's own): --pairs=N repetitions (default 3).
#include "BenchGoal.h"
#include "ProgramMain.h"
#include "client/cKov.h"
#include "codec/cCodecJPEG.h"
#include "output/cPem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kWidth = 20000;
constexpr int kHeight = 15000;
constexpr int kTile = 240;
constexpr int kStripRows = 240;
constexpr int kTemplates = 4;
constexpr int kQuality = 75;
constexpr int kMaxPending = 8;

int pairs = 3;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds of the whole process so far: with the wall time it tells how many cores a run got
// (on a shared machine fewer than its workers may be).
double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Markup-like strips: smooth colour with fine texture, a few distinct ones reused down the image.
const std::vector<std::vector<uint8_t>>& templates()
{
    static const std::vector<std::vector<uint8_t>> strips = [] {
        std::vector<std::vector<uint8_t>> list(kTemplates, std::vector<uint8_t>(size_t(kWidth) * kStripRows * 3));
        for (int t = 0; t < kTemplates; ++t)
            for (int y = 0; y < kStripRows; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y + t * 977) * 2246822519u;
                    h ^= h >> 15;
                    uint8_t* p = &list[t][(size_t(y) * kWidth + x) * 3];
                    p[0] = static_cast<uint8_t>(180 + ((x / 37 + y / 23 + t) % 40) + (h & 7));
                    p[1] = static_cast<uint8_t>(90 + ((x / 53 + t * 11) % 60) + ((h >> 3) & 7));
                    p[2] = static_cast<uint8_t>(140 + ((y / 31 + x / 71) % 50) + ((h >> 6) & 7));
                }
        return list;
    }();
    return strips;
}

// kMaxPending strip buffers, filled once for every run.
const std::vector<std::unique_ptr<uint8_t[]>>& stripPool()
{
    static const std::vector<std::unique_ptr<uint8_t[]>> pool = [] {
        const auto& strips = templates();
        std::vector<std::unique_ptr<uint8_t[]>> list;
        for (int i = 0; i < kMaxPending; ++i) {
            list.emplace_back(new uint8_t[strips[0].size()]);
            std::memcpy(list.back().get(), strips[size_t(i % kTemplates)].data(), strips[0].size());
        }
        return list;
    }();
    return pool;
}

// Hands the strips over as fast as the compressor lets go of them, at most kMaxPending at once.
// The strips come from a pool filled once, so that the producer costs next to nothing: the
// compressor is what is measured.
class Producer {
public:
    explicit Producer(cKov& image) : image_(image)
    {
        for (const auto& strip : stripPool())
            free_.push_back(strip.get());
        image_.SetMemoryReleaseCallback(&Producer::release);
        thread_ = std::thread([this] { run(); });
    }
    ~Producer()
    {
        stop_ = true;
        changed_.notify_all();
        thread_.join();
    }

private:
    static void release(void* owner, uint8_t* pixels)
    {
        auto* self = static_cast<Producer*>(owner);
        if (!self || !pixels)
            return;
        {
            std::lock_guard hold(self->lock_);
            self->free_.push_back(pixels);
        }
        self->changed_.notify_all();
    }
    void run()
    {
        for (int y = 0; y < kHeight && !stop_; y += kStripRows) {
            uint8_t* strip = nullptr;
            {
                std::unique_lock hold(lock_);
                changed_.wait(hold, [&] { return !free_.empty() || stop_; });
                if (stop_)
                    break;
                strip = free_.back();
                free_.pop_back();
            }
            const int rows = std::min(kStripRows, kHeight - y);
            while (!image_.WriteMemory(this, strip, 0, y, kWidth, rows, kWidth * 3) && !stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        image_.WriteMemory(nullptr, nullptr, 0, 0, 0, 0, 0);
    }

    cKov& image_;
    std::vector<uint8_t*> free_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
};

std::filesystem::path folder()
{
    static const std::filesystem::path path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lucivue-bench-output-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        return std::filesystem::path(mkdtemp(name.data()) ? name.data() : "/tmp");
    }();
    return path;
}

struct Pyramid {
    std::vector<int> tilesPerLevel;
};

// One output written with `workers` workers; seconds, 0 on failure. `cores`: CPU seconds per
// second of the run.
double writeOutput(int workers, Pyramid* pyramid = nullptr, double* cores = nullptr)
{
    cKov image(0, 0);
    if (image.memopen(kWidth, kHeight, 0, 0, false, 3, 8) != 1)
        return 0.0;
    cPem pem(&image);
    pem.SetThreadCount(workers);
    // The workers at the priority of the threads of the compress bound: on a shared machine a
    // lowered priority would measure the other users' load rather than the compressor.
    pem.SetThreadPriority(0);
    pem.SetCompType(2);
    pem.SetCompQuality(kQuality);
    pem.SetTileSize(kTile, kTile);
    const auto path = folder() / ("out" + std::to_string(workers) + ".kvd");
    if (!pem.Open(path.c_str()))
        return 0.0;
    if (pyramid) {
        pyramid->tilesPerLevel.clear();
        for (int k = 0; k + 1 < pem.GetLevelCount(); ++k)
            pyramid->tilesPerLevel.push_back(pem.GetLevel(k).blocksAcross * pem.GetLevel(k).blocksDown);
    }
    const Clock::time_point start = Clock::now();
    const double cpuStart = processCpu();
    Producer producer(image);
    if (!pem.Start())
        return 0.0;
    while (pem.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = since(start);
    if (cores)
        *cores = (processCpu() - cpuStart) / seconds;
    const bool ok = pem.Succeeded();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return ok ? seconds : 0.0;
}

// The same codec, settings and tile count on one thread; with `threads` above 1 the tiles are
// shared out between that many threads coding independently (what the machine itself allows).
double compressBound(const Pyramid& pyramid, int threads = 1, int part = -1)
{
    if (threads > 1 && part < 0) {
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] { compressBound(pyramid, threads, t); });
        for (auto& thread : pool)
            thread.join();
        return since(start);
    }
    const auto& strips = templates();
    std::vector<uint8_t> tile(size_t(kTile) * kTile * 3), out(size_t(kTile) * kTile * 6 + 4096), tables(4096);
    const Clock::time_point start = Clock::now();
    uint64_t bytes = 0;
    for (size_t level = 0; level < pyramid.tilesPerLevel.size(); ++level) {
        cCodecJPEG codec;
        static int sequential = 1;
        codec.setQuality(level == 0 ? kQuality : kQuality / 2 + 50);
        codec.setParamA(&sequential);
        codec.setParamB(1);
        int length = static_cast<int>(tables.size());
        codec.compressWithTables(tables.data(), &length, nullptr, nullptr, kTile, kTile);
        const int across = (kWidth + kTile - 1) / kTile;
        for (int t = 0; t < pyramid.tilesPerLevel[level]; ++t) {
            if (threads > 1 && t % threads != part)
                continue;
            const int tx = t % across, ty = t / across;
            const auto& strip = strips[size_t(ty % kTemplates)];
            const int x0 = (tx * kTile) % (kWidth - kTile);
            for (int r = 0; r < kTile; ++r)
                std::memcpy(&tile[size_t(r) * kTile * 3], &strip[(size_t(r) * kWidth + x0) * 3], size_t(kTile) * 3);
            bytes += static_cast<uint64_t>(codec.compressBlock(out.data(), tile.data(), kTile, kTile));
        }
    }
    benchmark::DoNotOptimize(bytes);
    return since(start);
}

void BM_MarkupPyramidWorkers(benchmark::State& state)
{
    stripPool();
    const double megapixels = double(kWidth) * kHeight / 1e6;
    for (auto _ : state) {
        std::vector<double> boundRatios, speedups, capacity;
        std::vector<std::vector<double>> mps(4), cores(4);
        const int counts[4] = {1, 2, 4, 8};
        for (int i = 0; i < pairs; ++i) {
            Pyramid pyramid;
            double seconds[4] = {}, used[4] = {};
            double bound = 0;
            const bool boundFirst = i % 2 == 0;
            if (boundFirst) {
                writeOutput(1, &pyramid); // the pyramid's shape
                bound = compressBound(pyramid);
            }
            for (int c = 0; c < 4; ++c) {
                const int k = boundFirst ? c : 3 - c;
                seconds[k] = writeOutput(counts[k], pyramid.tilesPerLevel.empty() ? &pyramid : nullptr, &used[k]);
                if (seconds[k] <= 0) {
                    state.SkipWithError("writing the output failed");
                    return;
                }
            }
            if (!boundFirst)
                bound = compressBound(pyramid);
            for (int c = 0; c < 4; ++c) {
                mps[c].push_back(megapixels / seconds[c]);
                cores[c].push_back(used[c]);
            }
            boundRatios.push_back(seconds[0] / bound);
            capacity.push_back(bound / compressBound(pyramid, 8));
            speedups.push_back(seconds[0] / seconds[3]);
        }
        for (int c = 0; c < 4; ++c)
            state.counters["MPps_" + std::to_string(counts[c]) + "w"] = median(mps[c]);
        state.counters["one_worker_per_bound"] = median(boundRatios);
        state.counters["eight_workers_speedup"] = median(speedups);
        std::printf("MP/s with 1/2/4/8 workers: %.1f / %.1f / %.1f / %.1f\n", median(mps[0]), median(mps[1]),
                    median(mps[2]), median(mps[3]));
        std::printf("cores the runs got with 1/2/4/8 workers: %.2f / %.2f / %.2f / %.2f\n", median(cores[0]),
                    median(cores[1]), median(cores[2]), median(cores[3]));
        state.counters["cores_8w"] = median(cores[3]);
        state.counters["machine_8_threads_speedup"] = median(capacity);
        std::printf("the compress bound shared by 8 independent threads: %.2f x faster (what the machine allows)\n",
                    median(capacity));
        std::printf("one worker / compress bound: %.3f (goal <= 1.3); eight workers speed-up: %.2f (goal >= 4)\n",
                    median(boundRatios), median(speedups));
        bench::printGoal("markup writing, one worker / compress bound (bench_output)", median(boundRatios),
                         bench::Better::Lower, 1.3);
        bench::printGoal("markup writing, eight workers speed-up (bench_output)", median(speedups),
                         bench::Better::Higher, 4.0);
    }
}
BENCHMARK(BM_MarkupPyramidWorkers)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    bench::takeOwnOptions(argc, argv, {{"--pairs=", [](const char* v) { pairs = std::max(1, std::atoi(v)); }}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
