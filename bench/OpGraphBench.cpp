// Feature programs evaluated through the operator graph on a 2048 x 2048 3-band float image,
// each against a hand-written loop doing the same operators (same kernels, same mirrored
// borders) on the same image, both measured within every repetition with the order
// alternating:
//   - point:      normDiff(band(IMAGE, 0, 0), band(IMAGE, 1, 0))
//   - smoothing:  grad(gaussSmooth(band(IMAGE, 0, 0), 2), 1)
//   - morphology: open(wTopHat(band(IMAGE, 0, 0), 0, 3), 1, 2)
// Each reports the median ratio (graph / loop) as the counter "ratio"; goal at most 1.5.
#include "BenchGoal.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/corrig/ImageValue.h"
#include "classifier/corrig/NeighborhoodIterator.h"
#include "classifier/corrig/OpGraph.h"
#include "classifier/vrx/Environment.h"

namespace {

using Clock = std::chrono::steady_clock;
using Corrig::Image;
constexpr int kSide = 2048;

// Takes its own copy, so sorting leaves the caller's repetition order alone. For an even count it
// returns the upper of the two middle values: of four, the third.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Runs both callables once per repetition, timing each on its own, and swaps which goes first so
// that neither side always finds the caches as the other left them. Both must do their whole work
// inside the call; whatever they set up beforehand is not timed.
template <class Ours, class Plain>
void compare(benchmark::State& state, const char* what, Ours ours, Plain plain)
{
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0, b = 0;
        for (int side = 0; side < 2; ++side) {
            // When oursFirst is false, side 0 gives true == false, so the plain loop runs first,
            // and side 1 gives false == false, so the graph follows.
            const bool runOurs = (side == 0) == oursFirst;
            const Clock::time_point start = Clock::now();
            if (runOurs)
                ours();
            else
                plain();
            (runOurs ? a : b) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        oursFirst = !oursFirst;
        ratios.push_back(a / b);
    }
    state.counters["ratio"] = median(ratios);
    state.counters["load"] = loadAverage();
    std::printf("%s: graph / loop, median of %zu: %.2f (goal: at most 1.5), load average %.2f\n", what,
                ratios.size(), median(ratios), loadAverage());
    bench::printGoal(std::string(what) + ": operator graph / loop (bench_opgraph)", median(ratios), bench::Better::Lower, 1.5);
}

std::shared_ptr<Image<float>> inputImage()
{
    auto image = std::make_shared<Image<float>>(kSide, kSide, 3);
    for (int b = 0; b < 3; ++b) {
        float* p = image->getBand(b);
        // The arithmetic is done in size_t, where the largest product, about 1.1e16, fits in 64
        // bits. Values run from 0.01 to 1.009, so no sum of two bands is zero, and the shift by b
        // * 7919 makes the bands differ. No random generator is involved, so each run sees the
        // same image.
        for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
            p[i] = float(((i + size_t(b) * 7919) * 2654435761u) % 1000) / 1000.0f + 0.01f;
    }
    return image;
}

// Program trees built node by node, as the grammar system hands them over.
Vrx::Graph* var(const char* name)
{
    // The node is allocated here and handed to the caller as a raw pointer; it goes into a call's
    // children or becomes the top that Program takes over.
    auto* n = new Vrx::Graph(name);
    n->setKind(Vrx::Graph::Variable);
    n->setOwnsSubtree(false);
    return n;
}
Vrx::Graph* num(double x)
{
    auto* n = new Vrx::Graph();
    n->setKind(Vrx::Graph::Literal);
    n->setValue(Vrx::NumberValue(x));
    n->setOwnsSubtree(false);
    return n;
}
Vrx::Graph* call(const char* name, std::vector<Vrx::Graph*> children)
{
    auto* n = new Vrx::Graph(name);
    n->setKind(Vrx::Graph::Call);
    n->setOwnsSubtree(false);
    // The order of the children is the order of the operator's arguments.
    for (auto* c : children)
        n->addChild(c);
    return n;
}

// Takes over a heap-allocated tree, builds the operator graph from it and binds the image to the
// name that the var nodes use. The constructor runs outside the timed part, so compare measures
// evaluation only.
struct Program {
    explicit Program(Vrx::Graph* top, const std::shared_ptr<Image<float>>& image)
    {
        top->setOwnsSubtree(true);
        // Owns the top only until the constructor ends; the source tree is then deleted, while the
        // operator graph lives on with the Program.
        const std::unique_ptr<Vrx::Graph> source(top);
        graph.reset(Corrig::OpGraph::fromGraph(*source));
        environment.setVariable("IMAGE", Corrig::ImageValue(image));
    }
    void run()
    {
        // Clearing comes first so that a repetition computes its results anew instead of reusing
        // those of the one before.
        graph->clearResults();
        benchmark::DoNotOptimize(graph->evaluate(environment, false));
    }
    std::unique_ptr<Corrig::OpGraph> graph;
    Vrx::Environment environment;
};

// Assumes a kSide x kSide image. The plain sides call it within their timed part, so the copy
// counts towards the loop's time.
std::vector<float> bandCopy(const Image<float>& image, int band)
{
    const float* p = image.getBand(band);
    return std::vector<float>(p, p + size_t(kSide) * kSide);
}

void BM_PointProgram(benchmark::State& state)
{
    const auto image = inputImage();
    Program program(call("normDiff", {call("band", {var("IMAGE"), num(0), num(0)}),
                                      call("band", {var("IMAGE"), num(1), num(0)})}),
                    image);
    std::vector<float> out(size_t(kSide) * kSide);
    compare(state, "point program", [&] { program.run(); },
            [&] {
                const std::vector<float> a = bandCopy(*image, 0);
                const std::vector<float> b = bandCopy(*image, 1);
                for (size_t i = 0; i < out.size(); ++i) {
                    const float s = a[i] + b[i];
                    // Maps the normalised difference from -1..1 to 0..1: for a = 0.3 and b = 0.1
                    // the sum is 0.4, r is 0.5 and the output 0.75. A zero sum would give r = 0
                    // and so the midpoint 0.5 instead of a division by zero.
                    const float r = s == 0 ? 0.0f : float((double(a[i]) - b[i]) / s);
                    out[i] = float(0.5 * r + 0.5);
                }
                benchmark::DoNotOptimize(out.data());
            });
}
BENCHMARK(BM_PointProgram)->Unit(benchmark::kMillisecond)->Iterations(11);

// Reflects an index about the edge pixel without repeating it: for n = 5, -1 becomes 1 and 5
// becomes 10 - 5 - 2 = 3. It loops because one reflection may land beyond the opposite edge. n
// must be at least 2: with n = 1, an index of 1 would swing between -1 and 1 for ever.
int mirror(int i, int n)
{
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - i - 2;
    return i;
}

// Smooths in two one-dimensional passes, rows into `across` and then columns into `out`, costing 2
// * taps products a pixel instead of taps * taps. Scale 2 gives 9 taps reaching 4 pixels each way;
// scale 1 gives 5 taps reaching 2.
void plainSmooth(const float* in, float* out, int w, int h, int scale)
{
    const int taps = 4 * scale + 1;
    const int half = 2 * scale;
    const std::unique_ptr<float[]> kernel(Corrig::gaussKernel(taps, float(scale)));
    std::vector<float> row(size_t(w + 2 * half));
    std::vector<float> across(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const float* src = in + size_t(y) * w;
        // Mirroring the borders into the padded row beforehand spares the inner loop any edge
        // test. Pixel x sits at row[x + half], so the taps from row[x] to row[x + 2 * half] are
        // centred on it.
        for (int x = -half; x < w + half; ++x)
            row[size_t(x + half)] = src[mirror(x, w)];
        float* t = across.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = 0; k < taps; ++k)
                sum += row[size_t(x + k)] * kernel[k];
            t[x] = sum;
        }
    }
    // The column pass adds whole weighted rows instead of walking down each column, which keeps
    // memory access sequential. Since it accumulates, each output row has to be zeroed first.
    for (int y = 0; y < h; ++y) {
        float* o = out + size_t(y) * w;
        std::fill(o, o + w, 0.f);
        for (int k = 0; k < taps; ++k) {
            const float* t = across.data() + size_t(mirror(y + k - half, h)) * w;
            for (int x = 0; x < w; ++x)
                o[x] += t[x] * kernel[k];
        }
    }
}

void BM_SmoothingProgram(benchmark::State& state)
{
    const auto image = inputImage();
    Program program(call("grad", {call("gaussSmooth", {call("band", {var("IMAGE"), num(0), num(0)}), num(2)}), num(1)}),
                    image);
    const size_t n = size_t(kSide) * kSide;
    std::vector<float> first(n), second(n), out(n);
    compare(state, "smoothing program", [&] { program.run(); },
            [&] {
                const std::vector<float> band = bandCopy(*image, 0);
                plainSmooth(band.data(), first.data(), kSide, kSide, 2);
                // The gradient operator's own scale of 1 is a second smoothing, applied to the
                // result of the first before any differences are taken.
                plainSmooth(first.data(), second.data(), kSide, kSide, 1);
                const int w = kSide;
                for (int y = 0; y < kSide; ++y) {
                    const float* row = second.data() + size_t(y) * w;
                    const float* up = y == 0 ? row : row - w;
                    const float* down = y == kSide - 1 ? row : row + w;
                    // At the top and bottom rows the difference spans one row instead of two, so
                    // it is doubled. On a slope of 0.1 a row, an inner pixel gets 0.2 and an edge
                    // pixel 2 * 0.1 = 0.2. The columns at x = 0 and x = w - 1 are treated alike.
                    const float fy = (y == 0 || y == kSide - 1) ? 2.0f : 1.0f;
                    for (int x = 0; x < w; ++x) {
                        const float gx = x == 0       ? 2 * (row[1] - row[0])
                                         : x == w - 1 ? 2 * (row[w - 1] - row[w - 2])
                                                      : row[x + 1] - row[x - 1];
                        const float gy = fy * (down[x] - up[x]);
                        out[size_t(y) * w + x] = std::sqrt(gx * gx + gy * gy) * 3.0f;
                    }
                }
                benchmark::DoNotOptimize(out.data());
            });
}
BENCHMARK(BM_SmoothingProgram)->Unit(benchmark::kMillisecond)->Iterations(11);

// The element's offsets into a copy padded by the radius.
std::vector<int> elementOffsets(const std::vector<float>& dx, const std::vector<float>& dy, int stride)
{
    std::vector<int> offsets;
    // One addition then reaches a neighbour: with a stride of 2054, dx = -1 and dy = 2 give 2 *
    // 2054 - 1 = 4107.
    for (size_t j = 0; j < dx.size(); ++j)
        offsets.push_back(int(dy[j]) * stride + int(dx[j]));
    return offsets;
}

// Takes the minimum (erosion) or, with Dilate, the maximum over the element around each pixel of
// band 0. Dilate is a template argument, so the choice costs nothing in the inner loop. The
// element must have at least one offset and none beyond `radius`, or reads would leave the padded
// copy.
template <bool Dilate>
void plainRank(const Image<float>& in, float* out, int radius, const std::vector<float>& dx, const std::vector<float>& dy)
{
    const std::unique_ptr<Image<float>> padded(Corrig::padImage(in, radius));
    const int stride = padded->getWidth();
    const std::vector<int> offsets = elementOffsets(dx, dy, stride);
    const float* base = padded->getBand(0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Shifting by the radius in both directions skips the border, so c is the padded copy
            // of pixel (x, y).
            const float* c = base + size_t(y + radius) * stride + size_t(x + radius);
            float v = c[offsets[0]];
            for (size_t j = 1; j < offsets.size(); ++j) {
                const float s = c[offsets[j]];
                if (Dilate ? s > v : s < v)
                    v = s;
            }
            out[size_t(y) * kSide + x] = v;
        }
    }
}

void BM_MorphologyProgram(benchmark::State& state)
{
    const auto image = inputImage();
    Program program(call("open", {call("wTopHat", {call("band", {var("IMAGE"), num(0), num(0)}), num(0), num(3)}),
                                  num(1), num(2)}),
                    image);
    // The kernels: the DISK of radius 3 and every orientation of the LINE of radius 2.
    const Image<float> probe(8, 8, 1);
    Corrig::NeighborhoodIterator disk(probe, Corrig::NeighborhoodIterator::DISK, 3, 0);
    std::vector<std::pair<std::vector<float>, std::vector<float>>> lines;
    Corrig::NeighborhoodIterator line(probe, Corrig::NeighborhoodIterator::LINE, 2, 0);
    // The current orientation is stored before each advance, so the one the iterator starts with
    // is included.
    do
        lines.emplace_back(line.getDx(), line.getDy());
    while (line.nextAngle());
    const size_t n = size_t(kSide) * kSide;
    Image<float> work(kSide, kSide, 1);
    Image<float> eroded(kSide, kSide, 1);
    std::vector<float> opened(n), result(n), dilated(n);
    compare(state, "morphology program", [&] { program.run(); },
            [&] {
                Image<float> band(*image, 0, false);
                // Erosion followed by dilation with the same disk is an opening, which removes
                // bright details the disk does not fit into.
                plainRank<false>(band, eroded.getBand(0), 3, disk.getDx(), disk.getDy());
                plainRank<true>(eroded, opened.data(), 3, disk.getDx(), disk.getDy());
                float* top = work.getBand(0);
                const float* b0 = band.getBand(0);
                for (size_t i = 0; i < n; ++i) {
                    const float o = std::max(opened[i], 0.0f);
                    // The top hat keeps what the opening removed, never below zero: 0.8 over an
                    // opening of 0.5 leaves 0.3, and 0.4 over 0.5 leaves 0.
                    top[i] = b0[i] > o ? b0[i] - o : 0.0f;
                }
                // The buffer outlives the repetition and is only ever raised below, so maxima from
                // the previous one would otherwise remain.
                std::fill(result.begin(), result.end(), 0.0f);
                // Opens the top hat along each orientation and keeps the largest result per pixel,
                // so a thin bright line survives if it fits any one of them. `eroded` and
                // `dilated` can be reused because plainRank overwrites each pixel.
                for (const auto& l : lines) {
                    plainRank<false>(work, eroded.getBand(0), 2, l.first, l.second);
                    plainRank<true>(eroded, dilated.data(), 2, l.first, l.second);
                    for (size_t i = 0; i < n; ++i)
                        result[i] = std::max(result[i], dilated[i]);
                }
                benchmark::DoNotOptimize(result.data());
            });
}
BENCHMARK(BM_MorphologyProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
