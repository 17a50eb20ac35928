// View geometry of the viewport control: view position in display pixels at any zoom, the
// motion hints handed to the main client, orientation changes that keep the displayed centre,
// and the point mapping between image and display pixels for all eight orientations.
#include <cmath>
#include <functional>
#include <tuple>

#include <QDeadlineTimer>
#include <QPaintEvent>
#include <QTest>
#include <QWheelEvent>

#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

class ViewportGeometryTest : public ViewportTest {};

struct HintCase {
    int dx, dy, hint;
};

void PrintTo(const HintCase& c, std::ostream* os)
{
    *os << "move " << c.dx << "," << c.dy << " hint " << c.hint;
}

class MotionHintTest : public ::testing::TestWithParam<HintCase> {};

// Hands the events of one type that reach an object to a function.
class EventRecorder : public QObject {
public:
    EventRecorder(QEvent::Type type, std::function<void(QEvent*)> seen) : type_(type), seen_(std::move(seen)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == type_)
            seen_(e);
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void(QEvent*)> seen_;
};

} // namespace

TEST_P(MotionHintTest, FollowsTheDirectionOfTheMove)
{
    const HintCase& c = GetParam();
    EXPECT_EQ(CViewportCtrl::MotionHint(c.dx, c.dy), c.hint) << c.dx << "," << c.dy;
}

INSTANTIATE_TEST_SUITE_P(Moves, MotionHintTest,
                         ::testing::Values(HintCase{3, 1, 4}, HintCase{1, 3, 5}, HintCase{10, 2, 3},
                                           HintCase{0, -7, 1}, HintCase{-5, 0, 7}, HintCase{5, 0, 3},
                                           HintCase{-3, -1, 8}, HintCase{3, -1, 2}, HintCase{-3, 1, 6},
                                           HintCase{-1, -3, 1}, HintCase{-10, -2, 7}, HintCase{4, 1, 4}),
                         [](const ::testing::TestParamInfo<HintCase>& info) {
                             auto part = [](int v) { return (v < 0 ? "m" : "p") + std::to_string(std::abs(v)); };
                             return "dx" + part(info.param.dx) + "_dy" + part(info.param.dy);
                         });

TEST_F(ViewportGeometryTest, PansHandTheirHintToTheMainClient)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));
    EXPECT_EQ(control.mainClient().GetMotion(), 0);

    const std::tuple<int, int, int> moves[] = {{3, 1, 4}, {1, 3, 5}, {10, 2, 3}, {0, -7, 1}, {-5, 0, 7}};
    for (const auto& [dx, dy, hint] : moves) {
        control.SetViewXY(control.ViewX() + dx, control.ViewY() + dy);
        EXPECT_EQ(control.mainClient().GetMotion(), hint) << dx << "," << dy;
    }

    // Setting the same position still tells the host, but sends no hint.
    int changes = 0;
    QObject::connect(&control, &CViewportCtrl::ViewChanged, [&](short) { ++changes; });
    control.SetViewXY(control.ViewX(), control.ViewY());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(control.mainClient().GetMotion(), 7);

    // A jump larger than the window: no direction.
    control.SetViewXY(control.ViewX() + 201, control.ViewY());
    EXPECT_EQ(control.mainClient().GetMotion(), 0);
    // A zoom change: no direction either.
    control.SetViewXY(control.ViewX() + 5, control.ViewY());
    EXPECT_EQ(control.mainClient().GetMotion(), 3);
    control.setZoom(0.5);
    EXPECT_EQ(control.mainClient().GetMotion(), 0);
}

TEST_F(ViewportGeometryTest, ViewPositionIsInDisplayPixelsRoundedHalfAwayFromZero)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));
    control.setViewClip(false); // half the window may lie outside the image
    EXPECT_FALSE(control.ViewClip());
    control.setZoom(0.5);

    control.setViewX(-3);
    EXPECT_EQ(control.mainClient().GetViewX(), -2);
    EXPECT_EQ(control.ViewX(), -4);
    control.setViewY(-5);
    EXPECT_EQ(control.mainClient().GetViewY(), -3);
    control.SetViewXY(101, 41);
    EXPECT_EQ(control.mainClient().GetViewX(), 51);
    EXPECT_EQ(control.mainClient().GetViewY(), 21);
    EXPECT_EQ(control.ViewX(), 102);
    // 200 x 100 screen pixels cover 400 x 200 display pixels at zoom 0.5.
    EXPECT_EQ(control.ViewWidth(), 400);
    EXPECT_EQ(control.ViewHeight(), 200);
}

TEST_F(ViewportGeometryTest, OrientationChangeKeepsTheDisplayedCentre)
{
    const std::string path = writeSlide(1000, 600);
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));
    control.CenterOnImagePoint(300, 200);
    EXPECT_EQ(control.ViewX() + control.ViewWidth() / 2, 300);
    EXPECT_EQ(control.ViewY() + control.ViewHeight() / 2, 200);

    control.setTransform(1);
    EXPECT_EQ(control.Transform(), 1);
    EXPECT_EQ(control.ImageWidth(), 600);
    EXPECT_EQ(control.ImageHeight(), 1000);
    EXPECT_EQ(control.ViewX(), 400 - control.ViewWidth() / 2);
    EXPECT_EQ(control.ViewY(), 300 - control.ViewHeight() / 2);

    // Through every orientation the image point at the centre stays (300, 200).
    for (int t : {2, 3, 4, 5, 6, 7, 0, 5, 1}) {
        control.setTransform(t);
        int x = control.ViewX() + control.ViewWidth() / 2;
        int y = control.ViewY() + control.ViewHeight() / 2;
        control.UnTransformPointInt(x, y);
        EXPECT_NEAR(x, 300, 1) << "orientation " << t;
        EXPECT_NEAR(y, 200, 1) << "orientation " << t;
    }
}

TEST_F(ViewportGeometryTest, PointTransformsFollowTheTableAndRoundTrip)
{
    const std::string path = writeSlide(1000, 600);
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));

    // The display point of image point (100, 50) per orientation (W x H the displayed size).
    const std::pair<double, double> expected[8] = {
        {100, 50}, {600 - 50, 100}, {1000 - 100, 600 - 50}, {50, 1000 - 100},
        {100, 600 - 50}, {600 - 50, 1000 - 100}, {1000 - 100, 50}, {50, 100},
    };
    for (int t = 0; t < 8; ++t) {
        control.setTransform(t);
        double x = 100, y = 50;
        control.TransformPoint(x, y);
        EXPECT_DOUBLE_EQ(x, expected[t].first) << "orientation " << t;
        EXPECT_DOUBLE_EQ(y, expected[t].second) << "orientation " << t;
        for (auto [px, py] : {std::pair{0.0, 0.0}, {123.5, 45.25}, {999.0, 599.0}, {500.0, 300.0}, {1000.0, 0.0}}) {
            double X = px, Y = py;
            control.TransformXY(X, Y);
            EXPECT_GE(X, 0.0);
            EXPECT_LE(X, control.ImageWidth());
            EXPECT_GE(Y, 0.0);
            EXPECT_LE(Y, control.ImageHeight());
            control.UnTransformPoint(X, Y);
            EXPECT_DOUBLE_EQ(X, px) << "orientation " << t;
            EXPECT_DOUBLE_EQ(Y, py) << "orientation " << t;
        }
    }
}

TEST_F(ViewportGeometryTest, ResizeSetsTheViewSizeAndTellsTheHost)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));
    int changes = 0;
    QObject::connect(&control, &CViewportCtrl::ViewChanged, [&](short) { ++changes; });
    control.resize(300, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(control.mainClient().GetViewWidth(), 300);
    EXPECT_EQ(control.mainClient().GetViewHeight(), 120);
    EXPECT_EQ(changes, 1);
}

TEST_F(ViewportGeometryTest, WheelIsReportedWithoutMovingTheView)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));
    const int vx = control.ViewX(), vy = control.ViewY();
    std::vector<std::tuple<short, short, float, float>> wheels;
    QObject::connect(&control, &CViewportCtrl::MouseWheel,
                     [&](short flags, short delta, float x, float y) { wheels.emplace_back(flags, delta, x, y); });
    QWheelEvent wheel(QPointF(10, 20), QPointF(110, 220), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&control, &wheel);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(std::get<0>(wheels[0]), 0x0008);
    EXPECT_EQ(std::get<1>(wheels[0]), -120);
    EXPECT_FLOAT_EQ(std::get<2>(wheels[0]), 110.0f);
    EXPECT_FLOAT_EQ(std::get<3>(wheels[0]), 220.0f);
    EXPECT_EQ(control.ViewX(), vx);
    EXPECT_EQ(control.ViewY(), vy);
}

TEST_F(ViewportGeometryTest, ChangedImageRectsRedrawTheirZoomedRectangleWithTenPixelsAround)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    // Only the rectangles asked for may paint: no view still filling in while they are
    // measured, however long the machine takes to draw it.
    control.setProgressiveRendering(false);
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));
    control.setZoom(0.5);
    control.SetViewXY(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.ViewProgress() == 100; }, 60000));
    QRegion painted;
    EventRecorder recorder(QEvent::Paint, [&](QEvent* e) { painted += static_cast<QPaintEvent*>(e)->region(); });
    control.installEventFilter(&recorder);
    const auto redrawn = [&](int left, int top, int right, int bottom) {
        // First whatever the control still had to draw, until a while passes without a paint.
        QDeadlineTimer bound(60000);
        do {
            painted = QRegion();
            pumpEvents(50);
        } while (!painted.isEmpty() && !bound.hasExpired());
        painted = QRegion();
        control.InvalidateImageRect(left, top, right, bottom);
        pumpEvents(50);
        return painted.boundingRect();
    };
    // Each edge is its zoomed position with ten pixels around, truncated as a whole: the right
    // edge of image column -11 at zoom 0.5 is -5.5 + 10, so column 4.
    EXPECT_EQ(redrawn(-11, 0, -11, 20), QRect(0, 0, 4, 20));
    EXPECT_EQ(redrawn(100, 40, 121, 61), QRect(40, 10, 30, 30));
}

TEST_F(ViewportGeometryTest, SmallPanPaintsTheExposedBandBeforeTheHostIsTold)
{
    const std::string path = writeSlide();
    CViewportCtrl control;
    showAt(control, 200, 100);
    ASSERT_TRUE(control.Open(QString::fromStdString(path)));
    control.SetViewXY(100, 100);
    pumpEvents(50);

    for (const bool axes : {false, true}) {
        control.setAxesVisible(axes);
        pumpEvents(50);
        QRegion painted;
        EventRecorder recorder(QEvent::Paint, [&](QEvent* e) { painted += static_cast<QPaintEvent*>(e)->region(); });
        control.installEventFilter(&recorder);
        QRegion paintedWhenTold;
        bool told = false;
        const QMetaObject::Connection tell = QObject::connect(&control, &CViewportCtrl::ViewChanged, [&](short) {
            told = true;
            paintedWhenTold = painted;
        });
        // Ten pixels to the right: the band on the right edge comes into view, and is drawn by
        // the time the host hears of the move, without waiting for the event loop.
        control.SetViewXY(control.ViewX() + 10, control.ViewY());
        QObject::disconnect(tell);
        control.removeEventFilter(&recorder);
        ASSERT_TRUE(told);
        const int edge = axes ? 200 - 18 : 200;
        EXPECT_TRUE(paintedWhenTold.contains(QRect(edge - 10, axes ? 18 : 0, 10, axes ? 100 - 36 : 100)))
            << "axes " << axes << ": " << paintedWhenTold.boundingRect().x() << "," << paintedWhenTold.boundingRect().y()
            << " " << paintedWhenTold.boundingRect().width() << "x" << paintedWhenTold.boundingRect().height();
    }
}
