// Registration with the view-synchronisation object and the following of the active window.
#include <cmath>

#include <QAction>

#include "ImageWindowTestSupport.h"
#include "mainframe/MainFrame.h"

namespace imagewindow_test {
namespace {

using imagewindow::ImageWindow;

// Runs image windows on a real main frame against a fake synchronisation object, and checks what
// one window passes on to the others. Tests open windows on generated slides, choose a mode
// through gSyncMode, then move the view of one window and compare the centres of the others. The
// fake writes each accepted registration and each removal into vectors held by the fixture, so a
// test reads them without asking the frame. The sync positions, zooms and indices must be in place
// before the move, because that move triggers the following.
struct Registration {
    QSize thumbnail;
    double mpp = 0;
    double zoom = 0;
};

// Registers images in slots 1, 2, ... and maps points by a fixed offset between slots.
class FakeTandrel : public imagewindow::SyncObjectApi {
public:
    // Holds references, so the records appear directly in the fixture's vectors although the frame
    // owns this object.
    FakeTandrel(std::vector<Registration>& added, std::vector<int32_t>& removed) : added_(added), removed_(removed) {}
    com::Result<int32_t> AddImage(const QImage& thumbnail, double mpp, double zoom) override
    {
        // A refusal returns before anything is recorded, so it uses up no slot.
        if (refuse)
            return {com::E_FAIL, -1};
        added_.push_back({thumbnail.size(), mpp, zoom});
        // The size is taken after the push, so the first image gets 1. Removal never shrinks the
        // list, so no index is handed out twice.
        return {com::S_OK, int32_t(added_.size())};
    }
    com::HResult RemoveImage(int32_t index) override
    {
        removed_.push_back(index);
        return com::S_OK;
    }
    com::HResult MapPoint(int32_t src, int32_t x, int32_t y, int32_t dest, int32_t& dx, int32_t& dy) override
    {
        // From slot 1 to slot 2 the point (2000, 1800) becomes (2100, 1810). The unequal offsets
        // for x and y would reveal swapped axes.
        dx = x + (dest - src) * 100;
        dy = y + (dest - src) * 10;
        return com::S_OK;
    }
    bool refuse = false;

private:
    std::vector<Registration>& added_;
    std::vector<int32_t>& removed_;
};

class ImageWindowSync : public ImageWindowTestBase {
protected:
    void SetUp() override
    {
        ImageWindowTestBase::SetUp();
        auto tandrel = std::make_unique<FakeTandrel>(added, removed);
        // The raw pointer is taken before ownership moves to the frame. It lets a test set refuse
        // later, and is valid only while the frame keeps this object.
        fake = tandrel.get();
        frame->neighbours.tandrel = std::move(tandrel);
    }

    // The slide is large enough that views can move without meeting an edge: at zoom 0.25 a window
    // 500 wide spans at most 2000 of the 4096 slide pixels.
    QString bigSlide(const std::string& name)
    {
        fixture::SlidePlan plan;
        plan.width = 4096;
        plan.height = 4096;
        plan.levels = 4;
        plan.thumbnail = fixture::PicturePlan{};
        plan.thumbnail->width = 256;
        plan.thumbnail->height = 256;
        return writeSlide(name, plan);
    }

    static QPoint centre(const pindral::CPindric& c)
    {
        // The result is in slide pixels, rounded to whole ones, which is why most comparisons
        // allow a difference of 1.
        return {int(std::lround(c.viewX() + c.ViewWidth() / 2.0)), int(std::lround(c.viewY() + c.ViewHeight() / 2.0))};
    }

    static void centreAt(pindral::CPindric& c, int32_t x, int32_t y)
    {
        bool centred = true;
        c.SetView(x, y, centred);
    }

    std::vector<Registration> added;
    std::vector<int32_t> removed;
    FakeTandrel* fake = nullptr;
};

TEST_F(ImageWindowSync, RegistrationTakesTheResolutionFromTheMagnification)
{
    ImageWindow* window = openWindow(bigSlide("a.tif"));
    struct Case {
        int16_t appMag;
        double mpp;
    };
    // Magnification times resolution is about 9.3333 in each row, for example 20 * 0.466667. The
    // tolerance is tight enough that the trailing digits count: 14/30 is off by about 2e-9 and
    // would fail.
    for (const Case& c : {Case{20, 0.466666668653488}, Case{40, 0.233333334326744}, Case{10, 0.933333337306976}}) {
        window->Pindric1->setImageAppMag(c.appMag);
        window->AddToTandrel();
        ASSERT_FALSE(added.empty());
        EXPECT_NEAR(added.back().mpp, c.mpp, 1e-12) << c.appMag;
        // The window is registered again on each pass without a removal in between, so its index
        // runs 1, 2, 3.
        EXPECT_EQ(window->mTandrelIndex, int32_t(added.size()));
    }
    // The zoom handed over is that of the thumbnail relative to the slide; a thumbnail 256 wide
    // would give 0.0625.
    EXPECT_DOUBLE_EQ(added.back().zoom, double(window->Pindric1->ThumbWidth()) / 4096.0);
    EXPECT_TRUE(dialogs.messages().empty());

    // A refused registration keeps the previous index and says so.
    fake->refuse = true;
    const int32_t before = window->mTandrelIndex;
    window->AddToTandrel();
    EXPECT_EQ(window->mTandrelIndex, before);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Add image ") + window->Tag + QStringLiteral(" to Tandrel failed"));

    // Closing removes the registration.
    window->UnloadWindow();
    // Only the index the window holds at closing, 3, is given back.
    EXPECT_EQ(removed, std::vector<int32_t>{before});
}

TEST_F(ImageWindowSync, ManualModeMovesOthersByTheSameDistanceAtTheirScale)
{
    ImageWindow* b = openWindow(bigSlide("b.tif"));
    ImageWindow* a = openWindow(bigSlide("a.tif"));
    // The window opened last is the active one, and the others follow it.
    ASSERT_EQ(frame->ActiveForm(), a);
    a->Pindric1->setZoom(0.5f);
    b->Pindric1->setZoom(0.25f);
    centreAt(*a->Pindric1, 2000, 2000);
    centreAt(*b->Pindric1, 1500, 1500);

    // The mode is switched on after both views are placed, so placing them does not drag the other
    // window along.
    frame->state.gSyncMode = 1;
    for (ImageWindow* w : {a, b}) {
        const QPoint c = centre(*w->Pindric1);
        w->mSyncPosX = c.x();
        w->mSyncPosY = c.y();
        w->mSyncZoom = w->Pindric1->zoom();
    }
    const QPoint bStart(b->mSyncPosX, b->mSyncPosY);

    centreAt(*a->Pindric1, a->mSyncPosX + 100, a->mSyncPosY); // raises ViewChanged
    EXPECT_FLOAT_EQ(b->Pindric1->zoom(), 0.25f);
    const QPoint moved = centre(*b->Pindric1);
    // The distance is equal on screen: 100 slide pixels at zoom 0.5 are 50 screen pixels, which at
    // 0.25 are 200 slide pixels.
    EXPECT_NEAR(moved.x(), bStart.x() + 200, 1);
    EXPECT_NEAR(moved.y(), bStart.y(), 1);

    // Panning the other window moves nobody.
    const QPoint aBefore = centre(*a->Pindric1);
    centreAt(*b->Pindric1, 1000, 1000);
    EXPECT_EQ(centre(*a->Pindric1), aBefore);
}

TEST_F(ImageWindowSync, ManualSyncCommandRecordsTheViewsAndTheOthersFollow)
{
    ImageWindow* b = openWindow(bigSlide("b.tif"));
    ImageWindow* a = openWindow(bigSlide("a.tif"));
    a->Pindric1->setZoom(0.5f);
    b->Pindric1->setZoom(0.25f);
    centreAt(*a->Pindric1, 2000, 2000);
    centreAt(*b->Pindric1, 1500, 1500);
    // The menu item must be enabled before it can be triggered.
    frame->EnableTools(true);
    QAction* item = frame->menuItem(QStringLiteral("mnuToolsManualSync"));
    ASSERT_TRUE(item && item->isEnabled());

    item->trigger();
    EXPECT_EQ(frame->state.gSyncMode, 1);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(frame->toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Manual Synchronize"))->isChecked());
    EXPECT_TRUE(b->Pindric1->CrossHairVisible());
    const QPoint bStart = centre(*b->Pindric1);
    // The command itself stores the current centre as the starting point, which the previous test
    // fills in by hand.
    EXPECT_EQ(QPoint(b->mSyncPosX, b->mSyncPosY), bStart);
    centreAt(*a->Pindric1, a->mSyncPosX + 100, a->mSyncPosY);
    EXPECT_NEAR(centre(*b->Pindric1).x(), bStart.x() + 200, 1);

    // The toolbar button switches it off again.
    frame->toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Manual Synchronize"))->trigger();
    EXPECT_EQ(frame->state.gSyncMode, 0);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(b->Pindric1->CrossHairVisible());
}

TEST_F(ImageWindowSync, SyncZoomOffLetsOnlyPositionsFollow)
{
    frame->options.SyncZoom = false;
    ImageWindow* b = openWindow(bigSlide("b.tif"));
    ImageWindow* a = openWindow(bigSlide("a.tif"));
    b->Pindric1->setZoom(0.25f);
    frame->state.gSyncMode = 1;
    // The recorded zoom differs from the 0.5 set next, so a zoom that was followed would show up
    // as a change in the other window.
    a->mSyncZoom = 2.0;
    a->Pindric1->setZoom(0.5f);
    EXPECT_FLOAT_EQ(b->Pindric1->zoom(), 0.25f);
}

TEST_F(ImageWindowSync, TandrelModeCentresOthersOnTheMappedPoint)
{
    ImageWindow* b = openWindow(bigSlide("b.tif"));
    ImageWindow* a = openWindow(bigSlide("a.tif"));
    a->Pindric1->setZoom(0.5f);
    b->Pindric1->setZoom(0.5f);
    frame->state.gSyncMode = 2;
    // The indices are set directly, without registering, since the fake maps between any two
    // slots.
    a->mTandrelIndex = 1;
    b->mTandrelIndex = 2;
    // Recorded and current zooms agree in both windows, so only the position is left to change.
    a->mSyncZoom = b->mSyncZoom = 0.5;

    centreAt(*a->Pindric1, 2000, 1800);
    const QPoint c = centre(*a->Pindric1);
    EXPECT_NEAR(centre(*b->Pindric1).x(), c.x() + 100, 1);
    EXPECT_NEAR(centre(*b->Pindric1).y(), c.y() + 10, 1);

    // An unregistered window neither follows nor is mapped into.
    b->mTandrelIndex = -1;
    const QPoint bBefore = centre(*b->Pindric1);
    centreAt(*a->Pindric1, 1200, 1200);
    EXPECT_EQ(centre(*b->Pindric1), bBefore);
}

TEST_F(ImageWindowSync, MouseIsMirroredAsCrossHairAndToTheConference)
{
    frame->neighbours.conference = std::make_unique<FakeConference>(conferenceCalls);
    ImageWindow* b = openWindow(bigSlide("b.tif"));
    ImageWindow* a = openWindow(bigSlide("a.tif"));
    frame->state.gSyncMode = 1;
    frame->state.gConferenceLeader = true;
    a->QmrImageIndex = 1;
    for (ImageWindow* w : {a, b}) {
        bool on = true;
        w->Pindric1->setCrossHairVisible(on);
    }
    int32_t x = 1500, y = 1400;
    // The signal is emitted directly, so the coordinates reach the window exactly as given, with
    // no conversion from a real mouse position.
    emit a->Pindric1->MouseMove(x, y);
    EXPECT_EQ(a->imgPixX, 1500);
    EXPECT_TRUE(b->Pindric1->CrossHairVisible());
    ASSERT_EQ(conferenceCalls.crossHairs.size(), 1u);
    // The leading 1 is the QmrImageIndex set above, followed by the point.
    EXPECT_EQ(conferenceCalls.crossHairs[0], (std::array<int32_t, 3>{1, 1500, 1400}));

    // Without SyncPan the mouse is not mirrored.
    frame->options.SyncPan = false;
    emit a->Pindric1->MouseMove(x, y);
    // The count stays at the one call made before the option was switched off.
    EXPECT_EQ(conferenceCalls.crossHairs.size(), 1u);
}

TEST_F(ImageWindowSync, ClosingTheLastWindowDisablesTheTools)
{
    ImageWindow* window = openWindow(bigSlide("a.tif"));
    // The tools are enabled first, so the disabled item at the end results from closing the
    // window.
    frame->EnableTools(true);
    QAction* pan = frame->menuItem(QStringLiteral("mnuPopupPan"));
    ASSERT_TRUE(pan);
    window->UnloadWindow();
    EXPECT_EQ(frame->state.gImageWindowCount, 0);
    EXPECT_FALSE(pan->isEnabled());
}

} // namespace
} // namespace imagewindow_test
