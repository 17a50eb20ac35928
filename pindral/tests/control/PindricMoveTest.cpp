/*
 * Checks how annotation regions are moved, by calling the control's move methods directly instead
 * of sending mouse events. A move shifts the regions at once and only marks what has moved;
 * ReportRegionMoves later turns the mark into a signal and clears it, so many moves become one
 * report. The fixture counts both signals, and the tests compare the regions' boxes and these
 * counts. A drag depends on the navigation mode and on a selected region in a selected, writable
 * layer, so the tests set these up first.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "RegionFixture.h"

using pindral::CPindric;

namespace {

class PindricMoveTest : public regionfixture::RegionTest {
protected:
    void SetUp() override
    {
        RegionTest::SetUp();
        // Keeps the reported object besides counting, so a test can check which region was named.
        QObject::connect(control.get(), &CPindric::RegionMoved, [this](com::DispatchPtr& r) {
            ++regionMovedEvents;
            lastMoved = r;
        });
        QObject::connect(control.get(), &CPindric::AllRegionsMoved, [this] { ++allMovedEvents; });
    }

    static void expectBox(const annotations::CRegion& r, double left, double top, double right, double bottom)
    {
        EXPECT_DOUBLE_EQ(r.LeftDbl(), left);
        EXPECT_DOUBLE_EQ(r.TopDbl(), top);
        EXPECT_DOUBLE_EQ(r.RightDbl(), right);
        EXPECT_DOUBLE_EQ(r.BottomDbl(), bottom);
    }

    int regionMovedEvents = 0;
    int allMovedEvents = 0;
    com::DispatchPtr lastMoved;
};

TEST_F(PindricMoveTest, DraggedRegionCentresOnThePointerAndIsReportedOnce)
{
    const auto layer = addLayer();
    const auto region =
        addRegion(layer, annotations::rtPolygon, {{1000, 1000}, {1100, 1000}, {1100, 1050}, {1000, 1050}});
    layer->Select();
    region->Select();
    // Cleared so that the flag checked after the drags can only come from them.
    layer->setDirty(0);
    // Set directly, in place of the Ctrl press that would otherwise choose this mode.
    control->navigationMode = pindral::nmDragRegion;
    ASSERT_EQ(control->DragRegionTo(1200, 1300), com::S_OK);
    // The box is 100 x 50, so its centre at (1200, 1300) puts the edges 50 and 25 away from it.
    expectBox(*region, 1150, 1275, 1250, 1325);
    ASSERT_EQ(control->DragRegionTo(1210, 1300), com::S_OK);
    expectBox(*region, 1160, 1275, 1260, 1325);
    EXPECT_NE(layer->Dirty(), 0);

    control->ReportRegionMoves();
    // The second call must send nothing, since the first has used up the mark.
    control->ReportRegionMoves();
    EXPECT_EQ(regionMovedEvents, 1);
    // The cast gives the region's address as the interface type that the signal's pointer holds,
    // so the two can be compared.
    EXPECT_EQ(lastMoved.get(), static_cast<com::IDispatchable*>(region.get()));
    EXPECT_EQ(allMovedEvents, 0);
}

TEST_F(PindricMoveTest, DragAllMovesOnlyMovableNonTrackLayers)
{
    const auto movable = addLayer();
    const auto other = addLayer();
    const auto readOnly = addLayer();
    const auto track = addLayer(0, 0, QStringLiteral("7"));
    readOnly->setReadOnly(1);
    const auto dragged = addRegion(movable, annotations::rtPolyline, {{0, 0}, {100, 100}});
    const auto follower = addRegion(other, annotations::rtPolyline, {{500, 500}, {600, 520}});
    const auto fixedA = addRegion(readOnly, annotations::rtPolyline, {{0, 0}, {10, 10}});
    const auto fixedB = addRegion(track, annotations::rtPolyline, {{0, 0}, {10, 10}});
    movable->Select();
    dragged->Select();
    control->navigationMode = pindral::nmDragAllRegions;
    // The dragged region's centre goes from (50, 50) to (150, 250). That offset of (100, 200) is
    // applied to the other movable layer too, while the read-only and track layers stay.
    ASSERT_EQ(control->DragRegionTo(150, 250), com::S_OK);
    expectBox(*dragged, 100, 200, 200, 300);
    expectBox(*follower, 600, 700, 700, 720);
    expectBox(*fixedA, 0, 0, 10, 10);
    expectBox(*fixedB, 0, 0, 10, 10);

    control->ReportRegionMoves();
    control->ReportRegionMoves();
    EXPECT_EQ(allMovedEvents, 1);
    EXPECT_EQ(regionMovedEvents, 0);
}

TEST_F(PindricMoveTest, OnlyATypeOfExactlySevenIsATrackLayer)
{
    const struct {
        const char* type;
        // The type is text but compared as a number: "7.0" and " 7" equal 7, while "7.5" must not
        // be cut down to 7 and "70" must not match by its first character.
        bool moves;
    } cases[] = {{"7", false}, {"7.0", false}, {" 7", false}, {"7.5", true}, {"70", true}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto layer = addLayer(0, 0, QString::fromLatin1(c.type));
        const auto region = addRegion(layer, annotations::rtPolyline, {{0, 0}, {10, 10}});
        double dx = 3;
        double dy = 4;
        ASSERT_EQ(control->MoveAllAnnotationRegions(dx, dy), com::S_OK);
        if (c.moves)
            expectBox(*region, 3, 4, 13, 14);
        else
            expectBox(*region, 0, 0, 10, 10);
        // The index counts from 1. Removing the layer leaves the next case with only its own.
        ASSERT_EQ(control->vpViewer().Annotations()->Remove(1), com::S_OK);
    }
}

// Each missing condition is tried in turn: no layer, no region, then a layer that may not be
// changed. All of them return S_OK, so callers cannot tell from the result that nothing moved.
TEST_F(PindricMoveTest, ReadOnlyOrMissingSelectionMovesNothing)
{
    const auto layer = addLayer();
    const auto region = addRegion(layer, annotations::rtPolyline, {{0, 0}, {100, 100}});
    double dx = 10;
    double dy = 10;
    // No layer selected.
    ASSERT_EQ(control->MoveSelectedRegion(dx, dy), com::S_OK);
    ASSERT_EQ(control->DragRegionTo(500, 500), com::S_OK);
    // A selected layer without a selected region, then a read-only one.
    layer->Select();
    ASSERT_EQ(control->DragRegionTo(500, 500), com::S_OK);
    region->Select();
    layer->setReadOnly(1);
    ASSERT_EQ(control->MoveSelectedRegion(dx, dy), com::S_OK);
    ASSERT_EQ(control->DragRegionTo(500, 500), com::S_OK);
    expectBox(*region, 0, 0, 100, 100);
    control->ReportRegionMoves();
    EXPECT_EQ(regionMovedEvents + allMovedEvents, 0);
}

TEST_F(PindricMoveTest, OverlayAtTheRegionFollowsIt)
{
    const auto layer = addLayer();
    const auto region = addRegion(layer, annotations::rtPolyline, {{100, 200}, {300, 400}});
    region->setImageLocation(QStringLiteral("overlay.tif"));
    layer->Select();
    region->Select();
    double dx = 40;
    double dy = 60;
    ASSERT_EQ(control->MoveSelectedRegion(dx, dy), com::S_OK);
    // The overlay takes the same offset as the region: 100 + 40 and 200 + 60.
    EXPECT_DOUBLE_EQ(control->vpViewer().OverlayLeftDbl(0), 140);
    EXPECT_DOUBLE_EQ(control->vpViewer().OverlayTopDbl(0), 260);
}

TEST_F(PindricMoveTest, MoveAllWithoutLayersOrSelection)
{
    double dx = 5;
    double dy = -5;
    ASSERT_EQ(control->MoveAllAnnotationRegions(dx, dy), com::S_OK);
    // Without layers nothing has moved, so no report may be left pending.
    EXPECT_FALSE(control->allRegionsMoved);

    // No selected layer: the regions move and nothing is marked.
    const auto layer = addLayer();
    const auto region = addRegion(layer, annotations::rtPolyline, {{20, 20}, {40, 40}});
    ASSERT_EQ(control->MoveAllAnnotationRegions(dx, dy), com::S_OK);
    expectBox(*region, 25, 15, 45, 35);
    EXPECT_TRUE(control->allRegionsMoved);
    EXPECT_FALSE(control->movedRegion);

    // A single move before the report replaces AllRegionsMoved by RegionMoved.
    layer->Select();
    region->Select();
    ASSERT_EQ(control->MoveSelectedRegion(dx, dy), com::S_OK);
    control->ReportRegionMoves();
    EXPECT_EQ(regionMovedEvents, 1);
    EXPECT_EQ(allMovedEvents, 0);
    // The earlier move of all regions is still marked. A report sends one signal a call and the
    // single region goes first, so AllRegionsMoved follows only now.
    control->ReportRegionMoves();
    EXPECT_EQ(allMovedEvents, 1);
}

} // namespace
