// The picture of the viewed areas built from track annotations, and the tour's next view.
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/control/ViewportTestSupport.h"

namespace {

using viewporttest::ViewportTest;

struct View {
    double left, top, right, bottom;
    float zoom;
    bool selected = false;
};

class ViewportTourTest : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        showAt(control, 300, 200);
        ASSERT_TRUE(openSlide(control, writeSlide(2000, 1200, false)));
        root = control.annotationsObject();
        ASSERT_NE(root, nullptr);
    }

    // A track: region 1 (not a view), then one region per view.
    com::Ptr<annotations::CAnnotation> track(int32_t id, int32_t inputId, std::initializer_list<View> views)
    {
        com::Ptr<annotations::CAnnotation> layer = root->AddNew().value;
        layer->setType("7");
        layer->setAnnotationId(id);
        layer->setInputAnnotationId(inputId);
        addRegion(*layer, {0, 0, 10, 10, 1.0f});
        for (const View& v : views)
            addRegion(*layer, v);
        return layer;
    }

    static void addRegion(annotations::CAnnotation& layer, const View& v)
    {
        com::Ptr<annotations::CRegion> region = layer.Regions()->AddNew().value;
        region->AddVertexDbl(v.left, v.top);
        region->AddVertexDbl(v.right, v.top);
        region->AddVertexDbl(v.right, v.bottom);
        region->AddVertexDbl(v.left, v.bottom);
        region->setZoom(v.zoom);
        region->setSelected(v.selected ? 1 : 0);
    }

    QImage picture(annotations::CAnnotation* ann) { return control.TrackMap(ann); }

    // The application must exist before the control is made.
    QCoreApplication* app = viewporttest::ensureApp();
    CViewportCtrl control;
    annotations::CAnnotations* root = nullptr;
};

constexpr View kLeftHalf{0, 0, 1000, 1200, 1.0f};
constexpr View kRightHalf{1000, 0, 2000, 1200, 1.0f};

TEST_F(ViewportTourTest, WithoutATrackThePictureIsTheThumbnail)
{
    const QImage image = picture(nullptr);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image, control.Thumbnail(0));
}

TEST_F(ViewportTourTest, ViewsOfTheTrackMarkTheTissueAsSeen)
{
    const QImage nothing = picture(track(1, 0, {}).get());
    ASSERT_FALSE(nothing.isNull());
    EXPECT_EQ(nothing.width(), control.trackMap().GetWidth());
    EXPECT_NE(nothing, control.Thumbnail(0));

    const QImage left = picture(track(2, 0, {kLeftHalf}).get());
    EXPECT_NE(left, nothing);
    // Below the minimum zoom a view does not count.
    const QImage distant = picture(track(3, 0, {{0, 0, 1000, 1200, 0.1f}}).get());
    EXPECT_EQ(distant, nothing);

    // The selected region of the first track ends its walk.
    EXPECT_EQ(picture(track(4, 0, {{0, 0, 1000, 1200, 1.0f, true}, kRightHalf}).get()), left);
    const QImage both = picture(track(5, 0, {kLeftHalf, kRightHalf}).get());
    EXPECT_NE(both, left);
    // An earlier track that this one continues counts whole, even past its selected region.
    track(6, 0, {{0, 0, 1000, 1200, 1.0f, true}, kRightHalf});
    EXPECT_EQ(picture(track(7, 6, {}).get()), both);
    // A track that continues itself is walked once.
    EXPECT_EQ(picture(track(8, 8, {kLeftHalf}).get()), left);

    // Without an argument the selected annotation is taken.
    root->setSelectedAnnotation(track(9, 0, {kLeftHalf, kRightHalf}).get());
    EXPECT_EQ(picture(nullptr), both);
}

TEST_F(ViewportTourTest, TrackPropertiesKeepWhatTheHostSet)
{
    EXPECT_EQ(control.TrackGranule(), 5);
    EXPECT_EQ(control.TrackWhiteThreshold(), 230);
    EXPECT_DOUBLE_EQ(control.TrackMinimumZoom(), 0.25);
    control.setTrackGranule(50);
    EXPECT_EQ(control.TrackGranule(), 50);
    EXPECT_EQ(control.trackMap().GetGranule(), 5);
    control.setTrackGranule(7);
    EXPECT_EQ(control.trackMap().GetGranule(), 7);
    control.setTrackWhiteThreshold(300);
    EXPECT_EQ(control.TrackWhiteThreshold(), 300);
    EXPECT_EQ(control.trackMap().GetWhiteThreshold(), 230);
}

TEST_F(ViewportTourTest, NextViewRisesToTheMinimumZoomAndEndsWhenAllIsSeen)
{
    control.setZoom(0.125);
    int32_t x = -1, y = -1, w = 0, h = 0;
    double zoom = 0.0, focus = -1.0;
    ASSERT_TRUE(control.TrackNextView(x, y, w, h, zoom, focus));
    EXPECT_DOUBLE_EQ(zoom, 0.25);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_DOUBLE_EQ(focus, control.mainClient().GetFocus());
    // The control's view does not move.
    EXPECT_DOUBLE_EQ(control.Zoom(), 0.125);

    picture(track(1, 0, {{0, 0, 2000, 1200, 1.0f}}).get());
    EXPECT_FALSE(control.TrackNextView(x, y, w, h, zoom, focus));

    // Through the late-bound face the proposal comes back in the by-reference arguments.
    control.trackMap().ResetCoverage();
    std::vector<QVariant> out{QVariant(0), QVariant(0), QVariant(0), QVariant(0), QVariant(0.0), QVariant(0.0)};
    const auto answer = com::invoke(control, "TrackNextView", com::InvokeKind::Method, out);
    ASSERT_EQ(answer.hr, com::S_OK);
    EXPECT_EQ(answer.value, QVariant(true));
    EXPECT_GT(out[2].toInt(), 0);
    EXPECT_DOUBLE_EQ(out[4].toDouble(), 0.25);
}

} // namespace
