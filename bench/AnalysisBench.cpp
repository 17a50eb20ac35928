// An analysis run of the plug-in host against the decoding it cannot avoid: the fixture
// algorithm (which reads every sample of every view once) over every 1000 x 1000 view of a
// synthetic 20000 x 15000 JPEG slide at zoom 1, through the host's own image clients, against
// libtiff alone decoding every level-0 tile of the slide on one thread.
//
// The ratio run / decode is measured inside each repetition, the two sides back to back and their
// order alternating, so that the drift of a shared machine falls on both alike; the median of the
// ratios is reported. The goal is at most 1.3: the view pipeline is not the bottleneck of an
// analysis.
//
// Beside it, the fluorescence counter's per-view analysis (planes, dye matching, pixel pass with
// its markup, region and run totals) of a 4-channel 16-bit 1000 x 1000 view, in megapixels per
// second, against a plain read of the same sample bytes; goal: at most 3 times the read.
//
// Brimcot, the brightfield counter, over the same slide with its markup off and on, against the
// same decode; goals: at most 1.3 and 1.6.
//
// Options (before Google Benchmark's own): --pairs=N repetitions (default 3).
#include "BenchGoal.h"
#include "plugins/brimfel/CAlgorithm.h"
#include "testing/SlideWriter.h"
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSlideWidth = 20000;
constexpr int kSlideHeight = 15000;
constexpr int kView = 1000;

int pairs = 3;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

class Slide {
public:
    Slide()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lucivue-bench-analysis-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        folder_ = name.data();
        path_ = (folder_ / "slide.tif").string();
        fixture::SlidePlan plan;
        plan.width = kSlideWidth;
        plan.height = kSlideHeight;
        plan.levels = 7;
        plan.compression = fixture::TiffCompression::Jpeg;
        plan.jpegQuality = 75;
        plan.thumbnail = fixture::PicturePlan{1000, 750};
        plan.description = "Bench slide|AppMag = 20|MPP = 0.5";
        std::fprintf(stderr, "Writing the slide to %s ...\n", path_.c_str());
        std::string error;
        ok_ = fixture::writeSlide(path_, plan, &error);
        if (!ok_)
            std::fprintf(stderr, "cannot write the slide: %s\n", error.c_str());
    }
    ~Slide()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
    bool ok_ = false;
};

// One slide for every benchmark of the run.
const Slide& benchSlide()
{
    static Slide slide;
    return slide;
}

// Every tile of directory 0 decoded to RGB on this thread.
double decodeLevelZero(const std::string& path)
{
    const Clock::time_point start = Clock::now();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return 0.0;
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
    const uint32_t tiles = TIFFNumberOfTiles(tiff);
    uint64_t sum = 0;
    for (uint32_t t = 0; t < tiles; ++t) {
        TIFFReadEncodedTile(tiff, t, tile.data(), static_cast<tmsize_t>(tile.size()));
        sum += tile[t % tile.size()];
    }
    TIFFClose(tiff);
    benchmark::DoNotOptimize(sum);
    return since(start);
}

int ignoreMessage(void*, int, int, const char*) { return 0; }
void ignoreProgress(cZeltProgress*) {}
void ignoreResult(cZeltResult*, int) {}

std::string fixtureAlgorithm() { return std::string(ZELT_FIXTURE_PLUGIN_DIR) + "/ZeltTestAlgorithm.so"; }

// One run of the plug-in over the whole slide, writing its markup beside the slide when asked;
// 0 seconds when it fails.
double analyse(const std::string& path, const std::string& plugin = fixtureAlgorithm(), bool markup = false)
{
    cZeltAlgorithmPrx proxy;
    if (proxy.loadAlgorithms(plugin) != 0 || proxy.initializeAlgorithms() != 0)
        return 0.0;
    proxy.setMessageCallback(nullptr, &ignoreMessage);
    proxy.findParameter("View Width")->setValue(int32_t{kView});
    proxy.findParameter("View Height")->setValue(int32_t{kView});
    proxy.findParameter("Overlap Size")->setValue(int32_t{0});
    proxy.findParameter("Image Zoom")->setValue(1.0);
    proxy.setImageName(path.c_str());
    proxy.setProgressCallback(&ignoreProgress, nullptr);
    proxy.setResultCallback(&ignoreResult, nullptr);
    const std::filesystem::path markupPath = std::filesystem::path(path).parent_path() / "markup.kvd";
    if (markup) {
        proxy.setSaveOutput(1);
        proxy.setMarkupImagePath(markupPath.c_str());
    }
    const Clock::time_point start = Clock::now();
    if (proxy.start() != 0) {
        std::fprintf(stderr, "run failed: %s\n", proxy.getLastErrorText());
        return 0.0;
    }
    const double seconds = since(start);
    std::error_code ignored;
    std::filesystem::remove(markupPath, ignored);
    return seconds;
}

double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

void BM_AnalysisRunAgainstDecode(benchmark::State& state)
{
    const Slide& slide = benchSlide();
    if (!slide.ok()) {
        state.SkipWithError("no slide");
        return;
    }
    for (auto _ : state) {
        std::vector<double> ratios;
        double runs = 0.0, decodes = 0.0;
        for (int i = 0; i < pairs; ++i) {
            double run = 0.0, decode = 0.0;
            if (i % 2 == 0) {
                run = analyse(slide.path());
                decode = decodeLevelZero(slide.path());
            } else {
                decode = decodeLevelZero(slide.path());
                run = analyse(slide.path());
            }
            if (run <= 0.0 || decode <= 0.0) {
                state.SkipWithError("the run or the decode failed");
                return;
            }
            runs += run;
            decodes += decode;
            ratios.push_back(run / decode);
        }
        const double ratio = median(ratios);
        state.counters["run_s"] = runs / pairs;
        state.counters["decode_s"] = decodes / pairs;
        state.counters["run_per_decode"] = ratio;
        std::printf("analysis run / single-thread level-0 decode: %.3f (run %.2f s, decode %.2f s; goal <= 1.3)\n",
                    ratio, runs / pairs, decodes / pairs);
        bench::printGoal("analysis run / single-thread level-0 decode (bench_analysis)", ratio, bench::Better::Lower,
                         1.3);
    }
}
BENCHMARK(BM_AnalysisRunAgainstDecode)->Iterations(1)->Unit(benchmark::kSecond);

// Brimcot over the whole slide, markup off (argument 0, goal <= 1.3) and on (1, goal <= 1.6),
// against the same decode; the load average is shown beside the figure.
void BM_BrimcotRunAgainstDecode(benchmark::State& state)
{
    const Slide& slide = benchSlide();
    if (!slide.ok()) {
        state.SkipWithError("no slide");
        return;
    }
    const bool markup = state.range(0) != 0;
    // Brimcot runs with the pre-processor an installation has (which passes views through), not
    // with the test folder's, which reads every sample of every view.
    setenv("LUCIVUE_PLUGIN_DIR", std::filesystem::path(BRIMCOT_MODULE).parent_path().c_str(), 1);
    for (auto _ : state) {
        std::vector<double> ratios;
        double runs = 0.0, decodes = 0.0;
        for (int i = 0; i < pairs; ++i) {
            double run = 0.0, decode = 0.0;
            if (i % 2 == 0) {
                run = analyse(slide.path(), BRIMCOT_MODULE, markup);
                decode = decodeLevelZero(slide.path());
            } else {
                decode = decodeLevelZero(slide.path());
                run = analyse(slide.path(), BRIMCOT_MODULE, markup);
            }
            if (run <= 0.0 || decode <= 0.0) {
                state.SkipWithError("the run or the decode failed");
                return;
            }
            runs += run;
            decodes += decode;
            ratios.push_back(run / decode);
        }
        const double ratio = median(ratios);
        state.counters["run_s"] = runs / pairs;
        state.counters["decode_s"] = decodes / pairs;
        state.counters["run_per_decode"] = ratio;
        state.counters["load_average"] = loadAverage();
        std::printf("Brimcot run (markup %s) / single-thread level-0 decode: %.3f (run %.2f s, decode %.2f s; "
                    "goal <= %.1f; load average %.2f)\n",
                    markup ? "on" : "off", ratio, runs / pairs, decodes / pairs, markup ? 1.6 : 1.3, loadAverage());
        bench::printGoal(markup ? "Brimcot run, markup on / single-thread level-0 decode (bench_analysis)"
                                : "Brimcot run, markup off / single-thread level-0 decode (bench_analysis)",
                         ratio, bench::Better::Lower, markup ? 1.6 : 1.3);
    }
    setenv("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR, 1);
}
BENCHMARK(BM_BrimcotRunAgainstDecode)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);


// The counter's parameters as a host holds them: the dye of channel 2, default window.
int answerParameter(void*, int, const char* name, int* size, char* buffer)
{
    cZeltParameter p;
    p.setName(name);
    if (std::strcmp(name, "Dye") == 0) {
        p.setType(eString);
        p.setValue("FITC");
    } else {
        p.setType(eDouble);
        p.setValue(std::strcmp(name, "Dye Min Intensity Threshold") == 0 ? 0.2 : 1.0);
    }
    std::string text;
    p.toXmlString(text);
    if (static_cast<int>(text.size()) >= *size) {
        *size = static_cast<int>(text.size()) + 1;
        return -1003;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

void BM_FluorescencePassAgainstRead(benchmark::State& state)
{
    const int side = kView;
    const size_t pixels = static_cast<size_t>(side) * side;
    const char* dyes[4] = {"DAPI", "Cy3", "FITC", "Cy5"};
    std::vector<std::vector<uint16_t>> planes(4, std::vector<uint16_t>(pixels));
    uint32_t seed = 12345;
    for (auto& plane : planes)
        for (uint16_t& v : plane) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<uint16_t>(seed >> 16);
        }
    std::vector<uint8_t> markup(pixels * 3), mask(pixels, 0);
    std::string view = "<Channel_List><MarkupBufferPointer>" + zelt::pointerToText(markup.data()) +
                       "</MarkupBufferPointer><MaskBufferPointer>" + zelt::pointerToText(mask.data()) +
                       "</MaskBufferPointer><Zoom>1.000000</Zoom><P1>0|0</P1><P2>" + std::to_string(side) + "|" +
                       std::to_string(side) + "</P2>";
    for (int c = 0; c < 4; ++c)
        view += "<Channel><ViewBufferPointer>" + zelt::pointerToText(planes[static_cast<size_t>(c)].data()) +
                "</ViewBufferPointer><BytesPerSample>2</BytesPerSample><BitsPerSample>16</BitsPerSample>"
                "<ByteAlignment>1</ByteAlignment><ImageMetaData><Dye>" + dyes[c] +
                "</Dye><MPP>0.5</MPP><DisplayColor>65280</DisplayColor></ImageMetaData></Channel>";
    view += "</Channel_List>";
    const std::string position = "<ViewPos><ReportRegionResult>False</ReportRegionResult><ReportSummaryResult>False"
                                 "</ReportSummaryResult><RoaCount>1</RoaCount><CurrentRoaIndex>0</CurrentRoaIndex></ViewPos>";
    brimfel::CAlgorithm algorithm;
    const std::string startup = "<ZeltInitXml><ParameterList></ParameterList><CallbackList><Callback Name=\"" +
                                std::string(ZELT_CALLBACK_GET_PARAMETER) + "\" FunctionPointer=\"" +
                                zelt::pointerToText(reinterpret_cast<void*>(&answerParameter)) +
                                "\"/></CallbackList></ZeltInitXml>";
    if (algorithm.parseInitXml(startup.c_str()) != 0 || algorithm.InitAlgoParameters() != 1) {
        state.SkipWithError("the counter did not start");
        return;
    }
    auto pass = [&] {
        const Clock::time_point start = Clock::now();
        const int result = algorithm.analyzeViewBuffer(view.c_str(), position.c_str());
        const double seconds = since(start);
        return result == 0 ? seconds : -1.0;
    };
    volatile uint64_t sink = 0;
    auto read = [&] {
        const Clock::time_point start = Clock::now();
        uint64_t sum = 0;
        for (const auto& plane : planes)
            for (uint16_t v : plane)
                sum += v;
        sink = sink + sum;
        return since(start);
    };
    std::vector<double> ratios;
    double passes = 0.0;
    for (auto _ : state) {
        double p = 0.0, r = 0.0;
        if (ratios.size() % 2 == 0) {
            p = pass();
            r = read();
        } else {
            r = read();
            p = pass();
        }
        if (p < 0.0) {
            state.SkipWithError("the pass failed");
            return;
        }
        passes += p;
        ratios.push_back(p / r);
    }
    algorithm.PostRunCleanup();
    const double ratio = median(ratios);
    const double megapixels = static_cast<double>(pixels) / 1e6;
    state.counters["pass_MPix_per_s"] = megapixels * static_cast<double>(ratios.size()) / passes;
    state.counters["pass_per_read"] = ratio;
    std::printf("fluorescence pass %.1f MPix/s; pass / plain read of the samples: %.2f (goal <= 2)\n",
                megapixels * static_cast<double>(ratios.size()) / passes, ratio);
    bench::printGoal("fluorescence pass / plain read of the samples (bench_analysis)", ratio, bench::Better::Lower, 2.0);
}
BENCHMARK(BM_FluorescencePassAgainstRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
            pairs = std::max(1, std::atoi(argv[i] + 8));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    }
    setenv("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR, 1);
    // The fixture folder also holds the stub pre-processor: the analysis measured is the
    // fixture algorithm alone, which touches every pixel once.
    setenv("ZELT_FIXTURE_PREPROCESS_IMAGE", "0", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
