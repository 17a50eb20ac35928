// An image server that holds tiles: the image window's status line says the view is shown
// without them, the window keeps answering, and a click on the status line asks again.
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

constexpr const char* kHeldTiles = "BLOCK+0+0+";

class FailedTilesTest : public imagewindow_test::ImageWindowTestBase {
protected:
    void SetUp() override
    {
        ImageWindowTestBase::SetUp();
        ASSERT_TRUE(server.ok());
        fixture::SlidePlan plan;
        plan.width = 1600;
        plan.height = 1200;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide("served.tif", plan).toStdString(), &error)) << error;
        // The server's hold outlasts the client's receive wait.
        cRemoteConnection::setDefaultReceiveTimeout(150);
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = kHeldTiles;
        server.addFault(hold);
    }
    void TearDown() override
    {
        cRemoteConnection::setDefaultReceiveTimeout(cRemoteConnection::kReceiveTimeoutMs);
        ImageWindowTestBase::TearDown();
    }

    QLabel* panel(int number) const
    {
        return frame->statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel%1").arg(number));
    }

    // Runs the frame's events, drawing the view, until `done` or 20 s; the longest time the
    // event loop was kept from running goes to `longestGapMs`.
    bool runUntil(imagewindow::ImageWindow& window, const std::function<bool()>& done, qint64* longestGapMs = nullptr)
    {
        QElapsedTimer clock, gap;
        clock.start();
        gap.start();
        qint64 longest = 0;
        while (!done()) {
            if (clock.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            window.control().grab();
            longest = std::max(longest, gap.restart());
        }
        if (longestGapMs)
            *longestGapMs = longest;
        return true;
    }

    int heldRequests() const
    {
        int n = 0;
        for (const std::string& command : server.commands())
            n += command.rfind(kHeldTiles, 0) == 0 ? 1 : 0;
        return n;
    }

    fixture::FakeImageServer server;
};

} // namespace

TEST_F(FailedTilesTest, TheStatusLineSaysTilesFailedAndAClickOnItReadsThemAgain)
{
    imagewindow::ImageWindow* window = openWindow(QString::fromStdString(server.location("/slides/a.tif")));
    ASSERT_NE(window, nullptr);
    CViewportCtrl& viewer = window->control().vpViewer();

    qint64 longestGap = 0;
    ASSERT_TRUE(runUntil(
        *window, [&] { return panel(1)->text().contains(QStringLiteral("could not be read")); }, &longestGap))
        << panel(1)->text().toStdString();
    EXPECT_LT(longestGap, 2000); // the window answered while the server held the tiles
    EXPECT_TRUE(panel(1)->text().endsWith(QStringLiteral("could not be read from the image server: click here to try again.")))
        << panel(1)->text().toStdString();
    ASSERT_TRUE(runUntil(*window, [&] { return window->control().ViewProgress() >= 100; }));

    // The server recovers; the user clicks the status line.
    server.clearFaults();
    const int before = heldRequests();
    QTest::mouseClick(panel(1), Qt::LeftButton);
    EXPECT_EQ(viewer.FailedTiles(), 0);
    ASSERT_TRUE(runUntil(*window, [&] { return heldRequests() > before && window->control().ViewProgress() >= 100; }));
    EXPECT_EQ(viewer.FailedTiles(), 0);
    EXPECT_FALSE(panel(1)->text().contains(QStringLiteral("could not be read")));
    EXPECT_TRUE(panel(1)->text().contains(QStringLiteral("1600 x 1200"))) << panel(1)->text().toStdString();
}
