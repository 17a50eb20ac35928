// Applying a trained solution to an image file: Tamsk::Solution::apply of a 2-class solution
// ("Pure Spectral" and "Default" settings) to a 4096 x 4096 window of a tiled JPEG GTiff into a
// tiled GTiff result, against, in the same repetition, GDAL's single-thread read of that window
// plus generateResultImage of the same pixels in memory (in strips of the tiler's pixel budget,
// without margins). Each repetition times both sides, alternating which goes first, and keeps
// the ratio (apply / read + score); the median ratio is the counter "ratio" and the load average
// at the end is the counter "load1". Goal: ratio <= 2.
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

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include "classifier/corrig/ImageFile.h"
#include "classifier/fenwar/Random.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/pelorn/PelornSolution.h"

namespace {

// Times two ways of classifying the same image and reports how they compare. The first call of
// fixture() writes a training set and a large input into a temporary folder and trains two
// solutions, which all later runs share. BM_ApplySolution picks one by its argument, then has
// timeApply and timeReadAndScore work on that input in turn, and reduces the ratios to a median.
// kSide must stay a multiple of kStrip, since the read loop asks for full strips down to the last
// row.
constexpr int kSide = 4096;
constexpr int kStrip = 512; // 4096 x 512 = the tiler's budget of 2^21 pixels
using Clock = std::chrono::steady_clock;

// A checkerboard of cells 37 wide and 53 high, with noise from -3 to +3 that depends only on band
// and position, so each call gives the same picture. At x = 40, y = 10 the cell sum is 1 + 0, so
// colour 1 applies and the value lies in 197..203. Over both colours the values span 17..203, so
// the cast to a byte never wraps.
uint8_t pixel(int band, int x, int y)
{
    static const uint8_t colours[2][3] = {{90, 20, 20}, {200, 200, 200}};
    const int k = ((x / 37) + (y / 53)) % 2;
    const unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ unsigned(band) * 97u) % 7u;
    return uint8_t(int(colours[k][band]) + int(noise) - 3);
}

// Writes a 3-band Byte raster of the pattern with the driver and options.
void writePattern(const std::string& path, int width, int height, const char* const* options)
{
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), width, height, 3, GDT_Byte, const_cast<char**>(options));
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[size_t(x)] = pixel(b, x, y);
            // GDAL counts bands from 1, hence b + 1.
            if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte,
                             0, 0) != CE_None)
                std::abort();
        }
    GDALClose(ds);
}

// Drops score, progress and status reports; only findFile does work. A bare name is looked up in
// PELORN_GRAMMAR_DIR, while a name containing a slash is returned unchanged.
class Manager : public Tamsk::SolutionManager {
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

struct Fixture {
    std::filesystem::path dir;
    std::string input;
    std::unique_ptr<Pelorn::PelornSolution> solutions[2];

    Fixture()
    {
        GDALAllRegister();
        // Holds for the whole process, so the plain read stays single-threaded as the comparison
        // requires.
        CPLSetConfigOption("GDAL_NUM_THREADS", "1");
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/bench-apply-XXXXXX";
        dir = mkdtemp(name);
        // A small training set: the pattern with one patch of each class.
        const std::string base = (dir / "base.tif").string();
        writePattern(base, 128, 128, nullptr);
        const std::string train = (dir / "train.tif").string();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), train.c_str(), 128, 128, 1, GDT_Byte, nullptr);
        // Pixels outside the patches keep 255, which is neither of the two class ids.
        std::vector<uint8_t> labels(128 * 128, 255);
        // Labels the inside of the first 2 x 2 cells, leaving out a border around each cell edge:
        // columns 9..27 and rows 9..43 of a cell. The class uses the same formula as pixel(), so
        // labels and colours agree: x = 46, y = 10 gives 46 % 37 = 9 and class 1.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if ((x % 37 > 8 && x % 37 < 28) && (y % 53 > 8 && y % 53 < 44) && x < 74 && y < 106)
                    labels[size_t(y * 128 + x)] = uint8_t(((x / 37) + (y / 53)) % 2);
        if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 128, 128, labels.data(), 128, 128, GDT_Byte, 0, 0) !=
            CE_None)
            std::abort();
        const char* items[][2] = {{"TAMSKFILE", "STF"},         {"IMGFILES", "+base.tif"},
                                  {"VERSION", "4"},             {"CLASSES", "Background,Tumor"},
                                  {"COLORS", "0x000000,0xff0000"}, {"CLASSIDS", "0,1"},
                                  {"DEFCLASS", "0"},            {"CHANNELS", "0,1,2,0"},
                                  {"NBANDS", "3"}};
        for (const auto& item : items)
            GDALSetMetadataItem(ds, item[0], item[1], nullptr);
        // Closing writes pixels and metadata out; it must come before train(), which opens the
        // file by its path.
        GDALClose(ds);

        // With 256-pixel tiles a 512-row strip covers exactly two rows of tiles, so no tile is
        // split between strips.
        const char* tiled[] = {"TILED=YES", "COMPRESS=JPEG", "BLOCKXSIZE=256", "BLOCKYSIZE=256", nullptr};
        input = (dir / "input.tif").string();
        writePattern(input, kSide, kSide, tiled);

        Manager manager;
        const auto& presets = Pelorn::PelornEngine::instance().getInfo().presetOptions;
        for (int k = 0; k < 2; ++k) {
            // Both generators are reseeded for each solution, so the second training does not
            // depend on how many numbers the first one drew.
            std::srand(1);
            Fenwar::Random::global().seed(7);
            solutions[k] = std::make_unique<Pelorn::PelornSolution>();
            // The indices are swapped: solutions[0] takes preset 1 and solutions[1] takes preset
            // 0. BM_ApplySolution names them "Pure Spectral" and "Default" by position, so a
            // change in the engine's preset order would mislabel the results without an error.
            Tamsk::Options o = presets.at(k == 0 ? 1 : 0);
            o.set("random-seed", 7);
            o.set("max-iterations", 12);
            o.set("morpho-cycle-interval", 3);
            solutions[k]->setOptions(o);
            solutions[k]->train({train}, &manager);
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on the first call and removed at program exit. That call comes before the timing loop, so
// training is not measured.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

double timeApply(Pelorn::PelornSolution& solution, const std::string& input, const std::string& result)
{
    Manager manager;
    Tamsk::ApplyOptions options;
    options.resultType = Tamsk::DISCRETE;
    // Done before the clock starts, so that neither the deletion nor an earlier result file
    // affects the timing. A missing file is no error here.
    std::filesystem::remove(result);
    const auto start = Clock::now();
    solution.apply(input, result, options, &manager, {{0, 0, 0, kSide, kSide, 0}});
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time covers opening, reading, normalising, scoring and closing. Only one strip is held at a
// time.
double timeReadAndScore(Pelorn::PelornSolution& solution, const std::string& input, double& checksum)
{
    const auto start = Clock::now();
    GDALDatasetH ds = GDALOpen(input.c_str(), GA_ReadOnly);
    checksum = 0.0;
    for (int y = 0; y < kSide; y += kStrip) {
        Corrig::Image<float> strip(kSide, kStrip, 3);
        for (int b = 0; b < 3; ++b)
            if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, y, kSide, kStrip, strip.getBand(b), kSide,
                             kStrip, GDT_Float32, 0, 0) != CE_None)
                std::abort();
        // Works on the strip in place and must precede scoring, which takes the pixels as they
        // then stand.
        solution.imageNormalizer.renormalize(&strip);
        std::unique_ptr<Corrig::Image<float>> scores(solution.generateResultImage(strip, Fenwar::ProgressRange()));
        // Takes one score from each of the eight strips, so that the caller has a value that
        // depends on the work.
        checksum += double(scores->getBand(0)[12345]);
    }
    GDALClose(ds);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ApplySolution(benchmark::State& state)
{
    // Declared before the scope that holds its address, so it is destroyed after it. Both precede
    // fixture(), so the scope is also in place during training.
    Silent silent;
    Fenwar::Msg::GlobalScope quiet(Fenwar::Msg::kDefaultMask, &silent);
    Fixture& f = fixture();
    Pelorn::PelornSolution& solution = *f.solutions[state.range(0)];
    const std::string result = (f.dir / "result.tif").string();
    std::vector<double> ratios;
    bool applyFirst = true;
    for (auto _ : state) {
        double checksum = 0.0;
        double ours = 0.0;
        double plain = 0.0;
        if (applyFirst) {
            ours = timeApply(solution, f.input, result);
            plain = timeReadAndScore(solution, f.input, checksum);
        } else {
            plain = timeReadAndScore(solution, f.input, checksum);
            ours = timeApply(solution, f.input, result);
        }
        applyFirst = !applyFirst;
        benchmark::DoNotOptimize(checksum);
        ratios.push_back(ours / plain);
        // The reported time is that of apply alone, although each iteration runs both sides.
        state.SetIterationTime(ours);
    }
    std::sort(ratios.begin(), ratios.end());
    // The middle element after sorting: index 2 of the five ratios. An even count would give the
    // upper of the two middle values.
    const double median = ratios[ratios.size() / 2];
    double load[1] = {0.0};
    getloadavg(load, 1);
    state.counters["ratio"] = median;
    state.counters["load1"] = load[0];
    const char* kind = state.range(0) == 0 ? "Pure Spectral" : "Default";
    std::printf("apply (%s) / read + score = %.3f (median of %zu), load average %.2f\n", kind, median, ratios.size(),
                load[0]);
    bench::printGoal(std::string("Solution apply (") + kind + ") / GDAL read + result image (bench_apply_solution)",
                     median, bench::Better::Lower, 2.0);
}

} // namespace

// The argument indexes Fixture::solutions, so only 0 and 1 are valid.
BENCHMARK(BM_ApplySolution)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
