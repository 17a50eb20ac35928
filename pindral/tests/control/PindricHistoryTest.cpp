// The view history of the navigation control: what gets recorded, the back/forward walk, the
// intervals between views, and the late-bound face of a history entry.
#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/View.h"
#include "platform/com/DispatchTable.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;
using pindral::View;

namespace {

// Leaves the view type and the interval at the defaults of View, since these two play no part in
// the comparison.
com::Ptr<View> makeView(int32_t x, int32_t y, double zoom = 1.0, double focus = 0.0, int32_t transform = 0)
{
    auto v = com::make<View>();
    v->centerX = x;
    v->centerY = y;
    v->zoom = zoom;
    v->focus = focus;
    v->transform = transform;
    return v;
}

// dx and dy are offsets from the base view's centre, while zoom, focus and transform are the other
// view's own values.
struct SameCase {
    const char* what;
    int32_t dx, dy;
    double zoom, focus;
    int32_t transform;
    bool same;
};

// GoogleTest finds this function through the argument's namespace and prints the description of a
// failing case instead of its raw bytes.
void PrintTo(const SameCase& c, std::ostream* os)
{
    *os << c.what;
}

class ViewSameTest : public ::testing::TestWithParam<SameCase> {};

} // namespace

TEST_P(ViewSameTest, ComparesCentreWithinOnePixelAndTheRestExactly)
{
    const SameCase& c = GetParam();
    const auto base = makeView(1000, 2000, 0.5, 3.0, 2);
    auto other = makeView(1000 + c.dx, 2000 + c.dy, c.zoom, c.focus, c.transform);
    // Type and interval differ from the base in every case, so each case expected to be equal also
    // shows that they are ignored.
    other->viewType = pindral::vtZoom;
    other->interval = 12.5f;
    EXPECT_EQ(base->IsTheSameAs(*other), c.same) << c.what;
    // The comparison must give the same answer from either side.
    EXPECT_EQ(other->IsTheSameAs(*base), c.same) << c.what;
}

// The suite names cases by index because GoogleTest accepts only letters, digits and underscores
// in such names, and the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewSameTest,
    ::testing::Values(SameCase{"identical but type and interval", 0, 0, 0.5, 3.0, 2, true},
                      SameCase{"one pixel off on both axes", 1, -1, 0.5, 3.0, 2, true},
                      SameCase{"two pixels off in x", 2, 0, 0.5, 3.0, 2, false},
                      SameCase{"two pixels off in y", 0, -2, 0.5, 3.0, 2, false},
                      SameCase{"zoom slightly off", 0, 0, 0.5000001, 3.0, 2, false},
                      SameCase{"other focus", 0, 0, 0.5, 3.5, 2, false},
                      SameCase{"other transform", 0, 0, 0.5, 3.0, 3, false}),
    [](const ::testing::TestParamInfo<SameCase>& info) { return "case" + std::to_string(info.index); });

// INT32_MAX minus INT32_MIN is 4294967295, which wrapped to 32 bits would read as -1 and pass as
// one pixel apart. The difference therefore has to be formed in a wider type.
TEST(ViewTest, CentresNearTheIntegerLimitsDoNotOverflow)
{
    EXPECT_FALSE(makeView(INT32_MAX, 0)->IsTheSameAs(*makeView(INT32_MIN, 0)));
    EXPECT_TRUE(makeView(INT32_MAX, 0)->IsTheSameAs(*makeView(INT32_MAX - 1, 0)));
}

TEST(ViewTest, FieldsAndComparisonAreReachableLateBound)
{
    auto view = makeView(10, 20);
    EXPECT_EQ(view->dispatchTable().problems(), "");

    std::array<QVariant, 1> value{QVariant(1234)};
    // The member is found although the case of its name differs.
    ASSERT_TRUE(com::invoke(*view, "centerx", com::InvokeKind::PropertyPut, value).succeeded());
    EXPECT_EQ(view->centerX, 1234);
    std::array<QVariant, 1> type{QVariant(int32_t(pindral::vtFocus))};
    // Members can be addressed by number as well as by name. This one reaches the view type, and
    // the read below reaches the zoom.
    ASSERT_TRUE(com::invoke(*view, 0x40030005, com::InvokeKind::PropertyPut, type).succeeded());
    EXPECT_EQ(view->viewType, pindral::vtFocus);
    const auto zoom = com::invoke(*view, 0x40030003, com::InvokeKind::PropertyGet);
    ASSERT_TRUE(zoom.succeeded());
    EXPECT_EQ(zoom.value.toDouble(), 1.0);

    // One pixel away from (1234, 20) on both axes. The view type set above differs too, and the
    // views still count as the same.
    auto near = makeView(1235, 21);
    std::array<QVariant, 1> arg{com::toVariant(com::DispatchPtr(near.get()))};
    const auto same = com::invoke(*view, "IsTheSameAs", com::InvokeKind::Method, arg);
    ASSERT_TRUE(same.succeeded());
    EXPECT_TRUE(same.value.toBool());

    // An empty argument makes the call fail; it does not count as a view that differs.
    std::array<QVariant, 1> nothing{QVariant()};
    EXPECT_TRUE(com::invoke(*view, "IsTheSameAs", com::InvokeKind::Method, nothing).failed());
}

namespace {

// A control showing a slide in its main viewport, with a clock the test sets.
class PindricHistoryTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        fixture::SlidePlan plan;
        plan.width = 3000;
        plan.height = 2000;
        plan.levels = 3;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 300;
        thumbnail.height = 200;
        plan.thumbnail = thumbnail;
        const auto path = env.path("slide.tif");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;

        control.setTwipsScale({15, 15});
        control.resize(640, 480);
        // Showing the control and processing events gives the viewport its size before the image
        // is opened. The centres used in the tests depend on that size.
        control.show();
        QCoreApplication::processEvents();
        // Installed before the image is opened, so the view recorded by the opening already takes
        // its time from the test's clock.
        control.setTimeOfDaySource([this] { return clock; });
        control.setSuppressErrorMsgs(true);
        ASSERT_TRUE(control.OpenImage(QString::fromStdString(path.string())));
        // The open recorded its first view.
        EXPECT_EQ(control.viewHistory.size(), 1u);
        ASSERT_GT(vp().ViewWidth(), 0);
        // Fixes the zoom at one image pixel per screen pixel, so the tests do not depend on the
        // zoom the opening chose.
        vp().setZoom(1.0);
        QObject::connect(&control, &CPindric::ViewHistoryChanged, [this] { ++changes; });
        // Drops the view recorded by the opening. The counter is zeroed afterwards, so a test sees
        // only the events it causes itself.
        control.ResetViewHistory();
        changes = 0;
    }

    CViewportCtrl& vp() { return control.vpViewer(); }

    // Where the view is centred, in displayed image pixels.
    std::pair<int32_t, int32_t> centre()
    {
        // Rounds halves to the even number. Several tests compare this value exactly with a
        // recorded centre, so it has to be rounded as the control rounds.
        return {pindral::RoundEven(vp().ViewX() + vp().ViewWidth() / 2.0),
                pindral::RoundEven(vp().ViewY() + vp().ViewHeight() / 2.0)};
    }

    // Moves the main view's top-left corner and records the view.
    void record(int32_t x, int32_t y, pindral::EViewType type = pindral::vtPan)
    {
        // Moving the viewport this way records nothing; the entry comes from the explicit call
        // that follows.
        vp().SetViewXY(x, y);
        control.AddViewToHistory(type);
    }

    size_t count() const { return control.viewHistory.size(); }

    // The application must exist before the control.
    struct App {
        App() { fixture::qtApp(); }
    } app;
    CPindric control;
    // Seconds since midnight. Tests change it directly, and the control reads it through the
    // source installed in SetUp.
    float clock = 1000.0f;
    int changes = 0;
};

} // namespace

// historyIndex is the position of the current view counted from 1, and 0 means an empty history.
// Moving in an empty history is no error: both calls return S_OK and raise no event.
TEST_F(PindricHistoryTest, EmptyHistoryCannotMoveAndRaisesNothing)
{
    EXPECT_FALSE(control.CanGoBack());
    EXPECT_FALSE(control.CanGoForward());
    EXPECT_EQ(control.GoBack(), com::S_OK);
    EXPECT_EQ(control.GoForward(), com::S_OK);
    EXPECT_EQ(control.historyIndex, 0);
    EXPECT_EQ(changes, 0);

    record(100, 100, pindral::vtJump);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(control.historyIndex, 1);
    EXPECT_FALSE(control.CanGoBack());
    EXPECT_FALSE(control.CanGoForward());
    EXPECT_EQ(changes, 1);
}

TEST_F(PindricHistoryTest, BackTwiceThenANewViewDropsTheViewsAhead)
{
    record(100, 100, pindral::vtJump); // A
    const auto a = centre();
    record(900, 700); // B
    const auto b = centre();
    vp().setZoom(0.5); // C
    control.AddViewToHistory(pindral::vtZoom);
    ASSERT_EQ(count(), 3u);
    EXPECT_EQ(control.historyIndex, 3);
    // Position 3 in the history is element 2 of the vector.
    EXPECT_EQ(control.viewHistory[2]->zoom, 0.5);
    changes = 0;

    ASSERT_EQ(control.GoBack(), com::S_OK);
    EXPECT_EQ(control.historyIndex, 2);
    EXPECT_EQ(vp().Zoom(), 1.0);
    // One pixel of tolerance, because the stored centre is a whole number and is turned back into
    // a corner position when the view is restored.
    EXPECT_NEAR(centre().first, b.first, 1);
    EXPECT_NEAR(centre().second, b.second, 1);
    EXPECT_EQ(changes, 1) << "one event per step, even though the restored view records nothing";
    EXPECT_EQ(count(), 3u);

    ASSERT_EQ(control.GoBack(), com::S_OK);
    EXPECT_EQ(control.historyIndex, 1);
    EXPECT_NEAR(centre().first, a.first, 1);
    EXPECT_NEAR(centre().second, a.second, 1);
    EXPECT_FALSE(control.CanGoBack());
    EXPECT_TRUE(control.CanGoForward());
    EXPECT_EQ(count(), 3u);

    // Forward again walks the same entries without adding any.
    ASSERT_EQ(control.GoForward(), com::S_OK);
    ASSERT_EQ(control.GoForward(), com::S_OK);
    EXPECT_EQ(control.historyIndex, 3);
    EXPECT_EQ(vp().Zoom(), 0.5);
    EXPECT_EQ(count(), 3u);
    EXPECT_FALSE(control.CanGoForward());
    ASSERT_EQ(control.GoBack(), com::S_OK);
    ASSERT_EQ(control.GoBack(), com::S_OK);
    EXPECT_EQ(control.historyIndex, 1);

    // Recorded while standing on A, the first of three. B and C ahead of it are dropped and D is
    // appended, which leaves two entries with D as the current one.
    record(1500, 1200); // D
    const auto d = centre();
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(control.historyIndex, 2);
    EXPECT_FALSE(control.CanGoForward());
    EXPECT_TRUE(control.CanGoBack());
    EXPECT_NEAR(control.viewHistory[0]->centerX, a.first, 1);
    EXPECT_EQ(control.viewHistory[1]->centerX, d.first);
    EXPECT_EQ(control.viewHistory[1]->centerY, d.second);
    EXPECT_EQ(control.viewHistory[1]->viewType, pindral::vtPan);
}

// The one-pixel tolerance applies to each axis on its own: (1, -1) is still the same view, while
// (2, 0) is a new one. The other view type passed in the second call does not make it new.
TEST_F(PindricHistoryTest, OnlyAViewThatMovedTwoPixelsIsAddedAgain)
{
    const std::pair<int32_t, int32_t> offsets[] = {{1, 1}, {-1, 0}, {0, -1}, {1, -1}, {2, 0}, {0, 2}, {-2, -2}};
    for (const auto& [dx, dy] : offsets) {
        control.ResetViewHistory();
        record(500, 400, pindral::vtJump);
        changes = 0;
        const float before = control.lastViewTime;
        // Moves the clock so that a skipped view can be told apart: it must leave lastViewTime at
        // the old value, so that the next interval still counts from the last recorded view.
        clock += 3.0f;
        record(500 + dx, 400 + dy, pindral::vtZoom);
        const bool moved = std::abs(dx) > 1 || std::abs(dy) > 1;
        EXPECT_EQ(count(), moved ? 2u : 1u) << dx << "," << dy;
        EXPECT_EQ(changes, moved ? 1 : 0) << dx << "," << dy;
        EXPECT_EQ(control.lastViewTime, moved ? clock : before) << dx << "," << dy;
    }
}

TEST_F(PindricHistoryTest, EntryHoldsTheUntransformedCentreAndTheInterval)
{
    // The interval has to cross midnight: 86400 - 86395 gives 5 seconds, and the 3.5 after
    // midnight make 8.5. A plain difference would be negative.
    clock = 86395.0f; // five seconds before midnight
    control.ResetViewHistory();
    record(600, 300, pindral::vtJump);
    const auto c = centre();
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(control.viewHistory[0]->centerX, c.first);
    EXPECT_EQ(control.viewHistory[0]->centerY, c.second);
    EXPECT_EQ(control.viewHistory[0]->interval, 0.0f);

    clock = 3.5f; // just after midnight
    record(800, 300);
    ASSERT_EQ(count(), 2u);
    EXPECT_FLOAT_EQ(control.viewHistory[1]->interval, 8.5f);
    EXPECT_EQ(control.lastViewTime, 3.5f);

    clock = 8.7f;
    record(1000, 300);
    ASSERT_EQ(count(), 3u);
    // 8.7 - 3.5 is not exact in float, hence the tolerance.
    EXPECT_NEAR(control.viewHistory[2]->interval, 5.2f, 1e-4);

    // A quarter turn: the entry keeps the centre in the stored orientation.
    vp().setTransform(pindral::kov_t_90R);
    record(700, 500, pindral::vtJump);
    ASSERT_EQ(count(), 4u);
    const auto& turned = *control.viewHistory[3];
    EXPECT_EQ(turned.transform, pindral::kov_t_90R);
    double x = turned.centerX;
    double y = turned.centerY;
    // Converts the point in place from the stored orientation to the displayed one, so it can be
    // compared with the centre on screen.
    vp().TransformPoint(x, y);
    const auto shown = centre();
    EXPECT_NEAR(x, shown.first, 1);
    EXPECT_NEAR(y, shown.second, 1);
}

TEST_F(PindricHistoryTest, BackAcrossATurnRestoresTheOrientationAndTheCentre)
{
    record(900, 500, pindral::vtJump);
    const auto a = centre();
    int32_t turn = pindral::kov_t_90R;
    // Going through the control records the turned view, so the history already holds two entries
    // without a call to record().
    ASSERT_EQ(control.setTransform(turn), com::S_OK); // records the turned view itself
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(control.viewHistory[1]->transform, pindral::kov_t_90R);
    changes = 0;

    ASSERT_EQ(control.GoBack(), com::S_OK);
    EXPECT_EQ(vp().Transform(), pindral::kov_t_none);
    EXPECT_NEAR(centre().first, a.first, 1);
    EXPECT_NEAR(centre().second, a.second, 1);
    // Restoring changes both orientation and position, yet it adds no entry and raises a single
    // event.
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(control.historyIndex, 1);
    EXPECT_EQ(changes, 1);

    ASSERT_EQ(control.GoForward(), com::S_OK);
    EXPECT_EQ(vp().Transform(), pindral::kov_t_90R);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(control.historyIndex, 2);
}
