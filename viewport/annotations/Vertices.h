#pragma once
// The vertex list of a region and the geometry computed from it, all in stored (untransformed)
// image pixels: the bounding box, length, area and hit test of each region type.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "viewport/annotations/Vertex.h"

namespace annotations {

// The cached box of a region; -1 on every side when it has never been computed.
struct RegionBox {
    double Top = -1.0;
    double Left = -1.0;
    double Bottom = -1.0;
    double Right = -1.0;
};

class Vertices {
public:
    // Ramanujan's ellipse perimeter and the ellipse area use this value of pi.
    static constexpr double kPi = 3.141592654;

    size_t size() const noexcept { return list_.size(); }
    bool empty() const noexcept { return list_.empty(); }
    // 0-based; the caller checks the range.
    const Vertex& operator[](size_t i) const noexcept { return list_[i]; }
    Vertex& operator[](size_t i) noexcept { return list_[i]; }
    std::span<const Vertex> all() const noexcept { return list_; }
    std::span<Vertex> all() noexcept { return list_; }

    void append(const Vertex& v) { list_.push_back(v); }
    void clear() noexcept { list_.clear(); list_.shrink_to_fit(); }

    // The box of the vertices, widened for arrows (15 % of the other extent on each side) and
    // rulers (30 / zoom on each side; unbounded for zoom 0).
    RegionBox boundingBox(int16_t type, double zoom) const noexcept;
    // Outline length: the ellipse perimeter from the integer half axes of the first two
    // vertices, otherwise the path through the vertices (closed for a polygon).
    double length(int16_t type) const noexcept;
    // Enclosed area: the ellipse from its integer half axes, otherwise the shoelace formula over
    // the closed path.
    double area(int16_t type) const noexcept;
    // 1 when (x, y) hits a region of this type whose cached box is `box`, else 0. Polylines and
    // polygons test the filled polygon (non-zero winding) on integer points; every other type
    // is hit anywhere inside the box.
    int32_t hitTest(double x, double y, int16_t type, const RegionBox& box) const noexcept;

private:
    std::vector<Vertex> list_;
};

// A double truncated toward zero to 32 bits, clamped to the 32-bit range (NaN gives 0).
int32_t truncateToInt32(double value) noexcept;

} // namespace annotations
