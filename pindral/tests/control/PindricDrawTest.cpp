/*
 * Calls the drawing steps of the navigation control directly, without mouse events, and checks the
 * regions and layers they leave in the annotation collection. A drawing has a fixed order: the
 * navigation mode is set, DrawRegionPress starts it, DrawRegionDrag shapes it and
 * DrawRegionRelease ends it, except where a region is already complete at the press. Between these
 * calls the control keeps the layer in drawLayer, which is cleared before another press. Results
 * are read from the collection and from two lists filled by the control's signals.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "RegionFixture.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"

using pindral::CPindric;
using regionfixture::Point;

namespace {

class PindricDrawTest : public regionfixture::RegionTest {
protected:
    void SetUp() override
    {
        // The base must run first, because the connections below need the control to exist.
        RegionTest::SetUp();
        QObject::connect(control.get(), &CPindric::RegionAddedEx, [this](com::DispatchPtr& r) { added.push_back(r); });
        QObject::connect(control.get(), &CPindric::NewAnnotationSelected,
                         [this](com::DispatchPtr&, com::DispatchPtr& l) { layerEvents.push_back(l); });
    }

    // A press, drags through the points, and a release, as the mouse handlers run them.
    void gesture(pindral::EnumNavModes mode, Point press, const std::vector<Point>& drags, int16_t shift = 0,
                 float w = 0, float h = 0, float l = 0)
    {
        // One shift value serves the press and every drag. A test that changes keys in mid-drawing
        // has to make the calls itself.
        control->navigationMode = mode;
        const auto made = control->DrawRegionPress(press.x, press.y, shift, w, h, l);
        ASSERT_EQ(made.hr, com::S_OK);
        for (const Point& p : drags)
            ASSERT_EQ(control->DrawRegionDrag(p.x, p.y, shift), com::S_OK);
        ASSERT_EQ(control->DrawRegionRelease(), com::S_OK);
        // Cleared so that the next gesture chooses its layer afresh and does not continue on this
        // one.
        control->drawLayer = nullptr;
    }

    com::Ptr<annotations::CRegion> lastRegion(const com::Ptr<annotations::CAnnotation>& layer) const
    {
        // Items are numbered from 1, so Count() is also the index of the newest region. The layer
        // must hold at least one.
        const auto regions = layer->Regions();
        return regions->Item(regions->Count()).value;
    }

    // One entry per RegionAddedEx, in order, so its size shows how often regions were announced.
    std::vector<com::DispatchPtr> added;
    // Keeps the second argument of the signal, the layer that became selected. The first is
    // ignored.
    std::vector<com::DispatchPtr> layerEvents;
};

TEST_F(PindricDrawTest, RectangleConstraints)
{
    // In shift, bit 1 is Shift and bit 2 is Ctrl, so 3 means both. The vertices in want start at
    // the top left and run clockwise with y pointing down.
    struct Case {
        int16_t shift;
        float fixedW, fixedH;
        Point from, to;
        std::vector<Point> want;
    };
    // In the first case the drag is 30 by 10, so the side is 30. In the second it is -10 by 40, so
    // the side is 40 and the square grows left from x 100 to 60. In the third, width 50 at 2:1
    // gives height 25, although only 10 was dragged.
    const Case cases[] = {
        // Shift: a square on the larger side.
        {1, 0, 0, {100, 100}, {130, 110}, {{100, 100}, {130, 100}, {130, 130}, {100, 130}}},
        {1, 0, 0, {100, 100}, {90, 140}, {{100, 100}, {60, 100}, {60, 140}, {100, 140}}},
        // Shift+Ctrl: the aspect of the fixed sizes (2:1).
        {3, 200, 100, {0, 0}, {50, 10}, {{0, 0}, {50, 0}, {50, 25}, {0, 25}}},
        // Shift+Ctrl without fixed sizes, and Ctrl alone: dragged freely.
        {3, 0, 100, {0, 0}, {50, 10}, {{0, 0}, {50, 0}, {50, 10}, {0, 10}}},
        {2, 0, 0, {10, 10}, {40, 70}, {{10, 10}, {40, 10}, {40, 70}, {10, 70}}},
    };
    for (const Case& c : cases) {
        control->setFixedRegionWidth(c.fixedW);
        control->setFixedRegionHeight(c.fixedH);
        // The sizes of the press stay 0, so no fixed region arises. The fixed width and height act
        // only through the properties set above.
        gesture(pindral::nmRectangle, c.from, {c.to}, c.shift);
        const auto layer = collection()->SelectedAnnotation();
        ASSERT_TRUE(layer);
        const auto region = lastRegion(layer);
        EXPECT_EQ(region->Type(), annotations::rtPolygon);
        expectVertices(*region, c.want);
    }
    EXPECT_EQ(added.size(), std::size(cases));
}

// With Ctrl and both sizes given, the rectangle is centred on the press: 500 minus and plus 50
// across, 500 minus and plus 25 down. The True result tells the caller that the region is complete
// without a drag or release.
TEST_F(PindricDrawTest, FixedSizeRectangleIsAnnouncedAtThePress)
{
    control->navigationMode = pindral::nmRectangle;
    const auto made = control->DrawRegionPress(500, 500, 2, 100, 50, 0);
    ASSERT_EQ(made.hr, com::S_OK);
    EXPECT_TRUE(made.value);
    ASSERT_EQ(added.size(), 1u);
    const auto region = control->drawLayer->Regions()->SelectedRegion();
    // Both sides are compared as the same base type, because a pointer to a base class can differ
    // in address from the pointer to the object.
    EXPECT_EQ(added[0].get(), static_cast<com::IDispatchable*>(region.get()));
    expectVertices(*region, {{450, 475}, {550, 475}, {550, 525}, {450, 525}});

    // Without Ctrl the same sizes make no fixed region.
    control->drawLayer = nullptr;
    EXPECT_FALSE(control->DrawRegionPress(500, 500, 0, 100, 50, 0).value);
}

// The press alone gives a horizontal ruler of length 100. A drag to (0, 50) supplies only the
// direction, so the end lands at (0, 100) and not at the mouse position.
TEST_F(PindricDrawTest, RulerOfFixedLengthOnlyTurns)
{
    control->setFixedRegionLength(100);
    gesture(pindral::nmRuler, {0, 0}, {}, 2, 0, 0, 100);
    ASSERT_EQ(added.size(), 1u) << "a fixed ruler stays without any move";
    auto region = lastRegion(collection()->SelectedAnnotation());
    EXPECT_EQ(region->Type(), annotations::rtRuler);
    expectVertices(*region, {{0, 0}, {100, 0}});

    gesture(pindral::nmRuler, {0, 0}, {{0, 50}}, 2, 0, 0, 100);
    expectVertices(*lastRegion(collection()->SelectedAnnotation()), {{0, 0}, {0, 100}});

    // Without a fixed length the ruler is drawn freely.
    control->setFixedRegionLength(0);
    gesture(pindral::nmRuler, {0, 0}, {{30, 40}}, 2);
    expectVertices(*lastRegion(collection()->SelectedAnnotation()), {{0, 0}, {30, 40}});
}

// The drag goes to the very point of the press. The layer chosen for the drawing remains, but no
// region is left in it and none is announced.
TEST_F(PindricDrawTest, ClickWithoutMovementMakesNoRegion)
{
    for (auto mode : {pindral::nmPen, pindral::nmRectangle, pindral::nmEllipse, pindral::nmArrow}) {
        gesture(mode, {300, 300}, {{300, 300}});
        EXPECT_EQ(collection()->SelectedAnnotation()->Regions()->Count(), 0) << mode;
    }
    EXPECT_TRUE(added.empty());
    // The first drawing made one manual layer, announced only through AnnotationAdded.
    EXPECT_EQ(collection()->Count(), 1);
    EXPECT_EQ(collection()->SelectedAnnotation()->Type(), QStringLiteral("4"));
    EXPECT_TRUE(layerEvents.empty());
}

TEST_F(PindricDrawTest, PenAddsAVertexPerNewPositionAndClosesWithShift)
{
    // The repeated (20, 10) adds nothing, so the press and two new positions make three vertices.
    gesture(pindral::nmPen, {10, 10}, {{20, 10}, {20, 10}, {20, 20}});
    auto region = lastRegion(collection()->SelectedAnnotation());
    EXPECT_EQ(region->VertexCount(), 3);
    EXPECT_EQ(region->Type(), annotations::rtPolyline);

    control->navigationMode = pindral::nmNegativePen;
    ASSERT_EQ(control->DrawRegionPress(10, 10, 0, 0, 0, 0).hr, com::S_OK);
    control->DrawRegionDrag(30, 10, 0);
    // Shift held at the last drag alone is enough to turn the open line into a polygon.
    control->DrawRegionDrag(30, 30, 1);
    ASSERT_EQ(control->DrawRegionRelease(), com::S_OK);
    region = lastRegion(collection()->SelectedAnnotation());
    EXPECT_EQ(region->Type(), annotations::rtPolygon);
    EXPECT_EQ(region->NegativeROA(), 1);
    EXPECT_EQ(added.size(), 2u);
}

// The report size is given in screen pixels. At zoom 0.5, 800 by 600 covers 1600 by 1200 image
// pixels, so around (2000, 2000) the rectangle runs from 1200 to 2800 and from 1400 to 2600.
TEST_F(PindricDrawTest, ReportRectangleReplacesTheOldOne)
{
    setZoom(0.5);
    control->setReportRegionOptions(2);
    control->setReportRegionWidth(800);
    control->setReportRegionHeight(600);
    control->navigationMode = pindral::nmReport;
    // The second press must leave one layer and one region, while each press announces its own
    // region.
    for (int i = 0; i < 2; ++i) {
        const auto made = control->DrawRegionPress(2000, 2000, 0, 0, 0, 0);
        ASSERT_EQ(made.hr, com::S_OK);
        EXPECT_TRUE(made.value);
        control->drawLayer = nullptr;
    }
    ASSERT_EQ(collection()->Count(), 1);
    const auto layer = collection()->Item(1).value;
    EXPECT_EQ(layer->Type(), QStringLiteral("8"));
    EXPECT_EQ(layer->Name(), QStringLiteral("Report Image"));
    ASSERT_EQ(layer->Regions()->Count(), 1);
    const auto region = layer->Regions()->Item(1).value;
    expectVertices(*region, {{1200, 1400}, {2800, 1400}, {2800, 2600}, {1200, 2600}});
    EXPECT_FLOAT_EQ(region->Zoom(), 0.5f);
    EXPECT_EQ(region->Text(), QStringLiteral("Report Image"));
    const auto attributes = region->Attributes();
    ASSERT_EQ(attributes->Count(), 1);
    // The attribute refers to its header by id, so the id is first looked up by the header's name.
    const auto header = layer->Regions()->AttributeHeaders();
    QString descriptionId;
    for (int32_t i = 1; i <= header->Count(); ++i)
        if (header->Item(i).value->Name() == QStringLiteral("Description"))
            descriptionId = header->Item(i).value->ID();
    EXPECT_EQ(attributes->Item(1).value->ID(), descriptionId);
    EXPECT_EQ(attributes->Item(1).value->Value(), QStringLiteral("Appears on Printed Report"));
    EXPECT_EQ(added.size(), 2u);
}

// The steps build on each other: each starts from the layers and the selection left by the one
// before, so their order matters.
TEST_F(PindricDrawTest, ChoiceOfTheDrawingLayer)
{
    // A result layer drawn on: the region goes to the root of its input chain.
    const auto root = addLayer(10);
    const auto middle = addLayer(20, 10);
    const auto result = addLayer(30, 20);
    result->Select();
    gesture(pindral::nmRectangle, {0, 0}, {{40, 40}});
    EXPECT_EQ(root->Regions()->Count(), 1);
    EXPECT_EQ(collection()->SelectedAnnotation().get(), root.get());
    ASSERT_EQ(layerEvents.size(), 1u);
    EXPECT_EQ(layerEvents[0].get(), static_cast<com::IDispatchable*>(root.get()));

    // Input ids in a circle: a new manual layer.
    const auto loopA = addLayer(40, 50);
    addLayer(50, 40);
    loopA->Select();
    const int32_t before = collection()->Count();
    gesture(pindral::nmEllipse, {0, 0}, {{40, 40}});
    EXPECT_EQ(collection()->Count(), before + 1);
    EXPECT_EQ(collection()->SelectedAnnotation()->Regions()->Count(), 1);

    // The report layer selected: the layer named "Annotation".
    const auto named = addLayer(60);
    named->setName(QStringLiteral("Annotation"));
    addLayer(70, 0, QStringLiteral("8"))->Select();
    gesture(pindral::nmArrow, {0, 0}, {{40, 40}});
    EXPECT_EQ(named->Regions()->Count(), 1);
    EXPECT_EQ(collection()->SelectedAnnotation().get(), named.get());

    // A read-only layer is never drawn into; the new layer raises no NewAnnotationSelected.
    named->setReadOnly(1);
    const size_t events = layerEvents.size();
    gesture(pindral::nmRectangle, {0, 0}, {{40, 40}});
    // Still the one region from the arrow above, although this layer was the selected one.
    EXPECT_EQ(named->Regions()->Count(), 1);
    EXPECT_EQ(layerEvents.size(), events);
    EXPECT_EQ(middle->Regions()->Count(), 0);
}

// The result is an index counted from 1, not an id. Layer 30 leads over 20 to 10, the first layer,
// hence 1. An unknown id gives -1, and so does a layer that names itself as its input.
TEST_F(PindricDrawTest, FindRootLayerIndexFollowsInputs)
{
    addLayer(10);
    addLayer(20, 10);
    addLayer(30, 20);
    addLayer(40, 40);
    EXPECT_EQ(control->FindRootLayerIndex(30), 1);
    EXPECT_EQ(control->FindRootLayerIndex(10), 1);
    EXPECT_EQ(control->FindRootLayerIndex(99), -1);
    EXPECT_EQ(control->FindRootLayerIndex(40), -1);
}

} // namespace
