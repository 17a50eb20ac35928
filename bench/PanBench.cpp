// Panning the viewport control with a warm cache: frames per second of a pan across a synthetic
// slide at zoom 1 and 0.25, and the share of each frame spent outside the control's requests for
// view pixels (scrolling the view buffer, drawing the overlays and blitting). A frame is one move
// of the view by a few screen pixels followed by the paint a shown window makes: its surface
// scrolls and the uncovered band is painted; a second variant paints the whole control.
//
// Counters:
//   fps            frames per second
//   outside_share  share of the frame time spent outside the requests for view pixels
//   fetch_ms       time per frame inside those requests
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>

#include "ProgramMain.h"
#include "client/cKov.h"
#include "testing/SlideWriter.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

constexpr int kSlideWidth = 12000;
constexpr int kSlideHeight = 8000;
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 800;
constexpr int kStep = 16; // screen pixels per frame
constexpr double kZooms[2] = {1.0, 0.25};

using Clock = std::chrono::steady_clock;

struct Slide {
    std::filesystem::path folder;
    std::string path;
    bool ok = false;

    Slide()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lucivue-bench-pan-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        folder = name.data();
        path = (folder / "pan.tif").string();
        fixture::SlidePlan plan;
        plan.width = kSlideWidth;
        plan.height = kSlideHeight;
        plan.levels = 5;
        plan.tileWidth = 256;
        plan.tileHeight = 256;
        plan.compression = fixture::TiffCompression::Jpeg;
        plan.jpegQuality = 80;
        plan.thumbnail = fixture::PicturePlan{750, 500};
        std::string error;
        std::fprintf(stderr, "Writing %dx%d slide to %s ...\n", kSlideWidth, kSlideHeight, path.c_str());
        ok = fixture::writeSlide(path, plan, &error);
        if (!ok)
            std::fprintf(stderr, "cannot write the slide: %s\n", error.c_str());
    }
    ~Slide()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

Slide& slide()
{
    static Slide instance;
    return instance;
}

// A control that adds up the time of its requests for view pixels.
class TimedViewport : public CViewportCtrl {
public:
    Clock::duration fetchTime{};

protected:
    std::unique_ptr<uint8_t[]> fetchViewBitmap(cKov& client, int x, int y, int width, int height, int bgr,
                                               bool wait) override
    {
        const auto start = Clock::now();
        auto pixels = CViewportCtrl::fetchViewBitmap(client, x, y, width, height, bgr, wait);
        fetchTime += Clock::now() - start;
        return pixels;
    }
};

// Paints the whole control into `frame`.
void paint(TimedViewport& control, QImage& frame)
{
    QPainter painter(&frame);
    control.OnDraw(painter, frame.rect(), frame.rect());
}

// What a shown window does after the view moved `dx` screen pixels to the right: its surface
// scrolls left by `dx` and only the uncovered band on the right is painted.
void scrollAndPaint(TimedViewport& control, QImage& frame, int dx)
{
    const int rowBytes = (frame.width() - dx) * 4;
    for (int row = 0; row < frame.height(); ++row) {
        uchar* line = frame.scanLine(row);
        std::memmove(line, line + dx * 4, size_t(rowBytes));
    }
    QPainter painter(&frame);
    control.OnDraw(painter, frame.rect(), QRect(frame.width() - dx, 0, dx, frame.height()));
}

// Lets the posted progress messages run until the view is complete.
void settle(TimedViewport& control, QImage& frame)
{
    QDeadlineTimer deadline(20000);
    do {
        QCoreApplication::processEvents();
        paint(control, frame);
    } while ((control.ViewProgress() < 100 || control.progressTimerActive()) && !deadline.hasExpired());
}

void BM_Pan(benchmark::State& state)
{
    if (!slide().ok) {
        state.SkipWithError("no slide");
        return;
    }
    const double zoom = kZooms[state.range(0)];
    TimedViewport control;
    control.resize(kViewWidth, kViewHeight);
    control.show();
    QCoreApplication::processEvents();
    if (!control.Open(QString::fromStdString(slide().path))) {
        state.SkipWithError("cannot open the slide");
        return;
    }
    control.setZoom(zoom);
    QImage frame(kViewWidth, kViewHeight, QImage::Format_RGB32);

    // The pan runs along the middle row from the left edge to the right edge of the zoomed
    // slide; one pass beforehand fills the cache with every tile of it.
    const int span = int(kSlideWidth * zoom) - kViewWidth;
    const int steps = span / kStep;
    const int y = int((kSlideHeight * zoom - kViewHeight) / 2);
    auto moveTo = [&](int i) { control.SetViewXY(i * kStep, y); };
    for (int i = 0; i <= steps; ++i) {
        moveTo(i);
        settle(control, frame);
    }

    int64_t frames = 0;
    Clock::duration total{};
    control.fetchTime = {};
    const bool wholeFrames = state.range(1) != 0;
    int i = 0;
    moveTo(0);
    paint(control, frame);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (i == 0) {
            moveTo(0);
            paint(control, frame);
        } else {
            moveTo(i);
            if (wholeFrames)
                paint(control, frame);
            else
                scrollAndPaint(control, frame, kStep);
        }
        total += Clock::now() - start;
        benchmark::DoNotOptimize(frame.constBits());
        ++frames;
        i = i < steps ? i + 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(total).count();
    const double fetchSeconds = std::chrono::duration<double>(control.fetchTime).count();
    state.counters["fps"] = seconds > 0 ? frames / seconds : 0.0;
    state.counters["outside_share"] = seconds > 0 ? 1.0 - fetchSeconds / seconds : 0.0;
    state.counters["fetch_ms"] = frames ? fetchSeconds * 1000.0 / frames : 0.0;
    state.SetLabel(std::string(zoom == 1.0 ? "zoom 1" : "zoom 0.25") +
                   (wholeFrames ? ", whole control painted" : ", band painted after a scroll"));
}

// Second argument: 0 paints the uncovered band after a scroll, as a window does; 1 paints the
// whole control every frame (the bound when the window system cannot scroll).
BENCHMARK(BM_Pan)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    bench::setUpAsTheProgram();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
