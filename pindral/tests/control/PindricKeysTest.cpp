/*
 * Feeds key presses and releases to the navigation control and checks what they do to the view,
 * the zoom slider, the regions, the display switches and the signals sent to the host. Most tests
 * call the key handlers directly with a virtual-key code and a shift mask; a few send real Qt
 * events to cover the translation and the focus as well. The fixture collects the signals in
 * vectors that keep growing through a test, so the expected counts are running totals. Message
 * boxes are answered by a scripted service, whose answer has to be queued before the key that
 * asks.
 */
#include <cstdint>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "RegionFixture.h"
#include "platform/ui/DialogService.h"

using pindral::CPindric;

namespace {

struct KeyRecord {
    int16_t code;
    int16_t shift;
};

class PindricKeysTest : public regionfixture::RegionTest {
protected:
    // A fatal failure in the base SetUp returns from that function only, so it is checked for here
    // before the control is used.
    void SetUp() override
    {
        regionfixture::RegionTest::SetUp();
        if (HasFatalFailure())
            return;
        // With the scripted service in place no real message box can block the test run.
        control->setDialogService(&dialogs);
        QObject::connect(control.get(), &CPindric::KeyDown,
                         [this](int16_t& code, int16_t& shift) { keys.push_back({code, shift}); });
        // Only the address is kept, for comparing identity. The test must hold its own pointer to
        // the region, or the address could outlive the object.
        QObject::connect(control.get(), &CPindric::RegionDeleted2, [this](int16_t& index, com::DispatchPtr& reg) {
            deleted.push_back({index, reg.get()});
        });
        QObject::connect(control.get(), &CPindric::NewRegionSelected,
                         [this](com::DispatchPtr& reg) { selectedEvents.push_back(reg.get()); });
    }

    // A failed ASSERT leaves this helper only; the calling test goes on.
    void down(int16_t code, int16_t shift = 0)
    {
        ASSERT_EQ(control->UserControl_KeyDown(code, shift), com::S_OK) << code;
    }
    void up(int16_t code, int16_t shift = 0)
    {
        ASSERT_EQ(control->UserControl_KeyUp(code, shift), com::S_OK) << code;
    }
    // Some effects, such as the history entry of a pan, come with the release, so tests that call
    // down alone see the state before it.
    void press(int16_t code, int16_t shift = 0)
    {
        down(code, shift);
        up(code, shift);
    }

    // A view of 1000 x 800 image pixels (the viewport 1000 x 800 pixels at zoom 1) on a
    // slide with room to move it.
    void viewOf1000()
    {
        fixture::SlidePlan plan;
        plan.width = 4096;
        plan.height = 3584;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        const std::string path = env.path("large.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        ASSERT_TRUE(control->vpViewer().Open(QString::fromStdString(path)));
        QWidget& viewer = control->vpViewer();
        viewer.resize(1000, 800);
        // Qt holds back the resize event of a widget that is not shown, so it is delivered by
        // hand; the view size would otherwise lag behind.
        QResizeEvent resized(QSize(1000, 800), QSize());
        QCoreApplication::sendEvent(&viewer, &resized);
        setZoom(1.0);
        // The pixel steps expected by the callers are worked out from exactly this view size.
        ASSERT_EQ(control->ViewWidth(), 1000);
        ASSERT_EQ(control->ViewHeight(), 800);
    }

    // The index is the one reported at the moment of deletion, so it depends on what was deleted
    // before.
    struct Deleted {
        int16_t index;
        com::IDispatchable* region;
    };

    ui::ScriptedDialogService dialogs;
    std::vector<KeyRecord> keys;
    std::vector<Deleted> deleted;
    std::vector<com::IDispatchable*> selectedEvents;
};

TEST(PindricVirtualKeyCode, TranslatesQtKeys)
{
    struct Case {
        int key;
        bool keypad;
        int16_t code;
    };
    // Characters that share a key share a code: plus and equal give 187, bracket and brace 221.
    // The keypad flag changes plus to 107 and minus to 109 but leaves an arrow at 37. A key
    // without a code gives 0.
    const Case cases[] = {
        {Qt::Key_Left, false, 37},       {Qt::Key_Up, false, 38},         {Qt::Key_Right, false, 39},
        {Qt::Key_Down, false, 40},       {Qt::Key_PageUp, false, 33},     {Qt::Key_PageDown, false, 34},
        {Qt::Key_End, false, 35},        {Qt::Key_Home, false, 36},       {Qt::Key_Delete, false, 46},
        {Qt::Key_Backspace, false, 8},   {Qt::Key_Space, false, 32},      {Qt::Key_Control, false, 17},
        {Qt::Key_0, false, 48},          {Qt::Key_6, false, 54},          {Qt::Key_Z, false, 90},
        {Qt::Key_M, false, 77},          {Qt::Key_Plus, false, 187},      {Qt::Key_Equal, false, 187},
        {Qt::Key_Minus, false, 189},     {Qt::Key_BracketLeft, false, 219}, {Qt::Key_BracketRight, false, 221},
        {Qt::Key_BraceRight, false, 221}, {Qt::Key_Plus, true, 107},      {Qt::Key_Minus, true, 109},
        {Qt::Key_1, true, 97},           {Qt::Key_Left, true, 37},        {Qt::Key_F1, false, 112},
        {Qt::Key_VolumeUp, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPindric::VirtualKeyCode(c.key, c.keypad), c.code) << std::hex << c.key;
    // Shift counts 1, Ctrl 2 and Alt 4, so Shift with Ctrl gives 3. The keypad modifier adds
    // nothing to the mask.
    EXPECT_EQ(CPindric::ShiftMask(Qt::ShiftModifier | Qt::ControlModifier), 3);
    EXPECT_EQ(CPindric::ShiftMask(Qt::AltModifier | Qt::KeypadModifier), 4);
}

TEST_F(PindricKeysTest, QtKeyEventsReachTheHandlers)
{
    control->setNavigationMode(pindral::nmPan);
    QKeyEvent ctrlZ(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    // Sent as an event, the key passes through the translation first and then the handler; pan
    // mode turning into zoom shows that both ran.
    QCoreApplication::sendEvent(control.get(), &ctrlZ);
    EXPECT_TRUE(ctrlZ.isAccepted());
    EXPECT_EQ(control->NavigationMode(), pindral::nmZoom);

    QKeyEvent keypadPlus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    QCoreApplication::sendEvent(control.get(), &keypadPlus);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].code, 90);
    EXPECT_EQ(keys[0].shift, 2);
    // The keypad modifier selects 107 instead of 187 and is then dropped, which is why the shift
    // value below is 0.
    EXPECT_EQ(keys[1].code, 107);
    EXPECT_EQ(keys[1].shift, 0);

    // A key without a virtual-key code is left to the parent.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier);
    QCoreApplication::sendEvent(control.get(), &other);
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(PindricKeysTest, PansAndPagesMoveTheView)
{
    viewOf1000();
    control->setScrollSpeed(4);
    struct Case {
        int16_t code;
        int16_t shift;
        pindral::EnumNavModes mode;
        int32_t dx, dy;
    };
    // Arrow steps are cut to whole pixels: 4 * 1000 / 150 is 26.67 and gives 26, 4 * 800 / 150 is
    // 21.33 and gives 21. Page keys move by a whole view, in zoom mode as well as pan mode, and
    // Shift turns them sideways, Page Up to the right and Page Down to the left.
    const Case cases[] = {
        {37, 0, pindral::nmPan, -26, 0},     // 4 * 1000 \ 150
        {37, 1, pindral::nmPan, -1000, 0},   // Shift: a whole view
        {39, 0, pindral::nmPan, 26, 0},      {38, 0, pindral::nmPan, 0, -21}, // 4 * 800 \ 150
        {40, 1, pindral::nmPan, 0, 800},     {37, 0, pindral::nmZoom, 0, 0},  // arrows pan only in nmPan
        {40, 1, pindral::nmRectangle, 0, 0}, {33, 0, pindral::nmZoom, 0, -800},
        {33, 3, pindral::nmPan, 1000, 0},    // Shift+Page Up: a view to the right
        {34, 1, pindral::nmZoom, -1000, 0},  {34, 2, pindral::nmPan, 0, 800}, // Ctrl ignored
    };
    for (const Case& c : cases) {
        control->navigationMode = c.mode;
        // Each row starts again from this corner, so moves do not add up. Even a whole view fits
        // in each direction without meeting the slide's edge: 2000 + 1000 + 1000 = 4000 of 4096
        // columns, 1600 + 800 + 800 = 3200 of 3584 rows.
        int32_t x = 2000;
        int32_t y = 1600;
        bool centred = false;
        bool history = false;
        ASSERT_EQ(control->SetViewEx(x, y, centred, history), com::S_OK);
        down(c.code, c.shift);
        EXPECT_EQ(control->viewX(), 2000 + c.dx) << c.code << " " << c.shift;
        EXPECT_EQ(control->viewY(), 1600 + c.dy) << c.code << " " << c.shift;
    }
    EXPECT_EQ(keys.size(), std::size(cases)); // every key is reported, moved or not
}

TEST_F(PindricKeysTest, PanIsRecordedWhenTheKeyIsReleased)
{
    viewOf1000();
    control->setScrollSpeed(4);
    control->navigationMode = pindral::nmPan;
    // Clears what opening the slide and setting the zoom may have recorded, so the counts below
    // start at zero.
    control->ResetViewHistory();
    // The press moves the view but records nothing; the entry is made by the release.
    down(39);
    EXPECT_TRUE(control->viewHistory.empty());
    up(39);
    ASSERT_EQ(control->viewHistory.size(), 1u);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtPan);
    // A release that moved nothing adds nothing.
    press(39, 2);
    // With Ctrl held the arrow does not pan, so its release has no move to record.
    EXPECT_EQ(control->viewHistory.size(), 1u);

    // Ctrl+Home jumps to the top at once, with history.
    down(36, 2);
    // No release is needed here: a jump is recorded by the press itself, unlike a pan.
    EXPECT_EQ(control->viewY(), 0);
    ASSERT_EQ(control->viewHistory.size(), 2u);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
}

TEST_F(PindricKeysTest, CtrlArrowNudgesTheSelectedRegionAndReportsAtRelease)
{
    const auto layer = addLayer(10);
    ASSERT_EQ(collection()->setSelectedAnnotation(layer.get()), com::S_OK);
    const auto region = addRegion(layer, annotations::rtPolygon, {{100, 100}, {200, 100}, {200, 150}, {100, 150}});
    ASSERT_EQ(region->Select(), com::S_OK);
    // At this zoom one screen pixel covers two image pixels, and each nudge below shifts the
    // vertices by 2, as from 100 to 98.
    setZoom(0.5);
    int moved = 0;
    com::IDispatchable* movedRegion = nullptr;
    QObject::connect(control.get(), &CPindric::RegionMoved, [&](com::DispatchPtr& reg) {
        ++moved;
        movedRegion = reg.get();
    });
    const int32_t x0 = control->viewX();

    // Left and then Down are pressed with no release between them. Both change the vertices at
    // once, but the host is not told yet.
    down(37, 2);
    expectVertices(*region, {{98, 100}, {198, 100}, {198, 150}, {98, 150}});
    EXPECT_EQ(control->viewX(), x0); // the view stays
    EXPECT_EQ(moved, 0);
    down(40, 2);
    expectVertices(*region, {{98, 102}, {198, 102}, {198, 152}, {98, 152}});
    // One release reports both nudges as a single move.
    up(40, 2);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(movedRegion, region.get());
    // Letting go of Ctrl afterwards must not report again, since the move has already been
    // announced.
    up(17);
    EXPECT_EQ(moved, 1);
}

TEST_F(PindricKeysTest, ZoomKeys)
{
    control->resize(400, 300);
    QSlider* slider = control->sldrZoom;
    ASSERT_TRUE(slider);
    // The range has to be wider than two large steps of 500, or the checks at one end of the
    // slider would run into the other end.
    ASSERT_LT(slider->minimum(), slider->maximum() - 1000);

    // Ctrl+1 is 100 %, Ctrl+2 50 %, each recorded as a jump.
    control->ResetViewHistory();
    press(49, 2);
    EXPECT_FLOAT_EQ(control->zoom(), 1.0f);
    press(50, 2);
    EXPECT_FLOAT_EQ(control->zoom(), 0.5f);
    ASSERT_EQ(control->viewHistory.size(), 2u);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
    // Without Ctrl a digit does nothing.
    press(49);
    EXPECT_FLOAT_EQ(control->zoom(), 0.5f);

    // Plus and minus move the slider by its large change, never past its ends.
    slider->setValue(slider->maximum() - 200);
    // From 200 below the maximum a step of 500 would overshoot by 300, so the value stops at the
    // maximum.
    press(187, 2);
    EXPECT_EQ(slider->value(), slider->maximum());
    // The keypad plus acts like the main one, and at the end of the range it changes nothing.
    press(107, 2);
    EXPECT_EQ(slider->value(), slider->maximum());
    press(189, 2);
    // Minus takes the full step of 500 from the maximum. The zoom is compared through the slider's
    // own conversion, with a tolerance for floating-point rounding.
    EXPECT_NEAR(control->zoom(), control->SliderToZoom(slider->maximum() - 500), 1e-3);
    // Steps by plus and minus are recorded as zooms, while the digit keys record jumps.
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtZoom);
    slider->setValue(slider->minimum() + 100);
    // From 100 above the minimum a step of 500 would undershoot by 400, so the value stops at the
    // minimum.
    press(109, 2);
    EXPECT_EQ(slider->value(), slider->minimum());

    // Ctrl+0 goes to the slider's minimum (the fit zoom) and records a jump.
    press(49, 2);
    // The Ctrl+1 just before moves the slider off its minimum, where the last step left it;
    // without that, reaching the minimum would prove nothing. It adds an entry of its own, so the
    // count is taken after it.
    const size_t before = control->viewHistory.size();
    down(48, 2);
    EXPECT_EQ(slider->value(), slider->minimum());
    EXPECT_EQ(control->viewHistory.size(), before + 1);
    EXPECT_EQ(control->viewHistory.back()->viewType, pindral::vtJump);
}

TEST_F(PindricKeysTest, CtrlZSwitchesBetweenPanAndZoom)
{
    // Starting from a third mode shows that the switch leads to pan first; only from pan does it
    // lead to zoom.
    control->setNavigationMode(pindral::nmRectangle);
    press(90, 2);
    EXPECT_EQ(control->NavigationMode(), pindral::nmPan);
    press(90, 2);
    EXPECT_EQ(control->NavigationMode(), pindral::nmZoom);
    press(90); // without Ctrl nothing
    EXPECT_EQ(control->NavigationMode(), pindral::nmZoom);
}

TEST_F(PindricKeysTest, DisplayToggles)
{
    // The starting values are read, not assumed, so the test holds whatever the defaults are.
    const bool prefetch = control->Prefetch();
    const bool interpolate = control->Interpolate();
    const bool smooth = control->PixelSmooth();
    const bool seams = control->SeamHighlight();
    const bool mapping = control->Mapping();
    press(70, 2);
    press(73, 2);
    press(83, 2);
    press(72, 2);
    // The mask 3 is Ctrl with Shift. The same key with Ctrl alone, further down, switches
    // TrackMapping instead.
    press(77, 3);
    EXPECT_NE(control->Prefetch(), prefetch);
    EXPECT_NE(control->Interpolate(), interpolate);
    EXPECT_NE(control->PixelSmooth(), smooth);
    EXPECT_NE(control->SeamHighlight(), seams);
    EXPECT_NE(control->Mapping(), mapping);

    // Ctrl+M without Shift switches the viewed-area map and tells the host.
    int trackStatus = 0;
    QObject::connect(control.get(), &CPindric::TrackStatusChanged, [&] { ++trackStatus; });
    const bool trackMapping = control->TrackMapping();
    press(77, 2);
    EXPECT_NE(control->TrackMapping(), trackMapping);
    // Mapping keeps the value it got from the earlier toggle, so the two map switches are
    // independent.
    EXPECT_EQ(control->Mapping(), !mapping);
    EXPECT_EQ(trackStatus, 1);

    // Starts from a known state, so the first toggle must switch the mode on and the second off.
    bool off = false;
    control->setProgressiveRendering(off);
    press(74, 2);
    EXPECT_TRUE(control->ProgressiveRendering());
    // isHidden reads the bar's own flag. isVisible would also depend on the parents being shown.
    EXPECT_FALSE(control->pbarView->isHidden());
    press(74, 2);
    EXPECT_FALSE(control->ProgressiveRendering());
    EXPECT_TRUE(control->pbarView->isHidden());
}

TEST(PindricSeamJump, PicksTheFirstSeamPastTheCentre)
{
    using Seams = std::vector<CPindric::SeamPosition>;
    struct Case {
        double cx, cy;
        Seams seams;
        bool forward;
        int index; // -1: none
        bool horizontal;
    };
    // Going forward from 500, the seam at 400 is behind and 600 is the first one past, giving
    // index 1. From 600 the comparison is strict, so 800 is taken, index 2. For {100, 900} the x
    // is not past the centre but the y is, so the same seam is reported with horizontal false.
    const Case cases[] = {
        {500, 500, {{400, 0}, {600, 0}, {800, 0}}, true, 1, true},
        {500, 500, {{400, 0}, {600, 0}, {800, 0}}, false, 0, true},
        // A seam exactly at the centre is passed over.
        {600, 500, {{400, 0}, {600, 0}, {800, 0}}, true, 2, true},
        {600, 500, {{400, 0}, {600, 0}, {800, 0}}, false, 0, true},
        // Horizontal seams (y only), and the x test winning over the y test of the same seam.
        {500, 500, {{0, 300}, {0, 700}}, true, 1, false},
        {500, 500, {{900, 900}}, true, 0, true},
        {500, 500, {{100, 900}}, true, 0, false},
        // Right of every x and below every y: nothing.
        {1000, 1000, {{400, 300}, {800, 700}}, true, -1, true},
        {500, 500, {}, true, -1, true},
    };
    for (const Case& c : cases) {
        const auto jump = CPindric::FindSeamJump(c.cx, c.cy, c.seams, c.forward);
        // An index of -1 stands for an empty result; the row ends here, since there is no jump to
        // look into.
        if (c.index < 0) {
            EXPECT_FALSE(jump.has_value()) << c.cx << "," << c.cy;
            continue;
        }
        ASSERT_TRUE(jump.has_value()) << c.cx << "," << c.cy;
        EXPECT_EQ(jump->index, c.index) << c.cx << "," << c.cy;
        EXPECT_EQ(jump->horizontal, c.horizontal) << c.cx << "," << c.cy;
    }
}

TEST_F(PindricKeysTest, DeleteRemovesTheRegionAndItsDerivedRegions)
{
    const auto layer = addLayer(10);
    ASSERT_EQ(collection()->setSelectedAnnotation(layer.get()), com::S_OK);
    std::vector<com::Ptr<annotations::CRegion>> own;
    // The ids are set by hand to match the one-based positions, so region 3 is own[2], both by id
    // and by index.
    for (int32_t id = 1; id <= 3; ++id) {
        own.push_back(addRegion(layer, annotations::rtPolyline, {{double(id), 0}, {100, 100}}));
        own.back()->setRegionId(id);
    }
    // The second argument names layer 10 as this layer's input, which makes its regions derived
    // ones.
    const auto derivedLayer = addLayer(20, 10);
    const auto d1 = addRegion(derivedLayer, annotations::rtPolyline, {{0, 0}, {1, 1}});
    const auto keep = addRegion(derivedLayer, annotations::rtPolyline, {{0, 0}, {1, 1}});
    const auto d2 = addRegion(derivedLayer, annotations::rtPolyline, {{0, 0}, {1, 1}});
    // Two regions point to region 3, which is about to be deleted; the one between them points to
    // region 2 and has to stay.
    d1->setInputRegionId(3);
    keep->setInputRegionId(2);
    d2->setInputRegionId(3);
    // A layer without an input is no analysis result, whatever its regions say.
    const auto manual = addLayer(30, 0);
    const auto unrelated = addRegion(manual, annotations::rtPolyline, {{0, 0}, {1, 1}});
    unrelated->setInputRegionId(3);
    ASSERT_EQ(own[2]->Select(), com::S_OK);

    // The question is asked and answered inside the key press, so the answer must already be
    // waiting.
    dialogs.queueAnswer(ui::MsgResult::Yes);
    press(46);

    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Are you sure you want delete the selected annnotation region?"));
    EXPECT_EQ(dialogs.messages()[0].buttons, ui::MsgButtons::YesNoCancel);
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Exclamation);
    EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("Lucivue"));

    EXPECT_EQ(layer->Regions()->Count(), 2);
    ASSERT_EQ(derivedLayer->Regions()->Count(), 1);
    // Item counts from 1, so this is the one region left in the layer.
    EXPECT_EQ(derivedLayer->Regions()->Item(1).value, keep);
    EXPECT_EQ(manual->Regions()->Count(), 1);
    ASSERT_EQ(deleted.size(), 3u);
    // The selected region is reported first, then its derived ones. Going from the end keeps the
    // lower indexes valid: d2 is reported at 3 and d1 at 1. Had d1 gone first, d2 would have moved
    // down to 2.
    EXPECT_EQ(deleted[0].index, 3);
    EXPECT_EQ(deleted[0].region, own[2].get());
    EXPECT_EQ(deleted[1].index, 3); // derived regions go from the last index down
    EXPECT_EQ(deleted[1].region, d2.get());
    EXPECT_EQ(deleted[2].index, 1);
    EXPECT_EQ(deleted[2].region, d1.get());
    // The new last region is selected.
    EXPECT_EQ(layer->Regions()->SelectedRegion(), own[1]);
    ASSERT_EQ(selectedEvents.size(), 1u);
    EXPECT_EQ(selectedEvents[0], own[1].get());
    // The key is reported to the host once, although the control has acted on it.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, 46);
}

TEST_F(PindricKeysTest, DeletingTheFirstRegionSelectsItsSuccessor)
{
    const auto layer = addLayer(10);
    ASSERT_EQ(collection()->setSelectedAnnotation(layer.get()), com::S_OK);
    const auto first = addRegion(layer, annotations::rtPolyline, {{0, 0}, {1, 1}});
    const auto second = addRegion(layer, annotations::rtPolyline, {{0, 0}, {2, 2}});
    // The third region tells the successor apart from the last one: after the deletion, second is
    // expected to be selected and not this region.
    addRegion(layer, annotations::rtPolyline, {{0, 0}, {3, 3}});
    ASSERT_EQ(first->Select(), com::S_OK);
    dialogs.queueAnswer(ui::MsgResult::Yes);
    press(8); // Backspace
    EXPECT_EQ(layer->Regions()->Count(), 2);
    // Nothing stands before the deleted region, so the selection goes to the one that moved up to
    // index 1.
    EXPECT_EQ(layer->Regions()->SelectedRegion(), second);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].index, 1);
}

TEST_F(PindricKeysTest, AnythingButYesDeletesNothing)
{
    const auto layer = addLayer(10);
    ASSERT_EQ(collection()->setSelectedAnnotation(layer.get()), com::S_OK);
    const auto region = addRegion(layer, annotations::rtPolyline, {{0, 0}, {1, 1}});
    ASSERT_EQ(region->Select(), com::S_OK);
    // The region stays selected after a refusal, so the second press asks again and two messages
    // are counted.
    for (const ui::MsgResult answer : {ui::MsgResult::No, ui::MsgResult::Cancel}) {
        dialogs.queueAnswer(answer);
        press(46);
    }
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(layer->Regions()->Count(), 1);
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(selectedEvents.empty());
    // Both presses are reported although nothing was deleted.
    EXPECT_EQ(keys.size(), 2u);

    // Without a selected region nobody is asked.
    layer->Regions()->setSelectedRegion(nullptr);
    press(46);
    // The count stays at 2, so the key returned without asking; no answer was queued for it
    // either.
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

TEST_F(PindricKeysTest, KeysTypedIntoTheViewportAreLeftAlone)
{
    viewOf1000();
    control->setScrollSpeed(4);
    control->navigationMode = pindral::nmPan;
    // The cast calls QWidget's own setFocus, whatever the viewport class declares under that name.
    static_cast<QWidget&>(control->vpViewer()).setFocus();
    // QWidget::focusWidget gives the child that last asked for focus, so this works without an
    // active window.
    ASSERT_EQ(control->focusWidget(), &control->vpViewer());
    const int32_t x0 = control->viewX();
    // The first key neither moves the view nor reaches the host; it only passes the focus to the
    // view area.
    down(37);
    EXPECT_EQ(control->viewX(), x0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(control->focusWidget(), control->picViewArea.widget());
    // The next key is handled.
    down(37);
    EXPECT_EQ(control->viewX(), x0 - 26);
    EXPECT_EQ(keys.size(), 1u);
}

TEST_F(PindricKeysTest, CtrlShowsTheMovePointerInThePanTool)
{
    QWidget* area = control->picViewArea.widget();
    control->navigationMode = pindral::nmPan;
    down(17, 2);
    EXPECT_EQ(area->cursor().shape(), Qt::SizeAllCursor);
    up(17);
    // The expected shape is read from the control's cursor list, so a different pan cursor there
    // does not break the test.
    EXPECT_EQ(area->cursor().shape(), control->ilsCursors.value(QStringLiteral("Pan")).shape());

    // A cursor that neither tool step would set here: if it survives press and release in zoom
    // mode, Ctrl left the pointer alone.
    area->setCursor(Qt::CrossCursor);
    control->navigationMode = pindral::nmZoom;
    press(17, 2);
    EXPECT_EQ(area->cursor().shape(), Qt::CrossCursor);
}

TEST_F(PindricKeysTest, KeysStillDriveTheViewAfterAClickOnTheZoomSlider)
{
    viewOf1000();
    // Shown, the control lays its view out again: the view is narrower than 1000 pixels.
    control->ConnectZoomControls();
    control->setZoomVisible(true);
    control->show();
    control->picViewArea.widget()->setFocus();
    // Lets pending show, layout and focus events run first, so that they cannot disturb the click.
    QCoreApplication::processEvents();
    control->setScrollSpeed(4);
    control->navigationMode = pindral::nmPan;
    QTest::mouseClick(control->sldrZoom, Qt::LeftButton, {}, QPoint(5, 5));
    // The click may have moved the slider, so the zoom is set again before the slider position is
    // remembered for the last comparison.
    setZoom(1.0);
    const int position = control->sldrZoom->value();
    int32_t x = 2000;
    int32_t y = 1600;
    bool centred = false;
    bool history = false;
    ASSERT_EQ(control->SetViewEx(x, y, centred, history), com::S_OK);
    // The key goes to whichever widget holds the focus after the click, as it would from a real
    // keyboard.
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    // The arrow pans and Ctrl+Home goes to the top of the image; neither moves the slider.
    const int32_t step = 4 * control->ViewWidth() / 150;
    // The step comes from the actual view width. A step of 0 would let the pan check pass without
    // any movement.
    ASSERT_GT(step, 0);
    QTest::keyClick(target, Qt::Key_Left);
    EXPECT_EQ(control->viewX(), 2000 - step);
    // The focus is asked for again because handling the first key may have moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(control->viewY(), 0);
    EXPECT_EQ(control->sldrZoom->value(), position);
    EXPECT_EQ(QApplication::focusWidget(), control->picViewArea.widget());
}

} // namespace
