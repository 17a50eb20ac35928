// The tracker window on a real frame and real slides: the button states for each state of the
// active image, the recorder buttons driving the navigation control, the map box and the
// window's place.
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QToolButton>

#include "imagewindow/TrackerWindow.h"
#include "platform/ui/VbConvert.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using imagewindow::TrackerWindow;
using imagewindow::TrackerWindowHost;

// Counts the layer refreshes in an int that belongs to the test, because the frame takes ownership
// of the fake itself through a unique_ptr.
class FakeAnnotationWindow : public imagewindow::AnnotationWindowApi {
public:
    explicit FakeAnnotationWindow(int& layerUpdates) : layerUpdates_(layerUpdates) {}
    // Reports a loaded window, so code that asks before it refreshes the layers still reaches the
    // counter.
    bool isLoaded() const override { return true; }
    void UpdateLayers() override { ++layerUpdates_; }

private:
    int& layerUpdates_;
};

class TrackerWindowTest : public imagewindow_test::ImageWindowTestBase {
protected:
    // The frame's neighbours hold the tracker through a more general type. The cast gives the
    // tests form() and setNextEnabled(), which they need to look at the window and to act as the
    // rotate window.
    TrackerWindowHost& host()
    {
        auto* h = dynamic_cast<TrackerWindowHost*>(frame->neighbours.tracker.get());
        EXPECT_NE(h, nullptr);
        return *h;
    }

    // Loads the window on first use and returns the same form on later calls while it stays
    // loaded. Once a test has closed the window it has to fetch the form again and not use a kept
    // reference.
    TrackerWindow& tracker()
    {
        if (!host().isLoaded())
            host().show();
        return *host().form();
    }

    // Writes a slide file and opens it in a new image window. Tests that need two images at once
    // pass different names, so that each gets its own file.
    imagewindow::ImageWindow* openImage(const std::string& name = "slide.tif")
    {
        return openWindow(writeSlide(name));
    }

    // A recorded track of `views` views (regions 2 to views + 1), left selected.
    static com::Ptr<annotations::CAnnotation> recordTrack(imagewindow::ImageWindow& window, int views)
    {
        // The track is fetched while recording is on and kept in a counted pointer, so it can
        // still be examined after recording has stopped.
        pindral::CPindric& control = window.control();
        EXPECT_TRUE(com::SUCCEEDED(control.setTracking(true)));
        const com::Ptr<annotations::CAnnotation> track = control.TrackAnnotation();
        EXPECT_TRUE(track);
        // The loop starts at 1 because the recording itself supplies one view without a call here.
        // For 4 views it runs 3 times, and with the summary region the track ends with 5 regions.
        for (int k = 1; k < views; ++k)
            control.RecordTrackView(pindral::vtPan, 1.0f);
        control.setTracking(false);
        EXPECT_EQ(track->Regions()->Count(), views + 1);
        return track;
    }

    // Uses the same numbering as GetSelectedViewIndex: 0 is no selected region, 1 the summary
    // region, and recorded views start at 2. Item() has no entry for "none", so 0 clears the
    // selection instead.
    static void selectView(annotations::CAnnotation& track, int index)
    {
        if (index == 0)
            track.Regions()->setSelectedRegion(nullptr);
        else
            track.Regions()->Item(index).value->Select();
    }

    // Each control as enabled (e) or disabled (d), shown (s) or hidden (h); the map box as
    // enabled or disabled, checked (x) or not (o).
    static QString describe(TrackerWindow& w)
    {
        // isVisibleTo asks whether the control would show if the window did, so the letter
        // reflects the button's own hidden flag and not whether the tracker is on screen. An
        // enabled, hidden button gives "es" with the s replaced by h, as in "start=eh".
        auto token = [&](const char* name, QWidget* c) {
            return QString::fromLatin1(name) + u'=' + (c->isEnabled() ? u'e' : u'd') +
                   (c->isVisibleTo(&w) ? u's' : u'h');
        };
        // The order here is the order in all the expected strings below. Comparing one joined text
        // makes a failure print the state of the whole window at once.
        return QStringList{token("rec", w.cmdRec),
                           token("start", w.cmdStart),
                           token("back", w.cmdBack),
                           token("stop", w.cmdStop),
                           token("step", w.cmdStep),
                           token("play", w.cmdPlay),
                           token("end", w.cmdEnd),
                           token("next", w.cmdNext),
                           QStringLiteral("map=") + (w.chkMap->isEnabled() ? u'e' : u'd') +
                               (w.chkMap->isChecked() ? u'x' : u'o')}
            .join(u' ');
    }
};

// No image is opened, so UpdateTracker(false) has no active image to read and must fill the
// controls from the frame's options.
TEST_F(TrackerWindowTest, WithoutImageFollowsTheTrackingOptions)
{
    struct Case {
        bool trackOnOpen;
        bool mapDisplayed;
        const char* expected;
    };
    // Both options flip between the rows. With TrackOnOpen set the record button is hidden, not
    // just disabled, and the map letter is x or o as MapDisplayed says.
    const Case cases[] = {
        {false, true, "rec=ds start=ds back=ds stop=ds step=ds play=ds end=ds next=ds map=dx"},
        {true, false, "rec=dh start=ds back=ds stop=ds step=ds play=ds end=ds next=ds map=do"},
    };
    // The second round meets the window as the first one left it, so it also checks that an
    // earlier state is fully replaced.
    for (const Case& c : cases) {
        frame->options.TrackOnOpen = c.trackOnOpen;
        frame->options.MapDisplayed = c.mapDisplayed;
        TrackerWindow& w = tracker();
        w.UpdateTracker(false);
        EXPECT_EQ(describe(w), QString::fromLatin1(c.expected)) << c.trackOnOpen;
        EXPECT_EQ(w.cmdStop->toolTip(), QStringLiteral("Stop"));
        EXPECT_EQ(w.picRec->toolTip(), QStringLiteral("Recording Track"));
    }
}

TEST_F(TrackerWindowTest, ImageWithoutTrackLayer)
{
    imagewindow::ImageWindow* window = openImage();
    ASSERT_NE(window, nullptr);
    // Set explicitly, so that the "o" expected for the map box comes from the control and not from
    // a default.
    window->control().setTrackMapping(false);
    // A layer is selected but it is not a track: the replay buttons must stay disabled, while
    // recording and the map box are available because an image is open.
    imagewindow_test::ImageWindowTestBase::changeAnnotations(*window)->Select(); // an ordinary layer
    TrackerWindow& w = tracker();
    w.UpdateTracker(false);
    EXPECT_EQ(describe(w), QStringLiteral("rec=es start=ds back=ds stop=ds step=ds play=ds end=ds next=ds map=eo"));
}

TEST_F(TrackerWindowTest, TrackSelectedAtView)
{
    imagewindow::ImageWindow* window = openImage();
    ASSERT_NE(window, nullptr);
    window->control().setTrackMapping(true);
    // Four views make five regions: 1 is the summary, 2 is the first view and 5 the last.
    const com::Ptr<annotations::CAnnotation> track = recordTrack(*window, 4); // c = 5
    TrackerWindow& w = tracker();
    struct Case {
        int view;
        const char* expected;
    };
    // Indexes 0, 1 and 2 give the same buttons, since none of them has an earlier view to go back
    // to. From 3 on, start and back are available. At 5 there is nothing further, so step is
    // disabled and end is hidden.
    const Case cases[] = {
        {0, "rec=es start=eh back=ds stop=dh step=es play=es end=es next=ds map=ex"},
        {1, "rec=es start=eh back=ds stop=dh step=es play=es end=es next=ds map=ex"},
        {2, "rec=es start=eh back=ds stop=dh step=es play=es end=es next=ds map=ex"},
        {3, "rec=es start=es back=es stop=dh step=es play=es end=es next=ds map=ex"},
        {5, "rec=es start=es back=es stop=dh step=ds play=es end=eh next=ds map=ex"},
    };
    for (const Case& c : cases) {
        selectView(*track, c.view);
        w.UpdateTracker(false);
        // Confirms that the selection took effect before the buttons are judged by it.
        EXPECT_EQ(TrackerWindow::GetSelectedViewIndex(track.get()), c.view);
        EXPECT_EQ(describe(w), QString::fromLatin1(c.expected)) << "view " << c.view;
    }
    // The pictures under the hidden buttons tell the state.
    EXPECT_EQ(w.picStop->toolTip(), QStringLiteral("Stopped"));
    // The last case left view 5 selected, which is what this text depends on; a case added after
    // it would change the result.
    EXPECT_EQ(w.picEnd->toolTip(), QStringLiteral("At last view of Track"));
}

// Follows one track through the selections 0, 1, 5, 4 and 2. After the first refresh the test
// never calls UpdateTracker, so the later button states depend on the window being told of each
// change.
TEST_F(TrackerWindowTest, ButtonsStepThroughTheViews)
{
    imagewindow::ImageWindow* window = openImage();
    ASSERT_NE(window, nullptr);
    const com::Ptr<annotations::CAnnotation> track = recordTrack(*window, 4);
    TrackerWindow& w = tracker();

    selectView(*track, 0);
    w.UpdateTracker(false);
    ASSERT_TRUE(w.cmdStep->isEnabled());
    w.cmdStep->click(); // from no selection to the summary region
    EXPECT_EQ(TrackerWindow::GetSelectedViewIndex(track.get()), 1);
    w.cmdEnd->click();
    EXPECT_EQ(TrackerWindow::GetSelectedViewIndex(track.get()), 5);
    // The control's TrackStatusChanged refreshed the window through the image window.
    EXPECT_TRUE(w.cmdEnd->isHidden());
    w.cmdBack->click();
    EXPECT_EQ(TrackerWindow::GetSelectedViewIndex(track.get()), 4);
    // Start goes to region 2, the first recorded view, and not to the summary region at 1. That is
    // why start is hidden and back disabled afterwards.
    w.cmdStart->click();
    EXPECT_EQ(TrackerWindow::GetSelectedViewIndex(track.get()), 2);
    EXPECT_TRUE(w.cmdStart->isHidden());
    EXPECT_FALSE(w.cmdBack->isEnabled());
}

// Three views make four regions, so index 4 is the last view and step has nowhere to go.
TEST_F(TrackerWindowTest, PlayFromLastViewRewindsThenStops)
{
    imagewindow::ImageWindow* window = openImage();
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = window->control();
    const com::Ptr<annotations::CAnnotation> track = recordTrack(*window, 3);
    selectView(*track, 4);
    TrackerWindow& w = tracker();
    w.UpdateTracker(false);
    ASSERT_FALSE(w.cmdStep->isEnabled());

    w.cmdPlay->click();
    ASSERT_TRUE(control.Playing());
    EXPECT_EQ(control.PlayAnnotation().get(), track.get());
    // Playing from the end goes back to region 2, the first view, and so passes over the summary
    // region.
    EXPECT_EQ(control.playRegionIndex, 2);
    // During playback stop is the one enabled button. Play is hidden rather than disabled, and the
    // map box stays usable.
    EXPECT_EQ(describe(w), QStringLiteral("rec=ds start=ds back=ds stop=es step=ds play=dh end=ds next=ds map=ex"));
    EXPECT_EQ(w.cmdStop->toolTip(), QStringLiteral("Stop playing track"));

    w.cmdStop->click();
    EXPECT_FALSE(control.Playing());
    EXPECT_TRUE(w.cmdStop->isHidden()); // "Stopped"
}

TEST_F(TrackerWindowTest, RecordAndStop)
{
    int layerUpdates = 0;
    // Installed before the image is opened, so the counter covers the whole life of the window.
    frame->neighbours.annotations = std::make_unique<FakeAnnotationWindow>(layerUpdates);
    imagewindow::ImageWindow* window = openImage();
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = window->control();
    TrackerWindow& w = tracker();

    // QAbstractButton::click() does nothing on a disabled button, so the assertion that follows
    // also shows that opening an image had enabled recording without a call to UpdateTracker.
    w.cmdRec->click();
    ASSERT_TRUE(control.Tracking());
    EXPECT_TRUE(dialogs.messages().empty()); // no track selected: nothing to ask
    // While recording, the record button is hidden and stop and next are the enabled buttons.
    EXPECT_EQ(describe(w), QStringLiteral("rec=eh start=ds back=ds stop=es step=ds play=ds end=ds next=es map=ex"));
    EXPECT_EQ(w.cmdStop->toolTip(), QStringLiteral("Stop recording track"));
    const com::Ptr<annotations::CAnnotation> track = control.TrackAnnotation();
    control.RecordTrackView(pindral::vtPan, 1.0f);

    w.cmdStop->click();
    EXPECT_FALSE(control.Tracking());
    EXPECT_EQ(control.annotations()->SelectedAnnotation().get(), track.get());
    // Stopping selects the summary region, not the view recorded last.
    EXPECT_EQ(TrackerWindow::GetSelectedViewIndex(track.get()), 1); // the summary region
    // This is the total since the fake was installed: opening the image, starting and recording a
    // view must not add refreshes to the one that stopping makes.
    EXPECT_EQ(layerUpdates, 1);
    EXPECT_TRUE(w.cmdRec->isVisibleTo(&w));

    // A recording stopped with no layer selected still refreshes the layer list.
    w.cmdRec->click();
    ASSERT_TRUE(control.Tracking());
    // Deselecting during the recording sets up the unusual case; the next assertion makes sure no
    // other layer was selected in its place.
    control.TrackAnnotation()->setSelected(0);
    ASSERT_FALSE(control.annotations()->SelectedAnnotation());
    w.cmdStop->click();
    EXPECT_FALSE(control.Tracking());
    EXPECT_EQ(layerUpdates, 2);
}

// Either answer starts a recording into a new annotation. The answer decides just whether the new
// track refers to the old one through InputAnnotationId.
TEST_F(TrackerWindowTest, RecordingOverASelectedTrackAsksToAppend)
{
    struct Case {
        ui::MsgResult answer;
        bool continues;
    };
    for (const Case c : {Case{ui::MsgResult::Yes, true}, Case{ui::MsgResult::No, false}}) {
        // A separate file for each answer gives each round an image without the tracks of the
        // round before.
        imagewindow::ImageWindow* window = openImage(c.continues ? "yes.tif" : "no.tif");
        ASSERT_NE(window, nullptr);
        pindral::CPindric& control = window->control();
        const com::Ptr<annotations::CAnnotation> first = recordTrack(*window, 2);
        // An id that is easy to recognise: after Yes the new track must carry 41 as its input id,
        // after No it must carry 0.
        first->setAnnotationId(41);
        TrackerWindow& w = tracker();
        w.UpdateTracker(false);
        // Drops earlier messages, so that the count of one below belongs to this click alone.
        dialogs.clear();
        dialogs.queueAnswer(c.answer);

        w.cmdRec->click();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const ui::MessageBoxRequest& box = dialogs.messages().front();
        EXPECT_EQ(box.text, QStringLiteral("Append new track to currently selected track?"));
        EXPECT_EQ(box.title, QStringLiteral("Lucivue"));
        EXPECT_EQ(box.buttons, ui::MsgButtons::YesNo);
        EXPECT_EQ(box.icon, ui::MsgIcon::Question);
        ASSERT_TRUE(control.Tracking());
        const com::Ptr<annotations::CAnnotation> second = control.TrackAnnotation();
        EXPECT_NE(second.get(), first.get());
        EXPECT_EQ(second->InputAnnotationId(), c.continues ? 41 : 0);
        // Ends the recording, so that it does not run on while the next round opens its image.
        control.setTracking(false);
    }
}

TEST_F(TrackerWindowTest, NextIsOffWhileRecordingATurnedImage)
{
    imagewindow::ImageWindow* window = openImage();
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = window->control();
    TrackerWindow& w = tracker();
    ASSERT_TRUE(com::SUCCEEDED(control.setTracking(true)));
    // Checked without a refresh by the test: starting to record must itself enable the button.
    EXPECT_TRUE(w.cmdNext->isEnabled());
    int32_t turned = 1;
    ASSERT_TRUE(com::SUCCEEDED(control.setTransform(turned)));
    w.UpdateTracker(false);
    EXPECT_FALSE(w.cmdNext->isEnabled());
    // The transform is still 1 here. The host's call alone enables the button, without looking at
    // the image's state again.
    host().setNextEnabled(true); // as the rotate window does after a rotation
    EXPECT_TRUE(w.cmdNext->isEnabled());
}

TEST_F(TrackerWindowTest, MapBoxChangesOnlyTheActiveImage)
{
    // The order matters: the image opened last is the active one, so the box must act on slide.tif
    // and leave this one alone.
    imagewindow::ImageWindow* other = openImage("other.tif");
    imagewindow::ImageWindow* window = openImage("slide.tif");
    ASSERT_TRUE(other && window);
    other->control().setTrackMapping(true);
    window->control().setTrackMapping(true);
    TrackerWindow& w = tracker();
    w.UpdateTracker(false);
    ASSERT_TRUE(w.chkMap->isChecked());
    // Writes the settings to the status bar once, so that the text is known to be there before the
    // click has to remove it.
    frame->DisplaySettings();
    ASSERT_TRUE(frame->statusPanelText(4).contains(QStringLiteral("trackmap")));

    w.chkMap->click();
    EXPECT_FALSE(window->control().TrackMapping());
    EXPECT_TRUE(other->control().TrackMapping());
    // The test does not call DisplaySettings again, so the text can vanish only if the box's
    // handler refreshes the status bar.
    EXPECT_FALSE(frame->statusPanelText(4).contains(QStringLiteral("trackmap")));
}

TEST_F(TrackerWindowTest, MapBoxChangedByARefreshActsAsAClick)
{
    imagewindow::ImageWindow* window = openImage();
    ASSERT_TRUE(window);
    TrackerWindow& w = tracker();
    // The first half sets a known start: map off, box unchecked and no text in the status bar.
    // Otherwise the checks after the switch would prove nothing.
    window->control().setTrackMapping(false);
    w.UpdateTracker(false);
    frame->DisplaySettings();
    ASSERT_FALSE(w.chkMap->isChecked());
    ASSERT_FALSE(frame->statusPanelText(4).contains(QStringLiteral("trackmap")));

    // The control's map was switched on elsewhere: the refresh checks the box, and the box's
    // change runs its handler, which shows the map in the status bar's display settings.
    window->control().setTrackMapping(true);
    w.UpdateTracker(false);
    EXPECT_TRUE(w.chkMap->isChecked());
    EXPECT_TRUE(window->control().TrackMapping());
    EXPECT_TRUE(frame->statusPanelText(4).contains(QStringLiteral("trackmap")));

    // The state without an image shows the default in the box and leaves every image's map alone.
    frame->options.MapDisplayed = false;
    // Passing true asks for the state without an image although the window is still open. The box
    // changes from checked to unchecked as in a click, yet the control has to keep its map.
    w.UpdateTracker(true);
    EXPECT_FALSE(w.chkMap->isChecked());
    EXPECT_TRUE(window->control().TrackMapping());
}

TEST_F(TrackerWindowTest, ClosingImageShowsTheStateWithoutImage)
{
    imagewindow::ImageWindow* window = openImage();
    ASSERT_NE(window, nullptr);
    // With this option off the record button is expected as shown but disabled; with it on it
    // would be hidden.
    frame->options.TrackOnOpen = false;
    TrackerWindow& w = tracker();
    // Recording enables stop first, so the expected "stop=ds" shows a real change.
    ASSERT_TRUE(com::SUCCEEDED(window->control().setTracking(true)));
    ASSERT_TRUE(w.cmdStop->isEnabled());
    // The closing window is still the active child while the tracker is told.
    host().UpdateTracker(true);
    EXPECT_EQ(describe(w), QStringLiteral("rec=ds start=ds back=ds stop=ds step=ds play=ds end=ds next=ds map=dx"));
}

TEST_F(TrackerWindowTest, PlacedRightOfTheFrameAndRemembered)
{
    // The place is stored in twips while Qt positions are in pixels. At 15 twips per pixel, for
    // example, x = 40 is stored as 600.
    const double tppX = vb::TwipsPerPixelX(frame->screen());
    frame->setGeometry(20, 40, 600, 400); // inside the screen, so the window needs no shift
    TrackerWindow& w = tracker();
    // The window's right edge is expected 100 pixels left of the frame's. For a frame without
    // borders that is 20 + 600 - 100 = 520.
    const QRect main = frame->frameGeometry();
    EXPECT_EQ(w.y(), 0);
    // The border is not known before the first showing: the load counts the window's own width.
    EXPECT_NEAR(w.x() + w.width(), main.x() + main.width() - 100, 1.0);

    // The View menu's item closes it: the place is kept, the item unchecked.
    QAction* item = frame->menuItem(QStringLiteral("mnuViewTrackingWindow"));
    ASSERT_NE(item, nullptr);
    // Puts the menu item in the state of an open window, so that the later check for an unchecked
    // item shows a change.
    item->setChecked(true);
    w.move(40, 30);
    // The same handler closes a loaded window and opens an unloaded one. After this call the test
    // reaches the form through host() and no longer through w.
    frame->mnuViewTrackingWindow_Click();
    EXPECT_FALSE(host().isLoaded());
    EXPECT_FALSE(item->isChecked());
    // The default of -1 makes the comparison fail if no value was stored at all.
    EXPECT_NEAR(settings.ReadSingle("Tracking", "TrackingWindowLeft", -1).value, 40 * tppX, 0.01);

    frame->mnuViewTrackingWindow_Click(); // opens it again at the kept place
    ASSERT_TRUE(host().isLoaded());
    EXPECT_TRUE(item->isChecked());
    // Compared exactly: going from pixels to twips and back must not move the window by a pixel.
    EXPECT_EQ(host().form()->pos(), QPoint(40, 30));
    EXPECT_EQ(host().form()->objectName(), QStringLiteral("frmTracking"));
    EXPECT_EQ(host().form()->windowTitle(), QStringLiteral("Tracker"));

    // Its own close box unloads it too.
    host().form()->close();
    EXPECT_FALSE(host().isLoaded());
    EXPECT_FALSE(item->isChecked());
}

TEST_F(TrackerWindowTest, ClosingFrameKeepsThePlace)
{
    // Read before the frame is destroyed, because the scale comes from the frame's screen.
    const double tppY = vb::TwipsPerPixelY(frame->screen());
    tracker().move(50, 60);
    // Destroys the frame with the tracker still loaded, so the place has to be saved on this path
    // too, without the menu or the close box. The settings belong to the fixture and can still be
    // read afterwards.
    frame.reset();
    EXPECT_NEAR(settings.ReadSingle("Tracking", "TrackingWindowTop", -1).value, 60 * tppY, 0.01);
}

} // namespace
