// The command-line classifier on the two-texture task: one grey level, a smooth texture and a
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

} // namespace

BENCHMARK(BM_ClassifierTool)->Arg(512)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
