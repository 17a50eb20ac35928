// Brightfield positivity counting against JPEG decoding of the same view.
//
// A 1000 x 1000 view of synthetic H&E-like content (pink stroma, blue nuclei, brown stain,
// white background, with noise) is compressed at quality 75. Each repetition decodes it with
// libjpeg-turbo on one thread and counts a pristine copy of the pixels with the counter,
// alternating the two, and records decode time / count time: above 1 the counter keeps pace
// with the decoder; the two sides alternate which goes first. The counter keeps its per-run
// colour table across repetitions, as across the views of a run (the first repetition fills
// it). The median ratio is reported beside both speeds in megapixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

#include <jpeglib.h>

#include "BenchGoal.h"
#include "plugins/brimcot/BrimcotPixels.h"

namespace {

constexpr int kSide = 1000;

// Both sides run on this thread: its CPU time leaves out the waits for a core on a shared
// machine, which would otherwise fall on one side or the other at random.
struct Clock {
    using time_point = std::chrono::duration<double>;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9);
    }
};

std::vector<uint8_t> heLikeView()
{
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<uint8_t> px(static_cast<size_t>(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Blobs of nuclei and stain on stroma, with a white gap every few hundred pixels.
            const int cell = ((x / 23) * 7 + (y / 19) * 13) % 10;
            int r = 230, g = 170, b = 200; // stroma
            if ((x / 250 + y / 250) % 4 == 3)
                r = g = b = 250;           // background
            else if (cell < 3)
                r = 70, g = 80, b = 160;   // nuclei
            else if (cell < 5)
                r = 150, g = 95, b = 55;   // brown stain
            uint8_t* p = &px[(static_cast<size_t>(y) * kSide + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(r + noise(rng), 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(g + noise(rng), 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(b + noise(rng), 0, 255));
        }
    }
    return px;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& px)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&px[static_cast<size_t>(info.next_scanline) * kSide * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> jpeg(out, out + size);
    free(out);
    return jpeg;
}

void decode(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& px)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &px[static_cast<size_t>(info.output_scanline) * kSide * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void BM_CountAgainstDecode(benchmark::State& state)
{
    const std::vector<uint8_t> original = heLikeView();
    const std::vector<uint8_t> jpeg = compress(original);
    std::vector<uint8_t> decoded(original.size());
    std::vector<uint8_t> work(original.size());
    const BrimcotThresholds thresholds;
    // The run's colour table, as the plug-in keeps it across the views of a run.
    BrimcotClassTable table;
    std::vector<double> ratios;
    double countSeconds = 0;
    double decodeSeconds = 0;
    bool decodeFirst = true;
    for (auto _ : state) {
        double d = 0;
        double c = 0;
        // The two sides back to back, their order alternating, so that the drift of a shared
        // machine falls on both alike.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == decodeFirst) {
                const auto t0 = Clock::now();
                decode(jpeg, decoded);
                d = (Clock::now() - t0).count();
            } else {
                work = original;
                regionAccumulator sums;
                const auto t0 = Clock::now();
                brimcotCountAndPaint(work.data(), static_cast<int64_t>(kSide) * kSide, thresholds, sums, &table);
                c = (Clock::now() - t0).count();
                benchmark::DoNotOptimize(sums);
            }
        }
        decodeFirst = !decodeFirst;
        benchmark::DoNotOptimize(decoded.data());
        decodeSeconds += d;
        countSeconds += c;
        ratios.push_back(d / c);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    const double mp = static_cast<double>(kSide) * kSide / 1e6 * static_cast<double>(ratios.size());
    state.counters["count_MPix_per_s"] = mp / countSeconds;
    state.counters["decode_MPix_per_s"] = mp / decodeSeconds;
    state.counters["median_decode_over_count"] = ratios[ratios.size() / 2];
    bench::printGoal("Brimcot count speed / decode speed (bench_brimcot)", ratios[ratios.size() / 2],
                     bench::Better::Higher, 1.5);
}

} // namespace

BENCHMARK(BM_CountAgainstDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
