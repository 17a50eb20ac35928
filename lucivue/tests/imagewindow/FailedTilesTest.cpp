// An image server that holds tiles: the image window's status line says the view is shown
// without them, the window keeps answering, and a click on the status line asks again. A local
// slide with damaged tiles: the line names the file and offers no retry.
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "testing/PictureWriter.h"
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

namespace {

class DamagedLocalTilesTest : public imagewindow_test::ImageWindowTestBase {
protected:
    QLabel* panel(int number) const
    {
        return frame->statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel%1").arg(number));
    }
};

} // namespace

TEST_F(DamagedLocalTilesTest, TheLineNamesTheFileAndAClickAsksNothingAgain)
{
    fixture::SlidePlan plan;
    plan.width = 1600;
    plan.height = 1200;
    plan.levels = 3;
    plan.compression = fixture::TiffCompression::Raw;
    plan.rawCompressionCode = 7; // JPEG
    plan.jpegYCbCr = false;
    // The first tile of every level holds bytes that do not decode.
    plan.encodeTile = [](const fixture::Image& pixels, int index) {
        return index == 0 ? std::string(600, '\x5a') : fixture::encodeJpeg(pixels);
    };
    imagewindow::ImageWindow* window = openWindow(writeSlide("damaged.tif", plan));
    ASSERT_NE(window, nullptr);
    CViewportCtrl& viewer = window->control().vpViewer();
    window->control().setZoom(1);
    window->control().setViewX(0);
    window->control().setViewY(0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && (viewer.FailedTiles() == 0 || window->control().ViewProgress() < 100)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        window->control().grab();
    }
    const int failed = viewer.FailedTiles();
    ASSERT_GT(failed, 0);
    EXPECT_EQ(viewer.FailedServerTiles(), 0);
    const std::string line =
        (failed == 1 ? std::string("1 tile") : std::to_string(failed) + " tiles") + " could not be read from damaged.tif.";
    EXPECT_EQ(panel(1)->text().toStdString(), line);

    // The file holds what it holds: a click on the line forgets nothing and reads nothing again.
    QTest::mouseClick(panel(1), Qt::LeftButton);
    EXPECT_EQ(viewer.FailedTiles(), failed);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel(1)->text().toStdString(), line);
}
