// Display aids of the navigation control against real viewports: panels, marker and cross hair,
// image-quality label, colour-management indicator, gamma tables, snapshots.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "pindral/control/CPindric.h"
#include "platform/com/HResult.h"
#include "platform/ui/DialogService.h"
#include "testing/FakeImageServer.h"
#include "testing/HttpServer.h"
#include "testing/QtApp.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

using pindral::CPindric;
using pindral::ImageWidget;

// A gamma table of 256 entries, entry i = f(i).
template <class F>
QByteArray table(F f)
{
    // Sized to the full 256 bytes up front, so the loop only overwrites existing entries. The
    // control refuses a byte table of any other length with E_INVALIDARG.
    QByteArray bytes(256, '\0');
    // The index is an int because an 8-bit counter would wrap from 255 to 0 and never end the
    // loop. The mask in the body keeps the low byte of f(i): 255 - i gives 255 at entry 0 and 0 at
    // entry 255, while a result of 300 would be stored as 44.
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<char>(f(i) & 0xFF);
    return bytes;
}

// Gives each test a control of its own with scripted dialogs and counted beeps, plus helpers that
// write a slide, show the control and open an image. A test that works in view coordinates calls
// showControl before openInViewer and then asserts that the view has a size, because the expected
// positions are found by dividing by that size.
class PindricAidsTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // Google Test calls just this override, so the base set-up has to be run by hand. It comes
        // first because the helpers take their paths from the base's env.
        fixture::TempEnvTest::SetUp();
        // 15 twips to a pixel on both axes, fixed here so that results do not depend on the
        // resolution of the screen the test runs on.
        control.setTwipsScale({15, 15});
        control.resize(600, 450);
        // Message boxes go to a scripted service, so an error box cannot stop the run by waiting
        // for someone to press a button.
        control.setDialogService(&dialogs);
        control.setBeepHook([this] { ++beeps; });
    }

    // A small slide with a thumbnail and a label; `description` becomes its image description.
    std::string writeSlide(const std::string& description = {}, const char* name = "slide.tif")
    {
        fixture::SlidePlan plan;
        plan.width = 1024;
        plan.height = 768;
        plan.levels = 2;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.description = description;
        fixture::PicturePlan thumbnail;
        thumbnail.width = 128;
        thumbnail.height = 96;
        plan.thumbnail = thumbnail;
        fixture::PicturePlan label;
        label.width = 60;
        label.height = 40;
        plan.label = label;
        // Calls with the same name write to the same path. A test that needs a second slide beside
        // the one it opened gives it another name, as the cache-map test does with remote.tif.
        const std::filesystem::path path = env.path(name);
        std::string error;
        // EXPECT and not ASSERT: an ASSERT leaves through a bare return, which does not compile in
        // a function that returns a value. The path is returned even after a failed write, so
        // callers still check the open itself.
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path.string();
    }

    // The viewport knows its view size once it is shown.
    void showControl()
    {
        control.show();
        // Delivers the pending show and resize events; without this step the view size could still
        // be unset when a test reads it.
        QCoreApplication::processEvents();
    }

    // Opens on the viewport directly and not through control.OpenImage. A failed ASSERT in here
    // ends just this helper while the test itself goes on, so tests that divide by the view size
    // assert on it again.
    void openInViewer(const std::string& description = {})
    {
        ASSERT_TRUE(control.vpViewer().Open(QString::fromStdString(writeSlide(description))))
            << control.vpViewer().ErrorMessage().toStdString();
    }

    // Members are built in the order they are declared, so this one creates the application object
    // before the control below. Qt aborts when a widget is built without one, and SetUp would run
    // too late to help.
    struct App {
        App() { fixture::qtApp(); }
    } app;
    CPindric control;
    ui::ScriptedDialogService dialogs;
    int beeps = 0;
};

// The ending decides the type and the quality: .jpg sets type 2 and quality 70, .tif sets type 0
// and leaves the quality alone. Any other name in the list beeps once, returns false and changes
// neither setting; upper case, a longer ending and a bare "jpg" without a dot all count as other
// names.
TEST_F(PindricAidsTest, SnapshotTakesOnlyExactJpgAndTifEndings)
{
    struct Case {
        const char* name;
        bool accepted;
        int16_t type;
        int16_t quality;
    };
    const Case cases[] = {
        {"view.jpg", true, 2, 70},     {"view.tif", true, 0, 33},  {"view.bmp", false, 9, 33},
        {"view.TIF", false, 9, 33},    {"view.jpeg", false, 9, 33}, {"jpg", false, 9, 33},
        {"", false, 9, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 9 and 33 are values that no accepted ending sets, so reading them back after a refused
        // name shows that Snapshot left the settings alone. They are put again in each round
        // because an accepted name changes them.
        control.vpViewer().setSnapCompType(9);
        control.vpViewer().setSnapCompQuality(33);
        beeps = 0;
        const QString path = QString::fromStdString(env.path(c.name).string());
        // The empty case is handed over as a null QString and not as whatever path env.path makes
        // of an empty name.
        const QString name = QString::fromLatin1(c.name).isEmpty() ? QString() : path;
        const bool result = control.Snapshot(name);
        EXPECT_EQ(beeps, c.accepted ? 0 : 1);
        // No image is open in this test. For an accepted name the settings and the silence are
        // checked, but not the result.
        if (!c.accepted) {
            EXPECT_FALSE(result);
        }
        EXPECT_EQ(control.vpViewer().SnapCompType(), c.type);
        EXPECT_EQ(control.vpViewer().SnapCompQuality(), c.quality);
    }
}

TEST_F(PindricAidsTest, MagnifierStaysHiddenUntilAnImageOpens)
{
    control.setMagnifierVisible(true);
    EXPECT_FALSE(control.MagnifierVisible());
    EXPECT_FALSE(control.picMagnifier.Visible());

    // There is no second put between this open and the checks: the open itself brings out the
    // magnifier and its white frame. This goes through control.OpenImage, not through
    // openInViewer.
    ASSERT_TRUE(control.OpenImage(QString::fromStdString(writeSlide())));
    EXPECT_TRUE(control.MagnifierVisible());
    EXPECT_TRUE(control.shpMagnifierWhite.Visible());

    bool off = false;
    control.setMagnifierVisible(off);
    EXPECT_FALSE(control.MagnifierVisible());
}

// The flag and the panel are two states. A put without an image sets the flag, which reads back as
// true, while the panel stays hidden; once the image with its thumbnail is open, the next put
// shows the panel.
TEST_F(PindricAidsTest, ThumbnailFlagIsKeptWhileThePanelWaitsForAThumbnail)
{
    control.setThumbnailVisible(true);
    EXPECT_TRUE(control.ThumbnailVisible());
    EXPECT_FALSE(control.picThumbNail.Visible());
    openInViewer();
    control.setThumbnailVisible(true);
    EXPECT_TRUE(control.picThumbNail.Visible());
}

// Places the marker three times, each time with one coordinate inside the view and the other
// outside. The inside one must scale from image pixels to the size of vpViewerPlace, the outside
// one must stop at the nearest edge.
TEST_F(PindricAidsTest, MarkerCentresOnThePointAndStaysOnTheView)
{
    showControl();
    openInViewer();
    const CViewportCtrl& viewer = control.vpViewer();
    ASSERT_GT(viewer.ViewWidth(), 0);
    ASSERT_GT(viewer.ViewHeight(), 0);
    int32_t size = 450;
    control.setMarkerWidth(size);
    const int32_t width = control.vpViewerPlace.Width();
    const int32_t height = control.vpViewerPlace.Height();
    ASSERT_GT(width, 0);

    // The marker is judged by its middle because its frame may hang over the edge: at an x of 0, a
    // marker 450 wide has its left side at -225.
    auto centre = [&] {
        return QPoint(control.shpMarker.Left() + control.shpMarker.Width() / 2,
                      control.shpMarker.Top() + control.shpMarker.Height() / 2);
    };
    const int32_t midY = viewer.ViewY() + viewer.ViewHeight() / 2;
    // The offset within the view is scaled to the height of the place, and halves round to even.
    // With a place 300 high and a view 400 high, an offset of 200 gives 300 * 200 / 400 = 150. The
    // cast to double keeps the division from dropping the fraction.
    const int32_t expectedY = pindral::RoundEven(double(height) * (midY - viewer.ViewY()) / viewer.ViewHeight());

    int32_t x = viewer.ViewX() - 500;
    int32_t y = midY;
    // SetMarkerPos is published with a variant result; an invalid QVariant means that it hands
    // nothing back.
    EXPECT_FALSE(control.SetMarkerPos(x, y).isValid());
    EXPECT_EQ(centre(), QPoint(0, expectedY));

    x = viewer.ViewX() + viewer.ViewWidth() + 500;
    control.SetMarkerPos(x, y);
    EXPECT_EQ(centre(), QPoint(width, expectedY));

    // The roles change here: x lies a quarter into the view and must be scaled, while y lies 10
    // pixels above it and must become 0.
    x = viewer.ViewX() + viewer.ViewWidth() / 4;
    y = viewer.ViewY() - 10;
    control.SetMarkerPos(x, y);
    EXPECT_EQ(centre(), QPoint(pindral::RoundEven(double(width) * (x - viewer.ViewX()) / viewer.ViewWidth()), 0));
}

// The three cases fit a border of one 45th of the width, rounded to the nearest whole number: 450
// / 45 is 10, 300 / 45 is 6.67 and gives 7, and 90 / 45 is 2.
TEST_F(PindricAidsTest, MarkerWidthSizesTheMarkerAndItsBorder)
{
    struct Case {
        int32_t width;
        int border;
    };
    for (const Case& c : {Case{450, 10}, Case{300, 7}, Case{90, 2}}) {
        // A copy that can be changed, since the case is const and the published put of MarkerWidth
        // takes its argument by reference.
        int32_t w = c.width;
        control.setMarkerWidth(w);
        EXPECT_EQ(control.MarkerWidth(), c.width);
        EXPECT_EQ(control.shpMarker.Height(), c.width);
        ASSERT_NE(pindral::shapeOf(control.shpMarker), nullptr);
        EXPECT_EQ(pindral::shapeOf(control.shpMarker)->borderWidth(), c.border);
    }
}

// Each line is centred on the scaled point, with arms of 188 up and down and 190 to the left and
// right. For px = 300 the horizontal line runs from 110 to 490.
TEST_F(PindricAidsTest, CrossHairLinesMeetAtThePoint)
{
    showControl();
    openInViewer();
    const CViewportCtrl& viewer = control.vpViewer();
    ASSERT_GT(viewer.ViewWidth(), 0);
    int32_t x = viewer.ViewX() + viewer.ViewWidth() / 2;
    int32_t y = viewer.ViewY() + viewer.ViewHeight() / 2;
    const int32_t px = pindral::RoundEven(double(control.vpViewerPlace.Width()) * (x - viewer.ViewX()) / viewer.ViewWidth());
    const int32_t py = pindral::RoundEven(double(control.vpViewerPlace.Height()) * (y - viewer.ViewY()) / viewer.ViewHeight());
    // The lines are checked before the cross hair is switched on below, so placing them does not
    // depend on that put.
    control.SetCrossHairPos(x, y);
    EXPECT_EQ(control.CrossHairVert.X1(), px);
    EXPECT_EQ(control.CrossHairVert.X2(), px);
    EXPECT_EQ(control.CrossHairVert.Y1(), py - 188);
    EXPECT_EQ(control.CrossHairVert.Y2(), py + 188);
    EXPECT_EQ(control.CrossHairHoriz.X1(), px - 190);
    EXPECT_EQ(control.CrossHairHoriz.X2(), px + 190);
    EXPECT_EQ(control.CrossHairHoriz.Y1(), py);

    bool on = true;
    control.setCrossHairVisible(on);
    EXPECT_TRUE(control.CrossHairVisible());
    EXPECT_TRUE(control.CrossHairHoriz.Visible());
}

// A false flag hides the panel but still writes the caption. The progress panel then moves into
// the gap: with picIQ at 100 and 80 wide it starts at 115, and at 210 once the label shows.
TEST_F(PindricAidsTest, HiddenImageQualityLabelKeepsItsCaptionAndLetsTheProgressPanelCloseUp)
{
    QString name = QStringLiteral("Bright");
    bool enable = false;
    control.IQOnImageText(name, enable);
    EXPECT_FALSE(control.picIQ.Visible());
    ASSERT_NE(control.lblIQ, nullptr);
    EXPECT_EQ(control.lblIQ->text(), QStringLiteral("IQ: Bright"));
    EXPECT_EQ(control.picProgress.Left(), control.picIQ.Left() + 15);

    enable = true;
    control.IQOnImageText(name, enable);
    EXPECT_TRUE(control.picIQ.Visible());
    EXPECT_EQ(control.picProgress.Left(), control.picIQ.Left() + control.picIQ.Width() + 30);
}

TEST_F(PindricAidsTest, ColourIndicatorNeedsAnImageProfile)
{
    openInViewer();
    // Makes sure of the premise: the slide written here has no colour profile. With one, the two
    // checks below would say nothing about the rule.
    ASSERT_TRUE(control.SourceProfileName().isEmpty());
    bool on = true;
    control.setICMState(on);
    EXPECT_FALSE(control.picICM.Visible());
    control.UpdateICMIndicator();
    EXPECT_FALSE(control.picICM.Visible());
}

// A put of the value already held succeeds but raises no signal. The put of 2 raises exactly one
// and reaches the viewport; the unchanged macro transform after it leaves the count at 1.
TEST_F(PindricAidsTest, UnchangedLabelTransformRaisesNothing)
{
    openInViewer();
    int changes = 0;
    QObject::connect(&control, &CPindric::LabelTransformChanged, [&] { ++changes; });
    EXPECT_EQ(control.setLabelTransform(control.LabelTransform()), com::S_OK);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(control.setLabelTransform(2), com::S_OK);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(control.vpViewer().LabelTransform(), 2);
    EXPECT_EQ(control.setMacroTransform(control.MacroTransform()), com::S_OK);
    EXPECT_EQ(changes, 1);
}

TEST_F(PindricAidsTest, GammaByteTablesMustHold256Entries)
{
    openInViewer();
    const QString before = control.GetGammaR();
    const QString magnifierBefore = control.vpMagnifier().GetGammaR();
    QByteArray r = table([](int i) { return 255 - i; });
    QByteArray g = r, b = r, rz = r, gz = r, bz = r;
    // The lengths are one short, empty and one too long. The bad table stands last among six, so a
    // control that stored tables while checking them would already have changed the red one by
    // then; both viewports must still hold the old values.
    for (QByteArray bad : {QByteArray(255, 'x'), QByteArray(), QByteArray(257, 'x')}) {
        QByteArray shortZ = bad;
        EXPECT_EQ(control.SetGammaZBytes(r, g, b, rz, gz, shortZ), com::E_INVALIDARG);
        EXPECT_EQ(control.GetGammaR(), before);
        EXPECT_EQ(control.vpMagnifier().GetGammaR(), magnifierBefore);
    }
    EXPECT_EQ(control.SetGammaZBytes(r, g, b, rz, gz, bz), com::S_OK);
    // Latin-1 maps the characters 0 to 255 to the same byte values, so a table survives the trip
    // through a QString. UTF-8 would turn entries from 128 up into two bytes.
    EXPECT_EQ(control.GetGammaR().toLatin1(), r);
    EXPECT_EQ(control.vpMagnifier().GetGammaR().toLatin1(), r);
}

// An image whose description says IMAGETYPE = ZStack takes the last three tables, another image
// the first three. Across the two ways of setting them, red, green and blue are each read once,
// some from the viewer and some from the magnifier.
TEST_F(PindricAidsTest, ZStackImageTakesTheZTables)
{
    const QByteArray plain = table([](int i) { return 255 - i; });
    // Differs clearly from the plain table: entry 0 is 0 here and 255 there, so the check can tell
    // which set was taken.
    const QByteArray z = table([](int i) { return i / 2; });
    for (bool zStack : {false, true}) {
        SCOPED_TRACE(zStack);
        openInViewer(zStack ? "Test slide|IMAGETYPE = ZStack" : "Test slide|IMAGETYPE = Plain");
        const QString p = QString::fromLatin1(plain);
        const QString q = QString::fromLatin1(z);
        control.SetGammaZ(p, p, p, q, q, q);
        EXPECT_EQ(control.GetGammaG().toLatin1(), zStack ? z : plain);
        EXPECT_EQ(control.vpMagnifier().GetGammaB().toLatin1(), zStack ? z : plain);

        QByteArray r = plain, g = plain, b = plain, rz = z, gz = z, bz = z;
        // Null strings go in between the two ways of setting tables, so the last check rests on
        // SetGammaZBytes and not on what SetGammaZ left behind.
        control.SetGamma(QString(), QString(), QString());
        ASSERT_EQ(control.SetGammaZBytes(r, g, b, rz, gz, bz), com::S_OK);
        EXPECT_EQ(control.GetGammaR().toLatin1(), zStack ? z : plain);
    }
}

TEST_F(PindricAidsTest, MappingRunsTheCacheMapTimer)
{
    openInViewer();
    ASSERT_EQ(control.setMapping(true), com::S_OK);
    EXPECT_TRUE(control.Mapping());
    EXPECT_TRUE(control.tmrCacheMap.isActive());
    EXPECT_EQ(control.tmrCacheMap.interval(), 333);
    ASSERT_NE(pindral::imageOf(control.imgThumbNail), nullptr);
    // The event loop has not run since the put, so the picture is there before the first tick of
    // the timer.
    EXPECT_FALSE(pindral::imageOf(control.imgThumbNail)->picture().isNull());
    ASSERT_EQ(control.setMapping(false), com::S_OK);
    EXPECT_FALSE(control.tmrCacheMap.isActive());
}

// Ticks of a view timer that the control's thread serves while an open is under way.
constexpr int kTicksDuringOpen = 3;

// Runs `open` with the open's first reply held at `server` until the control's thread has
// served kTicksDuringOpen ticks of `timer` while the control was opening; `atTick` runs at each
// of them, after the timer's own handler. The number of such ticks served: fewer when a minute
// passed without them (the reply then comes, and the open ends).
int openWhileTimerTicks(fixture::FakeImageServer& server, CPindric& control, QTimer& timer,
                        const std::function<void(int)>& atTick, const std::function<void()>& open)
{
    // Shared, because the fault given to the server holds the gate as well as this function.
    auto gate = std::make_shared<fixture::ReplyGate>();
    fixture::FakeImageServer::Fault held;
    held.kind = fixture::FakeImageServer::Fault::Gated;
    held.gate = gate;
    server.addFault(held);
    int ticks = 0;
    // Qt runs slots in the order they were connected. The control connected its handler earlier,
    // so atTick sees the state that handler left. The lambda refers to locals of this function and
    // must be disconnected before the return.
    const QMetaObject::Connection counting = QObject::connect(&timer, &QTimer::timeout, [&] {
        // Ticks before or after the open do not count, nor do ticks beyond the third that arrive
        // while the released open is finishing.
        if (!control.IsOpening() || ticks >= kTicksDuringOpen)
            return;
        atTick(++ticks);
        if (ticks == kTicksDuringOpen)
            gate->open();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&gate] { gate->open(); });
    watchdog.start(60000);
    // The open has to serve events on this thread while it waits. Otherwise neither the watched
    // timer nor the watchdog could fire, and the gate would stay shut.
    open();
    watchdog.stop();
    QObject::disconnect(counting);
    // Opened once more for an open that returned before the third tick, so that no reply stays
    // held.
    gate->open();
    return ticks;
}

TEST_F(PindricAidsTest, CacheMapTicksWaitWhileAnOpenFillsTheViewport)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    std::string error;
    ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide({}, "remote.tif"), &error)) << error;
    showControl();
    openInViewer();
    ASSERT_EQ(control.setMapping(true), com::S_OK);
    // The picture's cacheKey serves as its fingerprint: in Qt a redrawn picture gets a new key, so
    // equal keys mean that the ticks drew nothing.
    const ImageWidget* picture = pindral::imageOf(control.imgThumbNail);
    ASSERT_NE(picture, nullptr);

    // The open's first reply is held until ticks of the cache map have come during the open;
    // the open loads the new image's picture only when it ends.
    const qint64 before = picture->picture().cacheKey();
    qint64 during = 0;
    const int ticks = openWhileTimerTicks(
        server, control, control.tmrCacheMap, [&](int) { during = picture->picture().cacheKey(); },
        [&] { EXPECT_TRUE(control.OpenImage(QString::fromStdString(server.location("/slides/a.tif")))); });
    // Comes before the comparison, because without the ticks an unchanged picture would prove
    // nothing.
    ASSERT_EQ(ticks, kTicksDuringOpen) << "the cache map's timer was not served during the open";
    EXPECT_EQ(during, before);
    EXPECT_TRUE(control.tmrCacheMap.isActive());
}

// A track layer of the open image gliding from the view centred on (cx0, cy0) to the one on
// (cx1, cy1): one second of hold, then ten seconds of glide.
com::Ptr<annotations::CAnnotation> glidingTrack(CViewportCtrl& viewer, int32_t cx0, int32_t cy0, int32_t cx1,
                                                int32_t cy1)
{
    auto layer = viewer.Annotations()->AddNew().value;
    layer->setType(QStringLiteral("7"));
    const auto regions = layer->Regions();
    auto path = regions->AddNew().value;
    path->setType(0);
    path->AddVertex(cx0, cy0);
    // The starting point is entered twice, so the path stays in place during the hold and moves
    // towards the third vertex afterwards.
    path->AddVertex(cx0, cy0);
    path->AddVertex(cx1, cy1);
    path->Attributes()->AddNew(QStringLiteral("2"), QStringLiteral("0"));
    const struct {
        int32_t cx, cy;
        const char* type;
        const char* seconds;
    } views[] = {{cx0, cy0, "jump", "0"}, {cx1, cy1, "pan", "11.075"}};
    for (const auto& v : views) {
        auto r = regions->AddNew().value;
        r->setType(1);
        r->setZoom(1.0f);
        // The corners run round a box of 400 by 300 about the centre; for (2500, 2000) it spans
        // 2300 to 2700 and 1850 to 2150.
        r->AddVertex(v.cx - 200, v.cy - 150);
        r->AddVertex(v.cx + 200, v.cy - 150);
        r->AddVertex(v.cx + 200, v.cy + 150);
        r->AddVertex(v.cx - 200, v.cy + 150);
        r->Attributes()->AddNew(QStringLiteral("1"), QString::fromLatin1(v.type));
        // The seconds are written with the system's decimal separator, so "11.075" becomes
        // "11,075" where a comma is used.
        r->Attributes()->AddNew(QStringLiteral("2"),
                                QString::fromLatin1(v.seconds).replace(u'.', QLocale::system().decimalPoint()));
    }
    return layer;
}

TEST_F(PindricAidsTest, ViewTimersWaitWhileAnOpenFillsTheViewport)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    std::string error;
    ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide({}, "remote.tif"), &error)) << error;
    // A slide wide enough that a second of any of the timers does not reach its edges.
    fixture::SlidePlan plan;
    plan.width = 5000;
    plan.height = 4000;
    plan.levels = 3;
    plan.compression = fixture::TiffCompression::Lzw;
    const std::string wide = env.path("wide.tif").string();
    ASSERT_TRUE(fixture::writeSlide(wide, plan, &error)) << error;
    showControl();
    control.setSuppressErrorMsgs(true);
    control.setScrollSpeed(1);
    CViewportCtrl& viewer = control.vpViewer();

    enum Timer { AutoPan, EdgeScroll, Playback };
    for (const Timer timer : {AutoPan, EdgeScroll, Playback}) {
        SCOPED_TRACE(timer);
        // Opened again in each round, because the round before ended with the server's slide in
        // the viewport.
        ASSERT_TRUE(control.OpenImage(QString::fromStdString(wide)));
        control.setZoom(1.0f);
        // Leaves 3000 image pixels to the right and 2000 below, room for the movement that each of
        // the timers causes.
        viewer.SetViewXY(2000, 2000);
        const QPoint middle(viewer.width() / 2, viewer.height() / 2);
        const QPoint rightEdge(viewer.width() - 4, viewer.height() / 2);
        com::Ptr<annotations::CAnnotation> track;
        switch (timer) {
        case AutoPan: {
            // A middle press anchors automatic panning; the pointer rests 20 pixels to its right.
            QTest::mousePress(&viewer, Qt::MiddleButton, {}, middle);
            QTest::mouseRelease(&viewer, Qt::MiddleButton, {}, middle);
            ASSERT_TRUE(control.tmrAutoPan.isActive());
            const QWidget* anchor = control.picAutoPan.widget();
            const QPoint centre = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() / 2));
            // Replaces the real mouse position, which the test cannot rely on. The point is
            // captured by value because the hook runs long after this block has ended.
            control.cursorPosHook = [centre] { return centre + QPoint(20, 0); };
            break;
        }
        case EdgeScroll:
            // A press held at the right edge scrolls towards it.
            QTest::mouseMove(&viewer, rightEdge);
            QTest::mousePress(&viewer, Qt::LeftButton, {}, rightEdge);
            ASSERT_TRUE(control.tmrMouseNav.isActive());
            break;
        case Playback: {
            track = glidingTrack(viewer, 2500, 2000, 4000, 3000);
            int16_t index = 2;
            ASSERT_EQ(control.PlayTrack(track.get(), index), com::S_OK);
            // The start view and its hold, then the first step of the glide: the timer glides on.
            ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
            ASSERT_EQ(control.tmrPlayTrack_Timer(), com::S_OK);
            ASSERT_EQ(control.tmrPlayTrack.interval(), CPindric::kPlayTickMs);
            break;
        }
        }

        // The open's first reply is held until ticks of the timer have come during the open.
        QTimer& ticking = timer == AutoPan ? control.tmrAutoPan
                          : timer == EdgeScroll ? control.tmrMouseNav
                                                : control.tmrPlayTrack;
        // The first tick gives the position to compare with, and the later ticks overwrite the
        // second point, so it ends up with the position at the third.
        QPoint before, during;
        const int ticks = openWhileTimerTicks(
            server, control, ticking,
            [&](int tick) { (tick == 1 ? before : during) = QPoint(viewer.ViewX(), viewer.ViewY()); },
            [&] { EXPECT_TRUE(control.OpenImage(QString::fromStdString(server.location("/slides/a.tif")))); });
        ASSERT_EQ(ticks, kTicksDuringOpen) << "the timer was not served during the open";
        EXPECT_EQ(during, before);

        switch (timer) {
        case AutoPan:
            // The timer goes on running after the open: its ticks were passed over, not stopped.
            // It is stopped here so that the next round starts clean.
            EXPECT_TRUE(control.tmrAutoPan.isActive());
            control.StopAutoPan();
            control.cursorPosHook = nullptr;
            break;
        case EdgeScroll:
            EXPECT_TRUE(control.tmrMouseNav.isActive());
            QTest::mouseRelease(&viewer, Qt::LeftButton, {}, rightEdge);
            EXPECT_FALSE(control.tmrMouseNav.isActive());
            break;
        case Playback:
            control.PlayStop();
            break;
        }
    }
}

TEST_F(PindricAidsTest, ProgressiveRenderingReachesBothViewportsAndTheProgressBar)
{
    bool on = true;
    control.setProgressiveRendering(on);
    EXPECT_TRUE(control.ProgressiveRendering());
    EXPECT_TRUE(control.vpViewer().ProgressiveRendering());
    EXPECT_TRUE(control.vpMagnifier().ProgressiveRendering());
    // Shown by hand, so that the put of false below has something to hide.
    control.picProgress.setVisible(true);
    bool off = false;
    control.setProgressiveRendering(off);
    EXPECT_FALSE(control.vpMagnifier().ProgressiveRendering());
    EXPECT_FALSE(control.picProgress.Visible());
    ASSERT_NE(control.pbarView, nullptr);
    // isHidden and not isVisible: the control is never shown in this test, so isVisible would be
    // false whether or not the bar had been hidden.
    EXPECT_TRUE(control.pbarView->isHidden());
}

} // namespace
