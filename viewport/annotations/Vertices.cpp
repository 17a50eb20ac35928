#include "viewport/annotations/Vertices.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "viewport/annotations/AnnotationTypes.h"

namespace annotations {

int32_t truncateToInt32(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

RegionBox Vertices::boundingBox(int16_t type, double zoom) const noexcept
{
    RegionBox box;
    if (!list_.empty()) {
        box.Left = box.Right = list_.front().X;
        box.Top = box.Bottom = list_.front().Y;
        for (const Vertex& v : list_) {
            if (v.X < box.Left)
                box.Left = v.X;
            if (v.X > box.Right)
                box.Right = v.X;
            if (v.Y < box.Top)
                box.Top = v.Y;
            if (v.Y > box.Bottom)
                box.Bottom = v.Y;
        }
    }
    if (type == rtArrow) {
        // Room for the arrow head: each extent grows by 15 % of the other one.
        const double w = box.Right - box.Left;
        const double h = box.Bottom - box.Top;
        box.Left -= 0.15 * h;
        box.Right += 0.15 * h;
        box.Top -= 0.15 * w;
        box.Bottom += 0.15 * w;
    } else if (type == rtRuler) {
        // Room for the ruler's end marks, 30 screen pixels at the region's zoom.
        const double d = 30.0 / zoom;
        box.Left -= d;
        box.Top -= d;
        box.Right += d;
        box.Bottom += d;
    }
    return box;
}

namespace {

// The integer half axes of an ellipse given by two opposite corners.
void halfAxes(const Vertex& a, const Vertex& b, double& ha, double& hb)
{
    ha = double(truncateToInt32(std::fabs(a.X - b.X)) / 2);
    hb = double(truncateToInt32(std::fabs(a.Y - b.Y)) / 2);
}

} // namespace

double Vertices::length(int16_t type) const noexcept
{
    if (list_.empty())
        return 0.0;
    if (type == rtEllipse) {
        if (list_.size() < 2)
            return 0.0;
        double a = 0.0;
        double b = 0.0;
        halfAxes(list_[0], list_[1], a, b);
        return kPi * (3.0 * (a + b) - std::sqrt((3.0 * a + b) * (a + 3.0 * b)));
    }
    double sum = 0.0;
    for (size_t i = 1; i < list_.size(); ++i)
        sum += std::hypot(list_[i].X - list_[i - 1].X, list_[i].Y - list_[i - 1].Y);
    if (type == rtPolygon && list_.size() > 1)
        sum += std::hypot(list_.front().X - list_.back().X, list_.front().Y - list_.back().Y);
    return sum;
}

double Vertices::area(int16_t type) const noexcept
{
    if (list_.empty())
        return 0.0;
    if (type == rtEllipse) {
        if (list_.size() < 2)
            return 0.0;
        double a = 0.0;
        double b = 0.0;
        halfAxes(list_[0], list_[1], a, b);
        return kPi * a * b;
    }
    double twice = 0.0;
    const size_t n = list_.size();
    for (size_t i = 0; i < n; ++i) {
        const Vertex& p = list_[i];
        const Vertex& q = list_[(i + 1) % n];
        twice += p.X * q.Y - q.X * p.Y;
    }
    return std::fabs(twice / 2.0);
}

namespace {

struct IntPoint {
    int64_t x;
    int64_t y;
};

// > 0 when c lies left of the line a -> b, < 0 right of it, 0 on it.
int64_t side(const IntPoint& a, const IntPoint& b, const IntPoint& c)
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// Non-zero winding test of a point against the closed polygon through `pts`, with edges
// taken half-open in y so that shared vertices count once.
bool windingContains(const std::vector<IntPoint>& pts, const IntPoint& p)
{
    int64_t winding = 0;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& a = pts[i];
        const IntPoint& b = pts[(i + 1) % n];
        if (a.y <= p.y) {
            if (b.y > p.y && side(a, b, p) > 0)
                ++winding;
        } else if (b.y <= p.y && side(a, b, p) < 0) {
            --winding;
        }
    }
    return winding != 0;
}

} // namespace

int32_t Vertices::hitTest(double x, double y, int16_t type, const RegionBox& box) const noexcept
{
    if (x < box.Left || x > box.Right || y < box.Top || y > box.Bottom)
        return 0;
    if (type != rtPolyline && type != rtPolygon)
        return 1;
    // A polyline is tested as the polygon its vertices close; fewer than three points enclose
    // nothing.
    if (list_.size() < 3)
        return 0;
    std::vector<IntPoint> pts;
    pts.reserve(list_.size());
    for (const Vertex& v : list_)
        pts.push_back({truncateToInt32(v.X), truncateToInt32(v.Y)});
    return windingContains(pts, {truncateToInt32(x), truncateToInt32(y)}) ? 1 : 0;
}

} // namespace annotations
