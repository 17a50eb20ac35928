// Classifier images: the three loops that carry most of a solution's application and of its
// feature programs, each against a plain form of the same work, measured side by side within
// every repetition (the order alternating) so that the load of a shared machine falls on both.
//   - ImageFile::read of a 2048 x 2048 3-band window of a tiled GTiff against GDALRasterIO of
//     the same window into float buffers;
//   - gaussSmooth at scales 2 and 4 of a 2048 x 2048 float band against a plain separable loop
//     with the same kernel and mirrored border;
//   - a DISK-3 minimum walked with the neighbourhood iterator against a plain loop over the same
//     offsets of a mirrored copy.
// Each reports the median ratio (ours / plain) as the counter "ratio"; goal at most 1.5.
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <cpl_string.h>
#include <gdal.h>

#include "classifier/corrig/ImageFile.h"
#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/NeighborhoodIterator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSide = 2048;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Runs both sides once per repetition, alternating which goes first, and reports the ratio.
template <class Ours, class Plain>
void compare(benchmark::State& state, const char* what, Ours ours, Plain plain)
{
    std::vector<double> ratios;
    double oursTotal = 0, plainTotal = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0, b = 0;
        for (int side = 0; side < 2; ++side) {
            const bool runOurs = (side == 0) == oursFirst;
            const Clock::time_point start = Clock::now();
            if (runOurs)
                ours();
            else
                plain();
            (runOurs ? a : b) = since(start);
        }
        oursFirst = !oursFirst;
        oursTotal += a;
        plainTotal += b;
        ratios.push_back(a / b);
    }
    const double n = double(ratios.size());
    state.counters["ours ms"] = n > 0 ? oursTotal / n * 1e3 : 0;
    state.counters["plain ms"] = n > 0 ? plainTotal / n * 1e3 : 0;
    state.counters["ratio"] = median(ratios);
    state.counters["load"] = loadAverage();
    std::printf("%s: ours / plain, median of %zu: %.2f (goal: at most 1.5), load average %.2f\n", what,
                ratios.size(), median(ratios), loadAverage());
    bench::printGoal(std::string(what) + ": ours / plain (bench_corrig)", median(ratios), bench::Better::Lower, 1.5);
}

// A tiled 3-band GTiff with a pattern in a fresh temporary folder, removed at exit.
class TiledFile {
public:
    TiledFile()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "corrig-bench-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            return;
        folder = templ;
        path = folder + "/tiled.tif";
        GDALAllRegister();
        char** options = CSLAddString(nullptr, "TILED=YES");
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSide, kSide, 3, GDT_Byte, options);
        CSLDestroy(options);
        if (!ds)
            return;
        std::vector<uint8_t> band(size_t(kSide) * kSide);
        bool ok = true;
        for (int b = 0; b < 3; ++b) {
            for (size_t i = 0; i < band.size(); ++i)
                band[i] = uint8_t((i * 7 + b * 31 + i / kSide) & 255);
            ok &= GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Write, 0, 0, kSide, kSide, band.data(), kSide, kSide,
                               GDT_Byte, 0, 0) == CE_None;
        }
        GDALClose(ds);
        written = ok;
    }
    ~TiledFile()
    {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    bool written = false;
    std::string folder;
    std::string path;
};

void BM_WindowReadAgainstRasterIO(benchmark::State& state)
{
    TiledFile tiled;
    if (!tiled.written) {
        state.SkipWithError("could not write the tiled file");
        return;
    }
    Corrig::ImageFile file(tiled.path, Corrig::ImageFile::ReadOnly);
    GDALDatasetH ds = GDALOpen(tiled.path.c_str(), GA_ReadOnly);
    Corrig::FloatImage image;
    std::vector<std::vector<float>> buffers(3, std::vector<float>(size_t(kSide) * kSide));
    const Corrig::Window window{0, 0, 0, kSide, kSide, 3};
    compare(
        state, "window read", [&] {
            file.read(image, window);
            benchmark::DoNotOptimize(image.getBand(2));
        },
        [&] {
            bool ok = true;
            for (int b = 0; b < 3; ++b)
                ok &= GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, kSide, kSide, buffers[b].data(),
                                   kSide, kSide, GDT_Float32, 0, 0) == CE_None;
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(buffers[2].data());
        });
    GDALClose(ds);
}
BENCHMARK(BM_WindowReadAgainstRasterIO)->Unit(benchmark::kMillisecond)->Iterations(15);

int mirror(int i, int n)
{
    return i < 0 ? -i : (i < n ? i : 2 * n - i - 2);
}

// The plain separable Gaussian: mirrored row and row pointers, sums over the taps in order.
void plainSmooth(const float* in, float* out, int w, int h, const float* kernel, int scale)
{
    const int taps = 4 * scale + 1;
    const int half = 2 * scale;
    std::vector<float> row(size_t(w + 2 * half));
    std::vector<float> across(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const float* src = in + size_t(y) * w;
        for (int x = -half; x < w + half; ++x)
            row[size_t(x + half)] = src[mirror(x, w)];
        float* t = across.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = 0; k < taps; ++k)
                sum += row[size_t(x + k)] * kernel[k];
            t[x] = sum;
        }
    }
    for (int y = 0; y < h; ++y) {
        float* o = out + size_t(y) * w;
        std::fill(o, o + w, 0.f);
        for (int k = 0; k < taps; ++k) {
            const float* t = across.data() + size_t(mirror(y + k - half, h)) * w;
            for (int x = 0; x < w; ++x)
                o[x] += t[x] * kernel[k];
        }
    }
}

Corrig::FloatImage patternBand(int side)
{
    Corrig::FloatImage image(side, side, 1);
    float* p = image.getBand(0);
    for (size_t i = 0; i < size_t(side) * side; ++i)
        p[i] = float((i * 2654435761u) % 1000) / 10.0f;
    return image;
}

void BM_GaussSmoothAgainstPlainLoop(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const Corrig::FloatImage image = patternBand(kSide);
    const std::unique_ptr<float[]> kernel(Corrig::gaussKernel(4 * scale + 1, float(scale)));
    std::vector<float> out(size_t(kSide) * kSide);
    std::unique_ptr<Corrig::FloatImage> smooth;
    const std::string what = "gaussSmooth scale " + std::to_string(scale);
    compare(
        state, what.c_str(), [&] {
            smooth.reset(Corrig::gaussSmooth(image, scale));
            benchmark::DoNotOptimize(smooth->getBand(0));
        },
        [&] {
            plainSmooth(image.getBand(0), out.data(), kSide, kSide, kernel.get(), scale);
            benchmark::DoNotOptimize(out.data());
        });
    if (!smooth || !std::equal(out.begin(), out.end(), smooth->getBand(0)))
        state.SkipWithError("the two smoothings differ");
}
BENCHMARK(BM_GaussSmoothAgainstPlainLoop)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(10);

// Each side is a function of its own, starting on a 64-byte boundary: their inner loops are a few
// instructions each, and inlined here they ran up to 1.5 times as long when the link happened to
// put one across a boundary (the ratio went from 0.6 to 1.8 with a change elsewhere in the program).
#define CORRIG_BENCH_SIDE __attribute__((noinline, aligned(64)))

CORRIG_BENCH_SIDE void iteratorDiskMinimum(const Corrig::FloatImage& image, int radius, std::vector<float>& out)
{
    Corrig::NeighborhoodIterator it(image, Corrig::NeighborhoodIterator::DISK, radius, 0);
    const int n = it.getNumNeighbors();
    for (size_t i = 0; i < out.size(); ++i) {
        it.next();
        float m = it.value();
        for (int k = 1; k < n; ++k) {
            it.next();
            m = std::min(m, it.value());
        }
        out[i] = m;
    }
}

CORRIG_BENCH_SIDE void plainDiskMinimum(const Corrig::FloatImage& image, int radius, std::vector<float>& out)
{
    const std::unique_ptr<Corrig::FloatImage> padded(Corrig::padImage(image, radius));
    const int W = padded->getWidth();
    std::vector<int> offsets;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= (radius + 0.5) * (radius + 0.5))
                offsets.push_back(dy * W + dx);
    const float* band = padded->getBand(0);
    for (int y = 0; y < kSide; ++y) {
        const float* centre = band + size_t(y + radius) * W + radius;
        for (int x = 0; x < kSide; ++x, ++centre) {
            float m = centre[offsets[0]];
            for (size_t k = 1; k < offsets.size(); ++k)
                m = std::min(m, centre[offsets[k]]);
            out[size_t(y) * kSide + x] = m;
        }
    }
}

void BM_DiskMinimumAgainstPlainLoop(benchmark::State& state)
{
    constexpr int radius = 3;
    const Corrig::FloatImage image = patternBand(kSide);
    std::vector<float> ours(size_t(kSide) * kSide), plain(size_t(kSide) * kSide);
    compare(
        state, "DISK-3 minimum",
        [&] {
            iteratorDiskMinimum(image, radius, ours);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            plainDiskMinimum(image, radius, plain);
            benchmark::DoNotOptimize(plain.data());
        });
    if (ours != plain)
        state.SkipWithError("the two minima differ");
}
BENCHMARK(BM_DiskMinimumAgainstPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

BENCHMARK_MAIN();
