// Live video: the fake scanner-controller service pushes 300 ready-made "NextVideoCapture"
// messages of 1280 x 960 JPEG frames (quality 75, camera-like content: the slide pattern with
// sensor noise) to a connected `ControllerVideo`; the time runs from the first push until the
// 300th frame is handed to the display (frame image replaced, repaint requested). In the same
// repetition the same 300 JPEGs are decoded with libjpeg-turbo called directly, to RGB, on one
// thread. Reported: frames per second of the control and the median ratio control / plain
// decode, with the load average. Goals: at least 30 frames per second, at most 1.3 x. Also
// timed: a second control destroyed while frames keep coming (goal: at most 100 ms).
#include "BenchGoal.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "scanner/vistrel/control/CControllerVideo.h"
#include "testing/FakeScannerService.h"
#include "testing/Pattern.h"
#include "testing/ScannerFixtures.h"
#include "testing/TempEnv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 300;
constexpr int kDistinct = 6;
constexpr int kWidth = 1280, kHeight = 960;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A camera picture: the slide pattern at some offset with deterministic sensor noise.
fixture::Image cameraFrame(int seed)
{
    fixture::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.channels = 3;
    image.pixels.resize(size_t(kWidth) * kHeight * 3);
    uint32_t state = 2463534242u + uint32_t(seed) * 7919u;
    size_t at = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const fixture::Rgb c = fixture::patternAt(int64_t(x) * 2 + seed * 37, int64_t(y) * 2 + seed * 11);
            for (uint8_t v : {c.r, c.g, c.b}) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const int noisy = int(v) + int(state % 13) - 6;
                image.pixels[at++] = uint8_t(std::clamp(noisy, 0, 255));
            }
        }
    }
    return image;
}

struct PlainError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void plainErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<PlainError*>(info->err)->jump, 1);
}

// One plain decode to RGB into a reused buffer.
bool plainDecode(const std::string& jpeg, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct info;
    PlainError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = plainErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t row = size_t(info.output_width) * info.output_components;
    pixels.resize(row * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = pixels.data() + size_t(info.output_scanline) * row;
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void BM_LiveVideoAgainstPlainDecode(benchmark::State& state)
{
    fixture::TempEnv env;
    std::vector<std::string> jpegs, messages;
    for (int i = 0; i < kDistinct; ++i) {
        jpegs.push_back(fixture::scannerJpeg(cameraFrame(i), fixture::JpegHeader::Jfif, 75));
        messages.push_back("<Response><MessageType>NextVideoCapture</MessageType><Stat>0</Stat>" +
                           fixture::imageFields("Image", jpegs.back()) + "</Response>");
    }

    fixture::FakeScannerService service;
    fixture::ScannerRule quick;
    quick.messageType = "*";
    quick.replies = fixture::ScannerRule::Replies::FinalOnly;
    service.setRule(quick);
    vistrel::CControllerVideo video;
    video.setTimeOut(5000);
    video.setHost(QString::fromStdString(service.host()));
    video.setPort(int16_t(service.port()));
    int32_t stat = 1;
    if (video.Connect(stat) != com::S_OK || stat != 0 || video.StartVideo() != com::S_OK) {
        state.SkipWithError("no connection to the fake service");
        return;
    }

    std::vector<double> ratios, rates;
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        const uint64_t before = video.framesShown();
        const auto start = Clock::now();
        std::thread pusher([&] {
            for (int i = 0; i < kFrames; ++i)
                service.pushRaw(0, messages[size_t(i % kDistinct)]);
        });
        while (video.framesShown() < before + kFrames)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double control = std::chrono::duration<double>(Clock::now() - start).count();
        pusher.join();

        const auto plainStart = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            if (!plainDecode(jpegs[size_t(i % kDistinct)], pixels)) {
                state.SkipWithError("plain decode failed");
                return;
            }
            benchmark::DoNotOptimize(pixels.data());
        }
        const double plain = std::chrono::duration<double>(Clock::now() - plainStart).count();
        ratios.push_back(control / plain);
        rates.push_back(kFrames / control);
        QCoreApplication::processEvents();
    }
    video.StopVideo();
    video.Disconnect();

    // A second control destroyed while frames keep coming: stop, close and join.
    double destroyMs = 0;
    {
        auto streaming = std::make_unique<vistrel::CControllerVideo>();
        streaming->setHost(QString::fromStdString(service.host()));
        streaming->setPort(int16_t(service.port()));
        stat = 1;
        if (streaming->Connect(stat) == com::S_OK && streaming->StartVideo() == com::S_OK) {
            const int index = service.connectionCount() - 1;
            std::atomic<bool> going{true};
            std::thread pusher([&] {
                for (int i = 0; going && service.pushRaw(index, messages[size_t(i % kDistinct)]); ++i) {
                }
            });
            while (streaming->framesShown() < 10)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const auto start = Clock::now();
            streaming.reset();
            destroyMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            going = false;
            pusher.join();
        }
    }
    std::printf("ControllerVideo destroyed while streaming: %.2f ms (goal: at most 100)\n", destroyMs);
    bench::printGoal("ControllerVideo destruction while streaming, ms (bench_video)", destroyMs, bench::Better::Lower,
                     100);
    state.counters["fps"] = median(rates);
    state.counters["ratio"] = median(ratios);
    std::printf("ControllerVideo frames per second, median of %zu: %.1f (goal: at least 30); "
                "control / plain decode: %.3f (goal: at most 1.3); JPEG %zu bytes; load average %s\n",
                ratios.size(), median(rates), median(ratios), jpegs[0].size(), loadAverage().c_str());
    bench::printGoal("ControllerVideo frames per second (bench_video)", median(rates), bench::Better::Higher, 30);
    bench::printGoal("ControllerVideo / plain JPEG decode (bench_video)", median(ratios), bench::Better::Lower, 1.3);
}
BENCHMARK(BM_LiveVideoAgainstPlainDecode)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
