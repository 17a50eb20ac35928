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
// The classifier filter: the fixture algorithm over a 4000 x 4000 region of the same slide with
// PreProcessor.so keeping one class of a trained 2-class solution ("Pure Spectral", argument 0;
// "Default", argument 1), against the single-thread decode of the region's level-0 tiles plus
// the solution's classify of the same region, view by view, already in memory (the per-pixel
// feature cost). Median ratio of the repetitions; goal: at most 2.
//
// Options (before Google Benchmark's own): --pairs=N repetitions (default 3).
#include "BenchGoal.h"
#include "ProgramMain.h"
#include "platform/Memory.h"
#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageFile.h"
#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/pelorn/PelornSolution.h"
#include "classifier/tamsk/SolutionManager.h"
#include "testing/Pattern.h"
#include "zeltobjects/host/cClassifierDefinitionCache.h"
#include "plugins/brimfel/CAlgorithm.h"
#include "testing/SlideWriter.h"
#include "zeltobjects/records/ZeltRecordText.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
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

// ---- The classifier filter over a region ----

// The region analysed: tile-aligned at its top left, 4000 pixels a side.
constexpr int kRegionX = 1024, kRegionY = 1024, kRegionSide = 4000, kTile = 256;

class QuietManager : public Tamsk::SolutionManager {
public:
    void setScore(double) override {}
    void setProgress(double) override {}
    void status(const std::string&) override {}
    std::string findFile(const std::string& name) override
    {
        return name.find('/') != std::string::npos ? name : std::string(PELORN_GRAMMAR_DIR) + "/" + name;
    }
};

class Silent : public Fenwar::Msg::Handler {
public:
    void output(uint32_t, const std::string&) override {}
};

// A 2-class solution of the preset trained on a patch of the slide's pattern: pixels well below
// mid red are "Tumor", those well above "Background". Its stored text, empty when training fails.
std::string trainTwoClassSolution(const std::string& preset, std::unique_ptr<Pelorn::PelornSolution>& trained)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("lucivue-bench-train-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const int side = 128;
    try {
        Corrig::ImageFile base;
        base.create((folder / "base.tif").string(), side, side, 3, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> image(side, side, 3);
        Corrig::ImageFile train;
        train.create((folder / "train.tif").string(), side, side, 1, "GTiff", Corrig::ImageFile::Byte, "");
        Corrig::Image<uint8_t> labels(side, side, 1);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const fixture::Rgb c = fixture::patternPixelAt(4, x, y);
                const size_t i = static_cast<size_t>(y * side + x);
                image.getBand(0)[i] = c.r;
                image.getBand(1)[i] = c.g;
                image.getBand(2)[i] = c.b;
                labels.getBand(0)[i] = c.r < 100 ? 1 : c.r > 156 ? 0 : 255;
            }
        base.write(image, Corrig::Window{});
        base.close();
        train.write(labels, Corrig::Window{});
        const char* items[][2] = {{"TAMSKFILE", "STF"}, {"IMGFILES", "+base.tif"},     {"VERSION", "4"},
                                  {"CLASSES", "Background,Tumor"},   {"COLORS", "0xe6e6e6,0x5a1e6e"},
                                  {"CLASSIDS", "0,1"},  {"DEFCLASS", "0"},             {"CHANNELS", "0,1,2,0"},
                                  {"NBANDS", "3"}};
        for (const auto& item : items)
            train.setInfo(item[0], std::string(item[1]));
        train.close();

        std::srand(1);
        Fenwar::Random::global().seed(7);
        const Tamsk::EngineInfo& info = Pelorn::PelornEngine::instance().getInfo();
        Tamsk::Options options;
        for (size_t i = 0; i < info.presetNames.size(); ++i)
            if (info.presetNames[i] == preset)
                options = info.presetOptions[i];
        options.set("random-seed", 7);
        options.set("pixel-size", 0.5);
        options.set("max-iterations", 12);
        options.set("morpho-cycle-interval", 3);
        trained = std::make_unique<Pelorn::PelornSolution>();
        trained->setOptions(options);
        QuietManager manager;
        trained->train({(folder / "train.tif").string()}, &manager);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot train the %s solution: %s\n", preset.c_str(), e.what());
        trained.reset();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!trained)
        return {};
    std::ostringstream out;
    Fenwar::DataStream stream;
    stream.openOutput(out);
    trained->record(stream);
    return out.str();
}

// The level-0 tiles meeting the region, decoded to RGB on this thread; when `region` is given,
// the region's pixels are also kept there as 1000 x 1000 views of float bands.
double decodeRegion(const std::string& path, std::vector<Corrig::Image<float>>* region = nullptr)
{
    const Clock::time_point start = Clock::now();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return 0.0;
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
    const int per = kRegionSide / kView;
    if (region) {
        region->clear();
        for (int v = 0; v < per * per; ++v)
            region->emplace_back(kView, kView, 3);
    }
    uint64_t sum = 0;
    for (int ty = kRegionY / kTile; ty * kTile < kRegionY + kRegionSide; ++ty)
        for (int tx = kRegionX / kTile; tx * kTile < kRegionX + kRegionSide; ++tx) {
            const ttile_t t = TIFFComputeTile(tiff, static_cast<uint32_t>(tx * kTile), static_cast<uint32_t>(ty * kTile), 0, 0);
            if (TIFFReadEncodedTile(tiff, t, tile.data(), static_cast<tmsize_t>(tile.size())) < 0) {
                TIFFClose(tiff);
                return 0.0;
            }
            sum += tile[static_cast<size_t>(t) % tile.size()];
            if (!region)
                continue;
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x) {
                    const int rx = tx * kTile + x - kRegionX, ry = ty * kTile + y - kRegionY;
                    if (rx < 0 || ry < 0 || rx >= kRegionSide || ry >= kRegionSide)
                        continue;
                    Corrig::Image<float>& view = (*region)[static_cast<size_t>((ry / kView) * per + rx / kView)];
                    const size_t i = static_cast<size_t>((ry % kView) * kView + rx % kView);
                    for (int b = 0; b < 3; ++b)
                        view.getBand(b)[i] = tile[static_cast<size_t>(3 * (y * kTile + x) + b)];
                }
        }
    TIFFClose(tiff);
    benchmark::DoNotOptimize(sum);
    return since(start);
}

// The solution's classify of every view of the region held in memory.
double classifyRegion(Tamsk::Solution& solution, const std::vector<Corrig::Image<float>>& region)
{
    const Clock::time_point start = Clock::now();
    uint64_t sum = 0;
    for (const Corrig::Image<float>& view : region) {
        Corrig::Image<uint8_t> labels;
        solution.classify(view, labels);
        sum += labels.getBand(0)[12345];
    }
    benchmark::DoNotOptimize(sum);
    return since(start);
}

// The fixture algorithm over the region with the filter keeping "Tumor" of the classifier
// "Bench"; 0 seconds when the run fails.
double analyseFiltered(const std::string& path)
{
    cZeltAlgorithmPrx proxy;
    if (proxy.loadAlgorithms(fixtureAlgorithm()) != 0 || proxy.initializeAlgorithms() != 0)
        return 0.0;
    proxy.setMessageCallback(nullptr, &ignoreMessage);
    proxy.findParameter("View Width")->setValue(int32_t{kView});
    proxy.findParameter("View Height")->setValue(int32_t{kView});
    proxy.findParameter("Overlap Size")->setValue(int32_t{0});
    proxy.findParameter("Image Zoom")->setValue(1.0);
    cZeltParameter* classifier = proxy.findParameter("Classifier");
    cZeltParameter* classes = proxy.findParameter("Class List");
    if (!classifier || !classes) {
        std::fprintf(stderr, "the filter offers no classifier\n");
        return 0.0;
    }
    classifier->setValue("Bench");
    classes->setValue("Tumor|");
    proxy.setImageName(path.c_str());
    proxy.setProgressCallback(&ignoreProgress, nullptr);
    proxy.setResultCallback(&ignoreResult, nullptr);
    cZeltRoa* region = proxy.addNewRoa();
    const int x1 = kRegionX + kRegionSide - 1, y1 = kRegionY + kRegionSide - 1;
    for (auto [x, y] : {std::pair{kRegionX, kRegionY}, {x1, kRegionY}, {x1, y1}, {kRegionX, y1}})
        region->addPoint(x, y);
    region->setRegionId(1);
    const Clock::time_point start = Clock::now();
    if (proxy.start() != 0) {
        std::fprintf(stderr, "filtered run failed: %s\n", proxy.getLastErrorText());
        return 0.0;
    }
    return since(start);
}

void BM_FilteredRunAgainstDecodeAndClassify(benchmark::State& state)
{
    const Slide& slide = benchSlide();
    if (!slide.ok()) {
        state.SkipWithError("no slide");
        return;
    }
    const char* preset = state.range(0) == 0 ? "Pure Spectral" : "Default";
    Silent silent;
    Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
    const Clock::time_point trainStart = Clock::now();
    std::unique_ptr<Pelorn::PelornSolution> solution;
    const std::string text = trainTwoClassSolution(preset, solution);
    const double trainSeconds = since(trainStart);
    std::vector<Corrig::Image<float>> region;
    if (text.empty() || decodeRegion(slide.path(), &region) <= 0.0) {
        state.SkipWithError("no solution or no region");
        return;
    }
    clearClassifierDefinitions();
    cacheClassifierDefinition("Bench", text.c_str());
    // The shipped filter, which the fixture algorithm asks for.
    setenv("LUCIVUE_PLUGIN_DIR", std::filesystem::path(PREPROCESSOR_MODULE).parent_path().c_str(), 1);
    setenv("ZELT_FIXTURE_PREPROCESS_IMAGE", "1", 1);
    for (auto _ : state) {
        std::vector<double> ratios;
        double runs = 0.0, plains = 0.0;
        for (int i = 0; i < pairs; ++i) {
            double run = 0.0, plain = 0.0;
            if (i % 2 == 0) {
                run = analyseFiltered(slide.path());
                plain = decodeRegion(slide.path()) + classifyRegion(*solution, region);
            } else {
                plain = decodeRegion(slide.path()) + classifyRegion(*solution, region);
                run = analyseFiltered(slide.path());
            }
            if (run <= 0.0 || plain <= 0.0) {
                state.SkipWithError("the run or the decode failed");
                break;
            }
            runs += run;
            plains += plain;
            ratios.push_back(run / plain);
        }
        if (ratios.size() != static_cast<size_t>(pairs))
            break;
        const double ratio = median(ratios);
        state.counters["run_s"] = runs / pairs;
        state.counters["decode_classify_s"] = plains / pairs;
        state.counters["run_per_decode_classify"] = ratio;
        state.counters["load_average"] = loadAverage();
        std::printf("filtered run (%s, trained in %.1f s) / level-0 decode + classify of the region: %.3f "
                    "(run %.2f s, decode + classify %.2f s; goal <= 2; load average %.2f)\n",
                    preset, trainSeconds, ratio, runs / pairs, plains / pairs, loadAverage());
        bench::printGoal(std::string("filtered run (") + preset + ") / decode + classify (bench_analysis)", ratio,
                         bench::Better::Lower, 2.0);
    }
    clearClassifierDefinitions();
    setenv("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR, 1);
    setenv("ZELT_FIXTURE_PREPROCESS_IMAGE", "0", 1);
}
BENCHMARK(BM_FilteredRunAgainstDecodeAndClassify)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start.
    platform::memory::keepFreedMemoryForReuse();
    bench::takeOwnOptions(argc, argv, {{"--pairs=", [](const char* v) { pairs = std::max(1, std::atoi(v)); }}});
    setenv("LUCIVUE_PLUGIN_DIR", ZELT_FIXTURE_PLUGIN_DIR, 1);
    // The fixture folder also holds the stub pre-processor: the analysis measured is the
    // fixture algorithm alone, which touches every pixel once.
    setenv("ZELT_FIXTURE_PREPROCESS_IMAGE", "0", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
