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
#include "tests/imagewindow/ServedSlideTestSupport.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

class FailedTilesTest : public imagewindow_test::ServedSlideTestBase {
protected:
    void SetUp() override
    {
        ServedSlideTestBase::SetUp();
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide("served.tif", plainPlan()).toStdString(), &error))
            << error;
        // The server's hold outlasts the client's receive wait.
        cRemoteConnection::setDefaultReceiveTimeout(150);
        holdTiles();
    }
    void TearDown() override
    {
        cRemoteConnection::setDefaultReceiveTimeout(cRemoteConnection::kReceiveTimeoutMs);
        ServedSlideTestBase::TearDown();
    }

};

} // namespace

TEST_F(FailedTilesTest, TheStatusLineSaysTilesFailedAndAClickOnItReadsThemAgain)
{
    imagewindow::ImageWindow* window = openWindow(QString::fromStdString(server.location("/slides/a.tif")));
    ASSERT_NE(window, nullptr);
    CViewportCtrl& viewer = window->control().vpViewer();

    qint64 longestGap = 0;
    ASSERT_TRUE(runUntil(
        *window, [&] { return panel(1)->text().contains(QStringLiteral("could not be read")); }, 20000, &longestGap))
        << panel(1)->text().toStdString();
    EXPECT_LT(longestGap, 2000); // the window answered while the server held the tiles
    EXPECT_TRUE(panel(1)->text().endsWith(QStringLiteral("could not be read from the image server: click here to try again.")))
        << panel(1)->text().toStdString();
    ASSERT_TRUE(runUntil(*window, [&] { return window->control().ViewProgress() >= 100; }));

    // The server recovers; the user clicks the status line.
    server.clearFaults();
    const int before = requestsOf();
    QTest::mouseClick(panel(1), Qt::LeftButton);
    EXPECT_EQ(viewer.FailedTiles(), 0);
    ASSERT_TRUE(runUntil(*window, [&] { return requestsOf() > before && window->control().ViewProgress() >= 100; }));
    EXPECT_EQ(viewer.FailedTiles(), 0);
    EXPECT_FALSE(panel(1)->text().contains(QStringLiteral("could not be read")));
    EXPECT_TRUE(panel(1)->text().contains(QStringLiteral("1600 x 1200"))) << panel(1)->text().toStdString();
}
