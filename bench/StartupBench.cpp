// Start-up of the viewer: the time from launching the built `Lucivue` on a generated 20000 x
// 15000 JPEG pyramid (240 x 240 tiles, quality 75) until its first drawn picture, in each level
// layout (a slide file's own, reduced-resolution levels as libvips writes them, SubIFD levels).
// The program runs on the offscreen platform with private folders (the bench's own TempEnv, whose
// variables the program inherits) and saves its window to LUCIVUE_SCREENSHOT once the first image
// window's view is complete, then ends (LUCIVUE_QUIT_AFTER_SCREENSHOT=1); the time counted is the
// time until that picture file appears. One launch per layout runs first, uncounted, so that the
// settings of a previous run exist and the program's libraries are in the page cache, as on a
// user's machine. The median over the repetitions is reported (goal <= 0.5 s).
//
// Options (before Google Benchmark's own): --launches=N counted launches per layout (default 5).
#include "BenchGoal.h"
#include "ProgramMain.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kSlideWidth = 20000;
constexpr int kSlideHeight = 15000;
constexpr int kTile = 240;
// A launch that has not drawn by then has failed.
constexpr double kGiveUpSeconds = 60.0;

int launches = 5;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

constexpr std::array<fixture::LevelLayout, 3> kLayouts = {fixture::LevelLayout::Slide,
                                                          fixture::LevelLayout::ReducedImage,
                                                          fixture::LevelLayout::SubIfd};

const char* layoutName(fixture::LevelLayout layout)
{
    switch (layout) {
    case fixture::LevelLayout::Slide: return "slide";
    case fixture::LevelLayout::ReducedImage: return "reduced";
    case fixture::LevelLayout::SubIfd: return "subifd";
    }
    return "?";
}

// The program is built beside the benchmarks.
std::filesystem::path programPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path() / "Lucivue";
}

// A slide of one layout in the environment's folder; empty on failure.
std::string writeSlide(const fixture::TempEnv& env, fixture::LevelLayout layout)
{
    fixture::SlidePlan plan;
    plan.width = kSlideWidth;
    plan.height = kSlideHeight;
    plan.layout = layout;
    plan.tileWidth = kTile;
    plan.tileHeight = kTile;
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.jpegQuality = 75;
    if (layout == fixture::LevelLayout::Slide) {
        plan.levels = 7;
        plan.thumbnail = fixture::PicturePlan{1000, 750};
        plan.label = fixture::PicturePlan{400, 400};
    } else {
        // Generic writers halve until a level fits one tile and store no thumbnail.
        plan.levels = 8;
    }
    const std::string path = (env.root() / (std::string(layoutName(layout)) + ".tif")).string();
    std::fprintf(stderr, "Writing the %s pyramid to %s ...\n", layoutName(layout), path.c_str());
    std::string error;
    if (!fixture::writeSlide(path, plan, &error)) {
        std::fprintf(stderr, "cannot write the slide: %s\n", error.c_str());
        return {};
    }
    return path;
}

// The environment of a launch: the bench's own (with TempEnv's folders) and the screenshot.
class LaunchEnvironment {
public:
    explicit LaunchEnvironment(const std::string& screenshot)
    {
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("LUCIVUE_SCREENSHOT=", 0) != 0 &&
                entry.rfind("LUCIVUE_QUIT_AFTER_SCREENSHOT=", 0) != 0)
                texts_.push_back(entry);
        }
        texts_.push_back("QT_QPA_PLATFORM=offscreen");
        texts_.push_back("LUCIVUE_SCREENSHOT=" + screenshot);
        texts_.push_back("LUCIVUE_QUIT_AFTER_SCREENSHOT=1");
        for (std::string& text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// The program's output goes to a log file of the environment.
class SpawnActions {
public:
    explicit SpawnActions(const std::string& log)
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// A started program, ended and reaped when the object goes.
class Child {
public:
    Child() = default;
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start(const std::string& program, const std::string& slide, char** environment, const SpawnActions& actions)
    {
        std::string argument0 = program, argument1 = slide;
        char* arguments[] = {argument0.data(), argument1.data(), nullptr};
        return posix_spawn(&pid_, program.c_str(), actions.get(), nullptr, arguments, environment) == 0;
    }
    // True while the program runs; its exit status is kept once it ended.
    bool running()
    {
        if (pid_ <= 0)
            return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Waits up to `seconds` for the program's own end, then kills it.
    void finish(double seconds)
    {
        const Clock::time_point start = Clock::now();
        while (running() && since(start) < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        end();
    }
    bool exitedCleanly() const { return pid_ < 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

private:
    void end()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        status_ = -1;
    }
    pid_t pid_ = -1;
    int status_ = -1;
};

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Seconds from launch until the screenshot appears; negative when it never does.
double launchOnce(const fixture::TempEnv& env, const std::string& slide, int number)
{
    const std::string shot = env.path("shot-" + std::to_string(number) + ".png").string();
    const std::string log = env.path("lucivue.log").string();
    LaunchEnvironment environment(shot);
    SpawnActions actions(log);
    Child child;
    const Clock::time_point start = Clock::now();
    if (!child.start(programPath().string(), slide, environment.get(), actions))
        return -1.0;
    double seconds = -1.0;
    while (since(start) < kGiveUpSeconds) {
        if (exists(shot)) {
            seconds = since(start);
            break;
        }
        if (!child.running())
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    child.finish(kGiveUpSeconds);
    if (seconds >= 0 && !child.exitedCleanly())
        std::fprintf(stderr, "Lucivue did not end cleanly after its screenshot (see %s)\n", log.c_str());
    return seconds;
}

struct Figures {
    double medianSeconds = 0.0;
    double fastest = 0.0;
    double slowest = 0.0;
};
std::map<int, Figures> results;

void startup(benchmark::State& state, int layout)
{
    if (!std::filesystem::exists(programPath())) {
        state.SkipWithError("Lucivue is not built beside the benchmark");
        return;
    }
    fixture::TempEnv env;
    if (!env.ok()) {
        state.SkipWithError(env.error().c_str());
        return;
    }
    const std::string slide = writeSlide(env, kLayouts[size_t(layout)]);
    if (slide.empty()) {
        state.SkipWithError("cannot write the slide");
        return;
    }
    int number = 0;
    if (launchOnce(env, slide, number++) < 0) {
        state.SkipWithError(("no screenshot; the program's output is in " + env.path("lucivue.log").string() +
                             " (removed at exit)")
                                .c_str());
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const double seconds = launchOnce(env, slide, number++);
        if (seconds < 0) {
            state.SkipWithError("no screenshot");
            break;
        }
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (times.empty())
        return;
    Figures& f = results[layout];
    f.medianSeconds = median(times);
    f.fastest = *std::min_element(times.begin(), times.end());
    f.slowest = *std::max_element(times.begin(), times.end());
    state.counters["median_s"] = f.medianSeconds;
}

void printSummary()
{
    std::printf("\nLaunch to first drawn picture, median of %d launches (goal <= 0.5 s):\n", launches);
    for (const auto& [layout, f] : results)
        std::printf("  %-8s %6.3f s  (fastest %.3f, slowest %.3f) %s\n", layoutName(kLayouts[size_t(layout)]),
                    f.medianSeconds, f.fastest, f.slowest, f.medianSeconds <= 0.5 ? "ok" : "MISS");
    for (const auto& [layout, f] : results)
        bench::printGoal(std::string("start-up to first picture, s, ") + layoutName(kLayouts[size_t(layout)]) +
                             " (bench_startup)",
                         f.medianSeconds, bench::Better::Lower, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    bench::takeOwnOptions(argc, argv, {{"--launches=", [](const char* v) { launches = std::max(1, std::atoi(v)); }}});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (size_t l = 0; l < kLayouts.size(); ++l) {
        const int layout = int(l);
        benchmark::RegisterBenchmark((std::string("Startup/") + layoutName(kLayouts[l])).c_str(),
                                     [layout](benchmark::State& s) { startup(s, layout); })
            ->Iterations(launches)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
