// A view on an image server that holds some of its tiles: the control asks for a held tile
// only as often as the transport's attempts allow, then ends the view without it, tells its
// host, stays responsive, and reads the tile when the user retries.
#include <map>

#include <QElapsedTimer>

#include "client/cFailedTiles.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

// Tile (0, 0) of every level and layer.
constexpr const char* kHeldTiles = "BLOCK+0+0+";
// Attempts of one exchange before it fails, and failed reads before a tile is given up.
constexpr int kTransportAttempts = 3;
// A read cut short by a new view does not count against its tile: setting the view after the
// opening may cut one read short.
constexpr int kMostRequestsPerTile = kTransportAttempts * (cFailedTiles::kReadsBeforeGivingUp + 1);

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

    // Runs the control until no held tile was asked for during a second (at most 20 s): the
    // requests made until then.
    std::map<std::string, int> untilNoHeldTileIsAskedFor(CViewportCtrl& control) const
    {
        std::map<std::string, int> asked = heldRequests();
        QElapsedTimer quiet;
        quiet.start();
        runUntil(
            control,
            [&] {
                if (heldRequests() != asked) {
                    asked = heldRequests();
                    quiet.restart();
                }
                return quiet.elapsed() > 1000;
            },
            20000);
        return asked;
    }

    fixture::FakeImageServer server;
};

} // namespace

TEST_F(ViewportSlowServerTest, AHeldTileIsGivenUpAfterTheTransportsAttemptsAndTheViewEnds)
{
    holdTiles(0);
    CViewportCtrl control;
    int told = -1;
    QObject::connect(&control, &CViewportCtrl::failedTilesChanged, [&](int count) { told = count; });
    showAt(control, 300, 200);
    ASSERT_TRUE(openAtCorner(control)) << control.ErrorMessage().toStdString();
    ASSERT_TRUE(control.ProgressiveRendering());

    qint64 longestGap = 0;
    ASSERT_TRUE(runUntil(
        control, [&] { return control.FailedTiles() > 0 && control.ViewProgress() >= 100 && told > 0; }, 20000,
        &longestGap))
        << "progress " << control.ViewProgress() << ", failed tiles " << control.FailedTiles();
    // The window answered all along: the waits are on the workers.
    EXPECT_LT(longestGap, 2000);

    // The read-ahead beyond the view meets held tiles too; once it has given them up, nothing
    // asks for a held tile again and the view stays complete.
    const std::map<std::string, int> asked = untilNoHeldTileIsAskedFor(control);
    ASSERT_FALSE(asked.empty());
    runUntil(control, [] { return false; }, 1500);
    EXPECT_EQ(heldRequests(), asked);
    for (const auto& [command, count] : asked)
        EXPECT_LE(count, kMostRequestsPerTile) << command;
    EXPECT_EQ(control.ViewProgress(), 100);
    EXPECT_FALSE(control.progressTimerActive());
    // The host was told of every tile given up.
    EXPECT_EQ(told, control.FailedTiles());
    EXPECT_EQ(control.FailedTiles(), int(asked.size()));
}

TEST_F(ViewportSlowServerTest, ARetryAfterTheServerRecoversReadsTheTilesAndClearsTheFailure)
{
    holdTiles(0);
    CViewportCtrl control;
    int told = -1;
    QObject::connect(&control, &CViewportCtrl::failedTilesChanged, [&](int count) { told = count; });
    showAt(control, 300, 200);
    ASSERT_TRUE(openAtCorner(control));
    ASSERT_TRUE(runUntil(control, [&] { return control.FailedTiles() > 0 && control.ViewProgress() >= 100; },
                         20000));
    untilNoHeldTileIsAskedFor(control);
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
