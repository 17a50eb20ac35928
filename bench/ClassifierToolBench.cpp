// The command-line classifier on the two-texture task and on an H&E-like slide. Over five
// seeds, with the default settings: the mean held-out pixel accuracy and its spread. On the
// two-texture task: one grey level, a smooth texture and a
// striped one in a checkerboard of blocks, three marked squares per class. For 512 x 512 and
// 2048 x 2048 images it trains with the default settings ("random-seed" 7, the program's
// "stop-if-stalled"), reports the training time and the share of pixels the result file gets
// right, and times the program's apply against GDAL's read of the image plus the solution's
// result image of the same pixels in memory (goal: at most twice that, the program's fixed start
// left out and reported beside it).
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>

#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/pelorn/PelornSolution.h"
#include "plugins/tests/PreProcessorViewRun.h"
#include "testing/SlideWriter.h"
#include "tools/classifier/tests/fixtures/ToolRunner.h"
#include "tools/classifier/tests/fixtures/TwoColourSlide.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TextureTask {
    int side;
    int block() const { return side / 4; }
    int truth(int x, int y) const { return ((x / block()) + (y / block())) % 2; }
    uint8_t pixel(int band, int x, int y) const
    {
        const unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ unsigned(band) * 97u) % 17u;
        const double stripes = truth(x, y) ? 40.0 * std::sin(double(x + y) * 1.047) : 0.0;
        return uint8_t(std::lround(150.0 + stripes + double(noise) - 8.0));
    }
    // Three squares of side/21 per class, inside blocks of that class.
    uint8_t label(int x, int y) const
    {
        const int s = std::max(side / 21, 8);
        const int b = block();
        const int origins[2][3][2] = {{{0, 0}, {2, 0}, {1, 1}}, {{1, 0}, {0, 1}, {3, 0}}};
        for (int c = 0; c < 2; ++c)
            for (const auto& o : origins[c]) {
                const int x0 = o[0] * b + b / 3, y0 = o[1] * b + b / 3;
                if (x >= x0 && x < x0 + s && y >= y0 && y < y0 + s)
                    return uint8_t(c);
            }
        return 255;
    }
};

void writeRaster(const std::string& path, const char* driver, int side, int bands,
                 const std::function<uint8_t(int, int, int)>& value)
{
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", side, side, bands, GDT_Byte, nullptr);
    std::vector<uint8_t> row(size_t(side) * size_t(side));
    for (int b = 0; b < bands; ++b) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                row[size_t(y) * size_t(side) + size_t(x)] = value(b, x, y);
        if (GDALRasterIO(GDALGetRasterBand(mem, b + 1), GF_Write, 0, 0, side, side, row.data(), side, side, GDT_Byte,
                         0, 0) != CE_None)
            std::abort();
    }
    const char* tiled[] = {"TILED=YES", nullptr};
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE,
                                      std::string(driver) == "GTiff" ? const_cast<char**>(tiled) : nullptr, nullptr,
                                      nullptr);
    if (!out)
        std::abort();
    GDALClose(out);
    GDALClose(mem);
}

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Silent : public Fenwar::Msg::Handler {
public:
    void output(uint32_t, const std::string&) override {}
};

// GDAL's read of the whole image in strips of the tiler's budget, each scored in memory.
double readAndScore(const std::string& image, const std::string& solutionPath, int side)
{
    Silent silent;
    Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
    std::ifstream in(solutionPath);
    std::stringstream text;
    text << in.rdbuf();
    Fenwar::DataStream stream(text);
    Pelorn::PelornSolution solution;
    solution.restore(stream);
    const int rows = std::max(1, (1 << 21) / side);
    const auto start = Clock::now();
    GDALDatasetH ds = GDALOpen(image.c_str(), GA_ReadOnly);
    double checksum = 0.0;
    for (int y = 0; y < side; y += rows) {
        const int h = std::min(rows, side - y);
        Corrig::Image<float> strip(side, h, 3);
        for (int b = 0; b < 3; ++b)
            if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, y, side, h, strip.getBand(b), side, h,
                             GDT_Float32, 0, 0) != CE_None)
                std::abort();
        solution.imageNormalizer.renormalize(&strip);
        std::unique_ptr<Corrig::Image<float>> scores(solution.generateResultImage(strip, Fenwar::ProgressRange()));
        checksum += double(scores->getBand(0)[0]);
    }
    GDALClose(ds);
    benchmark::DoNotOptimize(checksum);
    return seconds(start);
}

void BM_ClassifierTool(benchmark::State& state)
{
    GDALAllRegister();
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    const TextureTask task{int(state.range(0))};
    char name[] = "/tmp/bench-classifier-tool-XXXXXX";
    const fs::path dir = mkdtemp(name);
    const std::string image = (dir / "image.tif").string();
    writeRaster(image, "GTiff", task.side, 3, [&](int b, int x, int y) { return task.pixel(b, x, y); });
    writeRaster((dir / "labels.png").string(), "PNG", task.side, 1,
                [&](int, int x, int y) { return task.label(x, y); });
    const auto run = [&](const std::vector<std::string>& args) {
        const tool_test::ToolRun r = tool_test::runTool(args, std::chrono::seconds(3600));
        if (r.status != 0) {
            std::fprintf(stderr, "%s\n%s\n", r.out.c_str(), r.err.c_str());
            std::abort();
        }
    };
    run({"label", image, (dir / "labels.png").string(), "--classes", "Smooth,Striped", "--out",
         (dir / "train.stf.tif").string()});

    double trainTime = 0.0, startTime = 0.0, applyTime = 0.0, plainTime = 0.0, accuracy = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        run({"train", "--out", (dir / "task.sol").string(), "--option", "random-seed=7",
             (dir / "train.stf.tif").string()});
        trainTime = seconds(start);
        // The program's start (the loader binding GDAL and its libraries) is a fixed cost of
        // every run, whatever the image; it is timed in the same repetition and kept apart.
        start = Clock::now();
        run({"--help"});
        startTime = seconds(start);
        start = Clock::now();
        run({"apply", (dir / "task.sol").string(), image, (dir / "result.tif").string()});
        applyTime = seconds(start);
        plainTime = readAndScore(image, (dir / "task.sol").string(), task.side);
        const std::vector<uint8_t> classes = tool_test::readBand((dir / "result.tif").string());
        size_t right = 0;
        for (int y = 0; y < task.side; ++y)
            for (int x = 0; x < task.side; ++x)
                right += classes[size_t(y) * size_t(task.side) + size_t(x)] == task.truth(x, y);
        accuracy = double(right) / double(classes.size());
        state.SetIterationTime(trainTime);
    }
    fs::remove_all(dir);
    const std::string size = std::to_string(task.side) + " x " + std::to_string(task.side);
    state.counters["accuracy"] = accuracy;
    state.counters["apply_ratio"] = (applyTime - startTime) / plainTime;
    state.counters["start_s"] = startTime;
    bench::printFigure("Classifier tool: training time, two textures " + size + ", default settings (s)", trainTime);
    bench::printFigure("Classifier tool: pixel accuracy, two textures " + size + ", default settings", accuracy);
    bench::printFigure("Classifier tool: program start, --help (s)", startTime);
    bench::printFigure("Classifier tool: whole apply run / GDAL read + result image, " + size, applyTime / plainTime);
    bench::printGoal("Classifier tool: apply after the program's start / GDAL read + result image, " + size +
                         " (bench_classifier_tool)",
                     (applyTime - startTime) / plainTime, bench::Better::Lower, 2.0);
}

// An H&E-like slide: background, a nuclei-rich class (dark disks on pink) and a fibrous one
// (wavy light and dark pink streaks) of the same mean colour, in blocks of a fixed pattern.
struct TissueTask {
    int side;
    int marksPerClass;
    int markSide;
    static constexpr int kBlock = 128;

    int truth(int x, int y) const
    {
        const unsigned h = (unsigned(x / kBlock) * 73856093u) ^ (unsigned(y / kBlock) * 19349663u);
        return int(h % 3u);
    }
    // The share of nuclei and the colours are chosen so that both tissue classes average the same.
    uint8_t pixel(int band, int x, int y) const
    {
        static const double background[3] = {236, 230, 238};
        static const double pink[3] = {220, 150, 190};
        static const double purple[3] = {110, 50, 140};
        const unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ unsigned(band) * 97u) % 21u;
        double v = background[band];
        const int c = truth(x, y);
        // A disk of 61 pixels in each cell of 12 x 12.
        const double nucleusShare = 61.0 / 144.0;
        if (c == 1) {
            const int cx = (x / 12) * 12 + 6 + int((unsigned(x / 12) * 31u + unsigned(y / 12) * 17u) % 3u) - 1;
            const int cy = (y / 12) * 12 + 6 + int((unsigned(x / 12) * 13u + unsigned(y / 12) * 29u) % 3u) - 1;
            const bool nucleus = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 19;
            v = nucleus ? purple[band] : pink[band];
        } else if (c == 2) {
            const double mean = pink[band] * (1 - nucleusShare) + purple[band] * nucleusShare;
            const double wave = std::sin(double(x) * 0.35 + 3.0 * std::sin(double(y) * 0.05));
            v = mean + (pink[band] - purple[band]) * 0.35 * wave;
        }
        return uint8_t(std::clamp(std::lround(v + double(noise) - 10.0), 0L, 255L));
    }
    // A square of markSide in the middle of each of the first blocks of its class.
    uint8_t label(int x, int y) const
    {
        const int blocks = side / kBlock;
        int found[3] = {0, 0, 0};
        for (int by = 0; by < blocks; ++by)
            for (int bx = 0; bx < blocks; ++bx) {
                const int c = truth(bx * kBlock, by * kBlock);
                if (found[c] >= marksPerClass)
                    continue;
                ++found[c];
                const int x0 = bx * kBlock + (kBlock - markSide) / 2, y0 = by * kBlock + (kBlock - markSide) / 2;
                if (x >= x0 && x < x0 + markSide && y >= y0 && y < y0 + markSide)
                    return uint8_t(c);
            }
        return 255;
    }
};

struct SeedCase {
    const char* name;
    int side;
    std::function<uint8_t(int, int, int)> pixel;
    std::function<uint8_t(int, int)> label;
    std::function<int(int, int)> truth;
    const char* classes;
};

SeedCase seedCase(int which)
{
    if (which == 0) {
        const TextureTask task{512};
        return {"two textures 512 x 512", task.side, [task](int b, int x, int y) { return task.pixel(b, x, y); },
                [task](int x, int y) { return task.label(x, y); }, [task](int x, int y) { return task.truth(x, y); },
                "Smooth,Striped"};
    }
    const TissueTask task{1024, which == 1 ? 3 : 6, which == 1 ? 24 : 48};
    return {which == 1 ? "H&E-like 1024 x 1024, 3 x 24 x 24 marks" : "H&E-like 1024 x 1024, 6 x 48 x 48 marks",
            task.side, [task](int b, int x, int y) { return task.pixel(b, x, y); },
            [task](int x, int y) { return task.label(x, y); }, [task](int x, int y) { return task.truth(x, y); },
            "Background,Nuclei,Fibres"};
}

// Held-out pixel accuracy (the pixels no mark covers) of the default settings over five seeds:
// its mean and its spread (highest less lowest).
void BM_ClassifierToolSeeds(benchmark::State& state)
{
    GDALAllRegister();
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    const SeedCase task = seedCase(int(state.range(0)));
    char name[] = "/tmp/bench-classifier-seeds-XXXXXX";
    const fs::path dir = mkdtemp(name);
    const std::string image = (dir / "image.tif").string();
    writeRaster(image, "GTiff", task.side, 3, task.pixel);
    writeRaster((dir / "labels.png").string(), "PNG", task.side, 1, [&](int, int x, int y) { return task.label(x, y); });
    const auto run = [&](const std::vector<std::string>& args) {
        const tool_test::ToolRun r = tool_test::runTool(args, std::chrono::seconds(3600));
        if (r.status != 0) {
            std::fprintf(stderr, "%s\n%s\n", r.out.c_str(), r.err.c_str());
            std::abort();
        }
    };
    run({"label", image, (dir / "labels.png").string(), "--classes", task.classes, "--out",
         (dir / "train.stf.tif").string()});
    std::vector<double> accuracies;
    double trainTime = 0.0;
    for (auto _ : state) {
        accuracies.clear();
        trainTime = 0.0;
        for (int seed = 1; seed <= 5; ++seed) {
            const auto start = Clock::now();
            run({"train", "--out", (dir / "task.sol").string(), "--option", "random-seed=" + std::to_string(seed),
                 (dir / "train.stf.tif").string()});
            trainTime += seconds(start);
            run({"apply", (dir / "task.sol").string(), image, (dir / "result.tif").string()});
            const std::vector<uint8_t> classes = tool_test::readBand((dir / "result.tif").string());
            size_t right = 0, heldOut = 0;
            for (int y = 0; y < task.side; ++y)
                for (int x = 0; x < task.side; ++x)
                    if (task.label(x, y) == 255) {
                        ++heldOut;
                        right += classes[size_t(y) * size_t(task.side) + size_t(x)] == task.truth(x, y);
                    }
            accuracies.push_back(double(right) / double(heldOut));
        }
        state.SetIterationTime(trainTime);
    }
    fs::remove_all(dir);
    double mean = 0.0;
    for (const double a : accuracies)
        mean += a / double(accuracies.size());
    const auto [low, high] = std::minmax_element(accuracies.begin(), accuracies.end());
    state.counters["accuracy_mean"] = mean;
    state.counters["accuracy_spread"] = *high - *low;
    std::string all;
    for (const double a : accuracies)
        all += (all.empty() ? "" : " ") + bench::number(a, 3);
    std::fprintf(stderr, "%s: held-out accuracy per seed 1-5: %s\n", task.name, all.c_str());
    bench::printFigure(std::string("Classifier tool: held-out pixel accuracy, mean of seeds 1-5, ") + task.name,
                       mean);
    bench::printFigure(std::string("Classifier tool: held-out pixel accuracy, spread of seeds 1-5, ") + task.name,
                       *high - *low);
    bench::printFigure(std::string("Classifier tool: training time of five seeds (s), ") + task.name, trainTime);
}

std::string textOf(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reach of a stored solution's features, bounded as an apply bounds it.
int contextMarginOf(const std::string& text)
{
    Silent silent;
    Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
    std::stringstream in(text);
    Fenwar::DataStream stream(in);
    Pelorn::PelornSolution solution;
    solution.restore(stream);
    return std::min(solution.contextMargin(), 512);
}

// The H&E-like slide as a tiled TIFF of 0.5-micron pixels, its rows moved up by `shift` (the
// first rows going to the bottom).
void writeTissueSlide(const fs::path& path, const TissueTask& task, int shift)
{
    fixture::TiffDirectory base;
    base.width = base.height = task.side;
    base.pixel = [&task, shift](int x, int y) {
        const int row = (y + shift) % task.side;
        return fixture::Rgb{task.pixel(0, x, row), task.pixel(1, x, row), task.pixel(2, x, row)};
    };
    base.description = "Tissue slide|AppMag = 20|MPP = 0.5";
    if (!fixture::writeTiff(path, {base}))
        std::abort();
}

// One solution (default settings, "random-seed" 7, repeatable) for the H&E-like slide of 2048 x
// 2048: its class map against the maps of the same slide with its rows moved by 1, 2, 4, 8, 100
// and 333 (rows within the features' reach of an edge or of the seam left out), and against the
// masks the analysis pre-processor gives views of 512 pixels cut from the slide by the plug-in
// host, from an origin on the 8-pixel grid and from one off it (pixels within the reach of the
// slide's edge left out). Each figure is the share of pixels whose class differs.
void BM_ClassifierMapsAtAnyOrigin(benchmark::State& state)
{
    GDALAllRegister();
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    const TissueTask task{2048, 3, 24};
    char name[] = "/tmp/bench-classifier-origin-XXXXXX";
    const fs::path dir = mkdtemp(name);
    const auto run = [&](const std::vector<std::string>& args) {
        const tool_test::ToolRun r = tool_test::runTool(args, std::chrono::seconds(7200));
        if (r.status != 0) {
            std::fprintf(stderr, "%s\n%s\n", r.out.c_str(), r.err.c_str());
            std::abort();
        }
    };
    const std::string slide = (dir / "slide.tif").string();
    writeTissueSlide(slide, task, 0);
    writeRaster((dir / "labels.png").string(), "PNG", task.side, 1, [&](int, int x, int y) { return task.label(x, y); });
    run({"label", slide, (dir / "labels.png").string(), "--classes", "Background,Nuclei,Fibres", "--out",
         (dir / "train.stf.tif").string()});
    for (auto _ : state) {
        const auto start = Clock::now();
        run({"train", "--out", (dir / "tissue.sol").string(), "--option", "random-seed=7", "--repeatable",
             (dir / "train.stf.tif").string()});
        const double trainTime = seconds(start);
        const std::string text = textOf(dir / "tissue.sol");
        const int margin = contextMarginOf(text);
        const int side = task.side;
        const auto applied = [&](const std::string& image) {
            run({"apply", (dir / "tissue.sol").string(), image, (dir / "classes.tif").string()});
            return tool_test::readBand((dir / "classes.tif").string());
        };
        const std::vector<uint8_t> whole = applied(slide);
        std::string table;
        for (const int shift : {1, 2, 4, 8, 100, 333}) {
            const std::string moved = (dir / "moved.tif").string();
            writeTissueSlide(moved, task, shift);
            const std::vector<uint8_t> map = applied(moved);
            size_t compared = 0, differing = 0;
            for (int y = margin; y < side - margin; ++y) {
                const int row = (y + shift) % side;
                if (row < margin || row >= side - margin)
                    continue;
                for (int x = 0; x < side; ++x) {
                    ++compared;
                    differing += map[size_t(y) * size_t(side) + size_t(x)] != whole[size_t(row) * size_t(side) + size_t(x)];
                }
            }
            const double share = double(differing) / double(compared);
            state.counters["shift_" + std::to_string(shift)] = share;
            table += " " + std::to_string(shift) + ": " + bench::number(100.0 * share, 3) + " %";
        }
        std::fprintf(stderr, "Rows moved (share of pixels whose class differs):%s\n", table.c_str());
        for (const int origin : {64, 37}) {
            std::string error;
            const viewrun::Region region{origin, origin + 8, side - 1 - origin, side - 1 - origin};
            const std::vector<uint8_t> masks = viewrun::masksThroughViews(
                slide, side, side, text, "Background|Nuclei|Fibres|", region, 512, dir, error);
            if (masks.empty()) {
                state.SkipWithError(error.c_str());
                break;
            }
            size_t compared = 0, differing = 0;
            for (int y = std::max(margin, region.y0); y <= std::min(side - 1 - margin, region.y1); ++y)
                for (int x = std::max(margin, region.x0); x <= std::min(side - 1 - margin, region.x1); ++x) {
                    ++compared;
                    differing += masks[size_t(y) * size_t(side) + size_t(x)] !=
                                 10 + whole[size_t(y) * size_t(side) + size_t(x)];
                }
            const double share = double(differing) / double(compared);
            state.counters["views_from_" + std::to_string(origin)] = share;
            std::fprintf(stderr, "Views of 512 from (%d, %d) against apply: %s %% of pixels differ\n", region.x0,
                         region.y0, bench::number(100.0 * share, 3).c_str());
        }
        state.counters["margin"] = margin;
        state.counters["train_s"] = trainTime;
        state.SetIterationTime(trainTime);
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_ClassifierMapsAtAnyOrigin)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ClassifierToolSeeds)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ClassifierTool)->Arg(512)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
