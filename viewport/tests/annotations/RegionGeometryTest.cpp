/*
 * Exercises the geometry, change tracking and late-bound interface of CRegion through GoogleTest.
 * Table-driven tests build a region from a type and a vertex list, then compare its length, area,
 * box or hit result with worked values. Loose regions serve where only geometry matters; a
 * RegionTestTree adds the owning collection and a fake owner, whose transform sets the view
 * orientation and whose `invalidated` list records redraw requests. Tests that check redraws or
 * the dirty flag reset that state after setup, because building a region already touches it.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/LateBoundCalls.h"
#include "viewport/tests/annotations/RegionTestTree.h"

using namespace annotations;
using annotations::fakes::looseRegion;
using annotations::fakes::RegionTestTree;

// Pins the state other tests build on: an empty region has a box of -1 on each side rather than 0,
// and Analyze starts at 1. The attribute collection exists from the start and points back to its
// region, yet creating it leaves the region unchanged.
TEST(RegionGeometryTest, NewRegion)
{
    auto r = com::make<CRegion>();
    EXPECT_EQ(r->VertexCount(), 0);
    EXPECT_EQ(r->Top(), -1);
    EXPECT_EQ(r->Left(), -1);
    EXPECT_EQ(r->Bottom(), -1);
    EXPECT_EQ(r->Right(), -1);
    EXPECT_EQ(r->Length(), 0.0);
    EXPECT_EQ(r->Area(), 0.0);
    EXPECT_EQ(r->Analyze(), 1);
    EXPECT_EQ(r->Type(), rtPolyline);
    EXPECT_EQ(r->Dirty(), 0);
    EXPECT_TRUE(r->Attributes());
    EXPECT_EQ(r->Attributes()->ParentRegion().get(), r.get());
}

TEST(RegionGeometryTest, LengthAndArea)
{
    // `length` depends on whether the type closes its outline, while `area` is computed on the
    // closed ring even for open types.
    struct Case {
        const char* what;
        int16_t type;
        std::initializer_list<RegionTestTree::Point> points;
        double length;
        double area;
    };
    // For the triangle, the polygon adds the closing edge (10 + 14.142 + 10 = 34.142) and the
    // polyline leaves it out (24.142), yet both enclose 10 * 10 / 2 = 50. Two polygon vertices
    // count the edge there and back, 5 + 5 = 10. Ellipses use whole-number half axes: 11 x 7 gives
    // 5 and 3, just as 10 x 6 does, so the area is pi * 5 * 3 = 47.1238898. The clockwise square
    // shows that drawing direction does not make the area negative.
    const Case cases[] = {
        {"polygon", rtPolygon, {{0, 0}, {10, 0}, {0, 10}}, 34.1421356, 50.0},
        {"polyline", rtPolyline, {{0, 0}, {10, 0}, {0, 10}}, 24.1421356, 50.0},
        {"ellipse", rtEllipse, {{0, 0}, {10, 6}}, 25.5269864, 47.1238898},
        {"ellipse, halves rounded down", rtEllipse, {{0, 0}, {11, 7}}, 25.5269864, 47.1238898},
        {"ellipse, third vertex ignored", rtEllipse, {{0, 0}, {10, 6}, {500, 500}}, 25.5269864, 47.1238898},
        {"ellipse, corners in any order", rtEllipse, {{10.9, 6.9}, {0, 0}}, 25.5269864, 47.1238898},
        {"ellipse, one vertex", rtEllipse, {{5, 5}}, 0.0, 0.0},
        {"polygon, one vertex", rtPolygon, {{5, 5}}, 0.0, 0.0},
        {"polygon, two vertices", rtPolygon, {{0, 0}, {3, 4}}, 10.0, 0.0},
        {"polyline, two vertices", rtPolyline, {{0, 0}, {3, 4}}, 5.0, 0.0},
        {"arrow uses the path and the closed area", rtArrow, {{0, 0}, {4, 0}, {4, 3}}, 7.0, 6.0},
        {"ruler", rtRuler, {{0, 0}, {0, 2.5}}, 2.5, 0.0},
        {"clockwise square", rtPolygon, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 8.0, 4.0},
        {"no vertices", rtPolygon, {}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = looseRegion(c.type, c.points);
        // The tolerance is tight enough to pin the ellipse formula. Ramanujan's first
        // approximation, pi * (3(a + b) - sqrt((3a + b)(a + 3b))), gives 25.5269864 for half axes
        // 5 and 3, while the exact perimeter is about 25.5269988. A more accurate formula would
        // therefore fail here.
        EXPECT_NEAR(r->Length(), c.length, 1e-6);
        EXPECT_NEAR(r->Area(), c.area, 1e-6);
    }
}

TEST(RegionGeometryTest, BoundingBoxes)
{
    // `zoom` matters only to the ruler rows; the other types get finite boxes with a zoom of 0.
    struct Case {
        const char* what;
        int16_t type;
        double zoom;
        std::initializer_list<RegionTestTree::Point> points;
        double left, right, top, bottom;
    };
    // The arrow spans 100 by 20, so x grows by 0.15 * 20 = 3 on both sides and y by 0.15 * 100 =
    // 15. The ruler at zoom 2 grows by 30 / 2 = 15 in both directions. Without vertices the ruler
    // still widens, starting from the empty box at -1: -1 - 15 = -16 and -1 + 15 = 14.
    const Case cases[] = {
        {"arrow widened by 15 % of the other extent", rtArrow, 0, {{0, 0}, {100, 20}}, -3, 103, -15, 35},
        {"ruler widened by 30 / zoom", rtRuler, 2, {{0, 0}, {100, 0}}, -15, 115, -15, 15},
        {"ruler without vertices", rtRuler, 2, {}, -16, 14, -16, 14},
        {"polygon", rtPolygon, 0, {{5, 7}, {-2, 9}, {3, 1}}, -2, 5, 1, 9},
        {"ellipse is its corners", rtEllipse, 0, {{10, 6}, {0, 0}}, 0, 10, 0, 6},
        {"single vertex", rtPolyline, 0, {{4.5, 2.5}}, 4.5, 4.5, 2.5, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = looseRegion(c.type, c.points, c.zoom);
        // Adding a vertex is what normally refreshes the box. An empty list adds none, so the
        // recompute has to be requested directly.
        if (c.points.size() == 0)
            r->recomputeBox();
        EXPECT_DOUBLE_EQ(r->LeftDbl(), c.left);
        EXPECT_DOUBLE_EQ(r->RightDbl(), c.right);
        EXPECT_DOUBLE_EQ(r->TopDbl(), c.top);
        EXPECT_DOUBLE_EQ(r->BottomDbl(), c.bottom);
    }
}

// At zoom 0 the margin 30 / zoom is a floating-point division by zero, which yields infinity, so
// the box reaches infinitely far on both sides.
TEST(RegionGeometryTest, RulerWithoutZoomHasAnUnboundedBox)
{
    const auto r = looseRegion(rtRuler, {{0, 0}, {100, 0}}, 0.0);
    EXPECT_TRUE(std::isinf(r->LeftDbl()) && r->LeftDbl() < 0);
    EXPECT_TRUE(std::isinf(r->RightDbl()) && r->RightDbl() > 0);
    // The integer forms saturate at the 32-bit range instead of overflowing.
    EXPECT_EQ(r->Left(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r->Right(), std::numeric_limits<int32_t>::max());
    // A ruler is hit anywhere inside its box, so with infinite sides even a point this far away
    // counts.
    EXPECT_EQ(r->HitTestDbl(1e12, -1e12), 1);
}

// Truncation and rounding down differ only below zero: -2.9 becomes -2, not -3. Vertex indexes
// start at 1, so with two vertices 0, 3 and -1 are all out of range.
TEST(RegionGeometryTest, IntegerFormsTruncateTowardZero)
{
    const auto r = looseRegion(rtPolyline, {{2.9, -2.9}, {-2.9, 7.99}});
    EXPECT_EQ(r->VertexX(1), 2);
    EXPECT_EQ(r->VertexY(1), -2);
    EXPECT_EQ(r->VertexX(2), -2);
    EXPECT_EQ(r->Left(), -2);
    EXPECT_EQ(r->Bottom(), 7);
    // Out of range indexes give 0.
    EXPECT_EQ(r->VertexX(0), 0);
    EXPECT_EQ(r->VertexXDbl(3), 0.0);
    EXPECT_EQ(r->VertexYDblUntransformed(-1), 0.0);
}

TEST(RegionGeometryTest, HitTest)
{
    // A five-pointed star drawn in one stroke crosses itself; its centre has winding number 2.
    const std::initializer_list<RegionTestTree::Point> star = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    // Copying an initializer_list copies no elements, so the rows using `star` refer to its
    // storage; it must remain a named local that outlives `cases`.
    struct Case {
        const char* what;
        int16_t type;
        std::initializer_list<RegionTestTree::Point> points;
        double x, y;
        int32_t hit;
    };
    // Polygons and polylines need the point inside both the box and the closed outline: (2, 9)
    // lies in the box 0..20 by 0..10 but above the edge y = x. Ellipses, arrows, rulers and
    // unknown types use the box alone, so the ellipse's empty corner is a hit, and (102, 34) falls
    // in the arrow's widened box -3..103 by -15..35.
    const Case cases[] = {
        {"star centre (non-zero winding)", rtPolygon, star, 50, 50, 1},
        {"star point", rtPolygon, star, 50, 10, 1},
        {"star, between two points", rtPolygon, star, 80, 20, 0},
        {"open polyline is closed for the test", rtPolyline, {{0, 0}, {10, 10}, {20, 0}}, 10, 3, 1},
        {"polyline, outside the triangle but in the box", rtPolyline, {{0, 0}, {10, 10}, {20, 0}}, 2, 9, 0},
        {"outside the box", rtPolygon, {{0, 0}, {10, 0}, {0, 10}}, 11, 1, 0},
        {"two vertices enclose nothing", rtPolygon, {{0, 0}, {10, 10}}, 5, 5, 0},
        {"fractions are truncated", rtPolygon, {{0, 0}, {10.9, 0}, {10.9, 10.9}, {0, 10.9}}, 5.7, 5.2, 1},
        {"ellipse corner is a hit", rtEllipse, {{0, 0}, {100, 50}}, 1, 1, 1},
        {"ellipse outside its box", rtEllipse, {{0, 0}, {100, 50}}, 101, 1, 0},
        {"arrow widened box", rtArrow, {{0, 0}, {100, 20}}, 102, 34, 1},
        {"ruler", rtRuler, {{0, 0}, {100, 0}}, 0, 0, 1},
        {"unknown type is a box", 9, {{0, 0}, {10, 10}}, 9, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rulers get zoom 1, which gives a finite margin of 30; with zoom 0 the box would be
        // unbounded and the row would prove nothing.
        const auto r = looseRegion(c.type, c.points, c.type == rtRuler ? 1.0 : 0.0);
        EXPECT_EQ(r->HitTestDbl(c.x, c.y), c.hit);
        // The integer form must agree with the double form at the truncated point, whatever hit
        // value the row expects.
        EXPECT_EQ(r->HitTest(int32_t(c.x), int32_t(c.y)), r->HitTestDbl(std::trunc(c.x), std::trunc(c.y)));
    }
}

TEST(RegionGeometryTest, TypeChangeKeepsTheBoxUntilTheNextVertexChange)
{
    const auto r = looseRegion(rtPolyline, {{0, 0}, {100, 20}});
    r->setType(rtArrow);
    EXPECT_EQ(r->Left(), 0);
    // This repeats the last vertex, so the extent stays 100 by 20. The move from 0 to -3 can come
    // only from the arrow's margin, 0.15 * 20, being applied at last.
    r->AddVertexDbl(100, 20);
    EXPECT_EQ(r->Left(), -3);
}

TEST(RegionGeometryTest, RotatedViewMapsVerticesBothWays)
{
    RegionTestTree tree;
    tree.owner.transform = 1; // quarter turn: display (x, y) = (h - y, x)
    const auto r = tree.add(rtPolygon, {});
    // Coordinates passed in are in display orientation and are stored unrotated. With h = 600,
    // display (100, 30) solves to stored x = 30 and stored y = 600 - 100 = 500.
    r->AddVertexDbl(100, 30);
    EXPECT_DOUBLE_EQ(r->VertexXDbl(1), 100);
    EXPECT_DOUBLE_EQ(r->VertexYDbl(1), 30);
    EXPECT_DOUBLE_EQ(r->VertexXDblUntransformed(1), 30);
    EXPECT_DOUBLE_EQ(r->VertexYDblUntransformed(1), 600 - 100);

    // Changing display x alone rewrites the stored y, to 600 - 250 = 350, and must leave the
    // stored x, which is the display y, at 30.
    r->setVertexXDbl(1, 250);
    EXPECT_DOUBLE_EQ(r->VertexXDbl(1), 250);
    EXPECT_DOUBLE_EQ(r->VertexYDbl(1), 30);

    // Offsets of a move are in display orientation.
    r->ShiftRegion(10, 5);
    EXPECT_DOUBLE_EQ(r->VertexXDbl(1), 260);
    EXPECT_DOUBLE_EQ(r->VertexYDbl(1), 35);
}

// Each side of the box is mapped to the display separately and the results are not sorted again.
// The stored left edge belongs to the vertex shown at 50, so Left exceeds Right; code that uses a
// mirrored box must not assume Left <= Right.
TEST(RegionGeometryTest, MirroredViewSwapsTheBoxSides)
{
    RegionTestTree tree;
    tree.owner.transform = 4; // left to right
    const auto r = tree.add(rtPolygon, {});
    r->AddVertexDbl(10, 10);
    r->AddVertexDbl(50, 40);
    EXPECT_GT(r->LeftDbl(), r->RightDbl());
    EXPECT_DOUBLE_EQ(r->LeftDbl(), 50);
    EXPECT_DOUBLE_EQ(r->RightDbl(), 10);
}

TEST(RegionGeometryTest, RedrawRectangles)
{
    RegionTestTree tree;
    const auto r = tree.add(rtPolygon, {{10, 20}, {30, 40}});
    // Drops requests recorded during setup, so that the size check below counts only the vertex
    // change.
    tree.owner.invalidated.clear();

    // Redraw rectangles hold left, top, right, bottom as integers, so 50.7 appears as 50.
    r->setVertexXDbl(2, 50.7);
    ASSERT_EQ(tree.owner.invalidated.size(), 1u);
    EXPECT_EQ(tree.owner.invalidated.back(), (fakes::FakeAnnotationsOwner::Rect{10, 20, 50, 40}));

    // A move must repaint both the old and the new place. The box goes from 10..50 to 110..150, so
    // the rectangle runs from the old left to the new right, 10..150, with a margin of 400 on each
    // side.
    r->ShiftRegion(100, 0);
    EXPECT_EQ(tree.owner.invalidated.back(), (fakes::FakeAnnotationsOwner::Rect{10 - 400, 20 - 400, 150 + 400, 40 + 400}));

    // An index out of range still redraws the box and marks the region changed.
    r->setDirty(0);
    r->setVertexYDbl(9, 1.0);
    EXPECT_EQ(tree.owner.invalidated.back(), (fakes::FakeAnnotationsOwner::Rect{110, 20, 150, 40}));
    EXPECT_EQ(r->Dirty(), 1);

    tree.owner.invalidated.clear();
    // The box itself would now reach from (0, 0) to (150, 40), but the rectangle requested for an
    // added vertex is at the new point only.
    r->AddVertexDbl(0, 0);
    EXPECT_EQ(tree.owner.invalidated.back(), (fakes::FakeAnnotationsOwner::Rect{0, 0, 0, 0}));
}

// A ruler tells a reset from a recompute: recomputing an empty ruler would widen the box around
// -1, whereas clearing leaves exactly -1. It neither sets the dirty flag nor asks for a redraw, so
// a caller needing either must do it separately.
TEST(RegionGeometryTest, ClearVerticesResetsTheBoxQuietly)
{
    RegionTestTree tree;
    const auto r = tree.add(rtRuler, {{0, 0}, {10, 0}});
    r->setDirty(0);
    tree.owner.invalidated.clear();
    r->ClearVertices();
    EXPECT_EQ(r->VertexCount(), 0);
    EXPECT_EQ(r->LeftDbl(), -1.0);
    EXPECT_EQ(r->BottomDbl(), -1.0);
    EXPECT_EQ(r->Dirty(), 0);
    EXPECT_TRUE(tree.owner.invalidated.empty());
}

// Selecting through a region updates both its own flag and the collection's record, and clears the
// flag of the region selected before. Deselecting the current region empties the record. Setting
// the record on the collection goes one way only, so the two can then differ.
TEST(RegionGeometryTest, SelectionKeepsOneRegionSelected)
{
    RegionTestTree tree;
    const auto a = tree.add(rtPolygon, {});
    const auto b = tree.add(rtPolygon, {});
    a->Select();
    EXPECT_EQ(tree.regions->SelectedRegion().get(), a.get());
    b->setSelected(1);
    EXPECT_EQ(a->Selected(), 0);
    EXPECT_EQ(b->Selected(), 1);
    EXPECT_EQ(tree.regions->SelectedRegion().get(), b.get());
    b->setSelected(0);
    EXPECT_FALSE(tree.regions->SelectedRegion());
    // Putting the collection's selection leaves the flags alone.
    tree.regions->setSelectedRegion(a.get());
    EXPECT_EQ(a->Selected(), 0);
}

TEST(RegionGeometryTest, WhatMarksARegionChanged)
{
    struct Case {
        const char* what;
        void (*change)(CRegion&);
        int32_t dirty;
    };
    // Plain property puts compare with the current value and mark the region only on a difference,
    // while ShiftRegion marks it even for a zero offset. NaN compares unequal to everything, so
    // putting it counts as a change; a test such as fabs(a - b) > eps would miss it. The "Analyze
    // same" row relies on the default of 1.
    const Case cases[] = {
        {"AddVertex", [](CRegion& r) { r.AddVertex(1, 2); }, 1},
        {"VertexX put", [](CRegion& r) { r.setVertexX(1, 5); }, 1},
        {"ShiftRegion", [](CRegion& r) { r.ShiftRegion(0, 0); }, 1},
        {"Type same", [](CRegion& r) { r.setType(r.Type()); }, 0},
        {"Type other", [](CRegion& r) { r.setType(rtPolygon); }, 1},
        {"Zoom same", [](CRegion& r) { r.setZoom(r.Zoom()); }, 0},
        {"Zoom NaN", [](CRegion& r) { r.setZoom(std::numeric_limits<float>::quiet_NaN()); }, 1},
        {"RegionId same", [](CRegion& r) { r.setRegionId(r.RegionId()); }, 0},
        {"DisplayId other", [](CRegion& r) { r.setDisplayId(77); }, 1},
        {"Text same", [](CRegion& r) { r.setText(r.Text()); }, 0},
        {"Text other", [](CRegion& r) { r.setText(QStringLiteral("x")); }, 1},
        {"ImageLocation other", [](CRegion& r) { r.setImageLocation(QStringLiteral("x")); }, 1},
        {"Analyze same", [](CRegion& r) { r.setAnalyze(1); }, 0},
        {"NegativeROA other", [](CRegion& r) { r.setNegativeROA(1); }, 1},
        {"InputRegionId other", [](CRegion& r) { r.setInputRegionId(4); }, 1},
        {"ImageFocus never", [](CRegion& r) { r.setImageFocus(3.5); }, 0},
        {"Selected never", [](CRegion& r) { r.setSelected(1); }, 0},
        {"ClearVertices never", [](CRegion& r) { r.ClearVertices(); }, 0},
        {"an attribute changed", [](CRegion& r) { r.Attributes()->AddNew(QStringLiteral("9999"), {}); }, 1},
        {"Plots put", [](CRegion& r) { r.setPlots(com::make<CPlots>().get()); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree per row keeps one change's flags and selection from leaking into the next.
        RegionTestTree tree;
        const auto r = tree.add(rtPolyline, {{1, 1}});
        // Adding the vertex marked the region. Clearing the collection's flag also clears its
        // regions, which the assertion confirms; a leftover flag would let the rows expecting 1
        // pass without any change.
        tree.regions->setDirty(0);
        ASSERT_EQ(r->Dirty(), 0);
        c.change(*r);
        EXPECT_EQ(r->Dirty(), c.dirty);
    }
}

// A nonzero put is stored as given, 5 rather than 1. Zero also cascades down through the attribute
// collection to its items, so the AddNew above leaves no flag behind.
TEST(RegionGeometryTest, DirtyPutZeroClearsTheAttributes)
{
    auto r = com::make<CRegion>();
    r->Attributes()->AddNew(QStringLiteral("9999"), QStringLiteral("v"));
    r->setDirty(5);
    EXPECT_EQ(r->Dirty(), 5);
    r->setDirty(0);
    EXPECT_EQ(r->Dirty(), 0);
    EXPECT_EQ(r->Attributes()->Dirty(), 0);
    EXPECT_EQ(r->Attributes()->Item(1).value->Dirty(), 0);
}

TEST(RegionGeometryTest, LateBound)
{
    using com::InvokeKind;
    using fakes::equals;
    RegionTestTree tree;
    const auto r = tree.add(rtPolygon, {{0, 0}, {10, 0}, {0, 10}});
    // Captured before the calls run. Type and Zoom are put before this text is written back, and
    // reading XML afterwards must still return exactly the same string.
    const QString xml = r->XML();
    const QVariant attributes = com::toVariant(com::DispatchPtr(r->Attributes().get()));
    const QVariant regions = com::toVariant(com::DispatchPtr(tree.regions.get()));
    const QVariant plots = com::toVariant(com::DispatchPtr(com::make<CPlots>().get()));
    // Builds a checker for results that are not exact, such as the length with its square root.
    // `expected` is captured by value because the checker outlives this call.
    const auto number = [](double expected) {
        return [expected](const QVariant& v) { EXPECT_NEAR(v.toDouble(), expected, 1e-6); };
    };
    // Rows pair a dispatch id with its name and run in order on one region, so order matters.
    // Geometry is read while the triangle is intact, and the vertex puts write back the values
    // already there. Selected reads 1 only because Select ran just before, and ClearVertices comes
    // last because it removes what the earlier rows read.
    fakes::runLateBoundCalls(*r, {
        {12, "VertexCount", InvokeKind::PropertyGet, {}, equals(3)},
        {34, "Length", InvokeKind::PropertyGet, {}, number(34.1421356)},
        {35, "Area", InvokeKind::PropertyGet, {}, equals(50.0)},
        {5, "Top", InvokeKind::PropertyGet, {}, equals(0)},
        {6, "Left", InvokeKind::PropertyGet, {}, equals(0)},
        {7, "Bottom", InvokeKind::PropertyGet, {}, equals(10)},
        {8, "Right", InvokeKind::PropertyGet, {}, equals(10)},
        {24, "TopDbl", InvokeKind::PropertyGet, {}, equals(0.0)},
        {25, "LeftDbl", InvokeKind::PropertyGet, {}, equals(0.0)},
        {26, "BottomDbl", InvokeKind::PropertyGet, {}, equals(10.0)},
        {27, "RightDbl", InvokeKind::PropertyGet, {}, equals(10.0)},
        {10, "HitTest", InvokeKind::PropertyGet, {2, 2}, equals(1)},
        {28, "HitTestDbl", InvokeKind::PropertyGet, {2.5, 12.5}, equals(0)},
        {2, "VertexX", InvokeKind::PropertyGet, {2}, equals(10)},
        {3, "VertexY", InvokeKind::PropertyGet, {3}, equals(10)},
        {22, "VertexXDbl", InvokeKind::PropertyGet, {2}, equals(10.0)},
        {23, "VertexYDbl", InvokeKind::PropertyGet, {3}, equals(10.0)},
        {36, "VertexXDblUntransformed", InvokeKind::PropertyGet, {2}, equals(10.0)},
        {37, "VertexYDblUntransformed", InvokeKind::PropertyGet, {3}, equals(10.0)},
        {16, "VertexXML", InvokeKind::PropertyGet, {2}, equals(QStringLiteral("<Vertex X=\"10\" Y=\"0\"/>"))},
        {2, "VertexX", InvokeKind::PropertyPut, {2, 10}},
        {3, "VertexY", InvokeKind::PropertyPut, {3, 10}},
        {22, "VertexXDbl", InvokeKind::PropertyPut, {2, 10.0}},
        {23, "VertexYDbl", InvokeKind::PropertyPut, {3, 10.0}},
        {16, "VertexXML", InvokeKind::PropertyPut, {2, QStringLiteral("<Vertex X=\"10\" Y=\"0\"/>")}},
        {4, "Attributes", InvokeKind::PropertyGet, {}, equals(attributes)},
        {4, "Attributes", InvokeKind::PropertyPut, {attributes}},
        {9, "Select", InvokeKind::Method},
        {18, "Selected", InvokeKind::PropertyGet, {}, equals(1)},
        {18, "Selected", InvokeKind::PropertyPut, {1}},
        {13, "Type", InvokeKind::PropertyPut, {1}},
        {13, "Type", InvokeKind::PropertyGet, {}, [](const QVariant& v) { EXPECT_EQ(v.toInt(), 1); }},
        {14, "ParentRegions", InvokeKind::PropertyGet, {}, equals(regions)},
        {14, "ParentRegions", InvokeKind::PropertyPut, {regions}},
        {15, "Zoom", InvokeKind::PropertyPut, {2.5}},
        {15, "Zoom", InvokeKind::PropertyGet, {}, number(2.5)},
        {17, "XML", InvokeKind::PropertyPut, {xml}},
        {17, "XML", InvokeKind::PropertyGet, {}, equals(xml)},
        {19, "ImageLocation", InvokeKind::PropertyPut, {QStringLiteral("loc")}},
        {19, "ImageLocation", InvokeKind::PropertyGet, {}, equals(QStringLiteral("loc"))},
        {20, "NegativeROA", InvokeKind::PropertyPut, {1}},
        {20, "NegativeROA", InvokeKind::PropertyGet, {}, equals(1)},
        {30, "Dirty", InvokeKind::PropertyPut, {0}},
        {30, "Dirty", InvokeKind::PropertyGet, {}, equals(0)},
        {31, "RegionId", InvokeKind::PropertyPut, {21}},
        {31, "RegionId", InvokeKind::PropertyGet, {}, equals(21)},
        {32, "Text", InvokeKind::PropertyPut, {QStringLiteral("t")}},
        {32, "Text", InvokeKind::PropertyGet, {}, equals(QStringLiteral("t"))},
        {33, "ImageFocus", InvokeKind::PropertyPut, {-1.5}},
        {33, "ImageFocus", InvokeKind::PropertyGet, {}, equals(-1.5)},
        {38, "InputRegionId", InvokeKind::PropertyPut, {4}},
        {38, "InputRegionId", InvokeKind::PropertyGet, {}, equals(4)},
        {39, "Analyze", InvokeKind::PropertyPut, {0}},
        {39, "Analyze", InvokeKind::PropertyGet, {}, equals(0)},
        {41, "DisplayId", InvokeKind::PropertyPut, {9}},
        {41, "DisplayId", InvokeKind::PropertyGet, {}, equals(9)},
        {40, "Plots", InvokeKind::PropertyPut, {plots}},
        {40, "Plots", InvokeKind::PropertyGet, {}, equals(plots)},
        {29, "ShiftRegion", InvokeKind::Method, {1.0, 0.0}},
        {21, "AddVertexDbl", InvokeKind::Method, {1.0, 1.0}},
        {1, "AddVertex", InvokeKind::Method, {2, 2}},
        {11, "ClearVertices", InvokeKind::Method},
    });
    // Shows that the calls reached the real object, and that clearing the vertices leaves the text
    // alone.
    EXPECT_EQ(r->VertexCount(), 0);
    EXPECT_EQ(r->Text(), QStringLiteral("t"));
    // A by-name call of an unknown member, and a put of a read-only one, are refused.
    EXPECT_EQ(com::getIDsOfNames(*r, "Perimeter").hr, com::DISP_E_UNKNOWNNAME);
    QVariant v(1);
    EXPECT_EQ(com::invoke(*r, "Area", InvokeKind::PropertyPut, std::span<QVariant>(&v, 1)).hr, com::CTL_E_SETNOTSUPPORTED);
}
