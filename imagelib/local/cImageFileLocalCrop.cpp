// The geometry that open computes after the files of a slide are read: the largest rectangle
// of a composite whose edges are covered by its scans, the crop of every level entry and of
// the thumbnail mosaic to it, and the trimming of scans that overlap a neighbour beyond a seam.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "base/cRegionList.h"
#include "pixel/PixelCopy.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// Makes a width x height RGB picture white outside the rectangle (x, y, w, h) that a copy fills.
void whiteAround(uint8_t* picture, int width, int height, int x, int y, int w, int h)
{
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (w <= 0 || h <= 0) {
        std::memset(picture, 255, rowBytes * static_cast<size_t>(height));
        return;
    }
    std::memset(picture, 255, rowBytes * static_cast<size_t>(y));
    for (int row = y; row < y + h; ++row) {
        uint8_t* line = picture + rowBytes * static_cast<size_t>(row);
        std::memset(line, 255, static_cast<size_t>(x) * 3);
        std::memset(line + static_cast<size_t>(x + w) * 3, 255, static_cast<size_t>(width - x - w) * 3);
    }
    std::memset(picture + rowBytes * static_cast<size_t>(y + h), 255, rowBytes * static_cast<size_t>(height - y - h));
}

// Truncation toward zero, kept inside the int range.
int toInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

struct EntryRect {
    double l, t, r, b;
};

// Entry numbers 0..n-1 in a stable order by key; `before(a, b)` is the strict order.
template <typename Before>
void sortEntries(std::array<int, cImageFile::kMaxLevelEntries>& order, int n, Before before)
{
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.begin() + n, before);
}

// The first position in order[0..n) whose edge is at most `limit`, for an order by that edge
// from the largest down.
template <typename Edge>
int firstAtMost(const std::array<int, cImageFile::kMaxLevelEntries>& order, int n, int64_t limit, Edge edge)
{
    const auto at = std::partition_point(order.begin(), order.begin() + n, [&](int e) { return edge(e) > limit; });
    return static_cast<int>(at - order.begin());
}

bool contains(const cImageLevel& e, int x, int y)
{
    return x >= e.xoff && y >= e.yoff && static_cast<int64_t>(x) < static_cast<int64_t>(e.xoff) + e.width &&
           static_cast<int64_t>(y) < static_cast<int64_t>(e.yoff) + e.height;
}

// Where the covered run of column x that ends just above y2 begins: the column is covered from
// y1 to y2 exactly when y1 is not above it. A walk upwards, as the reach walks go down.
int64_t columnStartAbove(const cImageFileLocal& file, int x, int y2)
{
    int64_t y = y2;
    for (;;) {
        if (y - 1 < INT_MIN)
            return y;
        const int probe = static_cast<int>(y - 1);
        int64_t next = y;
        for (int i = 0; i < file.levelEntryCount; ++i) {
            const cImageLevel& e = file.levels[i];
            if (contains(e, x, probe))
                next = std::min<int64_t>(next, e.yoff);
        }
        if (next == y)
            return y;
        y = next;
    }
}

// The crop search asks for the same coverage again and again; each reach is walked once.
class ReachCache {
public:
    explicit ReachCache(const cImageFileLocal& file) : file_(file) {}
    int64_t row(int y, int x) { return lookup(rows_, y, x, [&] { return file_.rowReach(y, x); }); }
    int64_t column(int x, int y) { return lookup(columns_, x, y, [&] { return file_.columnReach(x, y); }); }

private:
    template <typename Walk>
    static int64_t lookup(std::unordered_map<uint64_t, int64_t>& memo, int line, int from, Walk walk)
    {
        const uint64_t key = (uint64_t(uint32_t(line)) << 32) | uint32_t(from);
        const auto found = memo.find(key);
        if (found != memo.end())
            return found->second;
        const int64_t reach = walk();
        memo.emplace(key, reach);
        return reach;
    }

    const cImageFileLocal& file_;
    std::unordered_map<uint64_t, int64_t> rows_;
    std::unordered_map<uint64_t, int64_t> columns_;
};

} // namespace

int64_t cImageFileLocal::rowReach(int y, int x1) const
{
    // Whichever entry covers the current pixel, the walk goes on from the furthest right edge
    // among them: the first pixel that none covers is the same either way.
    int64_t x = x1;
    for (;;) {
        int64_t next = x;
        for (int i = 0; i < levelEntryCount; ++i) {
            const cImageLevel& e = levels[i];
            if (x <= INT_MAX && contains(e, static_cast<int>(x), y))
                next = std::max(next, static_cast<int64_t>(e.xoff) + e.width);
        }
        if (next == x)
            return x;
        x = next;
    }
}

int64_t cImageFileLocal::columnReach(int x, int y1) const
{
    int64_t y = y1;
    for (;;) {
        int64_t next = y;
        for (int i = 0; i < levelEntryCount; ++i) {
            const cImageLevel& e = levels[i];
            if (y <= INT_MAX && contains(e, x, static_cast<int>(y)))
                next = std::max(next, static_cast<int64_t>(e.yoff) + e.height);
        }
        if (next == y)
            return y;
        y = next;
    }
}

bool cImageFileLocal::rowCovered(int y, int x1, int x2) const
{
    return x2 <= rowReach(y, x1);
}

bool cImageFileLocal::columnCovered(int x, int y1, int y2) const
{
    return y2 <= columnReach(x, y1);
}

void cImageFileLocal::cropComposite(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    const int n = std::clamp(layers[0].levelCount, 0, std::min(levelEntryCount, static_cast<int>(kMaxLevelEntries)));
    if (n <= 0)
        return;

    std::array<EntryRect, kMaxLevelEntries> rect{};
    for (int i = 0; i < n; ++i) {
        const cImageLevel& e = levels[i];
        const double z = e.zoom;
        rect[i] = {z * e.xoff, z * e.yoff, z * (static_cast<double>(e.xoff) + e.width),
                   z * (static_cast<double>(e.yoff) + e.height)};
    }
    std::array<int, kMaxLevelEntries> byL{}, byT{}, byR{}, byB{};
    sortEntries(byL, n, [&](int a, int b) { return rect[a].l < rect[b].l; });
    sortEntries(byT, n, [&](int a, int b) { return rect[a].t < rect[b].t; });
    sortEntries(byR, n, [&](int a, int b) { return rect[a].r > rect[b].r; });
    sortEntries(byB, n, [&](int a, int b) { return rect[a].b > rect[b].b; });
    const int minT = toInt(rect[byT[0]].t);
    const int maxR = toInt(rect[byR[0]].r);
    const int maxB = toInt(rect[byB[0]].b);

    if (messenger.logging()) {
        for (int i = 0; i < n; ++i) {
            const cImageLevel& e = levels[i];
            messenger.log("file %d: %d,%d %dx%d -> %d,%d %dx%d", i, e.xoff, e.yoff, e.width, e.height,
                          toInt(e.zoom * e.xoff), toInt(e.zoom * e.yoff), toInt(e.zoom * e.width),
                          toInt(e.zoom * e.height));
        }
        messenger.log("... bitDepth=%d, Color Channels=%d", bitsPerSample, samplesPerPixel);
    }

    // The largest rectangle whose edges are entry edges (and, with edge trimming, covered).
    const bool trimEdges = readerFlagA;
    double best = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    auto area = [](double w, double h) { return w * h; };
    // Coverage only shrinks as a right or bottom edge moves out, so the candidates beyond the
    // covered reach are skipped at once instead of being tried one by one.
    ReachCache reach(*this);
    for (int fi = 0; fi < n; ++fi) {
        const int f = byL[fi];
        const int l = toInt(rect[f].l);
        if (area(static_cast<double>(maxR) - l, static_cast<double>(maxB) - minT) <= best)
            break;
        const int fTop = toInt(rect[f].t);
        const int fBottom = toInt(rect[f].b);
        // The left edge must be covered from the top down to this entry's top.
        const int64_t leftCoveredFrom = trimEdges ? columnStartAbove(*this, l, fTop) : 0;
        for (int gi = 0; gi < n; ++gi) {
            const int g = byT[gi];
            const int t = toInt(rect[g].t);
            if (area(static_cast<double>(maxR) - l, static_cast<double>(maxB) - t) <= best)
                break;
            if (t > rect[f].b)
                continue;
            if (trimEdges && t < leftCoveredFrom)
                continue;
            const int firstH = trimEdges ? firstAtMost(byR, n, reach.row(t, l), [&](int e) { return toInt(rect[e].r); })
                                         : 0;
            for (int hi = firstH; hi < n; ++hi) {
                const int h = byR[hi];
                const int r = toInt(rect[h].r);
                if (area(static_cast<double>(r) - l, static_cast<double>(maxB) - t) <= best)
                    break;
                if (!(l < r && rect[g].l <= r))
                    continue;
                int firstK = 0;
                if (trimEdges) {
                    const int64_t limit = std::min(reach.column(r - 1, t), reach.column(l, fBottom));
                    firstK = firstAtMost(byB, n, limit, [&](int e) { return toInt(rect[e].b); });
                }
                for (int ki = firstK; ki < n; ++ki) {
                    const int k = byB[ki];
                    const int b = toInt(rect[k].b);
                    const double a = area(static_cast<double>(b) - t, static_cast<double>(r) - l);
                    if (a <= best)
                        break;
                    if (!(t < b && rect[h].t <= b))
                        continue;
                    if (trimEdges && r > reach.row(b - 1, l))
                        continue;
                    if (messenger.logging())
                        messenger.log(".. bottom: ok, %d,%d %dx%d = %8.f", l, t, r, b, a);
                    best = a;
                    left = l;
                    top = t;
                    right = r;
                    bottom = b;
                }
            }
        }
    }

    cropThumbnail(left, top, right, bottom);

    width = toInt(static_cast<double>(right) - left);
    height = toInt(static_cast<double>(bottom) - top);
    for (int i = 0; i < levelEntryCount; ++i) {
        cImageLevel& e = levels[i];
        const double z = e.zoom > 0 ? e.zoom : 1.0;
        e.xoff -= toInt(left / z);
        e.yoff -= toInt(top / z);
        // A level pixel that covers the crop's last image pixels only in part is kept: it is
        // the only one that draws them (a 521-wide page halved from 1041 covers 1042).
        const double w = std::ceil(width / z) - e.xoff;
        if (w < e.width)
            e.width = std::max(0, toInt(w));
        const double h = std::ceil(height / z) - e.yoff;
        if (h < e.height)
            e.height = std::max(0, toInt(h));
    }
    for (int k = 0; k < std::min(seamCount, static_cast<int>(kMaxSeams)); ++k) {
        if (seamX[k] != 0)
            seamX[k] -= left;
        if (seamY[k] != 0)
            seamY[k] -= top;
    }
    if (messenger.logging())
        messenger.log("... cropped to %d,%d %dx%d", left, top, width, height);

    if (imageSize == 0.0f)
        imageSize = static_cast<float>(levels[0].bitsPerSample) * static_cast<float>(levels[0].samplesPerPixel) *
                    0.125f * static_cast<float>(width) * static_cast<float>(height) * static_cast<float>(layerCount);

    trimSeams(byL, byT, n);
}

void cImageFileLocal::cropThumbnail(int left, int top, int right, int bottom)
{
    const bool deferred = deferredThumbnail_.pending;
    if ((!thumbnail.pixels && !deferred) || thumbnail.width <= 0 || thumbnail.height <= 0)
        return;
    const double z = thumbnail.zoom > 0 ? thumbnail.zoom : 1.0;
    const int newWidth = std::clamp(toInt((static_cast<double>(right) - left) / z + 0.99999), 0, kMaxPictureSide);
    const int newHeight = std::clamp(toInt((static_cast<double>(bottom) - top) / z + 0.99999), 0, kMaxPictureSide);
    const int tx = toInt(left / z);
    const int ty = toInt(top / z);
    // A crop of the whole mosaic (a slide of one image) leaves its pixels as they are.
    if (tx == 0 && ty == 0 && newWidth == thumbnail.width && newHeight == thumbnail.height) {
        thumbnail.present = 0; // a cropped mosaic cannot be reloaded from a file
        return;
    }
    // A level's picture not decoded yet is cut when it is.
    if (deferred) {
        thumbnail.present = 0;
        deferredThumbnail_.cut = true;
        deferredThumbnail_.cutX = tx;
        deferredThumbnail_.cutY = ty;
        deferredThumbnail_.width = newWidth;
        deferredThumbnail_.height = newHeight;
        thumbnail.width = newWidth;
        thumbnail.height = newHeight;
        return;
    }
    std::unique_ptr<uint8_t[]> cropped =
        cutPicture(thumbnail.pixels.get(), thumbnail.width, thumbnail.height, tx, ty, newWidth, newHeight);
    if (!cropped)
        return;
    thumbnail.pixels = std::move(cropped);
    thumbnail.width = newWidth;
    thumbnail.height = newHeight;
    thumbnail.present = 0;
}

std::unique_ptr<uint8_t[]> cImageFileLocal::cutPicture(const uint8_t* pixels, int width, int height, int tx, int ty,
                                                       int newWidth, int newHeight)
{
    std::unique_ptr<uint8_t[]> cropped(new (std::nothrow) uint8_t[static_cast<size_t>(newWidth) * newHeight * 3 + 1]);
    if (!cropped)
        return nullptr;
    const int sx = std::max(tx, 0);
    const int sy = std::max(ty, 0);
    const int dx = std::max(-tx, 0);
    const int dy = std::max(-ty, 0);
    const int w = std::min({newWidth - dx, width - sx});
    const int h = std::min({newHeight - dy, height - sy});
    whiteAround(cropped.get(), newWidth, newHeight, dx, dy, std::max(w, 0), std::max(h, 0));
    if (w > 0 && h > 0)
        copyRectRGB(cropped.get(), static_cast<ptrdiff_t>(newWidth) * 3, dx, dy, w, h, pixels,
                    static_cast<ptrdiff_t>(width) * 3, sx, sy);
    return cropped;
}

bool cImageFileLocal::stripCovered(int f, int x, int y, int w, int h) const
{
    cRegionList free(w, h);
    while (!free.isEmpty()) {
        int32_t rx = 0, ry = 0, rw = 0, rh = 0;
        if (!free.getFirst(rx, ry, rw, rh))
            break;
        const int cx = x + rx;
        const int cy = y + ry;
        const cImageLevel* found = nullptr;
        for (int i = 0; i < levelEntryCount && !found; ++i) {
            if (i != f && contains(levels[i], cx, cy))
                found = &levels[i];
        }
        if (!found)
            return false;
        const int pw = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(found->xoff) + found->width - cx, rw));
        const int ph = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(found->yoff) + found->height - cy, rh));
        free.take(pw, ph);
    }
    return true;
}

void cImageFileLocal::trimSeams(const std::array<int, kMaxLevelEntries>& byL,
                                const std::array<int, kMaxLevelEntries>& byT, int n)
{
    const int seams = std::min(seamCount, static_cast<int>(kMaxSeams));
    for (int fi = 0; fi < n; ++fi) {
        cImageLevel& e = levels[byL[fi]];
        for (int k = 0; k < seams; ++k) {
            const int sx = seamX[k];
            const int64_t right = static_cast<int64_t>(e.xoff) + e.width;
            if (sx == 0 || !(e.xoff < sx && sx < right))
                continue;
            const int64_t stripHeight = static_cast<int64_t>(e.yoff) + e.height;
            if (stripCovered(byL[fi], sx, 0, static_cast<int>(right - sx),
                             static_cast<int>(std::clamp<int64_t>(stripHeight, 0, INT_MAX))))
                e.width = sx - e.xoff;
        }
    }
    for (int fi = 0; fi < n; ++fi) {
        cImageLevel& e = levels[byT[fi]];
        for (int k = 0; k < seams; ++k) {
            const int sy = seamY[k];
            const int64_t bottomEdge = static_cast<int64_t>(e.yoff) + e.height;
            if (sy == 0 || !(e.yoff < sy && sy < bottomEdge))
                continue;
            const int64_t stripWidth = static_cast<int64_t>(e.xoff) + e.width;
            if (stripCovered(byT[fi], 0, sy, static_cast<int>(std::clamp<int64_t>(stripWidth, 0, INT_MAX)),
                             static_cast<int>(bottomEdge - sy)))
                e.height = sy - e.yoff;
        }
    }
}
