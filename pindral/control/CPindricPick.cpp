// Picking a region by click: the region whose outline lies nearest to the clicked point, within
// 20 screen pixels. Distances are whole image pixels in stored (un-transformed) coordinates.
#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;
using ::annotations::CRegions;

namespace {

// A displayed point back to stored coordinates, rounded to whole pixels (halves to even).
void untransformPixel(CViewportCtrl& viewport, int32_t& x, int32_t& y)
{
    // The viewport rewrites both coordinates in place as doubles, so they are copied out first and
    // rounded back afterwards. x and y are overwritten, and both must belong to the same point.
    double dx = x;
    double dy = y;
    viewport.UnTransformPoint(dx, dy);
    x = RoundEven(dx);
    y = RoundEven(dy);
}

// Vertex indexes start at 1 here: the callers below walk from 1 to VertexCount(). The region
// supplies the stored position itself, so no trip through the viewport is needed.
int32_t storedX(const CRegion& region, int32_t index)
{
    return RoundEven(region.VertexXDblUntransformed(index));
}

int32_t storedY(const CRegion& region, int32_t index)
{
    return RoundEven(region.VertexYDblUntransformed(index));
}

// The largest tolerance for which tol + 1 and the grown bounding boxes stay in range.
constexpr int32_t kMaxTolerance = INT32_MAX / 4;

} // namespace

int32_t CPindric::PointDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    // Widening before the subtraction keeps far-apart coordinates from overflowing int32_t. The
    // offsets 3 and 4 give 5; a distance below one half rounds to 0 and counts as an exact hit.
    const double dx = double(ax) - double(bx);
    const double dy = double(ay) - double(by);
    return RoundEven(std::sqrt(dx * dx + dy * dy));
}

// Distance from point p to the segment a-b. A result above tol can be merely the distance to the
// endless line through a and b, which is no more than the true one; that suffices because callers
// treat anything above tol as a miss.
int32_t CPindric::SegmentDistance(int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                                  int32_t tol)
{
    // A vertical segment has no finite slope, so it must be handled before the division below. Two
    // equal ends also land here and give the plain point distance.
    if (ax == bx) {
        const int32_t lo = std::min(ay, by);
        const int32_t hi = std::max(ay, by);
        if (py < lo || py > hi)
            return std::min(PointDistance(px, py, ax, ay), PointDistance(px, py, bx, by));
        return RoundEven(std::abs(double(ax) - double(px)));
    }
    // The line is written as y = m * x + c, and the perpendicular distance follows from m and c.
    const double m = (double(by) - double(ay)) / (double(bx) - double(ax));
    const double c = ay - ax * m;
    const int32_t perp = RoundEven(std::abs(py - px * m - c) / std::sqrt(m * m + 1));
    if (perp > tol)
        return perp;
    // Near the line: is the foot of the perpendicular beyond an end of the segment?
    const double q = RoundEven(double(perp) * perp);
    const double pa = PointDistance(ax, ay, px, py);
    const double pb = PointDistance(bx, by, px, py);
    // By Pythagoras, ea and eb are the distances from each end to the foot of the perpendicular.
    // If they add up to more than the segment's length, the foot lies outside it and the nearer
    // end counts. For (0,0)-(10,0) and the point (14,3), perp is 3, ea 14 and eb 4; 18 exceeds 10,
    // so the result is 5, the distance to (10,0).
    const int32_t ea = RoundEven(std::sqrt(std::max(0.0, pa * pa - q)));
    const int32_t eb = RoundEven(std::sqrt(std::max(0.0, pb * pb - q)));
    if (double(PointDistance(ax, ay, bx, by)) < double(ea) + double(eb))
        return std::min(PointDistance(px, py, ax, ay), PointDistance(px, py, bx, by));
    return perp;
}

int32_t CPindric::PolylineDistance(int32_t x, int32_t y, const CRegion& region, int32_t tol)
{
    // tol + 1 stands for "nothing in reach" and also caps the result. With fewer than two vertices
    // the loop does not run and this value is returned.
    int32_t result = tol + 1;
    const int32_t n = region.VertexCount();
    for (int32_t i = 1; i < n; ++i) {
        result = std::min(result, SegmentDistance(x, y, storedX(region, i), storedY(region, i),
                                                  storedX(region, i + 1), storedY(region, i + 1), tol));
    }
    return result;
}

int32_t CPindric::PolygonDistance(int32_t x, int32_t y, const CRegion& region, int32_t tol)
{
    const int32_t result = PolylineDistance(x, y, region, tol);
    const int32_t n = region.VertexCount();
    if (n < 1)
        return result;
    // The closing edge from the last vertex back to the first completes the outline. Being inside
    // the polygon does not count as a hit, since just the edges are measured.
    return std::min(result, SegmentDistance(x, y, storedX(region, n), storedY(region, n), storedX(region, 1),
                                            storedY(region, 1), tol));
}

int32_t CPindric::EllipseDistance(int32_t x, int32_t y, const CRegion& region, int32_t tol) const
{
    CViewportCtrl& viewport = vpViewer();
    int32_t l = region.Left();
    int32_t t = region.Top();
    int32_t r = region.Right();
    int32_t b = region.Bottom();
    untransformPixel(viewport, l, t);
    untransformPixel(viewport, r, b);
    int32_t rx = RoundEven((double(r) - l) / 2);
    int32_t ry = RoundEven((double(b) - t) / 2);
    // The ellipse is laid out in the displayed orientation.
    if (transform() % 2 != 0)
        std::swap(rx, ry);
    // Taking the smaller coordinate of the first two vertices makes the centre independent of the
    // order in which those corners were drawn.
    const int32_t cx = RoundEven(double(rx) + std::min(region.VertexX(1), region.VertexX(2)));
    const int32_t cy = RoundEven(double(ry) + std::min(region.VertexY(1), region.VertexY(2)));
    int32_t result = tol + 1;
    constexpr double kTurn = 6.28318530717958;
    const double step = kTurn / 360;
    // The outline is sampled at steps of one degree, and the result is the distance to the nearest
    // sample. Samples are computed in displayed coordinates and must be brought back to stored
    // ones before they are compared with x and y.
    for (double a = 0; a <= kTurn; a += step) {
        int32_t px = RoundEven(rx * std::cos(a) + cx);
        int32_t py = RoundEven(ry * std::sin(a) + cy);
        untransformPixel(viewport, px, py);
        result = std::min(result, PointDistance(px, py, x, y));
    }
    return result;
}

// Measures three strokes: the shaft, and the two head edges running from vertex 1 to the barbs.
// The edge joining the barbs is not measured.
int32_t CPindric::ArrowDistance(int32_t x, int32_t y, const CRegion& region, int32_t tol)
{
    const int32_t x1 = storedX(region, 1);
    const int32_t y1 = storedY(region, 1);
    const int32_t x2 = storedX(region, 2);
    const int32_t y2 = storedY(region, 2);
    int32_t result = tol + 1;
    const int32_t shaft = SegmentDistance(x, y, x1, y1, x2, y2, tol);
    if (shaft < result) {
        if (shaft == 0)
            return 0;
        result = shaft;
    }
    // The head (at vertex 1): half its width across the shaft.
    const double dx = double(x2) - x1;
    const double dy = double(y2) - y1;
    double ox = 0;
    double oy = 0;
    if (x1 == x2 && y1 == y2) {
        // A head without a shaft has no width.
        ox = 0;
    } else if (y2 == y1) {
        oy = dx * 0.2 / 2;
    } else if (x2 == x1) {
        ox = dy * 0.2 / 2;
    } else {
        // Neither dx nor dy is zero here, so both divisions are defined. q is the slope across the
        // shaft, and (ox, oy) is a step of 7.5% of the shaft's length in that direction. For
        // (0,0)-(30,40), len is 50 and q is -0.75, giving ox = 3 and oy = -2.25.
        const double m = dy / dx;
        const double q = -1 / m;
        const double len = std::pow(dx * dx + dy * dy, 0.5);
        ox = (len * 0.15 / 2) / std::pow(q * q + 1, 0.5);
        oy = q * ox;
    }
    // The head's base crosses the shaft a fifth of the way from vertex 1, and the barbs lie on
    // either side of it, so the sign of the offset does not matter. In the example above the base
    // is (6,8) and the barbs are (3,10) and (9,6).
    const int32_t hx = RoundEven(dx * 0.2 + x1);
    const int32_t hy = RoundEven(dy * 0.2 + y1);
    const int32_t p1x = RoundEven(hx - ox);
    const int32_t p1y = RoundEven(hy - oy);
    const int32_t p2x = RoundEven(hx + ox);
    const int32_t p2y = RoundEven(hy + oy);
    result = std::min(result, SegmentDistance(x, y, x1, y1, p1x, p1y, tol));
    result = std::min(result, SegmentDistance(x, y, x1, y1, p2x, p2y, tol));
    return result;
}

// x and y must already be stored coordinates. Returns tol + 1 with regionIndex 0 when nothing is
// in reach, otherwise the distance and the 1-based index of the region.
int32_t CPindric::NearestRegionInLayer(int32_t x, int32_t y, int32_t layerIndex, int32_t tol,
                                       int32_t& regionIndex) const
{
    int32_t result = tol + 1;
    regionIndex = 0;
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return result;
    const com::Ptr<CAnnotation> layer = collection->Item(layerIndex).value;
    if (!layer)
        return result;
    const com::Ptr<CRegions> regions = layer->Regions();
    const int32_t count = regions ? regions->Count() : 0;
    CViewportCtrl& viewport = vpViewer();
    for (int32_t i = 1; i <= count; ++i) {
        const com::Ptr<CRegion> region = regions->Item(i).value;
        if (!region)
            continue;
        int32_t l = region->Left();
        int32_t t = region->Top();
        int32_t r = region->Right();
        int32_t b = region->Bottom();
        untransformPixel(viewport, l, t);
        untransformPixel(viewport, r, b);
        // A cheap rejection before the outline is measured. The 64-bit sums cannot overflow at the
        // image's extremes.
        const int64_t grow = tol;
        if (y < int64_t(t) - grow || x < int64_t(l) - grow || x > int64_t(r) + grow || y > int64_t(b) + grow)
            continue;
        int32_t d = 0;
        switch (region->Type()) {
        case ::annotations::rtPolyline:
            d = PolylineDistance(x, y, *region, tol);
            break;
        case ::annotations::rtPolygon:
            d = PolygonDistance(x, y, *region, tol);
            break;
        case ::annotations::rtEllipse:
            d = EllipseDistance(x, y, *region, tol);
            break;
        case ::annotations::rtArrow:
            d = ArrowDistance(x, y, *region, tol);
            break;
        case ::annotations::rtRuler:
            d = SegmentDistance(x, y, storedX(*region, 1), storedY(*region, 1), storedX(*region, 2),
                                storedY(*region, 2), tol);
            break;
        // This continue moves on to the next region. Merely leaving the switch would keep d at 0,
        // which counts as a perfect hit.
        default:
            // No distance rule: never picked.
            continue;
        }
        // The strict comparison lets the earlier of two equally near regions win. Nothing can beat
        // 0, so the search ends there.
        if (d < result) {
            result = d;
            regionIndex = i;
            if (d == 0)
                break;
        }
    }
    return result;
}

// x and y come in as displayed coordinates and are left as stored ones, even when nothing is
// picked; the two error returns leave them unchanged.
com::HResult CPindric::SelectRegionAt(int32_t& x, int32_t& y)
{
    const double zoom = vpViewer().Zoom();
    if (zoom == 0)
        return com::fail(vb::kDivisionByZero, QStringLiteral("Division by zero"));
    // Screen pixels become image pixels: at zoom 0.25 the reach is 80, at zoom 2 it is 10.
    const auto tolerance = vb::CLng(20 / zoom);
    if (tolerance.failed() || tolerance.value > kMaxTolerance || tolerance.value < 0)
        return com::fail(vb::kOverflow, QStringLiteral("Overflow"));
    const int32_t tol = tolerance.value;
    int32_t best = tol + 1;
    UnTransformPixel(x, y);
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return com::S_OK;
    int32_t bestLayer = 0;
    int32_t bestRegion = 0;
    const int32_t count = collection->Count();
    // The selected layer first, then the others from the last to the first; only a strictly
    // smaller distance replaces the candidate.
    if (collection->SelectedAnnotation()) {
        // The selected layer's index is needed, so the layers are searched for it; s stays 0 if
        // none reports itself selected.
        int32_t s = 0;
        for (int32_t i = 1; i <= count && s == 0; ++i) {
            const com::Ptr<CAnnotation> layer = collection->Item(i).value;
            if (layer && layer->Selected() == 1)
                s = i;
        }
        if (s > 0) {
            int32_t regionIndex = 0;
            const int32_t d = NearestRegionInLayer(x, y, s, tol, regionIndex);
            if (d < best) {
                best = d;
                bestLayer = s;
                bestRegion = regionIndex;
            }
        }
    }
    // An exact hit in the selected layer skips this loop altogether. The selected layer is passed
    // over because it has been measured already.
    for (int32_t i = count; i >= 1 && best > 0; --i) {
        const com::Ptr<CAnnotation> layer = collection->Item(i).value;
        if (!layer || layer->Selected() == 1)
            continue;
        int32_t regionIndex = 0;
        const int32_t d = NearestRegionInLayer(x, y, i, tol, regionIndex);
        if (d < best) {
            best = d;
            bestLayer = i;
            bestRegion = regionIndex;
        }
    }
    // The distance must be strictly below the tolerance: with a reach of 10, a region at 9 is
    // picked and one at 10 is not.
    if (best >= tol || bestLayer == 0)
        return com::S_OK;
    const com::Ptr<CAnnotation> layer = collection->Item(bestLayer).value;
    const com::Ptr<CRegion> region = layer->Regions()->Item(bestRegion).value;
    if (!region)
        return com::S_OK;
    // The region is selected before its layer, and the signals come last, so listeners hear of a
    // pick after the selection calls have succeeded.
    if (const com::HResult hr = region->Select(); com::FAILED(hr))
        return hr;
    com::DispatchPtr picked(region);
    // A pick within the current layer reports just the region; a pick elsewhere also changes the
    // layer and reports both.
    if (layer->Selected() == 1) {
        emit NewRegionSelected(picked);
        return com::S_OK;
    }
    if (const com::HResult hr = layer->Select(); com::FAILED(hr))
        return hr;
    com::DispatchPtr pickedLayer(layer);
    emit NewAnnotationSelected(picked, pickedLayer);
    return com::S_OK;
}

} // namespace pindral
