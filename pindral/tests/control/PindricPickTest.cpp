/*
 * Checks how a click finds the annotation region it belongs to. The static distance functions are
 * tested on bare coordinates first: segments, arrows, polygons, polylines and ellipses.
 * SelectRegionAt is then run on layers and regions built through the shared fixture, where the
 * distance decides whether a region is hit and the tie rules decide which one. The outcome is read
 * from the selection flags and from the two signals, NewAnnotationSelected when the pick changes
 * the layer and NewRegionSelected when it stays in the selected one.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "RegionFixture.h"

using pindral::CPindric;
namespace {

class PindricPickTest : public regionfixture::RegionTest {};

// Results are whole numbers, rounded to the nearest: (15, 3) is sqrt(25 + 9) = 5.83 from the end
// (10, 0) and gives 6, and sqrt(50) = 7.07 gives 7.
TEST(PindricSegmentDistance, DistancesToSegments)
{
    struct Case {
        // Point, two segment ends, tolerance and expected distance. The tolerance matters for the
        // far point (100, 50): 50 already exceeds 20, so it is returned although the nearer end is
        // about 103 away. A result above the tolerance thus says "not hit" and is no exact
        // distance.
        int32_t px, py, ax, ay, bx, by, tol, want;
    };
    const Case cases[] = {
        // 3 from the line but beyond the end (10, 0): the distance to that end.
        {15, 3, 0, 0, 10, 0, 20, 6},
        // Beside the segment: the perpendicular.
        {5, 3, 0, 0, 10, 0, 20, 3},
        {5, 0, 0, 0, 10, 0, 20, 0},
        // Far from the line: the perpendicular without the end test.
        {100, 50, 0, 0, 10, 0, 20, 50},
        // Vertical segments: beside, and beyond either end.
        {4, 5, 0, 0, 0, 10, 20, 4},
        {3, 14, 0, 0, 0, 10, 20, 5},
        {0, -2, 0, 10, 0, 0, 20, 2},
        // A slanted segment: (0, 10) lies sqrt(50) from the diagonal.
        {0, 10, 0, 0, 10, 10, 20, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPindric::SegmentDistance(c.px, c.py, c.ax, c.ay, c.bx, c.by, c.tol), c.want)
            << c.px << "," << c.py;
    }
}

// The head sits at the first vertex, (100, 100), and opens towards the second. Its two sides count
// as outline just like the shaft.
TEST_F(PindricPickTest, ArrowHeadSidesCount)
{
    const auto layer = addLayer();
    const auto arrow = addRegion(layer, annotations::rtArrow, {{100, 100}, {200, 100}});
    // The head's corners are (120, 90) and (120, 110); (110, 95) lies on the upper side.
    EXPECT_EQ(CPindric::ArrowDistance(110, 95, *arrow, 20), 0);
    EXPECT_EQ(CPindric::ArrowDistance(120, 90, *arrow, 20), 0);
    EXPECT_EQ(CPindric::ArrowDistance(120, 110, *arrow, 20), 0);
    // Beside the shaft behind the head: only the shaft counts.
    EXPECT_EQ(CPindric::ArrowDistance(150, 92, *arrow, 20), 8);
}

// The limit is 20 / zoom in image pixels and the limit itself is outside: at zoom 0.5 that is 40,
// so 39 is a hit and 40 is not; at zoom 4 it is 5, so 4 is a hit.
TEST_F(PindricPickTest, ToleranceIsTwentyScreenPixels)
{
    struct Case {
        double zoom;
        int32_t offset;
        bool picked;
    };
    const Case cases[] = {{1.0, 19, true}, {1.0, 20, false}, {0.5, 39, true}, {0.5, 40, false},
                          {4.0, 4, true},  {4.0, 5, false}};
    for (const Case& c : cases) {
        // Each case starts without a selected layer. With one still selected, a hit would raise
        // NewRegionSelected and the counter below would stay at 0.
        collection()->ClearAnnotations();
        const auto layer = addLayer();
        addRegion(layer, annotations::rtPolyline, {{1000, 1000}, {2000, 1000}});
        setZoom(c.zoom);
        int selected = 0;
        const auto connection =
            QObject::connect(control.get(), &CPindric::NewAnnotationSelected,
                             [&](com::DispatchPtr&, com::DispatchPtr&) { ++selected; });
        int32_t x = 1500;
        int32_t y = 1000 + c.offset;
        EXPECT_EQ(control->SelectRegionAt(x, y), com::S_OK);
        // The lambda refers to a counter that ends with this pass of the loop, so the connection
        // must not outlive it.
        QObject::disconnect(connection);
        EXPECT_EQ(selected, c.picked ? 1 : 0) << c.zoom << " " << c.offset;
        EXPECT_EQ(layer->Selected(), c.picked ? 1 : 0);
    }
}

TEST_F(PindricPickTest, TiesGoToSelectedLayerThenLaterLayerThenEarlierRegion)
{
    const auto first = addLayer();
    const auto second = addLayer();
    const auto third = addLayer();
    // Four identical lines make every distance equal, which leaves the choice to the tie rules
    // alone.
    const auto inFirst = addRegion(first, annotations::rtPolyline, {{0, 100}, {400, 100}});
    addRegion(second, annotations::rtPolyline, {{0, 100}, {400, 100}});
    const auto inThirdA = addRegion(third, annotations::rtPolyline, {{0, 100}, {400, 100}});
    const auto inThirdB = addRegion(third, annotations::rtPolyline, {{0, 100}, {400, 100}});

    com::DispatchPtr gotRegion;
    com::DispatchPtr gotLayer;
    int regionEvents = 0;
    QObject::connect(control.get(), &CPindric::NewAnnotationSelected,
                     [&](com::DispatchPtr& r, com::DispatchPtr& l) {
                         gotRegion = r;
                         gotLayer = l;
                     });
    QObject::connect(control.get(), &CPindric::NewRegionSelected, [&](com::DispatchPtr& r) {
        gotRegion = r;
        ++regionEvents;
    });

    // No layer selected: the later layer, and within it the earlier region.
    int32_t x = 200;
    int32_t y = 105;
    ASSERT_EQ(control->SelectRegionAt(x, y), com::S_OK);
    // Compared as IDispatchable pointers because the signal carries the interface and not the
    // concrete class.
    EXPECT_EQ(gotRegion.get(), static_cast<com::IDispatchable*>(inThirdA.get()));
    EXPECT_EQ(gotLayer.get(), static_cast<com::IDispatchable*>(third.get()));
    EXPECT_EQ(collection()->SelectedAnnotation().get(), third.get());
    EXPECT_EQ(inThirdB->Selected(), 0);

    // The selected layer wins a tie, and picking within it raises NewRegionSelected.
    first->Select();
    x = 200;
    y = 95;
    // Cleared so that the later check proves NewAnnotationSelected was not raised again.
    gotLayer = nullptr;
    ASSERT_EQ(control->SelectRegionAt(x, y), com::S_OK);
    EXPECT_EQ(regionEvents, 1);
    EXPECT_EQ(gotRegion.get(), static_cast<com::IDispatchable*>(inFirst.get()));
    EXPECT_FALSE(gotLayer);
    EXPECT_EQ(inFirst->Selected(), 1);
}

// The square's centre is 200 from its nearest edge and the ellipse's is 50 from its outline, both
// beyond the tolerance of 20, so clicks inside select nothing.
TEST_F(PindricPickTest, DistanceIsToTheOutlineNotTheArea)
{
    const auto layer = addLayer();
    const auto square = addRegion(layer, annotations::rtPolygon, {{0, 0}, {400, 0}, {400, 400}, {0, 400}});
    const auto ellipse = addRegion(layer, annotations::rtEllipse, {{1000, 1000}, {1200, 1100}});
    int events = 0;
    QObject::connect(control.get(), &CPindric::NewAnnotationSelected,
                     [&](com::DispatchPtr&, com::DispatchPtr&) { ++events; });
    for (auto [x, y] : {std::pair{200, 200}, std::pair{1100, 1050}}) {
        int32_t px = x;
        int32_t py = y;
        ASSERT_EQ(control->SelectRegionAt(px, py), com::S_OK);
    }
    EXPECT_EQ(events, 0);
    // The closing edge of the polygon and the right end of the ellipse are outline.
    EXPECT_EQ(CPindric::PolygonDistance(3, 200, *square, 20), 3);
    // The same vertices read as an open line lack the edge at x = 0. The nearest remaining edge is
    // about 200 away, and the result is 21, one more than the tolerance.
    EXPECT_EQ(CPindric::PolylineDistance(3, 200, *square, 20), 21);
    EXPECT_EQ(control->EllipseDistance(1200, 1050, *ellipse, 20), 0);
    // The outline passes through (1100, 1100) at the end of the short axis, 10 from the point.
    EXPECT_EQ(control->EllipseDistance(1100, 1110, *ellipse, 20), 10);
}

TEST_F(PindricPickTest, PickWorksInStoredCoordinatesOfATurnedView)
{
    const auto layer = addLayer();
    const auto line = addRegion(layer, annotations::rtPolyline, {{1000, 1000}, {2000, 1000}});
    int32_t t = pindral::kov_t_90R;
    ASSERT_EQ(control->setTransform(t), com::S_OK);
    // Where the stored point (1500, 1010) is displayed now.
    double dx = 1500;
    double dy = 1010;
    control->vpViewer().TransformPoint(dx, dy);
    // Guards the test itself: if turning left the point where it was, a pick that ignored the
    // transform would pass as well.
    ASSERT_NE(dx, 1500);
    int32_t x = static_cast<int32_t>(dx);
    int32_t y = static_cast<int32_t>(dy);
    // The click is given where the point is displayed. Turned back it is (1500, 1010), 10 from the
    // line and within the tolerance.
    ASSERT_EQ(control->SelectRegionAt(x, y), com::S_OK);
    EXPECT_EQ(line->Selected(), 1);
    EXPECT_EQ(layer->Selected(), 1);
}

} // namespace
