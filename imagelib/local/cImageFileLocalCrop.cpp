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

namespace {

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

// Stable insertion sort of entry numbers 0..n-1 by key; `before(a, b)` is the strict order.
template <typename Before>
void insertionSort(std::array<int, cImageFile::kMaxLevelEntries>& order, int n, Before before)
{
    for (int i = 0; i < n; ++i)
        order[i] = i;
    for (int i = 1; i < n; ++i) {
        const int item = order[i];
        int j = i - 1;
        while (j >= 0 && before(item, order[j])) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = item;
    }
}

bool contains(const cImageLevel& e, int x, int y)
{
    return x >= e.xoff && y >= e.yoff && static_cast<int64_t>(x) < static_cast<int64_t>(e.xoff) + e.width &&
           static_cast<int64_t>(y) < static_cast<int64_t>(e.yoff) + e.height;
}

} // namespace

bool cImageFileLocal::rowCovered(int y, int x1, int x2) const
{
    int64_t x = x1;
    while (x < x2) {
        const cImageLevel* found = nullptr;
        for (int i = 0; i < levelEntryCount && !found; ++i) {
            if (contains(levels[i], static_cast<int>(x), y))
                found = &levels[i];
        }
        if (!found)
            return false;
        x = static_cast<int64_t>(found->xoff) + found->width;
    }
    return true;
}

bool cImageFileLocal::columnCovered(int x, int y1, int y2) const
{
    int64_t y = y1;
    while (y < y2) {
        const cImageLevel* found = nullptr;
        for (int i = 0; i < levelEntryCount && !found; ++i) {
            if (contains(levels[i], x, static_cast<int>(y)))
                found = &levels[i];
        }
        if (!found)
            return false;
        y = static_cast<int64_t>(found->yoff) + found->height;
    }
    return true;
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
    insertionSort(byL, n, [&](int a, int b) { return rect[a].l < rect[b].l; });
    insertionSort(byT, n, [&](int a, int b) { return rect[a].t < rect[b].t; });
    insertionSort(byR, n, [&](int a, int b) { return rect[a].r > rect[b].r; });
    insertionSort(byB, n, [&](int a, int b) { return rect[a].b > rect[b].b; });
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
    for (int fi = 0; fi < n; ++fi) {
        const int f = byL[fi];
        const int l = toInt(rect[f].l);
        if (area(static_cast<double>(maxR) - l, static_cast<double>(maxB) - minT) <= best)
            break;
        for (int gi = 0; gi < n; ++gi) {
            const int g = byT[gi];
            const int t = toInt(rect[g].t);
            if (area(static_cast<double>(maxR) - l, static_cast<double>(maxB) - t) <= best)
                break;
            if (t > rect[f].b)
                continue;
            if (trimEdges && !columnCovered(l, t, toInt(rect[f].t)))
                continue;
            for (int hi = 0; hi < n; ++hi) {
                const int h = byR[hi];
                const int r = toInt(rect[h].r);
                if (area(static_cast<double>(r) - l, static_cast<double>(maxB) - t) <= best)
                    break;
                if (!(l < r && rect[g].l <= r))
                    continue;
                if (trimEdges && !rowCovered(t, l, r))
                    continue;
                for (int ki = 0; ki < n; ++ki) {
                    const int k = byB[ki];
                    const int b = toInt(rect[k].b);
                    const double a = area(static_cast<double>(b) - t, static_cast<double>(r) - l);
                    if (a <= best)
                        break;
                    if (!(t < b && rect[h].t <= b))
                        continue;
                    if (trimEdges && !(columnCovered(r - 1, t, b) && rowCovered(b - 1, l, r) &&
                                       columnCovered(l, toInt(rect[f].b), b)))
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
        const double w = width / z - e.xoff;
        if (w < e.width)
            e.width = std::max(0, toInt(w));
        const double h = height / z - e.yoff;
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
    if (!thumbnail.pixels || thumbnail.width <= 0 || thumbnail.height <= 0)
        return;
    const double z = thumbnail.zoom > 0 ? thumbnail.zoom : 1.0;
    const int newWidth = std::clamp(toInt((static_cast<double>(right) - left) / z + 0.99999), 0, kMaxPictureSide);
    const int newHeight = std::clamp(toInt((static_cast<double>(bottom) - top) / z + 0.99999), 0, kMaxPictureSide);
    const int tx = toInt(left / z);
    const int ty = toInt(top / z);
    std::unique_ptr<uint8_t[]> cropped(new (std::nothrow) uint8_t[static_cast<size_t>(newWidth) * newHeight * 3 + 1]);
    if (!cropped)
        return;
    std::memset(cropped.get(), 255, static_cast<size_t>(newWidth) * newHeight * 3);
    const int sx = std::max(tx, 0);
    const int sy = std::max(ty, 0);
    const int dx = std::max(-tx, 0);
    const int dy = std::max(-ty, 0);
    const int w = std::min({newWidth - dx, thumbnail.width - sx});
    const int h = std::min({newHeight - dy, thumbnail.height - sy});
    if (w > 0 && h > 0)
        copyRectRGB(cropped.get(), static_cast<ptrdiff_t>(newWidth) * 3, dx, dy, w, h, thumbnail.pixels.get(),
                    static_cast<ptrdiff_t>(thumbnail.width) * 3, sx, sy);
    thumbnail.pixels = std::move(cropped);
    thumbnail.width = newWidth;
    thumbnail.height = newHeight;
    thumbnail.present = 0; // a cropped mosaic cannot be reloaded from a file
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
