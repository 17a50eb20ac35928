// A view on an image server that holds some of its tiles: the control gives a held tile up
// after the transport's attempts, tells its host, stays responsive, asks for the tile again as
// later passes need it, and reads it when the user retries.
#include <map>

#include <QElapsedTimer>

#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

// Tile (0, 0) of every level and layer.
constexpr const char* kHeldTiles = "BLOCK+0+0+";

class ViewportSlowServerTest : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide(1200, 900, false), &error)) << error;
        // The server's hold outlasts the client's wait, as a 100 s hold outlasts 90 s.
        cRemoteConnection::setDefaultReceiveTimeout(150);
    }
    void TearDown() override
    {
        cRemoteConnection::setDefaultReceiveTimeout(cRemoteConnection::kReceiveTimeoutMs);
        ViewportTest::TearDown();
    }

    // Opens the served slide at its full resolution, the view at its top-left corner: the view
    // needs tile (0, 0) of the base level.
    bool openAtCorner(CViewportCtrl& control)
    {
        if (!control.Open(QString::fromStdString(server.location("/slides/a.tif"))))
            return false;
        control.setZoom(1.0);
        control.SetViewXY(0, 0);
        return true;
    }

    void holdTiles(int delayMs)
    {
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = kHeldTiles;
        hold.delayMs = delayMs;
        server.addFault(hold);
    }

    // How often each held tile was asked for.
    std::map<std::string, int> heldRequests() const
    {
        std::map<std::string, int> counts;
        for (const std::string& command : server.commands())
            if (command.rfind(kHeldTiles, 0) == 0)
                ++counts[command];
        return counts;
    }

    // Runs the event loop (drawing as a shown window does) until `done` or the time-out; the
    // longest the loop was kept from running meanwhile goes to `longestGapMs`.
    static bool runUntil(CViewportCtrl& control, const std::function<bool()>& done, int timeoutMs,
                         qint64* longestGapMs = nullptr)
    {
        QElapsedTimer gap;
        gap.start();
        qint64 longest = 0;
        const bool reached = waitUntil(
            [&] {
                longest = std::max(longest, gap.restart());
                control.grab();
                return done();
            },
            timeoutMs);
        if (longestGapMs)
            *longestGapMs = longest;
        return reached;
    }

    fixture::FakeImageServer server;
};

} // namespace

TEST_F(ViewportSlowServerTest, AHeldTileIsGivenUpAndAskedForAgainByLaterPassesWhileTheWindowAnswers)
{
    holdTiles(0);
    CViewportCtrl control;
    int told = -1;
    QObject::connect(&control, &CViewportCtrl::failedTilesChanged, [&](int count) { told = count; });
    showAt(control, 300, 200);
    ASSERT_TRUE(openAtCorner(control)) << control.ErrorMessage().toStdString();
    ASSERT_TRUE(control.ProgressiveRendering());

    qint64 longestGap = 0;
    ASSERT_TRUE(runUntil(control, [&] { return control.FailedTiles() > 0 && told > 0; }, 20000, &longestGap))
        << "progress " << control.ViewProgress() << ", failed tiles " << control.FailedTiles();
    // The window answered all along: the waits are on the workers.
    EXPECT_LT(longestGap, 2000);

    // A tile given up is not left alone: a later pass of the read-ahead asks for it again.
    const std::map<std::string, int> asked = heldRequests();
    ASSERT_FALSE(asked.empty());
    const auto askedAgain = [&] {
        const std::map<std::string, int> now = heldRequests();
        for (const auto& [command, count] : asked)
            if (now.count(command) && now.at(command) > count)
                return true;
        return false;
    };
    EXPECT_TRUE(runUntil(control, askedAgain, 10000, &longestGap));
    EXPECT_LT(longestGap, 2000);
}

TEST_F(ViewportSlowServerTest, ARetryAfterTheServerRecoversReadsTheTilesAndClearsTheFailure)
{
    holdTiles(0);
    CViewportCtrl control;
    int told = -1;
    QObject::connect(&control, &CViewportCtrl::failedTilesChanged, [&](int count) { told = count; });
    showAt(control, 300, 200);
    ASSERT_TRUE(openAtCorner(control));
    ASSERT_TRUE(runUntil(control, [&] { return control.FailedTiles() > 0 && told > 0; }, 20000));
    const QImage without = control.grab().toImage();

    server.clearFaults();
    server.clearRequests();
    control.RetryFailedTiles();
    EXPECT_EQ(control.FailedTiles(), 0);
    EXPECT_EQ(told, 0);
    ASSERT_TRUE(runUntil(control, [&] { return !heldRequests().empty(); }, 10000));
    ASSERT_TRUE(settle(control, 10000));
    EXPECT_EQ(control.FailedTiles(), 0);

    // The corner the held tiles cover now shows the slide: a control that never met the
    // fault draws the same picture.
    CViewportCtrl reference;
    showAt(reference, 300, 200);
    ASSERT_TRUE(openAtCorner(reference));
    ASSERT_TRUE(settle(reference, 10000));
    const QImage expected = reference.grab().toImage();
    const QImage shown = control.grab().toImage();
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown, expected);
    EXPECT_NE(without, expected);
}
