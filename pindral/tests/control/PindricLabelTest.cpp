/*
 * Checks the label picture panel of the navigation control: turning the picture by double-clicks,
 * resizing it by dragging its corner, and placing it beside the zoom panel. Most tests call the
 * picture's mouse handlers directly with twips positions, and the order matters, because a
 * double-click carries no position and relies on the press before it. The last two tests send real
 * Qt mouse events in pixels, so the path from widget to handler is covered too. Slides with a
 * label, a macro picture or neither are written to the temporary folder as needed.
 */
#include <optional>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "pindral/control/ShapeWidget.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"

using pindral::CPindric;

namespace {

// Delivers one synthetic mouse event to a widget, as the window system would.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    // In Qt the held buttons no longer include the one being released, while a press or
    // double-click does include its own.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
}

// A control at 15 twips per pixel with the label picture 1500 x 900 twips (100 x 60 px),
// showing a slide with a label picture, a macro picture, or neither.
class LabelPanelTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        // Fixes the scale, so twips and pixels convert the same way on any screen: 1500 / 15 =
        // 100.
        control.setTwipsScale({15, 15});
        control.panelMargin = 60;
    }

    // An empty optional leaves that picture out of the slide. A failed ASSERT ends only this
    // helper, so the test that called it goes on.
    void openSlide(std::optional<fixture::PicturePlan> label,
                   std::optional<fixture::PicturePlan> macro)
    {
        fixture::SlidePlan plan;
        plan.width = 512;
        plan.height = 512;
        plan.levels = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.thumbnail = picture(64, 64); // the second directory is always the thumbnail
        plan.label = label;
        plan.macro = macro;
        const auto path = env.path("slide.tif");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(path.string())));
    }

    static fixture::PicturePlan picture(int w, int h)
    {
        fixture::PicturePlan p;
        p.width = w;
        p.height = h;
        return p;
    }

    // Tests call this after opening a slide or before a new click, so the bands and the corner lie
    // where their coordinates expect them.
    void placePicture()
    {
        control.picLabel.Move(60, 60, 1500, 900);
        control.imgLabel.Move(0, 0, 1500, 900);
    }

    // Has to be declared above control, because members are built in order and SetUp runs only
    // after both exist.
    QApplication* app = fixture::qtApp(); // before any widget
    CPindric control;
};

// One double-click: the point in twips, the transform before it and the one expected after it.
struct TurnCase {
    float x, y;
    int16_t from, to;
    const char* zone;
};

// Double-clicks at points of the 1500 x 900 twips picture; the bands are 150 twips deep.
const TurnCase kTurnCases[] = {
    {100, 450, 0, 1, "left band"},
    {1400, 450, 0, 3, "right band"},
    {750, 850, 0, 2, "bottom band"},
    {750, 50, 0, 0, "top band"},
    {750, 450, 0, 0, "middle"},
    {1400, 850, 0, 0, "sizing corner"},
    {100, 850, 0, 0, "bottom-left corner"},
    {150, 450, 0, 0, "on the left band's inner edge"},
    {1400, 450, 2, 1, "right band from 2"},
    {100, 450, 3, 0, "left band from 3"},
    {750, 850, 6, 0, "bottom band from a mirrored 6"},
};

} // namespace

// The left band adds 1, the bottom band 2 and the right band 3, counted modulo 4: from 2 the right
// band gives 5, so 1, and a mirrored 6 counts as 2, so the bottom band gives 0. With the bands 150
// deep, the right one begins past 1350 and the bottom one past 750. A point in two bands turns
// nothing.
TEST_F(LabelPanelTest, DoubleClickTurnsTheLabelByTheBandClicked)
{
    openSlide(picture(200, 120), std::nullopt);
    ASSERT_TRUE(control.vpViewer().HasLabel());
    for (const TurnCase& c : kTurnCases) {
        // Repeated for each row, so a turn in one row cannot shift the bands for the next.
        placePicture();
        control.vpViewer().setLabelTransform(c.from);
        // The double-click handler takes no position; it uses the one stored by this press.
        control.imgLabel_MouseDown(1, 0, c.x, c.y);
        control.imgLabel_DblClick();
        EXPECT_EQ(control.LabelTransform(), c.to) << c.zone;
    }
}

TEST_F(LabelPanelTest, WithoutALabelTheMacroTurnsAndLosesItsMirror)
{
    openSlide(std::nullopt, picture(300, 200));
    ASSERT_FALSE(control.vpViewer().HasLabel());
    placePicture();
    // The mirrored 5 counts as 1, and the left band adds 1, which gives the 2 expected below.
    control.vpViewer().setMacroTransform(5);
    control.vpViewer().setLabelTransform(0);
    // The connection ends with this object, so the lambda cannot run after the test body, when the
    // counter it refers to is gone.
    QObject turnedScope;
    int turned = 0;
    QObject::connect(&control, &CPindric::LabelTransformChanged, &turnedScope, [&] { ++turned; });
    control.imgLabel_MouseDown(1, 0, 100, 450);
    control.imgLabel_DblClick();
    EXPECT_EQ(control.MacroTransform(), 2);
    EXPECT_EQ(control.LabelTransform(), 0);
    // The macro has no signal of its own here: its turn is announced as LabelTransformChanged,
    // once.
    EXPECT_EQ(turned, 1);
}

TEST_F(LabelPanelTest, DoubleClickUsesThePressThatBeganIt)
{
    openSlide(picture(200, 120), std::nullopt);
    placePicture();
    control.vpViewer().setLabelTransform(0);
    control.imgLabel_MouseDown(1, 0, 100, 450); // left band
    // Moves to the right band with no button held. If the double-click used this position, the
    // result would be 3.
    control.imgLabel_MouseMove(0, 0, 1400, 450);
    control.imgLabel_DblClick();
    EXPECT_EQ(control.LabelTransform(), 1);

    // A right-button press records nothing, so the left press still counts.
    placePicture();
    control.vpViewer().setLabelTransform(0);
    control.imgLabel_MouseDown(1, 0, 1400, 450); // right band
    control.imgLabel_MouseDown(2, 0, 100, 450);
    control.imgLabel_DblClick();
    EXPECT_EQ(control.LabelTransform(), 3);
}

TEST_F(LabelPanelTest, CornerDragResizesKeepingProportions)
{
    placePicture();
    QObject downsScope;
    int downs = 0;
    QObject::connect(&control, &CPindric::MouseDown, &downsScope, [&] { ++downs; });
    // Inside the sizing corner, as 1450 is past 1350 and 850 is past 750. The press is still
    // reported to the host.
    control.imgLabel_MouseDown(1, 0, 1450, 850);
    EXPECT_EQ(downs, 1);
    ASSERT_TRUE(control.labelSizing);

    // The width follows the horizontal move, 1500 + (1750 - 1450) = 1800, and the height follows
    // the width, 1800 * 900 / 1500 = 1080. The 50 twips moved downwards have no effect.
    control.imgLabel_MouseMove(1, 0, 1750, 900);
    EXPECT_EQ(control.picLabel.Width(), 1800);
    EXPECT_EQ(control.picLabel.Height(), 1080);
    EXPECT_EQ(control.imgLabel.Width(), 1800);
    EXPECT_EQ(control.imgLabel.Height(), 1080);
    EXPECT_EQ(control.lastMouseX, 1750);
    EXPECT_EQ(control.lastMouseY, 900);

    // 50 px (750 twips) or narrower is refused; the drag goes on from the last accepted step.
    control.imgLabel_MouseMove(1, 0, 1750 - 1050, 900);
    // 1800 - 1050 is exactly 750, which is refused, and the stored position stays at 1750, so the
    // next move is measured from there.
    EXPECT_EQ(control.picLabel.Width(), 1800);
    EXPECT_EQ(control.lastMouseX, 1750);
    // One twip more is accepted: 1800 - 1049 = 751, and the height 450.6 is rounded to 451.
    control.imgLabel_MouseMove(1, 0, 1750 - 1049, 900);
    EXPECT_EQ(control.picLabel.Width(), 751);
    EXPECT_EQ(control.picLabel.Height(), 451);
}

TEST_F(LabelPanelTest, OnlyALeftPressInTheCornerResizes)
{
    placePicture();
    // Just outside the corner: the last 150 twips of each side are the corner.
    control.imgLabel_MouseDown(1, 0, 1350, 850);
    // 1350 is exactly 150 from the right edge and does not count as the corner, so the move below
    // resizes nothing.
    EXPECT_FALSE(control.labelSizing);
    control.imgLabel_MouseMove(1, 0, 1750, 900);
    EXPECT_EQ(control.picLabel.Width(), 1500);

    control.imgLabel_MouseDown(1, 0, 1450, 850);
    ASSERT_TRUE(control.labelSizing);
    const int32_t x = control.lastMouseX;
    QObject downsScope;
    int downs = 0;
    QObject::connect(&control, &CPindric::MouseDown, &downsScope, [&] { ++downs; });
    // A right press during the drag is reported to the host but neither ends the drag nor changes
    // its stored position.
    control.imgLabel_MouseDown(2, 0, 100, 100);
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(control.labelSizing);
    EXPECT_EQ(control.lastMouseX, x);
    // The drag continues only while the left button alone is held, so mask 3 leaves the size
    // unchanged.
    control.imgLabel_MouseMove(3, 0, 1750, 900); // both buttons held
    EXPECT_EQ(control.picLabel.Width(), 1500);
}

TEST_F(LabelPanelTest, PanelSitsBesideTheZoomPanel)
{
    control.picZoom.Move(60, 60, 1020, 2385);
    // With the zoom panel hidden, the label takes the margin position of 60 itself.
    control.zoomVisible = false;
    control.PositionLabel(false);
    EXPECT_EQ(control.picLabel.Left(), 60);
    EXPECT_EQ(control.picLabel.Top(), 60);

    control.zoomVisible = true;
    control.PositionLabel(false);
    EXPECT_EQ(control.picLabel.Left(), 60 + 1020 + 60);
    // The picture is placed relative to its panel, so it stays at 0 while the panel moves.
    EXPECT_EQ(control.imgLabel.Left(), 0);
    EXPECT_EQ(control.imgLabel.Width(), control.picLabel.Width());
}

TEST_F(LabelPanelTest, ResizeTakesTheZoomPanelHeightAndThePictureProportions)
{
    openSlide(picture(200, 100), std::nullopt);
    control.picZoom.Move(60, 60, 1020, 2000);
    auto* image = pindral::imageOf(control.imgLabel);
    ASSERT_NE(image, nullptr);
    // The proportions come from the picture set here, 2 to 1, so a height of 2000 gives a width of
    // 4000.
    image->setPicture(QImage(200, 100, QImage::Format_RGB32));
    control.PositionLabel(true);
    EXPECT_EQ(control.picLabel.Height(), 2000);
    EXPECT_EQ(control.picLabel.Width(), 4000);
    EXPECT_EQ(control.imgLabel.Width(), 4000);
    EXPECT_EQ(control.imgLabel.Height(), 2000);
}

TEST_F(LabelPanelTest, WideMacroWithoutLabelTakesFourFifthsOfTheHeight)
{
    openSlide(std::nullopt, picture(1000, 400));
    control.picZoom.Move(60, 60, 1020, 2000);
    auto* image = pindral::imageOf(control.imgLabel);
    ASSERT_NE(image, nullptr);
    image->setPicture(QImage(1000, 400, QImage::Format_RGB32));
    // The height is 2000 * 4 / 5 = 1600, and the picture's ratio of 2.5 then gives a width of
    // 4000.
    control.PositionLabel(true);
    EXPECT_EQ(control.picLabel.Height(), 1600);
    EXPECT_EQ(control.picLabel.Width(), 4000);
}

TEST_F(LabelPanelTest, RealDoubleClickOnThePictureTurnsIt)
{
    openSlide(picture(200, 120), std::nullopt);
    control.resize(400, 300);
    control.show();
    control.picLabel.setVisible(true);
    // Placed after showing, so a layout done by show cannot move the picture away from the
    // expected size.
    placePicture();
    control.vpViewer().setLabelTransform(0);
    QWidget* picture = control.imgLabel.widget();
    ASSERT_NE(picture, nullptr);
    // A double-click arrives as press, release, double-click, release.
    const QPoint rightBand(95, 30);
    // Pixel 95 is 1425 twips, past the band's edge at 1350, and pixel 30 is 450 twips, midway down
    // the picture.
    sendMouse(picture, QEvent::MouseButtonPress, Qt::LeftButton, rightBand);
    sendMouse(picture, QEvent::MouseButtonRelease, Qt::LeftButton, rightBand);
    sendMouse(picture, QEvent::MouseButtonDblClick, Qt::LeftButton, rightBand);
    sendMouse(picture, QEvent::MouseButtonRelease, Qt::LeftButton, rightBand);
    EXPECT_EQ(control.LabelTransform(), 3);
}

TEST_F(LabelPanelTest, RightButtonDoubleClickIsTwoPresses)
{
    openSlide(picture(200, 120), std::nullopt);
    control.resize(400, 300);
    control.show();
    control.picLabel.setVisible(true);
    placePicture();
    control.vpViewer().setLabelTransform(0);
    QObject scope;
    int downs = 0;
    QObject::connect(&control, &CPindric::MouseDown, &scope, [&] { ++downs; });
    QWidget* picture = control.imgLabel.widget();
    const QPoint rightBand(95, 30);
    sendMouse(picture, QEvent::MouseButtonPress, Qt::RightButton, rightBand);
    sendMouse(picture, QEvent::MouseButtonRelease, Qt::RightButton, rightBand);
    sendMouse(picture, QEvent::MouseButtonDblClick, Qt::RightButton, rightBand);
    sendMouse(picture, QEvent::MouseButtonRelease, Qt::RightButton, rightBand);
    // Qt sends a double-click event in place of the second press; for the right button it counts
    // as a press, and the label is not turned.
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(control.LabelTransform(), 0);
}
