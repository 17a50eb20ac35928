// An image window's load, activation, close question and unload on a real frame and slide.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QCheckBox>

#include "ImageWindowTestSupport.h"
#include "mainframe/MainFrame.h"
#include "mainframe/NewsWindow.h"
#include "shell/ShellState.h"

namespace imagewindow_test {
namespace {

using imagewindow::ImageWindow;

// Tally of what the tuning test's fake is told. It is a plain value, so assigning {} sets both
// counts to 0 and onMove to false again.
struct TuningCalls {
    int updates = 0;
    int hides = 0;
    bool onMove = false;
};

// The tests open windows with openWindow, drive them by closing, by key events or by emitting the
// control's signals, and judge the result by the recorded plug-in events, the message boxes asked
// and the frame's state. Dialog answers are queued beforehand, because a question is asked and
// answered inside the close call.
class ImageWindowLifecycle : public ImageWindowTestBase {
protected:
    TuningCalls tuning;

    // A file with some content; its path.
    QString touch(const std::filesystem::path& path)
    {
        // An output stream does not create folders. Without this the file would be missing from
        // the start, and a test expecting its deletion would pass for nothing.
        std::filesystem::create_directories(path.parent_path());
        // The unnamed stream closes at the end of the statement, so the content is on disk before
        // the path is handed out.
        std::ofstream(path) << "markup";
        return QString::fromStdString(path.string());
    }

    static bool exists(const QString& path) { return std::filesystem::exists(path.toStdString()); }

    // The full text of the close question for a slide's caption. It is compared for equality, so
    // the two spaces before "Do you want" count.
    static QString question(const QString& caption)
    {
        return QStringLiteral("One or more annotation layers have been modified for '") + caption
             + QStringLiteral("'.  Do you want to save the changes?");
    }
};

TEST_F(ImageWindowLifecycle, LoadCountsTheWindowAndSendsSlideAddedOnce)
{
    ImageWindow* window = openWindow(writeSlide());
    EXPECT_EQ(frame->state.gImageWindowCount, 1);
    EXPECT_EQ(window->subWindow()->widget(), window);
    // With this attribute, closing the child window also deletes it; the tests that wait for a
    // null QPointer rest on that.
    EXPECT_TRUE(window->subWindow()->testAttribute(Qt::WA_DeleteOnClose));
    // -1 is the value outside a conference; a window numbered by InitQmr counts from 1.
    EXPECT_EQ(window->QmrImageIndex, -1);
    EXPECT_EQ(window->mTandrelIndex, -1);
    EXPECT_EQ(window->sIQSetName, QStringLiteral("None"));
    EXPECT_TRUE(window->bSlideAddedCalled);
    EXPECT_TRUE(window->bInitialized);
    // The tag is readable both as the field and as a dynamic property, and the two must agree.
    EXPECT_EQ(window->property("Tag").toString(), window->Tag);
    EXPECT_EQ(countEvents(QStringLiteral("SlideAdded")), 1);
    EXPECT_EQ(frame->ActiveForm(), window);
}

// Activation under a pressed mouse button only starts tmrActivate; the plug-ins hear of the new
// current slide after the button is released.
TEST_F(ImageWindowLifecycle, ActivationWaitsForTheMouseRelease)
{
    ImageWindow* first = openWindow(writeSlide("a.tif"));
    ImageWindow* second = openWindow(writeSlide("b.tif"));
    ASSERT_EQ(frame->ActiveForm(), second);

    // A press in the first window's view activates it: the update waits for the release.
    emit first->Pindric1->MouseDown();
    // Opening the two windows has already recorded events, so the count has to start from here.
    events.clear();
    frame->mdiArea()->setActiveSubWindow(first->subWindow());
    ASSERT_EQ(frame->ActiveForm(), first);
    EXPECT_TRUE(first->tmrActivate.isActive());
    // Runs the event loop long enough for timer ticks to be handled while the button counts as
    // held; none of them may announce the slide.
    QTest::qWait(120);
    EXPECT_EQ(countEvents(QStringLiteral("SetCurrentSlide")), 0);

    int32_t x = 5, y = 6;
    emit first->Pindric1->MouseUpXY(x, y);
    // The release sends nothing by itself within the emit that the test relies on, so the event
    // loop runs until the announcement arrives, for at most two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return countEvents(QStringLiteral("SetCurrentSlide")) == 1; }, 2000));
    EXPECT_FALSE(first->tmrActivate.isActive());
    // The announcement is the last event recorded, and it must describe the first window, not the
    // one that was active before.
    EXPECT_EQ(events.back().xml, first->PluginXml());
}

// bSlideAddedCalled guards the announcement: plug-ins must not be told that a slide is current
// before they know of it. RefreshActivation is called directly, so no timer is involved.
TEST_F(ImageWindowLifecycle, ActivationBeforeSlideAddedSendsNoCurrentSlide)
{
    ImageWindow* window = openWindow(writeSlide());
    window->bSlideAddedCalled = false;
    events.clear();
    window->RefreshActivation();
    EXPECT_EQ(countEvents(QStringLiteral("SetCurrentSlide")), 0);
    window->bSlideAddedCalled = true;
    window->RefreshActivation();
    EXPECT_EQ(countEvents(QStringLiteral("SetCurrentSlide")), 1);
}

TEST_F(ImageWindowLifecycle, UnchangedWindowClosesWithoutQuestionAndUnloadsOnce)
{
    ImageWindow* window = openWindow(writeSlide());
    // A QPointer turns null when its object is deleted, so it can still be asked after the close,
    // where a plain pointer would dangle.
    QPointer<QMdiSubWindow> sub = window->subWindow();
    for (int panel : {1, 2, 3, 6})
        frame->setStatusPanelText(panel, QStringLiteral("text"));
    // Panel 4 is the counterexample: an unload empties panels 1, 2, 3 and 6 and must leave this
    // text alone.
    frame->setStatusPanelText(4, QStringLiteral("kept"));

    EXPECT_TRUE(sub->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(frame->state.gImageWindowCount, 0);
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 1);
    for (int panel : {1, 2, 3, 6})
        EXPECT_TRUE(frame->statusPanelText(panel).isEmpty()) << panel;
    EXPECT_EQ(frame->statusPanelText(4), QStringLiteral("kept"));
    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_EQ(frame->filmStrip().itemCount(), 0);
    // The child is deleted later, not inside close(). The wait also delivers deferred deletions,
    // which processEvents alone need not do outside a running event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sub.isNull(); }, 2000));
    // Counted again after the deletion: destroying a window that has already unloaded must not
    // report its slide a second time.
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 1);
}

// The adjustment window is shared by the images. Closing one of two leaves it loaded, and only the
// close that empties the list of loaded windows takes it down.
TEST_F(ImageWindowLifecycle, TheAdjustmentWindowClosesWithTheLastImage)
{
    ImageWindow* a = openWindow(writeSlide("a.tif"));
    ImageWindow* b = openWindow(writeSlide("b.tif"));
    ASSERT_EQ(frame->ActiveForm(), b);
    // The key goes straight to the control, so the test does not depend on which widget has the
    // focus.
    QTest::keyClick(b->Pindric1, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(frame->neighbours.adjust->adjustLoaded());

    QTest::keyClick(b->Pindric1, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_EQ(frame->loadedImageWindows().size(), 1u);
    EXPECT_TRUE(frame->neighbours.adjust->adjustLoaded());

    QTest::keyClick(a->Pindric1, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_FALSE(frame->neighbours.adjust->adjustLoaded());
}

// Panel 3 holds the last pointer position. Activating another window refreshes the frame, but must
// not clear or replace that text.
TEST_F(ImageWindowLifecycle, ActivationLeavesThePointerPositionOfPanelThree)
{
    ImageWindow* a = openWindow(writeSlide("a.tif"));
    ImageWindow* b = openWindow(writeSlide("b.tif"));
    int32_t x = 17, y = 42;
    emit b->Pindric1->MouseMove(x, y);
    ASSERT_EQ(frame->statusPanelText(3), QStringLiteral("17 , 42"));
    frame->mdiArea()->setActiveSubWindow(a->subWindow());
    ASSERT_EQ(frame->ActiveForm(), a);
    // Lets work that the activation has posted run first, since that too could overwrite the
    // panel.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->statusPanelText(3), QStringLiteral("17 , 42"));
}

TEST_F(ImageWindowLifecycle, AnUnloadingWindowEnablesTheNewsCheckBox)
{
    const std::filesystem::path news = env.path("News");
    touch(news / "page.htm");
    frame->newsFolderPath = QString::fromStdString(news.string());
    ImageWindow* window = openWindow(writeSlide());
    ASSERT_TRUE(frame->ShowNewsAfterCheck(false));
    ASSERT_NE(frame->newsWindow(), nullptr);
    QCheckBox* box = frame->newsWindow()->chkDisplayNews;
    // Disabled by hand, so that finding it enabled afterwards can only come from the unload.
    box->setEnabled(false);
    // Unloads directly, without going through a close and its question.
    window->UnloadForTeardown();
    EXPECT_TRUE(box->isEnabled());
}

// Records when it goes, so a test can tell whether anything that calls it outlived it.
class MarkingPlugins : public RecordingPlugins {
public:
    explicit MarkingPlugins(std::vector<PluginEvent>& events) : RecordingPlugins(events), events_(events) {}
    // Writes into the test's own list, which outlives the manager; the entry's place among the
    // others shows what happened before the manager went.
    ~MarkingPlugins() override { events_.push_back({QStringLiteral("<plug-in manager gone>"), {}}); }

private:
    // A reference, not a copy: the records have to remain readable once the frame has destroyed
    // this object.
    std::vector<PluginEvent>& events_;
};

TEST_F(ImageWindowLifecycle, FrameGoingWithWindowsOpenUnloadsEachWhileTheFrameIsWhole)
{
    // Put in place before any window opens, so that the windows deal with this manager from the
    // start.
    frame->neighbours.plugins = std::make_unique<MarkingPlugins>(events);
    std::vector<ImageWindow*> windows;
    for (const char* name : {"a.tif", "b.tif", "c.tif"})
        windows.push_back(openWindow(writeSlide(name)));
    for (ImageWindow* window : windows) {
        // destroyed is emitted from the QObject base destructor, when the window's own part is
        // already gone. The handler therefore captures the test alone and does not touch the
        // window.
        QObject::connect(window, &QObject::destroyed,
                         [this] { events.push_back({QStringLiteral("<window gone>"), {}}); });
    }
    // A fourth window closed just before: its deletion is still queued when the frame goes, and
    // the area no longer lists it.
    ImageWindow* closed = openWindow(writeSlide("d.tif"));
    // Connected before the close, so this window's end is recorded too, whenever its queued
    // deletion is carried out.
    QObject::connect(closed, &QObject::destroyed, [this] { events.push_back({QStringLiteral("<window gone>"), {}}); });
    ASSERT_TRUE(closed->subWindow()->close());
    // Drops the fourth window's own SlideRemoved, which its close has already sent. What follows
    // is the frame's teardown alone: three unloads, but four windows destroyed.
    events.clear();

    frame.reset();

    const std::vector<QString> names = eventNames();
    ASSERT_FALSE(names.empty());
    // The manager must be the last to go; an event after this entry would mean that a window had
    // called a destroyed manager.
    EXPECT_EQ(names.back(), QStringLiteral("<plug-in manager gone>"));
    EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("<window gone>")), 4);
    // The three open windows unloaded once each, before any window went.
    EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("SlideRemoved")), 3);
    const auto firstGone = std::find(names.begin(), names.end(), QStringLiteral("<window gone>"));
    // Counting from the first destroyed window to the end finds no unload, so all three came
    // before it, while the windows and the frame were still complete.
    EXPECT_EQ(std::count(firstGone, names.end(), QStringLiteral("SlideRemoved")), 0);
}

// Here close() is called on the image window inside the child, not on the child. The child must
// still go, and the slide must be reported and the window counted down just once.
TEST_F(ImageWindowLifecycle, ClosingTheWindowItselfTakesItsChildAlong)
{
    ImageWindow* window = openWindow(writeSlide());
    QPointer<QMdiSubWindow> sub = window->subWindow();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sub.isNull(); }, 2000));
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 1);
    EXPECT_EQ(frame->state.gImageWindowCount, 0);
}

// The changed annotations would raise the question on an ordinary close; UnloadWindow must leave
// without it, and still report the removal and lower the count.
TEST_F(ImageWindowLifecycle, UnloadWindowSkipsTheQuestion)
{
    ImageWindow* window = openWindow(writeSlide());
    changeAnnotations(*window);
    window->UnloadWindow();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 1);
    EXPECT_EQ(frame->state.gImageWindowCount, 0);
}

TEST_F(ImageWindowLifecycle, ChangedAnnotationsAskAndCancelKeepsTheWindow)
{
    ImageWindow* window = openWindow(writeSlide());
    changeAnnotations(*window);
    dialogs.queueAnswer(ui::MsgResult::Cancel);
    EXPECT_FALSE(window->subWindow()->close());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const ui::MessageBoxRequest& box = dialogs.messages()[0];
    EXPECT_EQ(box.text, question(QStringLiteral("slide.tif")));
    EXPECT_EQ(box.buttons, ui::MsgButtons::YesNoCancel);
    EXPECT_EQ(box.icon, ui::MsgIcon::Question);
    EXPECT_EQ(box.title, QStringLiteral("Lucivue"));
    // A cancelled close leaves no confirmation behind, and the window stays counted, listed and
    // unreported to the plug-ins.
    EXPECT_FALSE(window->unloadConfirmed());
    EXPECT_EQ(frame->state.gImageWindowCount, 1);
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 0);
    EXPECT_EQ(frame->loadedImageWindows().size(), 1u);
}

TEST_F(ImageWindowLifecycle, StoredAnnotationsAskOnlyWhenChanged)
{
    const QString slide = writeSlide();
    // Written before the window opens, and named after slide.tif, so that the load finds it as the
    // slide's stored markup.
    std::ofstream(env.path("slide.xml"))
        << "<Annotations><Annotation Id=\"1\" Name=\"stored\" Type=\"4\"><Regions><Region Id=\"1\" Type=\"1\">"
           "<Vertices><Vertex X=\"1\" Y=\"2\"/><Vertex X=\"30\" Y=\"40\"/></Vertices></Region></Regions>"
           "</Annotation></Annotations>";
    ImageWindow* window = openWindow(slide);
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();
    ASSERT_EQ(anns->Count(), 1);

    // Marked dirty but equal to what is stored: no question.
    anns->setDirty(1);
    // The dirty mark alone does not decide: the layers are compared with the stored ones, and
    // equal content closes silently.
    EXPECT_TRUE(window->subWindow()->close());
    EXPECT_TRUE(dialogs.messages().empty());

    ImageWindow* again = openWindow(slide);
    changeAnnotations(*again);
    dialogs.queueAnswer(ui::MsgResult::Cancel);
    EXPECT_FALSE(again->subWindow()->close());
    // One message in total, since the first close asked nothing.
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(ImageWindowLifecycle, YesSavesTheAnnotationsBesideTheSlide)
{
    ImageWindow* window = openWindow(writeSlide());
    // The layer's name is the marker looked for in the saved file, which proves that this change
    // was written and not merely that some file exists.
    changeAnnotations(*window)->setName(QStringLiteral("kept layer"));
    dialogs.queueAnswer(ui::MsgResult::Yes);
    EXPECT_TRUE(window->subWindow()->close());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The flag must be down again once the save is over.
    EXPECT_FALSE(frame->state.gSavingAnnotations);
    std::ifstream side(env.path("slide.xml"));
    ASSERT_TRUE(side.good());
    const std::string text((std::istreambuf_iterator<char>(side)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("kept layer"), std::string::npos) << text;
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 1);
}

TEST_F(ImageWindowLifecycle, AutoSaveSavesWithoutAsking)
{
    frame->options.AutoSaveAnnotations = true;
    ImageWindow* window = openWindow(writeSlide());
    changeAnnotations(*window)->setName(QStringLiteral("auto layer"));
    EXPECT_TRUE(window->subWindow()->close());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(std::filesystem::exists(env.path("slide.xml")));
}

// Answering No discards the changes and cleans up markup images. A file is deleted only if its
// layer is new, has not been exported and names a file in an allowed folder.
TEST_F(ImageWindowLifecycle, NoDiscardsAndDeletesOnlyAllowedMarkupFiles)
{
    const std::filesystem::path markup = env.path("markup");
    // The option is given with a trailing slash, as a folder prefix of the paths below.
    frame->options.MarkupImagePath = QString::fromStdString(markup.string()) + u'/';
    ImageWindow* window = openWindow(writeSlide());
    com::Ptr<annotations::CAnnotations> anns = window->control().annotations();

    struct Case {
        QString file;
        int32_t newLayer;
        int32_t exported;
        bool deleted;
    };
    // The files are created while this list is built, so they all exist before the close. Each
    // kept file fails exactly one condition: exported is 1, newLayer is 0, or the folder is not
    // allowed.
    const std::vector<Case> cases = {
        {touch(markup / "new.tif"), 1, 0, true},                 // new, unexported, in the markup folder
        {touch(markup / "exported.tif"), 1, 1, false},           // exported layers keep their image
        {touch(markup / "old.tif"), 0, 0, false},                // not made in this session
        {touch(env.path("elsewhere/new.tif")), 1, 0, false},     // outside the allowed folders
        {touch(env.tempDir() / "scratch" / "t.tif"), 1, 0, true}, // the private temporary folder
    };
    for (const Case& c : cases) {
        com::Ptr<annotations::CAnnotation> layer = anns->AddNew().value;
        layer->setNewLayer(c.newLayer);
        layer->setExported(c.exported);
        layer->setMarkupImagePath(c.file);
    }
    // Names that are not local files are never touched.
    anns->AddNew().value->setMarkupImagePath(QStringLiteral("@1234/markup.tif"));
    anns->AddNew().value->setMarkupImagePath(QStringLiteral("//server/Markup/x.tif"));
    // Makes sure that there is a change to ask about; the cleanup under test follows the No
    // answer.
    changeAnnotations(*window);

    dialogs.queueAnswer(ui::MsgResult::No);
    EXPECT_TRUE(window->subWindow()->close());
    for (const Case& c : cases)
        EXPECT_EQ(exists(c.file), !c.deleted) << c.file.toStdString();
    // Read through the handle taken before the close: No also resets the dirty mark, and no side
    // file is written.
    EXPECT_EQ(anns->Dirty(), 0);
    EXPECT_FALSE(std::filesystem::exists(env.path("slide.xml")));
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 1);
}

// While all images are being closed for an image set, the question has no Cancel button, so a
// single window cannot stop the run.
TEST_F(ImageWindowLifecycle, ClosingAllImagesOffersOnlyYesAndNo)
{
    shell.ClosingForImageSet = true;
    ImageWindow* window = openWindow(writeSlide());
    changeAnnotations(*window);
    dialogs.queueAnswer(ui::MsgResult::No);
    EXPECT_TRUE(window->subWindow()->close());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].buttons, ui::MsgButtons::YesNo);
}

// Without the right to save beside the slide, Yes leads to an export under a chosen name, and the
// close depends on whether that export took place.
TEST_F(ImageWindowLifecycle, YesWithoutSaveRightExportsAndCloses)
{
    ImageWindow* window = openWindow(writeSlide());
    window->bCanSaveAnnotations = false;
    changeAnnotations(*window);
    // The export's file dialog cancelled: nothing was written, the window and its changes stay.
    dialogs.queueAnswer(ui::MsgResult::Yes);
    // No file name is queued, so the file dialog counts as cancelled and the close is refused.
    EXPECT_FALSE(window->subWindow()->close());
    EXPECT_EQ(window->control().annotations()->Dirty(), 1);
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 0);

    const std::filesystem::path exported = env.path("exported.xml");
    // The changes are still dirty, so the second close asks again and needs its own answer, this
    // time with a file name for the dialog.
    dialogs.queueAnswer(ui::MsgResult::Yes);
    dialogs.queueFile(QString::fromStdString(exported.string()));
    EXPECT_TRUE(window->subWindow()->close());
    EXPECT_TRUE(std::filesystem::exists(exported));
    EXPECT_FALSE(std::filesystem::exists(env.path("slide.xml")));
    EXPECT_EQ(countEvents(QStringLiteral("SlideRemoved")), 1);
}

TEST_F(ImageWindowLifecycle, ConferenceParticipantIsAskedAboutItsChangesAsEveryoneIs)
{
    ConferenceCalls& calls = conferenceCalls;
    frame->neighbours.conference = std::make_unique<FakeConference>(calls);
    ImageWindow* window = openWindow(writeSlide());
    // An index of 1 together with a cleared leader flag makes this window one of a conference led
    // by someone else.
    window->QmrImageIndex = 1;
    frame->state.gConferenceLeader = false;
    changeAnnotations(*window);
    dialogs.queueAnswer(ui::MsgResult::Cancel);
    EXPECT_FALSE(window->subWindow()->close());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(QStringLiteral("One or more annotation layers have been modified")));
    EXPECT_FALSE(window->unloadConfirmed());

    dialogs.queueAnswer(ui::MsgResult::No);
    EXPECT_TRUE(window->subWindow()->close());
    // Both closes asked, the cancelled one and this one, so No is what let the window go.
    EXPECT_EQ(dialogs.messages().size(), 2u);
    // Only the leader tells the conference that an image went.
    EXPECT_TRUE(calls.deleted.empty());
}

TEST_F(ImageWindowLifecycle, LeaderClosingRenumbersTheConference)
{
    ConferenceCalls& calls = conferenceCalls;
    frame->neighbours.conference = std::make_unique<FakeConference>(calls);
    frame->state.gConferenceLeader = true;
    std::vector<ImageWindow*> windows;
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) {
        windows.push_back(openWindow(writeSlide(name)));
        // As leader, each window takes the next number when it joins, so the three get 1, 2 and 3
        // and the frame's counter ends at 3.
        windows.back()->InitQmr();
    }
    ASSERT_EQ(windows[2]->QmrImageIndex, 3);
    ASSERT_EQ(frame->state.gConferenceImageIndex, 3);

    // Closing number 2 closes the gap: 1 stays, 3 becomes 2 and the counter drops from 3 to 2.
    EXPECT_TRUE(windows[1]->subWindow()->close());
    EXPECT_EQ(windows[0]->QmrImageIndex, 1);
    EXPECT_EQ(windows[2]->QmrImageIndex, 2);
    EXPECT_EQ(frame->state.gConferenceImageIndex, 2);
    // The conference is told the number the image had when it closed, and is told once.
    EXPECT_EQ(calls.deleted, std::vector<int>{2});
}

TEST_F(ImageWindowLifecycle, F3RunsTheNegativePenOnlyWhileItsItemIsEnabled)
{
    ImageWindow* window = openWindow(writeSlide());
    QAction* negative = frame->menuItem(QStringLiteral("mnuPopupNegativePen"));
    QAction* ruler = frame->menuItem(QStringLiteral("mnuPopupRuler"));
    ASSERT_TRUE(negative && ruler);
    pindral::CPindric& control = *window->Pindric1;
    // Starts from a mode that neither key chooses, so an ignored key shows as pan unchanged.
    control.setNavigationMode(pindral::nmPan);

    negative->setEnabled(false);
    // The tool keys act on release, so a release alone is enough here.
    QTest::keyRelease(window->Pindric1, Qt::Key_F3);
    EXPECT_EQ(control.NavigationMode(), pindral::nmPan);
    EXPECT_FALSE(negative->isChecked());
    negative->setEnabled(true);
    QTest::keyRelease(window->Pindric1, Qt::Key_F3);
    EXPECT_EQ(control.NavigationMode(), pindral::nmNegativePen);
    EXPECT_TRUE(negative->isChecked());

    ruler->setEnabled(true);
    // Sent to the window itself and not to its control: the tool keys work from either widget.
    QTest::keyRelease(window, Qt::Key_F4);
    EXPECT_EQ(control.NavigationMode(), pindral::nmRuler);
    EXPECT_TRUE(ruler->isChecked());
    // The tools exclude each other, so choosing the ruler also takes the check mark off the
    // negative pen.
    EXPECT_FALSE(negative->isChecked());
}

} // namespace
} // namespace imagewindow_test

namespace imagewindow_test {
namespace {

TEST_F(ImageWindowLifecycle, ActivationSetsTheFrameFromTheWindow)
{
    ImageWindow* window = openWindow(writeSlide());
    // The window's own fields are set by hand, and RefreshActivation then has to carry them over
    // to the frame's menu, toolbar and panels.
    window->NoInfo = true;
    window->Pinned = true;
    window->bCanRunAnalysis = true;
    window->RefreshActivation();

    auto item = [&](const char* name) {
        QAction* action = frame->menuItem(QString::fromLatin1(name));
        EXPECT_TRUE(action) << name;
        return action;
    };
    EXPECT_TRUE(item("mnuImagePinned")->isChecked());
    EXPECT_FALSE(item("mnuImageInformation")->isEnabled());
    EXPECT_FALSE(item("mnuViewLabelImage")->isEnabled());
    // The button is checked only if the toolbar has one by that name; the menu items above are
    // required.
    if (QAction* button = frame->toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Information"))) {
        EXPECT_FALSE(button->isEnabled());
    }
    // NoInfo also hides the slide's label in the view, not just the menu item that would show it.
    EXPECT_FALSE(window->Pindric1->LabelVisible());
    EXPECT_EQ(item("mnuImageAdjustments")->text(), QStringLiteral("Adjustments"));
    EXPECT_TRUE(item("mnuViewAlgorithmsWindow")->isEnabled());
    EXPECT_FALSE(frame->statusPanelText(1).isEmpty());

    // In a conference that this participant does not lead, analysis stays off.
    window->QmrImageIndex = 1;
    frame->state.gConferenceLeader = false;
    // Works out the rights again without a whole activation. bCanRunAnalysis is still true, so the
    // leader flag alone switches the item off and then on.
    window->SetUserRights();
    EXPECT_FALSE(item("mnuViewAlgorithmsWindow")->isEnabled());
    frame->state.gConferenceLeader = true;
    window->SetUserRights();
    EXPECT_TRUE(item("mnuViewAlgorithmsWindow")->isEnabled());

    // The opposite values must undo the first state, which shows that the items follow the window
    // and are not merely set once.
    window->NoInfo = false;
    window->Pinned = false;
    window->RefreshActivation();
    EXPECT_FALSE(item("mnuImagePinned")->isChecked());
    EXPECT_TRUE(item("mnuImageInformation")->isEnabled());
}

// While tuning, a view change puts the preview into its moving state and starts a timer; when the
// timer fires, the moving state ends and the preview is updated once more.
TEST_F(ImageWindowLifecycle, TuningPreviewWaitsForTheViewToRest)
{
    struct Analysis : imagewindow::AnalysisWindowApi {
        bool bTuneMode() const override { return true; }
    };
    struct Tuning : imagewindow::AlgorithmTuningApi {
        // The frame owns this fake, so it counts into the test's tally, where the test can read
        // the calls.
        explicit Tuning(TuningCalls& c) : calls(c) {}
        void setOnMove(bool on) override { calls.onMove = on; }
        void hideOverlay() override { ++calls.hides; }
        void UpdateView() override { ++calls.updates; }
        TuningCalls& calls;
    };
    frame->neighbours.analysis = std::make_unique<Analysis>();
    frame->neighbours.tuning = std::make_unique<Tuning>(tuning);
    ImageWindow* window = openWindow(writeSlide());
    // Opening the window may itself change the view, so counting starts afresh just before the
    // signal.
    tuning = {};

    emit window->Pindric1->ViewChanged();
    EXPECT_TRUE(tuning.onMove);
    EXPECT_EQ(tuning.updates, 1);
    EXPECT_EQ(tuning.hides, 1);
    EXPECT_TRUE(window->tmrTune.isActive());
    EXPECT_EQ(window->tmrTune.interval(), 1000);

    // Calls the timer's handler directly instead of waiting the full second. It must stop the
    // timer itself, or the preview would keep being refreshed.
    window->tmrTune_Timer();
    EXPECT_FALSE(window->tmrTune.isActive());
    EXPECT_FALSE(tuning.onMove);
    // One update from the move and one from coming to rest make 2, and the overlay is hidden once
    // in each step as well.
    EXPECT_EQ(tuning.updates, 2);
    EXPECT_EQ(tuning.hides, 2);
}

} // namespace
} // namespace imagewindow_test
