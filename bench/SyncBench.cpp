// View synchronisation: aligning two 1024 x 768 slide thumbnails (registration of both and
// Synchronize, as switching Tandrel synchronisation on does) against one full decode of such a
// thumbnail from JPEG. Each repetition measures both sides and keeps their ratio; the median
// ratio is reported as the counter "ratio". Goal: the alignment within 10 x the decode, so that
// switching synchronisation on feels instant.
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "ostrel/engine/CSyncEngine.h"
#include "ostrel/tandrel/CTandrel.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A slide thumbnail: pale background, a few pieces of stained tissue with texture, turned by
// `degrees` about the centre and shifted.
QImage thumbnail(double degrees, double dx, double dy)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(242, 240, 244));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(kWidth / 2.0 + dx, kHeight / 2.0 + dy);
    p.rotate(degrees);
    p.translate(-kWidth / 2.0, -kHeight / 2.0);
    p.setPen(Qt::NoPen);
    QPainterPath section;
    section.moveTo(300, 200);
    section.cubicTo(520, 120, 700, 220, 720, 380);
    section.cubicTo(730, 520, 560, 600, 420, 560);
    section.cubicTo(300, 520, 240, 330, 300, 200);
    p.setBrush(QColor(200, 120, 190));
    p.drawPath(section);
    p.setBrush(QColor(110, 60, 150));
    for (int i = 0; i < 40; ++i)
        p.drawEllipse(QPointF(340 + (i * 37) % 330, 250 + (i * 53) % 280), 6 + i % 5, 5 + i % 4);
    p.setBrush(QColor(170, 90, 170));
    p.drawEllipse(QPointF(780, 560), 45, 30);
    return image;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_AlignTwoThumbnailsAgainstOneDecode(benchmark::State& state)
{
    const QImage first = thumbnail(0, 0, 0);
    const QImage second = thumbnail(40, 30, -20);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!first.save(&buffer, "JPG", 90)) {
            state.SkipWithError("no JPEG writer");
            return;
        }
    }
    const std::vector<uint8_t> packedFirst = ostrel::CTandrel::PackRgb(first);
    const std::vector<uint8_t> packedSecond = ostrel::CTandrel::PackRgb(second);

    ostrel::CSyncEngine engine;
    std::vector<double> ratios;
    double alignSeconds = 0.0;
    double decodeSeconds = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        QImage decoded = QImage::fromData(jpeg, "JPG");
        benchmark::DoNotOptimize(decoded.constBits());
        const double decode = since(start);
        if (decoded.isNull()) {
            state.SkipWithError("no JPEG reader");
            return;
        }

        start = Clock::now();
        engine.RemoveAllImages();
        int32_t index = 0;
        std::vector<uint8_t> a = packedFirst;
        std::vector<uint8_t> b = packedSecond;
        engine.AddImage(std::move(a), kWidth, kHeight, 0.466666668653488, 1.0f / 64, index);
        engine.AddImage(std::move(b), kWidth, kHeight, 0.466666668653488, 1.0f / 64, index);
        engine.Synchronize();
        const double align = since(start);

        alignSeconds += align;
        decodeSeconds += decode;
        ratios.push_back(align / decode);
    }
    const double n = double(ratios.size());
    state.counters["align ms"] = n > 0 ? alignSeconds / n * 1e3 : 0.0;
    state.counters["decode ms"] = n > 0 ? decodeSeconds / n * 1e3 : 0.0;
    state.counters["ratio"] = median(ratios);
    std::printf("alignment / decode, median of %zu: %.2f (goal: at most 10)\n", ratios.size(), median(ratios));
    bench::printGoal("alignment of two thumbnails / one decode (bench_sync)", median(ratios), bench::Better::Lower, 10.0);
}
BENCHMARK(BM_AlignTwoThumbnailsAgainstOneDecode)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // picture reading and writing need the image plug-ins
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
