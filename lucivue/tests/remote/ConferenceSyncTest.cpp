// Two viewers in one slide conference, each a real main frame with its own settings and its own
// conference connection, through the fake conference server, sharing a slide of the fake image
// server: the follower opens the leader's image at the leader's view and follows the leader's
// pan, marker, drawn region, cross-hair and closing.
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>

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

    std::string conferenceLog()
    {
        orl::log().Flush();
        std::ifstream in(env.stateDir() / "ORL_Client.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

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
    a.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Smart Synchronize"))->trigger();
    const bool crossHair = shared->control().CrossHairVisible();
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

} // namespace
} // namespace remote_test
