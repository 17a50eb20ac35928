// Leaving a slide conference without losing anything: the leader's File > Exit asks about the
// conference before anything closes and a Cancel keeps everything as it was; a follower's copy
// of a shared slide with layers it changed is never closed unasked, whichever road closes it.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "ConferenceFixture.h"
#include "testing/FakeImageServer.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace remote_test {
namespace {

// Runs a leader and a follower, each with its own main frame, in one process against a fake
// conference server and a fake image server, and checks which questions each is asked when
// something closes. A test calls lead() first, because followAndDraw() joins the conference that
// lead() creates. Answers are queued on a participant's scripted dialogs before the action that
// raises the question. The outcome is then read from the recorded messages and from the windows,
// where QmrImageIndex is 1 for the shared slide and -1 once it has left the conference.
const QString kExitQuestion = QStringLiteral("You are about to exit the Dravol.  Do you want to exit the conference?");

// Adds up the regions of all annotation layers. Layers are numbered from 1; a missing collection,
// layer or region list counts as 0, so layers with 2, no and 3 regions give 5.
int regionCount(const imagewindow::ImageWindow& window)
{
    const auto layers = window.control().annotations();
    int n = 0;
    for (int32_t i = 1; layers && i <= layers->Count(); ++i)
        if (const auto layer = layers->Item(i).value)
            n += layer->Regions() ? layer->Regions()->Count() : 0;
    return n;
}

// Searches everything the participant has been shown so far, not just the latest box, and compares
// only the start of the text.
bool asked(const Participant& p, const QString& start)
{
    for (const auto& m : p.dialogs.messages())
        if (m.text.startsWith(start))
            return true;
    return false;
}

const QString kSaveQuestion = QStringLiteral("One or more annotation layers have been modified");

class ConferenceClosingTest : public ConferenceTest {
protected:
    void SetUp() override
    {
        // The base class comes first: it prepares the temporary folder the slide is written to and
        // checks the conference server.
        ConferenceTest::SetUp();
        ASSERT_TRUE(images.ok());
        fixture::SlidePlan plan;
        plan.width = 4000;
        plan.height = 3000;
        plan.levels = 4;
        plan.compression = fixture::TiffCompression::Lzw;
        const std::string local = env.path("served.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(local, plan, &error)) << error;
        ASSERT_TRUE(images.addSlide("/slides/a.tif", local, &error)) << error;
        // The same name and password that lead() puts into the leader's shell state.
        images.requireCredentials("alice", "s3cretPw");
        url = QString::fromStdString(images.location("/slides/a.tif"));
    }

    // The leader with the served slide open, leading conference "Rounds".
    void lead()
    {
        mainframe::MainFrame& a = leader.make();
        leader.shell.AllowMultipleInstances = true; // both viewers run on this machine
        // Set before the slide is opened, since the image server asks for them.
        leader.shell.SessionUserId = QStringLiteral("alice");
        leader.shell.SessionPassword = QStringLiteral("s3cretPw");
        shell::OpenImageRequest request;
        request.imagePath = url;
        shared = dynamic_cast<imagewindow::ImageWindow*>(a.OpenImageWindow(request));
        ASSERT_NE(shared, nullptr);
        shared->control().setZoom(0.5f);
        fixture::settleView(shared->control());
        ASSERT_NE(leader.openWindow(), nullptr);
        leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
        // Both flags depend on replies from the conference server, so they are polled rather than
        // read once.
        ASSERT_TRUE(eventually([&] { return leader.window()->Joined && leader.window()->Leader(); }));
        ASSERT_EQ(shared->QmrImageIndex, 1);
    }

    // The follower joins and draws a rectangle on its copy of the shared slide.
    void followAndDraw()
    {
        mainframe::MainFrame& b = follower.make();
        ASSERT_NE(follower.openWindow(), nullptr);
        // Joins the first conference listed. The follower's shell gets no credentials of its own;
        // its copy opens with those the leader shares through the conference.
        follower.login(server.port(), QStringLiteral("Ben"), false);
        ASSERT_TRUE(eventually([&] { return follower.window()->Joined && b.loadedImageWindows().size() == 1; }));
        mirror = b.loadedImageWindows().front();
        ASSERT_EQ(mirror->QmrImageIndex, 1);
        // Goes on only when the leader has also heard of the follower, so both sides agree on who
        // takes part.
        ASSERT_TRUE(eventually([&] { return leader.window()->lstParticipants->topLevelItemCount() == 2; }));
        fixture::settleView(mirror->control());

        // The drawing tool is chosen from the frame's menu, so the copy is made the active window
        // first.
        b.mdiArea()->setActiveSubWindow(mirror->subWindow());
        b.menuItem(QStringLiteral("mnuPopupRectangle"))->trigger();
        QWidget* viewer = &mirror->control().vpViewer();
        QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(100, 100));
        // Six steps of 15 by 10 lead from (100, 100) to (190, 160), the point where the button is
        // released.
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(viewer, QPoint(100 + 15 * step, 100 + 10 * step));
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(190, 160));
        ASSERT_EQ(regionCount(*mirror), 1);
    }

    // The follower kept its copy: open, out of the conference, with its region.
    void expectKept()
    {
        ASSERT_TRUE(eventually([&] { return asked(follower, kSaveQuestion); }));
        // Leaves time for a close that went ahead despite the Cancel to show itself before the
        // window is examined.
        QTest::qWait(100);
        // The pointer turns null when the window is deleted, so this must hold before the lines
        // below use it.
        ASSERT_FALSE(mirror.isNull());
        EXPECT_FALSE(mirror->bUnloading);
        EXPECT_EQ(mirror->QmrImageIndex, -1);
        EXPECT_EQ(regionCount(*mirror), 1);
        EXPECT_EQ(follower.frame->loadedImageWindows().size(), 1u);
    }

    fixture::FakeImageServer images;
    QString url;
    imagewindow::ImageWindow* shared = nullptr;
    // Guarded, unlike the leader's pointer, because the tests look at the follower's copy after a
    // close that might have deleted it.
    QPointer<imagewindow::ImageWindow> mirror;
};

TEST_F(ConferenceClosingTest, ExitingAsLeaderAsksFirstAndCancelKeepsEverything)
{
    lead();
    mainframe::MainFrame& a = *leader.frame;
    remote::ConferenceWindow* conference = leader.window();

    // Queued before the exit is triggered, since the question is answered while the trigger runs.
    leader.dialogs.queueAnswer(ui::MsgResult::Cancel);
    a.menuItem(QStringLiteral("mnuFileExit"))->trigger();
    QTest::qWait(200);

    ASSERT_EQ(leader.dialogs.messages().size(), 2u); // the sharing warning, then the question
    EXPECT_EQ(leader.dialogs.messages()[1].text, kExitQuestion);
    EXPECT_EQ(leader.dialogs.messages()[1].buttons, ui::MsgButtons::OkCancel);
    EXPECT_TRUE(a.isVisible());
    ASSERT_EQ(a.loadedImageWindows().size(), 1u);
    EXPECT_EQ(a.loadedImageWindows().front(), shared);
    EXPECT_EQ(shared->QmrImageIndex, 1);
    EXPECT_EQ(leader.window(), conference);
    EXPECT_TRUE(conference->connected());
    EXPECT_TRUE(conference->Joined);
    EXPECT_TRUE(conference->Leader());
    // The server has not been told to remove the slide, so other participants would still have it.
    EXPECT_TRUE(server.messagesOfType("Delete Conference Attribute").empty());

    // OK: asked once more, before anything closes, and never again.
    leader.dialogs.queueAnswer(ui::MsgResult::Ok);
    a.menuItem(QStringLiteral("mnuFileExit"))->trigger();
    QTest::qWait(200);
    // The list keeps growing over both attempts: 2 messages from before and 1 now. A second
    // question during the actual closing would make it 4.
    ASSERT_EQ(leader.dialogs.messages().size(), 3u);
    EXPECT_EQ(leader.dialogs.messages()[2].text, kExitQuestion);
    EXPECT_FALSE(a.isVisible());
    EXPECT_TRUE(a.loadedImageWindows().empty());
    EXPECT_EQ(leader.window(), nullptr);
}

TEST_F(ConferenceClosingTest, TheLeaderClosingTheSlideAsksTheFollowerAboutItsRegion)
{
    lead();
    followAndDraw();

    follower.dialogs.queueAnswer(ui::MsgResult::Cancel);
    shared->subWindow()->close();
    // An ASSERT that fails inside the helper ends only the helper; the wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(expectKept());
    // The follower is still in the conference, which now holds no image; only its own window of
    // the slide remains.
    EXPECT_EQ(follower.window()->ConferenceImageCount(), 0);

    // The kept window now closes as any other: No drops the region and the window.
    follower.dialogs.queueAnswer(ui::MsgResult::No);
    mirror->subWindow()->close();
    ASSERT_TRUE(eventually([&] { return follower.frame->loadedImageWindows().empty(); }));
}

TEST_F(ConferenceClosingTest, ClosingTheConferenceWindowAsksTheFollowerAboutItsRegion)
{
    lead();
    followAndDraw();

    // Answers are used in the order they are queued: the first goes to the question about leaving,
    // the second to the one about the layers. Swapped, the Cancel would stop the leaving itself.
    follower.dialogs.queueAnswer(ui::MsgResult::Ok);     // leave the conference
    follower.dialogs.queueAnswer(ui::MsgResult::Cancel); // but keep the drawing
    follower.window()->close();
    ASSERT_NO_FATAL_FAILURE(expectKept());
    EXPECT_EQ(follower.window(), nullptr);
}

TEST_F(ConferenceClosingTest, TheFollowerClosingItsCopyIsAskedAsEveryoneIs)
{
    lead();
    followAndDraw();

    follower.dialogs.queueAnswer(ui::MsgResult::Cancel);
    mirror->subWindow()->close();
    QTest::qWait(100);
    ASSERT_TRUE(asked(follower, kSaveQuestion));
    ASSERT_FALSE(mirror.isNull());
    EXPECT_FALSE(mirror->bUnloading);
    // The follower cancelled its own close, so the copy is still image 1 of the conference. That
    // is why expectKept(), which wants -1, is not used here.
    EXPECT_EQ(mirror->QmrImageIndex, 1);
    EXPECT_EQ(regionCount(*mirror), 1);
}

} // namespace
} // namespace remote_test
