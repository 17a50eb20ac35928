// Two viewers in one slide conference, each a real main frame with its own settings and its own
// conference connection, through the fake conference server, sharing a slide of the fake image
// server: the follower opens the leader's image at the leader's view and follows the leader's
// pan, marker, drawn region, cross-hair and closing.
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "ConferenceFixture.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "messaging/QvkLogger.h"
#include "remote/ConferenceTexts.h"
#include "testing/FakeImageServer.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace remote_test {
namespace {

// The view centre as the leader's image window sends it.
QPoint centreOf(const imagewindow::ImageWindow& window)
{
    const pindral::CPindric& c = window.control();
    return {int(std::nearbyint(c.viewX() + c.ViewWidth() / 2.0)), int(std::nearbyint(c.viewY() + c.ViewHeight() / 2.0))};
}

int regionCount(const imagewindow::ImageWindow& window)
{
    const auto layers = window.control().annotations();
    int n = 0;
    for (int32_t i = 1; layers && i <= layers->Count(); ++i)
        if (const auto layer = layers->Item(i).value)
            n += layer->Regions() ? layer->Regions()->Count() : 0;
    return n;
}

class ConferenceSyncTest : public ConferenceTest {
protected:
    void SetUp() override
    {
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
        images.requireCredentials("alice", kPassword);
        url = QString::fromStdString(images.location("/slides/a.tif"));
    }

    std::string conferenceLog() { return remote_test::conferenceLog(env); }

    static constexpr const char* kPassword = "s3cretPw";
    fixture::FakeImageServer images;
    QString url;
};

TEST_F(ConferenceSyncTest, TheFollowerFollowsTheLeadersViewMarkerRegionAndClosing)
{
    // The leader: logged in to the image server, the slide open, zoomed in.
    mainframe::MainFrame& a = leader.make();
    leader.shell.AllowMultipleInstances = true; // both viewers run on this machine
    leader.shell.SessionUserId = QStringLiteral("alice");
    leader.shell.SessionPassword = QString::fromLatin1(kPassword);
    shell::OpenImageRequest request;
    request.imagePath = url;
    auto* shared = dynamic_cast<imagewindow::ImageWindow*>(a.OpenImageWindow(request));
    ASSERT_NE(shared, nullptr);
    shared->control().setZoom(0.5f);
    fixture::settleView(shared->control());

    ASSERT_NE(leader.openWindow(), nullptr);
    leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    remote::ConferenceWindow& lead = *leader.window();
    ASSERT_TRUE(eventually([&] { return lead.Joined && lead.Leader(); }));
    EXPECT_EQ(shared->QmrImageIndex, 1);
    // Sharing a server image shares access: the leader was told so, once.
    int warnings = 0;
    for (const auto& m : leader.dialogs.messages())
        warnings += m.text.startsWith(QStringLiteral("Sharing an image from an image server"));
    EXPECT_EQ(warnings, 1);
    const auto inserts = server.messagesOfType("Insert Conference Attribute");
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_NE(inserts[0].data.find("<UserID>alice</UserID><Authtok>Vkt "), std::string::npos) << inserts[0].data;
    EXPECT_EQ(inserts[0].data.find(kPassword), std::string::npos);

    // The follower joins and opens the shared image at the leader's view, with the leader's
    // credentials for that window alone.
    mainframe::MainFrame& b = follower.make();
    ASSERT_NE(follower.openWindow(), nullptr);
    follower.login(server.port(), QStringLiteral("Ben"), false);
    remote::ConferenceWindow& follow = *follower.window();
    ASSERT_TRUE(eventually([&] { return follow.Joined && b.loadedImageWindows().size() == 1; }));
    imagewindow::ImageWindow* mirror = b.loadedImageWindows().front();
    EXPECT_EQ(mirror->Tag, url);
    EXPECT_EQ(mirror->QmrImageIndex, 1);
    EXPECT_EQ(mirror->control().zoom(), 0.5f);
    EXPECT_EQ(centreOf(*mirror), centreOf(*shared));
    EXPECT_EQ(mirror->control().Userid(), QStringLiteral("alice"));
    EXPECT_TRUE(follower.shell.SessionUserId.isEmpty());
    EXPECT_TRUE(follower.shell.SessionPassword.isEmpty());
    EXPECT_TRUE(follower.shell.SessionAuthToken.isEmpty());
    ASSERT_TRUE(eventually([&] { return lead.lstParticipants->topLevelItemCount() == 2; }));

    // A pan of the leader's view with the mouse.
    QWidget* viewer = &shared->control().vpViewer();
    const QPoint before = centreOf(*shared);
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(200, 200));
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(viewer, QPoint(200 - 10 * step, 200 - 8 * step));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(120, 136));
    fixture::settleView(shared->control());
    ASSERT_NE(centreOf(*shared), before);
    ASSERT_TRUE(eventually([&] { return centreOf(*mirror) == centreOf(*shared); }))
        << centreOf(*mirror).x() << "," << centreOf(*mirror).y() << " vs " << centreOf(*shared).x() << ","
        << centreOf(*shared).y();
    EXPECT_EQ(mirror->control().zoom(), shared->control().zoom());

    // Show Mouse: the leader's pointer becomes the follower's marker.
    ASSERT_TRUE(lead.chkShowMouse->isEnabled());
    QTest::mouseClick(lead.chkShowMouse, Qt::LeftButton);
    ASSERT_TRUE(shared->control().MarkerVisible());
    QTest::mouseMove(viewer, QPoint(150, 110));
    ASSERT_TRUE(eventually([&] { return mirror->control().MarkerVisible() && follow.chkShowMouse->isChecked(); }));
    const auto markers = server.messagesOfType("Update Conference Attribute");
    ASSERT_FALSE(markers.empty());
    EXPECT_NE(markers.back().data.find("Marker[1]"), std::string::npos);

    // A region drawn by the leader reaches the follower.
    ASSERT_EQ(regionCount(*mirror), 0);
    a.menuItem(QStringLiteral("mnuPopupRectangle"))->trigger();
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(100, 100));
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(viewer, QPoint(100 + 15 * step, 100 + 10 * step));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(190, 160));
    ASSERT_GE(regionCount(*shared), 1);
    ASSERT_TRUE(eventually([&] { return regionCount(*mirror) == regionCount(*shared); }));

    // Smart Synchronize: the leader's cross-hair as the followers see it.
    ASSERT_FALSE(mirror->control().CrossHairVisible());
    a.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Smart Synchronize"))->trigger();
    const bool crossHair = shared->control().CrossHairVisible();
    EXPECT_TRUE(crossHair);
    ASSERT_TRUE(eventually([&] {
        const auto updates = server.messagesOfType("Update Conference Attribute");
        return !updates.empty() && updates.back().data.find("CrossHair[1]") != std::string::npos;
    }));
    ASSERT_TRUE(eventually([&] { return mirror->control().CrossHairVisible() == crossHair; }));

    // Unchecking Show Mouse hides the followers' markers.
    QTest::mouseClick(lead.chkShowMouse, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !mirror->control().MarkerVisible() && !follow.chkShowMouse->isChecked(); }));

    // The leader closes the image: so does the follower.
    QPointer<imagewindow::ImageWindow> watched(mirror);
    shared->UnloadWindow();
    ASSERT_TRUE(eventually([&] { return b.loadedImageWindows().empty(); }));
    EXPECT_EQ(follow.ConferenceImageCount(), 0);
    EXPECT_EQ(lead.ConferenceImageCount(), 0);

    // Neither the password nor the token was written to the conference log.
    const std::string log = conferenceLog();
    EXPECT_NE(log.find("Insert Conference Attribute"), std::string::npos);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    const size_t token = inserts[0].data.find("<Authtok>");
    const std::string tokenText =
        inserts[0].data.substr(token + 9, inserts[0].data.find("</Authtok>") - token - 9);
    ASSERT_GT(tokenText.size(), 4u);
    EXPECT_EQ(log.find(tokenText.substr(4)), std::string::npos);
}

// Opens a slide of the fake image server in a participant's frame, logged in as alice.
imagewindow::ImageWindow* openServed(Participant& p, const QString& location, const char* password)
{
    p.shell.SessionUserId = QStringLiteral("alice");
    p.shell.SessionPassword = QString::fromLatin1(password);
    shell::OpenImageRequest request;
    request.imagePath = location;
    auto* window = dynamic_cast<imagewindow::ImageWindow*>(p.frame->OpenImageWindow(request));
    EXPECT_NE(window, nullptr) << location.toStdString();
    return window;
}

imagewindow::ImageWindow* windowOf(const mainframe::MainFrame& frame, const QString& tag)
{
    for (imagewindow::ImageWindow* window : frame.loadedImageWindows())
        if (window->Tag == tag)
            return window;
    return nullptr;
}

TEST_F(ConferenceSyncTest, ImageNumbersFollowTheTreeThroughDeletesAndJoins)
{
    std::vector<QString> urls{url};
    for (const char* name : {"/slides/b.tif", "/slides/c.tif"}) {
        fixture::SlidePlan plan;
        plan.width = 4000;
        plan.height = 3000;
        plan.levels = 4;
        plan.compression = fixture::TiffCompression::Lzw;
        const std::string local = env.path(std::string(name).substr(8)).string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(local, plan, &error)) << error;
        ASSERT_TRUE(images.addSlide(name, local, &error)) << error;
        urls.push_back(QString::fromStdString(images.location(name)));
    }
    mainframe::MainFrame& a = leader.make();
    leader.shell.AllowMultipleInstances = true;
    for (const QString& u : urls)
        ASSERT_NE(openServed(leader, u, kPassword), nullptr);
    ASSERT_NE(leader.openWindow(), nullptr);
    leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
    ASSERT_TRUE(eventually([&] { return leader.window()->Joined && leader.window()->Leader(); }));
    EXPECT_EQ(leader.window()->ConferenceImageCount(), 3);

    mainframe::MainFrame& b = follower.make();
    ASSERT_NE(follower.openWindow(), nullptr);
    follower.login(server.port(), QStringLiteral("Ben"), false);
    ASSERT_TRUE(eventually([&] { return b.loadedImageWindows().size() == 3; }));
    for (int i = 0; i < 3; ++i) {
        imagewindow::ImageWindow* w = windowOf(b, urls[size_t(i)]);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->QmrImageIndex, i + 1);
    }

    // Image 2 leaves: image 3 becomes 2 on both sides.
    windowOf(a, urls[1])->UnloadWindow();
    EXPECT_EQ(windowOf(a, urls[2])->QmrImageIndex, 2);
    ASSERT_TRUE(eventually([&] { return b.loadedImageWindows().size() == 2; }));
    imagewindow::ImageWindow* third = windowOf(b, urls[2]);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->QmrImageIndex, 2);
    EXPECT_EQ(follower.window()->ConferenceImageCount(), 2);

    // A position equal to the current view only brings the window to the front.
    imagewindow::ImageWindow* first = windowOf(b, urls[0]);
    const pindral::CPindric& c = third->control();
    third->bringToFront();
    ASSERT_TRUE(eventually([&] {
        fixture::settleView(third->control());
        return c.ViewHeight() > 0;
    }));
    const int32_t viewX = c.viewX();
    const int32_t viewY = c.viewY();
    // The centre exactly as the window's control has it (the view sizes are even here).
    ASSERT_EQ(c.ViewWidth() % 2, 0);
    ASSERT_EQ(c.ViewHeight() % 2, 0);
    const QString same = remote::UpdatePositionData(2, c.viewX() + c.ViewWidth() / 2, c.viewY() + c.ViewHeight() / 2,
                                                    double(c.zoom()), c.focus());
    first->bringToFront();
    fixture::settleView(first->control());
    ASSERT_EQ(b.ActiveForm(), first);
    server.sendRaw(server.clients()[1], fixture::FakeConferenceServer::frame("Update Conference Attribute", 7, 0,
                                                                             same.toStdString()));
    ASSERT_TRUE(eventually([&] { return b.ActiveForm() == third; }));
    EXPECT_EQ(c.viewX(), viewX);
    EXPECT_EQ(c.viewY(), viewY);

    // A third viewer joins with image 3 already open at a view of its own, and a window still
    // numbered from an earlier conference: the open image keeps its view and takes its number
    // from the tree, the stale one closes.
    Participant late{QStringLiteral("LucivueLate")};
    mainframe::MainFrame& l = late.make();
    imagewindow::ImageWindow* own = openServed(late, urls[2], kPassword);
    ASSERT_NE(own, nullptr);
    own->control().setZoom(1.0f);
    fixture::settleView(own->control());
    const float ownZoom = own->control().zoom();
    const int32_t ownX = own->control().viewX();
    ASSERT_NE(ownZoom, windowOf(a, urls[2])->control().zoom());
    imagewindow::ImageWindow* stale = openServed(late, urls[1], kPassword);
    ASSERT_NE(stale, nullptr);
    stale->QmrImageIndex = 4;
    ASSERT_NE(late.openWindow(), nullptr);
    late.login(server.port(), QStringLiteral("Cy"), false);
    ASSERT_TRUE(eventually([&] {
        return late.window()->Joined && l.loadedImageWindows().size() == 2 && windowOf(l, urls[1]) == nullptr;
    }));
    EXPECT_EQ(windowOf(l, urls[2]), own);
    EXPECT_EQ(own->QmrImageIndex, 2);
    EXPECT_EQ(own->control().zoom(), ownZoom);
    EXPECT_EQ(own->control().viewX(), ownX);
    ASSERT_NE(windowOf(l, urls[0]), nullptr);
    EXPECT_EQ(windowOf(l, urls[0])->QmrImageIndex, 1);
    late.frame.reset();
}

const QString kExitQuestion = QStringLiteral("You are about to exit the Dravol.  Do you want to exit the conference?");

bool asked(const Participant& p, const QString& start)
{
    for (const auto& m : p.dialogs.messages())
        if (m.text.startsWith(start))
            return true;
    return false;
}

const QString kSaveQuestion = QStringLiteral("One or more annotation layers have been modified");

// Leaving a conference without losing anything: the leader's File > Exit asks about the
// conference before anything closes and a Cancel keeps everything as it was; a follower's copy
// with layers it changed is never closed unasked, whichever road closes it.
class ConferenceClosingTest : public ConferenceSyncTest {
protected:
    // The leader with the served slide open, leading conference "Rounds".
    void lead()
    {
        mainframe::MainFrame& a = leader.make();
        leader.shell.AllowMultipleInstances = true; // both viewers run on this machine
        leader.shell.SessionUserId = QStringLiteral("alice");
        leader.shell.SessionPassword = QString::fromLatin1(kPassword);
        shell::OpenImageRequest request;
        request.imagePath = url;
        shared = dynamic_cast<imagewindow::ImageWindow*>(a.OpenImageWindow(request));
        ASSERT_NE(shared, nullptr);
        shared->control().setZoom(0.5f);
        fixture::settleView(shared->control());
        ASSERT_NE(leader.openWindow(), nullptr);
        leader.login(server.port(), QStringLiteral("Ann"), true, QStringLiteral("Rounds"));
        ASSERT_TRUE(eventually([&] { return leader.window()->Joined && leader.window()->Leader(); }));
        ASSERT_EQ(shared->QmrImageIndex, 1);
    }

    // The follower joins and draws a rectangle on its copy of the shared slide.
    void followAndDraw()
    {
        mainframe::MainFrame& b = follower.make();
        ASSERT_NE(follower.openWindow(), nullptr);
        follower.login(server.port(), QStringLiteral("Ben"), false);
        ASSERT_TRUE(eventually([&] { return follower.window()->Joined && b.loadedImageWindows().size() == 1; }));
        mirror = b.loadedImageWindows().front();
        ASSERT_EQ(mirror->QmrImageIndex, 1);
        ASSERT_TRUE(eventually([&] { return leader.window()->lstParticipants->topLevelItemCount() == 2; }));
        fixture::settleView(mirror->control());

        b.mdiArea()->setActiveSubWindow(mirror->subWindow());
        b.menuItem(QStringLiteral("mnuPopupRectangle"))->trigger();
        QWidget* viewer = &mirror->control().vpViewer();
        QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(100, 100));
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(viewer, QPoint(100 + 15 * step, 100 + 10 * step));
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(190, 160));
        ASSERT_EQ(regionCount(*mirror), 1);
    }

    // The follower kept its copy: open, out of the conference, with its region.
    void expectKept()
    {
        ASSERT_TRUE(eventually([&] { return asked(follower, kSaveQuestion); }));
        QTest::qWait(100);
        ASSERT_FALSE(mirror.isNull());
        EXPECT_FALSE(mirror->bUnloading);
        EXPECT_EQ(mirror->QmrImageIndex, -1);
        EXPECT_EQ(regionCount(*mirror), 1);
        EXPECT_EQ(follower.frame->loadedImageWindows().size(), 1u);
    }

    imagewindow::ImageWindow* shared = nullptr;
    QPointer<imagewindow::ImageWindow> mirror;
};

TEST_F(ConferenceClosingTest, ExitingAsLeaderAsksFirstAndCancelKeepsEverything)
{
    lead();
    mainframe::MainFrame& a = *leader.frame;
    remote::ConferenceWindow* conference = leader.window();

    leader.dialogs.queueAnswer(ui::MsgResult::Cancel);
    a.menuItem(QStringLiteral("mnuFileExit"))->trigger();
    QTest::qWait(200);

    // The creation's warnings (a slide through localhost, sharing a server's image), then the question.
    ASSERT_EQ(leader.dialogs.messages().size(), 3u);
    EXPECT_TRUE(leader.dialogs.messages()[0].text.startsWith(QStringLiteral("This image was opened locally")));
    EXPECT_EQ(leader.dialogs.messages()[2].text, kExitQuestion);
    EXPECT_EQ(leader.dialogs.messages()[2].buttons, ui::MsgButtons::OkCancel);
    EXPECT_TRUE(a.isVisible());
    ASSERT_EQ(a.loadedImageWindows().size(), 1u);
    EXPECT_EQ(a.loadedImageWindows().front(), shared);
    EXPECT_EQ(shared->QmrImageIndex, 1);
    EXPECT_EQ(leader.window(), conference);
    EXPECT_TRUE(conference->connected());
    EXPECT_TRUE(conference->Joined);
    EXPECT_TRUE(conference->Leader());
    EXPECT_TRUE(server.messagesOfType("Delete Conference Attribute").empty());

    // OK: asked once more, before anything closes, and never again.
    leader.dialogs.queueAnswer(ui::MsgResult::Ok);
    a.menuItem(QStringLiteral("mnuFileExit"))->trigger();
    QTest::qWait(200);
    ASSERT_EQ(leader.dialogs.messages().size(), 4u);
    EXPECT_EQ(leader.dialogs.messages()[3].text, kExitQuestion);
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
    ASSERT_NO_FATAL_FAILURE(expectKept());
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
    EXPECT_EQ(mirror->QmrImageIndex, 1);
    EXPECT_EQ(regionCount(*mirror), 1);
}

} // namespace
} // namespace remote_test
