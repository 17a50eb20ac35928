// The geometry of a prefetch pass: orientation of the view region, level rectangles, rings of
// tiles round the anchor, and the prefetch region of a motion code.
#include "client/cKovPrefetchGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace prefetch {

namespace {

// Which edges of the prefetch region lie outside the view, by motion code: left, right, top,
// bottom. The region leads in the direction of motion and keeps the view's trailing edges.
struct Extent {
    bool left, right, top, bottom;
};
constexpr Extent kExtents[13] = {
    {true, true, true, true},    // 0 no motion: all round
    {true, true, true, false},   // 1 up
    {false, true, true, false},  // 2 up-right
    {false, true, true, true},   // 3 right
    {false, true, false, true},  // 4 down-right
    {true, true, false, true},   // 5 down
    {true, false, false, true},  // 6 down-left
    {true, false, true, true},   // 7 left
    {true, false, true, false},  // 8 up-left
    {false, true, false, false}, // 9 right along a row
    {false, false, false, true}, // 10 down along a column
    {true, false, false, false}, // 11 left along a row
    {false, false, true, false}, // 12 up along a column
};

int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

int truncate(double value)
{
    if (std::isnan(value))
        return 0;
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return static_cast<int>(value);
}

Rect viewToImage(const Rect& view, int transform, int sw, int sh)
{
    const int64_t x = view.x, y = view.y, w = view.w, h = view.h;
    int64_t rx = x, ry = y, rw = w, rh = h;
    switch (transform) {
    case 1: rx = y; ry = sh - x - w; rw = h; rh = w; break;
    case 2: rx = sw - x - w; ry = sh - y - h; break;
    case 3: rx = sw - y - h; ry = x; rw = h; rh = w; break;
    case 4: ry = sh - y - h; break;
    case 5: rx = sw - y - h; ry = sh - x - w; rw = h; rh = w; break;
    case 6: rx = sw - x - w; break;
    case 7: rx = y; ry = x; rw = h; rh = w; break;
    default: break;
    }
    return Rect{clampToInt(rx), clampToInt(ry), clampToInt(rw), clampToInt(rh)};
}

LevelGeometry levelGeometry(const Rect& region, double sx, double sy, int anchorX, int anchorY)
{
    LevelGeometry level;
    if (!(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy))
        return level;
    level.x0 = truncate(region.x / sx);
    level.y0 = truncate(region.y / sy);
    level.w0 = truncate(region.w / sx + 0.99999);
    level.h0 = truncate(region.h / sy + 0.99999);
    level.cx = truncate(anchorX / sx + 0.5);
    level.cy = truncate(anchorY / sy + 0.5);
    return level;
}

Rect ring(const LevelGeometry& level, int m, int tw, int th)
{
    const double d = m - 0.5;
    const int64_t left = std::max<int64_t>(truncate(level.cx - tw * d), level.x0);
    const int64_t top = std::max<int64_t>(truncate(level.cy - th * d), level.y0);
    const int64_t right = std::min<int64_t>(truncate(level.cx + tw * d), int64_t(level.x0) + level.w0);
    const int64_t bottom = std::min<int64_t>(truncate(level.cy + th * d), int64_t(level.y0) + level.h0);
    return Rect{clampToInt(left), clampToInt(top), clampToInt(right - left), clampToInt(bottom - top)};
}

bool ringCovers(const LevelGeometry& level, const Rect& r)
{
    return r.x <= level.x0 && r.y <= level.y0 && r.w >= level.w0 && r.h >= level.h0;
}

int ringLimit(const LevelGeometry& level, int tw, int th)
{
    if (tw <= 0 || th <= 0)
        return 1;
    // Ring m reaches (m - 0.5) tiles from the centre each way; it must pass both edges.
    const double dx = std::max(std::abs(double(level.cx) - level.x0),
                               std::abs(double(level.x0) + level.w0 - level.cx));
    const double dy = std::max(std::abs(double(level.cy) - level.y0),
                               std::abs(double(level.y0) + level.h0 - level.cy));
    const double m = std::max(dx / tw, dy / th) + 2.0;
    return m < 1e9 ? static_cast<int>(m) : 1000000000;
}

Rect prefetchRegion(const Rect& view, int motion, int tw, int th, double iw, double ih)
{
    if (motion < 0 || motion > 12)
        motion = 0;
    const Extent& e = kExtents[motion];
    const int64_t rx = view.x, ry = view.y, rw = view.w, rh = view.h;
    const int64_t reachX = int64_t(kPrefetchTiles) * tw;
    const int64_t reachY = int64_t(kPrefetchTiles) * th;
    const int64_t left = e.left ? rx - reachX : rx;
    const int64_t right = e.right ? rx + rw + reachX : rx + rw;
    const int64_t top = e.top ? ry - reachY : ry;
    const int64_t bottom = e.bottom ? ry + rh + reachY : ry + rh;

    // Doubles from here: the input region's zoomed size is one.
    double px = double(left), py = double(top);
    double pw = double(right - left), ph = double(bottom - top);
    if (px < 0) {
        if (motion == 11 && px < -double(rw)) {
            py -= double(rh); // continues at the end of the row above
            px = truncate(px + iw);
        } else {
            px = 0;
        }
    }
    if (py < 0) {
        if (motion == 12 && py < -double(rh)) {
            px += double(rw); // continues at the bottom of the column to the right
            py = truncate(py + ih);
        } else {
            py = 0;
        }
    }
    if (px + pw > iw) {
        if (motion == 9 && px + pw > iw + double(rw)) {
            py += double(rh); // continues at the start of the row below
            pw = truncate(px + pw - iw);
            px = 0;
        } else {
            pw = truncate(iw - px);
        }
    }
    if (py + ph > ih) {
        if (motion == 10 && py + ph > ih + double(rh)) {
            px -= double(rw); // continues at the top of the column to the left
            ph = truncate(py + ph - ih);
            py = 0;
        } else {
            ph = truncate(ih - py);
        }
    }
    return Rect{truncate(px), truncate(py), truncate(pw), truncate(ph)};
}

} // namespace prefetch
