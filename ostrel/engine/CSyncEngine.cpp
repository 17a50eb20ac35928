#include "ostrel/engine/CSyncEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// The angle grid is fixed once, from this value of pi, so that both -180 and +180 degrees are
// tried and every build searches the same angles.
constexpr double kPi = 3.14159265358979;
const double kUnit = kPi / 180.0;
const double kStep = 2.0 * kUnit;
const double kStart = -180.0 * kUnit;

// The smaller of the value and the upper bound; anything not above 0 (a NaN too) gives 0.
double clampToExtent(double value, double upper)
{
    const double v = std::min(value, upper);
    return v > 0.0 ? v : 0.0;
}

// floor(v), kept within 0 .. last; NaN gives 0.
int32_t clampedIndex(double v, int32_t last)
{
    if (!(v > 0.0))
        return 0;
    if (v >= double(last))
        return last;
    return int32_t(v);
}

// trunc(q) as a 32-bit integer; a NaN or a value outside the range gives the smallest integer.
int32_t truncToInt32(double q)
{
    constexpr double lo = double(std::numeric_limits<int32_t>::min());
    constexpr double hi = double(std::numeric_limits<int32_t>::max());
    if (!(q >= lo && q < hi + 1.0))
        return std::numeric_limits<int32_t>::min();
    return int32_t(std::trunc(q));
}

} // namespace

double CSyncEngine::angleAt(int k)
{
    return kStart + k * kStep;
}

CSyncEngine::CSyncEngine() : slots_(kSlots) {}

CSyncEngine::SlotState CSyncEngine::state(int32_t index) const
{
    return validIndex(index) ? slots_[size_t(index - 1)].state : SlotState::Empty;
}

int32_t CSyncEngine::resampledWidth(int32_t index) const
{
    return validIndex(index) ? slots_[size_t(index - 1)].resampled.w : 0;
}

int32_t CSyncEngine::resampledHeight(int32_t index) const
{
    return validIndex(index) ? slots_[size_t(index - 1)].resampled.h : 0;
}

double CSyncEngine::scale(int32_t index) const
{
    return validIndex(index) ? slots_[size_t(index - 1)].scale : 0.0;
}

int32_t CSyncEngine::AddImage(std::vector<uint8_t>&& thumbnail, int32_t width, int32_t height, double MPP, float Zoom,
                              int32_t& index)
{
    index = 0;
    // A buffer that does not hold the stated picture counts as absent: the engine would read
    // past it otherwise.
    if (thumbnail.empty() || width <= 0 || height <= 0
        || uint64_t(thumbnail.size()) != uint64_t(width) * uint64_t(height) * 3u)
        return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        SyncImage& s = slots_[size_t(slot)];
        if (s.state != SlotState::Empty)
            continue;
        s.thumbnail.w = width;
        s.thumbnail.h = height;
        s.thumbnail.rgb = std::move(thumbnail);
        s.width = width;
        s.height = height;
        s.MPP = MPP;
        s.Zoom = double(Zoom);
        s.scale = 0.0;
        s.state = SlotState::Added;
        index = slot + 1;
        return index;
    }
    return -1;
}

void CSyncEngine::emptySlot(int slot)
{
    SyncImage& s = slots_[size_t(slot)];
    s.thumbnail = {};
    s.resampled = {};
    s.width = s.height = 0;
    s.MPP = s.Zoom = s.scale = 0.0;
    for (SyncPair& pair : s.pairs)
        pair = {};
    // No other slot keeps a mapping into the freed slot.
    for (int other = 0; other < kSlots; ++other) {
        if (other != slot)
            slots_[size_t(other)].pairs[size_t(slot)] = {};
    }
    s.state = SlotState::Empty;
}

int32_t CSyncEngine::RemoveImage(int32_t index)
{
    if (!validIndex(index) || slots_[size_t(index - 1)].state == SlotState::Empty)
        return -1;
    emptySlot(index - 1);
    return 0;
}

int32_t CSyncEngine::RemoveAllImages()
{
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slots_[size_t(slot)].state != SlotState::Empty)
            emptySlot(slot);
    }
    return 0;
}

double CSyncEngine::CommonScale() const
{
    double largest = 0.0;
    for (const SyncImage& s : slots_) {
        if (s.state == SlotState::Empty)
            continue;
        // A slide without a usable physical size (a Zoom or MPP of 0) would make every other
        // slide vanish at the common scale; it is left out and cannot be aligned itself.
        for (double extent : {double(s.width) * s.MPP / s.Zoom, double(s.height) * s.MPP / s.Zoom}) {
            if (std::isfinite(extent) && extent > largest)
                largest = extent;
        }
    }
    return largest / kScaleDivisor;
}

int32_t CSyncEngine::Synchronize()
{
    const double S = CommonScale();
    if (!(S > 0.0) || !std::isfinite(S))
        return 0;

    // Resampled copies at the common scale, their darkness maps and centroids: these do not
    // change between the pairs a slide takes part in, so they are made once per slide.
    std::array<bool, kSlots> usable{};
    std::array<DoubleMap, kSlots> darkness;
    std::array<Centroid, kSlots> centroids;
    for (int slot = 0; slot < kSlots; ++slot) {
        SyncImage& s = slots_[size_t(slot)];
        if (s.state == SlotState::Empty)
            continue;
        for (SyncPair& pair : s.pairs)
            pair = {};
        const double factor = s.MPP / s.Zoom / S;
        s.resampled = {};
        if (std::isfinite(factor) && factor > 0.0)
            s.resampled = Resample(s.thumbnail, float(factor));
        if (s.resampled.rgb.empty()) {
            // Too small (or without a size) to be aligned: it stays registered but unsynchronised.
            s.scale = 0.0;
            s.state = SlotState::Added;
            continue;
        }
        usable[size_t(slot)] = true;
        darkness[size_t(slot)] = DarknessMap(s.resampled);
        centroids[size_t(slot)] = DarknessCentroid(darkness[size_t(slot)]);
    }

    for (int i = 0; i < kSlots; ++i) {
        if (!usable[size_t(i)])
            continue;
        SyncImage& si = slots_[size_t(i)];
        for (int j = 0; j < kSlots; ++j) {
            if (j == i || !usable[size_t(j)] || si.pairs[size_t(j)].aligned)
                continue;
            SyncImage& sj = slots_[size_t(j)];
            const double t = FindRotation(darkness[size_t(i)], darkness[size_t(j)]);
            const double C = std::cos(t);
            const double Sn = std::sin(t);
            const Centroid& c1 = centroids[size_t(i)];
            const Centroid& c2 = centroids[size_t(j)];
            const int32_t wI = si.resampled.w, hI = si.resampled.h;
            const int32_t wJ = sj.resampled.w, hJ = sj.resampled.h;

            SyncPair& ij = si.pairs[size_t(j)];
            ij.xMap = DoubleMap(wI, hI);
            ij.yMap = DoubleMap(wI, hI);
            for (int32_t r = 0; r < hI; ++r) {
                for (int32_t c = 0; c < wI; ++c) {
                    const double X = c2.x + C * (c - c1.x) - Sn * (r - c1.y);
                    const double Y = c2.y + C * (r - c1.y) + Sn * (c - c1.x);
                    ij.xMap.at(c, r) = clampToExtent(X, wJ - 1);
                    ij.yMap.at(c, r) = clampToExtent(Y, hJ - 1);
                }
            }
            SyncPair& ji = sj.pairs[size_t(i)];
            ji.xMap = DoubleMap(wJ, hJ);
            ji.yMap = DoubleMap(wJ, hJ);
            for (int32_t r = 0; r < hJ; ++r) {
                for (int32_t c = 0; c < wJ; ++c) {
                    const double X = c1.x + C * (c - c2.x) + Sn * (r - c2.y);
                    const double Y = c1.y + C * (r - c2.y) - Sn * (c - c2.x);
                    ji.xMap.at(c, r) = clampToExtent(X, wI - 1);
                    ji.yMap.at(c, r) = clampToExtent(Y, hI - 1);
                }
            }
            ij.aligned = true;
            ji.aligned = true;
        }
        si.scale = double(si.resampled.w) * si.Zoom / double(si.width);
        si.state = SlotState::Synchronized;
    }
    return 0;
}

int32_t CSyncEngine::MapPoint(int32_t srcIndex, int32_t x, int32_t y, int32_t destIndex, int32_t& destX,
                              int32_t& destY) const
{
    destX = 0;
    destY = 0;
    if (!validIndex(srcIndex) || !validIndex(destIndex))
        return -1;
    const SyncImage& src = slots_[size_t(srcIndex - 1)];
    const SyncImage& dest = slots_[size_t(destIndex - 1)];
    if (src.state != SlotState::Synchronized || dest.state != SlotState::Synchronized)
        return -1;
    if (srcIndex == destIndex) {
        destX = x;
        destY = y;
        return 0;
    }
    const SyncPair& pair = src.pairs[size_t(destIndex - 1)];
    if (!pair.aligned || pair.xMap.v.empty())
        return -1;

    const double fx = double(x) * src.scale;
    const double fy = double(y) * src.scale;
    const double fx0 = std::floor(fx), fx1 = std::ceil(fx);
    const double fy0 = std::floor(fy), fy1 = std::ceil(fy);
    // Weights from the unclamped position; a point beyond an edge takes the edge's values.
    const double ax0 = fx0 + 1.0 - fx, ax1 = 1.0 - ax0;
    const double ay0 = fy0 + 1.0 - fy, ay1 = 1.0 - ay0;
    const int32_t lastCol = src.resampled.w - 1, lastRow = src.resampled.h - 1;
    const int32_t x0 = clampedIndex(fx0, lastCol), x1 = clampedIndex(fx1, lastCol);
    const int32_t y0 = clampedIndex(fy0, lastRow), y1 = clampedIndex(fy1, lastRow);

    auto interpolate = [&](const DoubleMap& m) {
        return ay0 * (ax0 * m.at(x0, y0) + ax1 * m.at(x1, y0)) + ay1 * (ax0 * m.at(x0, y1) + ax1 * m.at(x1, y1));
    };
    const double X = interpolate(pair.xMap);
    const double Y = interpolate(pair.yMap);
    const double d = dest.scale;
    if (d == 0.0)
        return 0;
    destX = truncToInt32(X / d);
    destY = truncToInt32(Y / d);
    return 0;
}

RgbImage CSyncEngine::Resample(const RgbImage& in, float c)
{
    RgbImage out;
    const double cd = double(c);
    if (in.w <= 0 || in.h <= 0 || !(cd > 0.0) || !std::isfinite(cd))
        return out;
    const double wd = std::floor(in.w * cd);
    const double hd = std::floor(in.h * cd);
    // The common scale keeps copies near 100 pixels; anything far beyond is not a copy to make.
    if (!(wd >= 1.0 && hd >= 1.0) || wd > 1e5 || hd > 1e5 || wd * hd > 1e8)
        return out;
    out.w = int32_t(wd);
    out.h = int32_t(hd);
    out.rgb.resize(size_t(out.w) * size_t(out.h) * 3u);
    const int32_t lastRow = in.h - 1, lastCol = in.w - 1;
    auto pixel = [&](int32_t row, int32_t col, int ch) {
        return double(in.rgb[(size_t(row) * size_t(in.w) + size_t(col)) * 3u + size_t(ch)]);
    };
    for (int32_t i = 0; i < out.h; ++i) {
        const double y = i / cd;
        const double r0d = std::floor(y);
        const double wr = r0d + 1.0 - y;
        // Past the last row or column (factors of 1 or more) the last one stands in.
        const int32_t r0 = std::min(int32_t(r0d), lastRow);
        const int32_t r1 = std::min(r0 + 1, lastRow);
        for (int32_t j = 0; j < out.w; ++j) {
            const double x = j / cd;
            const double c0d = std::floor(x);
            const double wc = c0d + 1.0 - x;
            const int32_t c0 = std::min(int32_t(c0d), lastCol);
            const int32_t c1 = std::min(c0 + 1, lastCol);
            for (int ch = 0; ch < 3; ++ch) {
                const double v = std::floor(wc * (wr * pixel(r0, c0, ch) + (1.0 - wr) * pixel(r1, c0, ch))
                                            + (1.0 - wc) * (wr * pixel(r0, c1, ch) + (1.0 - wr) * pixel(r1, c1, ch)));
                out.rgb[(size_t(i) * size_t(out.w) + size_t(j)) * 3u + size_t(ch)] =
                    uint8_t(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return out;
}

DoubleMap CSyncEngine::DarknessMap(const RgbImage& in)
{
    DoubleMap d(in.w, in.h);
    const size_t n = size_t(in.w) * size_t(in.h);
    for (size_t k = 0; k < n; ++k) {
        const double grey = (double(in.rgb[3 * k]) + in.rgb[3 * k + 1] + in.rgb[3 * k + 2]) / 3.0;
        const double dark = kDarknessReference - grey;
        d.v[k] = dark > 0.0 ? dark : 0.0;
    }
    return d;
}

Centroid CSyncEngine::DarknessCentroid(const DoubleMap& d)
{
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (int32_t r = 0; r < d.h; ++r) {
        for (int32_t c = 0; c < d.w; ++c) {
            const double v = d.at(c, r);
            sum += v;
            sx += c * v;
            sy += r * v;
        }
    }
    // Without darkness the quotients are no numbers; the mappings built from them clamp to 0.
    return {sx / sum, sy / sum, sum > 0.0};
}

DoubleMap CSyncEngine::RotateMap(const DoubleMap& d, double t)
{
    DoubleMap out(d.w, d.h);
    const double cx = d.w * 0.5, cy = d.h * 0.5;
    const double C = std::cos(t), S = std::sin(t);
    // The per-column and per-row products are the same for every cell of a column or row;
    // they are summed in the same order as for a single cell, so the result is unchanged.
    std::vector<double> colCos(size_t(d.w)), colSin(size_t(d.w));
    for (int32_t c = 0; c < d.w; ++c) {
        colCos[size_t(c)] = C * (c - cx);
        colSin[size_t(c)] = S * (c - cx);
    }
    for (int32_t r = 0; r < d.h; ++r) {
        const double rowSin = S * (r - cy);
        const double rowCos = C * (r - cy);
        for (int32_t c = 0; c < d.w; ++c) {
            const double sxd = std::trunc(cx + 0.5 + colCos[size_t(c)] + rowSin);
            const double syd = std::trunc(cy + 0.5 + rowCos - colSin[size_t(c)]);
            if (sxd < 0.0 || sxd > d.w - 1 || syd < 0.0 || syd > d.h - 1)
                continue;
            out.at(c, r) = d.at(int32_t(sxd), int32_t(syd));
        }
    }
    return out;
}

double CSyncEngine::SquaredDifference(const DoubleMap& a, const Centroid& ca, const DoubleMap& b, const Centroid& cb)
{
    if (!ca.valid || !cb.valid)
        return 0.0;
    const int32_t Xa = int32_t(std::trunc(ca.x + 0.5)), Ya = int32_t(std::trunc(ca.y + 0.5));
    const int32_t Xb = int32_t(std::trunc(cb.x + 0.5)), Yb = int32_t(std::trunc(cb.y + 0.5));
    const int32_t dx = Xb - Xa, dy = Yb - Ya; // A's cell (c, r) meets B's cell (c + dx, r + dy)
    const int32_t r0 = std::max(0, Ya - Yb), r1 = std::min(a.h - 1, b.h - 1 + Ya - Yb);
    const int32_t c0 = std::max(0, Xa - Xb), c1 = std::min(a.w - 1, b.w - 1 + Xa - Xb);
    double sum = 0.0;
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
            const double diff = a.at(c, r) - b.at(c + dx, r + dy);
            sum += diff * diff;
        }
    }
    return sum;
}

double CSyncEngine::FindRotation(const DoubleMap& d1, const DoubleMap& d2)
{
    const Centroid c2 = DarknessCentroid(d2);
    int best = 0;
    double bestScore = 0.0;
    for (int k = 0; k < kAngles; ++k) {
        const DoubleMap turned = RotateMap(d1, angleAt(k));
        const double score = SquaredDifference(turned, DarknessCentroid(turned), d2, c2);
        // On equal scores the earlier, more negative angle stays.
        if (k == 0 || score < bestScore) {
            best = k;
            bestScore = score;
        }
    }
    return angleAt(best);
}

} // namespace ostrel
