// Opening a composite scan list (.ktc) of n members laid on a diagonal, each overlapping the
// next by a corner: no covered rectangle is larger than one member, the hardest case for the
// search of the largest covered crop. Each repetition opens the list with the slide reader
// (reading the members, the crop search, seam trims) and runs an exhaustive reference search on
// the same member rectangles (every left, top, right and bottom edge tried, coverage walked
// pixel run by pixel run for each candidate), alternating which side goes first, and keeps the
// ratio of the two times. The median ratio is reported as the counter "ratio" (reader / reference;
// below 1 means the whole open costs less than the reference search alone).
//
// The reader's crop and the reference's must agree; the first repetition checks it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <sstream>
#include <vector>

#include "local/cImageFileLocal.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

namespace {

constexpr int kMemberSide = 512;
constexpr int kStep = 300;

struct Rect {
    int l, t, r, b;
};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fixture::TempEnv& environment()
{
    static fixture::TempEnv env;
    return env;
}

// One member slide, listed n times along the diagonal; the path of the list.
std::string writeList(int members)
{
    fixture::TempEnv& env = environment();
    const auto member = env.path("member.tif");
    if (!std::filesystem::exists(member)) {
        fixture::SlidePlan plan;
        plan.width = kMemberSide;
        plan.height = kMemberSide;
        plan.levels = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        if (!fixture::writeSlide(member, plan, nullptr))
            return {};
    }
    std::ostringstream list;
    for (int i = 0; i < members; ++i)
        list << "member.tif " << i * kStep << ' ' << i * kStep << '\n';
    const auto path = env.path("diagonal-" + std::to_string(members) + ".ktc");
    return fixture::writeFile(path, list.str()) ? path.string() : std::string();
}

std::vector<Rect> diagonal(int members)
{
    std::vector<Rect> rects;
    for (int i = 0; i < members; ++i)
        rects.push_back({i * kStep, i * kStep, i * kStep + kMemberSide, i * kStep + kMemberSide});
    return rects;
}

// ---- The exhaustive reference search ----

bool inside(const Rect& e, int x, int y)
{
    return x >= e.l && x < e.r && y >= e.t && y < e.b;
}

// Follows the row from x1, one covering rectangle at a time, until x2 or a gap.
bool rowCovered(const std::vector<Rect>& rects, int y, int x1, int x2)
{
    int64_t x = x1;
    while (x < x2) {
        const Rect* found = nullptr;
        for (const Rect& e : rects)
            if (inside(e, int(x), y)) {
                found = &e;
                break;
            }
        if (!found)
            return false;
        x = found->r;
    }
    return true;
}

bool columnCovered(const std::vector<Rect>& rects, int x, int y1, int y2)
{
    int64_t y = y1;
    while (y < y2) {
        const Rect* found = nullptr;
        for (const Rect& e : rects)
            if (inside(e, x, int(y))) {
                found = &e;
                break;
            }
        if (!found)
            return false;
        y = found->b;
    }
    return true;
}

template <typename Before>
std::vector<int> order(int n, Before before)
{
    std::vector<int> o(n);
    for (int i = 0; i < n; ++i)
        o[i] = i;
    std::stable_sort(o.begin(), o.end(), before);
    return o;
}

// The largest rectangle whose edges are member edges and are covered by the members.
Rect referenceCrop(const std::vector<Rect>& rects)
{
    const int n = int(rects.size());
    const auto byL = order(n, [&](int a, int b) { return rects[a].l < rects[b].l; });
    const auto byT = order(n, [&](int a, int b) { return rects[a].t < rects[b].t; });
    const auto byR = order(n, [&](int a, int b) { return rects[a].r > rects[b].r; });
    const auto byB = order(n, [&](int a, int b) { return rects[a].b > rects[b].b; });
    const double minT = rects[byT[0]].t, maxR = rects[byR[0]].r, maxB = rects[byB[0]].b;
    double best = 0;
    Rect crop{0, 0, 0, 0};
    for (int f : byL) {
        const int l = rects[f].l;
        if ((maxR - l) * (maxB - minT) <= best)
            break;
        for (int g : byT) {
            const int t = rects[g].t;
            if ((maxR - l) * (maxB - t) <= best)
                break;
            if (t > rects[f].b || !columnCovered(rects, l, t, rects[f].t))
                continue;
            for (int h : byR) {
                const int r = rects[h].r;
                if (double(r - l) * (maxB - t) <= best)
                    break;
                if (!(l < r && rects[g].l <= r) || !rowCovered(rects, t, l, r))
                    continue;
                for (int k : byB) {
                    const int b = rects[k].b;
                    const double a = double(b - t) * (r - l);
                    if (a <= best)
                        break;
                    if (!(t < b && rects[h].t <= b))
                        continue;
                    if (!(columnCovered(rects, r - 1, t, b) && rowCovered(rects, b - 1, l, r) &&
                          columnCovered(rects, l, rects[f].b, b)))
                        continue;
                    best = a;
                    crop = {l, t, r, b};
                }
            }
        }
    }
    return crop;
}

// ---- The benchmark ----

void BM_CompositeCrop(benchmark::State& state)
{
    const int members = int(state.range(0));
    const std::string list = writeList(members);
    if (list.empty()) {
        state.SkipWithError("could not write the list");
        return;
    }
    const std::vector<Rect> rects = diagonal(members);
    std::vector<double> ratios;
    double readerTime = 0;
    int k = 0;
    for (auto _ : state) {
        double reader = 0, reference = 0;
        Rect crop{};
        int width = -1, height = -1;
        for (int side = 0; side < 2; ++side) {
            const bool readerSide = (side == 0) == (k % 2 == 0);
            const auto start = Clock::now();
            if (readerSide) {
                cRemoteConnection connection;
                connection.path = list.c_str();
                cImageFileLocal file(&connection);
                cClientContext context;
                if (!file.open(context, false)) {
                    state.SkipWithError("the list did not open");
                    return;
                }
                width = file.width;
                height = file.height;
                reader = since(start);
            } else {
                crop = referenceCrop(rects);
                benchmark::DoNotOptimize(crop);
                reference = since(start);
            }
        }
        if (k == 0 && (width != crop.r - crop.l || height != crop.b - crop.t)) {
            state.SkipWithError("the reader's crop differs from the reference's");
            return;
        }
        ratios.push_back(reader / reference);
        readerTime += reader;
        ++k;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    state.counters["ratio"] = median;
    state.counters["opens/s"] = benchmark::Counter(double(k) / readerTime);
    std::printf("%d members: open / reference search = %.4f (median of %d)\n", members, median, k);
}

BENCHMARK(BM_CompositeCrop)->Arg(100)->Arg(200)->Arg(400)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
