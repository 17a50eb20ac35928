// The rotate window on a real frame and real slides: the buttons against the active image's
// transform, the film-strip picture, the refusal of flips under Tandrel, the tracker's Next
// button, the live scanner lock and the window's saved place.
#include <QAction>
#include <QMdiArea>
#include <QToolButton>

#include "imagewindow/RotateWindow.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"

namespace {

using imagewindow::RotateWindow;

// A tile that records the pictures it is given.
class FakeTile : public shell::FilmStripItemApi {
public:
    void setDescriptionText(const QString&) override {}
    // Appends rather than overwrites, so a test can tell how many pictures came, not just the last
    // one.
    void setPicture(const QImage& picture) override { pictures.push_back(picture); }
    void SetProgress(int16_t) override {}
    void setTag(shell::ImageWindowApi* window) override { tag_ = window; }
    shell::ImageWindowApi* tag() const override { return tag_; }
    std::vector<QImage> pictures;

private:
    shell::ImageWindowApi* tag_ = nullptr;
};

// Reports itself loaded and visible, and keeps the sequence of Next states it is sent, so a test
// can compare the whole order.
class FakeTracker : public imagewindow::TrackerWindowApi {
public:
    bool isLoaded() const override { return true; }
    bool isVisible() const override { return true; }
    void setNextEnabled(bool enabled) override { next.push_back(enabled); }
    std::vector<bool> next;
};

// The frame holds the rotate window through its neighbours, and the object outlives its form:
// after an unload the same reference still answers isLoaded. The tile belongs to the fixture; the
// image window gets its bare address.
class RotateWindowTest : public imagewindow_test::ImageWindowTestBase {
protected:
    RotateWindow& rotate()
    {
        auto* r = dynamic_cast<RotateWindow*>(frame->neighbours.rotate.get());
        EXPECT_NE(r, nullptr);
        return *r;
    }

    // A 4000 x 1000 slide with a thumbnail, active, with a film-strip tile.
    imagewindow::ImageWindow* openWide()
    {
        fixture::SlidePlan plan;
        plan.width = 4000;
        plan.height = 1000;
        plan.levels = 3;
        plan.thumbnail = fixture::PicturePlan{400, 100};
        imagewindow::ImageWindow* window = openWindow(writeSlide("wide.tif", plan));
        window->fsi = &tile;
        return window;
    }

    // Goes through the button, so a disabled one does nothing, as with a user's click.
    void click(int k) { rotate().ButtonTransform(k)->click(); }

    FakeTile tile;
};

TEST_F(RotateWindowTest, WithoutImageButtonsAreDisabled)
{
    frame->mnuViewRotateWindow_Click();
    RotateWindow& r = rotate();
    ASSERT_TRUE(r.isLoaded());
    EXPECT_TRUE(frame->menuItem(QStringLiteral("mnuViewRotateWindow"))->isChecked());
    EXPECT_EQ(r.form()->objectName(), QStringLiteral("frmRotate"));
    EXPECT_EQ(r.caption(), QStringLiteral("Rotate Image"));
    for (int k = 0; k < RotateWindow::kButtonCount; ++k)
        EXPECT_FALSE(r.ButtonTransform(k)->isEnabled()) << k;
    EXPECT_EQ(r.ButtonTransform(5)->toolTip(), QStringLiteral("Rotate 90 degrees right and flip vertically"));
    r.EnableButtons(true); // no active image: stays disabled
    EXPECT_FALSE(r.ButtonTransform(0)->isEnabled());

    // The menu item toggles: the first call loaded the form, this one unloads it and clears the
    // check mark.
    frame->mnuViewRotateWindow_Click();
    EXPECT_FALSE(r.isLoaded());
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuViewRotateWindow"))->isChecked());
}

TEST_F(RotateWindowTest, ButtonsSetTransformAndTilePicture)
{
    imagewindow::ImageWindow* window = openWide();
    rotate().show();
    RotateWindow& r = rotate();
    EXPECT_TRUE(r.ButtonTransform(3)->isEnabled());
    EXPECT_EQ(r.selectedIndex(), 0);
    EXPECT_EQ(r.caption(), QStringLiteral("Rotate Image - 0 Degrees"));

    click(1);
    EXPECT_EQ(window->control().transform(), 1);
    EXPECT_EQ(r.caption(), QStringLiteral("Rotate Image - 90 Degrees Right"));
    click(2);
    EXPECT_EQ(window->control().transform(), 2);
    // One picture for each of the two clicks; showing the window sent none.
    ASSERT_EQ(tile.pictures.size(), 2u);
    for (const QImage& picture : tile.pictures)
        EXPECT_FALSE(picture.isNull());
    EXPECT_FALSE(r.bFlipped());
    click(6);
    EXPECT_TRUE(r.bFlipped());
    EXPECT_EQ(r.caption(), QStringLiteral("Rotate Image - Flipped Horizontally"));

    // The window follows the image's transform when told to.
    int32_t t = 3;
    window->control().setTransform(t);
    r.UpdateButtons();
    EXPECT_EQ(r.selectedIndex(), 3);
    EXPECT_EQ(r.caption(), QStringLiteral("Rotate Image - 90 Degrees Left"));
}

TEST(RotateWindowTilePicture, FollowsDisplayedProportions)
{
    // The width is fixed at 100 and the height follows the image as displayed: 100 * 1000 / 4000 =
    // 25. Transforms 1 and 7 swap the sides, giving 100 * 4000 / 1000 = 400.
    EXPECT_EQ(RotateWindow::TilePictureSize(0, 4000, 1000), QSize(100, 25));
    EXPECT_EQ(RotateWindow::TilePictureSize(1, 4000, 1000), QSize(100, 400));
    EXPECT_EQ(RotateWindow::TilePictureSize(2, 4000, 1000), QSize(100, 25));
    EXPECT_EQ(RotateWindow::TilePictureSize(7, 4000, 1000), QSize(100, 400));
    // A width of 0 gives an empty size instead of a proportion.
    EXPECT_TRUE(RotateWindow::TilePictureSize(1, 0, 1000).isEmpty());
}

TEST_F(RotateWindowTest, FlipsAreRefusedUnderTandrel)
{
    imagewindow::ImageWindow* window = openWide();
    int tandrelRuns = 0;
    // Replaces the registration of the images with a counter, so the test sees how often it is
    // asked for.
    rotate().SetTandrel = [&] { ++tandrelRuns; };
    rotate().show();
    click(2);
    EXPECT_EQ(tandrelRuns, 0); // Smart Synchronize not pressed
    // Mode and button are set after 180 degrees was accepted, so the flip below has an unflipped
    // position to fall back to.
    frame->state.gSyncMode = 2;
    frame->setButtonPressed(QStringLiteral("Smart Synchronize"), true);

    click(6);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Flipped image rotations are not supported while Tandrel is active.\r\n"
                             "Please turn off Tandrel before selecting this image rotation."));
    // The refused flip puts the window back on the last accepted index, 2. That re-selection
    // counts as a choice of its own, which is why the counter reaches 1 although the click was
    // refused.
    EXPECT_EQ(rotate().selectedIndex(), 2);
    EXPECT_EQ(window->control().transform(), 2);
    EXPECT_FALSE(rotate().bFlipped());
    EXPECT_EQ(rotate().lastAcceptedIndex(), 2);
    EXPECT_EQ(tandrelRuns, 1); // the re-selection of 180 degrees registers the images again

    click(0);
    EXPECT_EQ(window->control().transform(), 0);
    EXPECT_EQ(tandrelRuns, 2);
}

TEST_F(RotateWindowTest, TrackerNextFollowsRotation)
{
    imagewindow::ImageWindow* window = openWide();
    auto tracker = std::make_unique<FakeTracker>();
    // Taken before the move: the frame owns the tracker afterwards, and this pointer is how the
    // test reads its record.
    FakeTracker* fake = tracker.get();
    frame->neighbours.tracker = std::move(tracker);
    ASSERT_TRUE(com::SUCCEEDED(window->control().setTracking(true)));
    rotate().show();
    click(1);
    click(0);
    window->control().setTracking(false);
    click(2);
    // Three clicks, three calls: off at 90 degrees, on at 0 while tracking, off at 180 after
    // tracking stopped.
    EXPECT_EQ(fake->next, (std::vector<bool>{false, true, false}));
}

TEST_F(RotateWindowTest, LiveScannerKeepsButtonsDisabled)
{
    openWide();
    rotate().show();
    frame->state.gLiveConnected = true;
    // EnableButtons(true) is a request that the live connection overrides. Once the flag is
    // cleared, the test calls again to get the buttons back.
    rotate().EnableButtons(true);
    for (int k = 0; k < RotateWindow::kButtonCount; ++k)
        EXPECT_FALSE(rotate().ButtonTransform(k)->isEnabled()) << k;
    frame->state.gLiveConnected = false;
    rotate().EnableButtons(true);
    EXPECT_TRUE(rotate().ButtonTransform(7)->isEnabled());
}

TEST_F(RotateWindowTest, PlaceIsSavedAndRestored)
{
    // Places are stored in twips, not pixels; at 15 twips per pixel 1500 is 100 pixels.
    settings.WriteSingle(QStringLiteral("Rotate"), QStringLiteral("RotateWindowLeft"), 1500.0f);
    settings.WriteSingle(QStringLiteral("Rotate"), QStringLiteral("RotateWindowTop"), 1500.0f);
    frame->mnuViewRotateWindow_Click();
    QWidget* form = rotate().form();
    ASSERT_NE(form, nullptr);
    const QPoint first = form->pos();
    form->move(first + QPoint(30, 15));
    // Read back instead of computed, because the platform may not put the form exactly where it
    // was asked to.
    const QPoint moved = form->pos();
    form->close(); // the title bar's close box unloads it
    EXPECT_FALSE(rotate().isLoaded());
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuViewRotateWindow"))->isChecked());
    const auto left = settings.ReadSingle(QStringLiteral("Rotate"), QStringLiteral("RotateWindowLeft"), 0.0f);
    const auto top = settings.ReadSingle(QStringLiteral("Rotate"), QStringLiteral("RotateWindowTop"), 0.0f);
    const double tpp = vb::TwipsPerPixelX(frame->screen());
    // Half a twip of slack is well under a pixel: at 15 twips per pixel, x = 130 is stored as
    // 1950.
    EXPECT_NEAR(left.value, moved.x() * tpp, 0.5);
    EXPECT_NEAR(top.value, moved.y() * vb::TwipsPerPixelY(frame->screen()), 0.5);
    frame->mnuViewRotateWindow_Click();
    // The form is fetched anew, since the earlier pointer belongs to the form that close()
    // unloaded.
    ASSERT_NE(rotate().form(), nullptr);
    // Back where it was left (the platform may add its frame's few pixels).
    EXPECT_NEAR(rotate().form()->x(), moved.x(), 3);
    EXPECT_NEAR(rotate().form()->y(), moved.y(), 3);
}

} // namespace
