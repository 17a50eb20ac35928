// An image server that holds the tiles a view waits for, longer than the user's late time: the
// status line says that tiles are late before any is given up, and a click on it makes the
// transport ask again on a new connection, which the recovered server answers.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "tests/imagewindow/ServedSlideTestSupport.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

class LateTilesTest : public imagewindow_test::ServedSlideTestBase {
protected:
    void SetUp() override
    {
        ServedSlideTestBase::SetUp();
        ASSERT_TRUE(server.ok());
        fixture::SlidePlan plan = plainPlan();
        plan.thumbnail = fixture::PicturePlan{512, 384}; // large enough that the open reads no tiles
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide("served.tif", plan).toStdString(), &error)) << error;
        // The wait on a reply is long; a tile counts as late far sooner.
        ASSERT_TRUE(setServerWait("ReceiveTimeout", 20000));
        ASSERT_TRUE(setServerWait("LateTileTime", 200));
        holdTiles();
    }

};

TEST_F(LateTilesTest, TheStatusLineSaysATileIsLateWhileTheViewWaitsAndAClickAsksAgain)
{
    imagewindow::ImageWindow* window = openWindow(QStringLiteral("http:") +
                                                  QString::fromStdString(server.location("/slides/a.tif")));
    ASSERT_NE(window, nullptr);
    CViewportCtrl& viewer = window->control().vpViewer();

    ASSERT_TRUE(runUntil(*window, [&] { return panel(1)->text().contains(QStringLiteral("late from the image server")); }))
        << panel(1)->text().toStdString();
    EXPECT_TRUE(panel(1)->text().endsWith(QStringLiteral("late from the image server: click here to try again.")));
    EXPECT_EQ(viewer.FailedTiles(), 0); // nothing given up yet: the reads still wait
    EXPECT_LT(window->control().ViewProgress(), 100);

    // The server answers again; the user clicks the status line.
    server.clearFaults();
    const int before = requestsOf();
    QTest::mouseClick(panel(1), Qt::LeftButton);
    ASSERT_TRUE(runUntil(*window, [&] { return requestsOf() > before && window->control().ViewProgress() >= 100; }))
        << "held " << requestsOf() << ", progress " << window->control().ViewProgress();
    EXPECT_EQ(viewer.FailedTiles(), 0);
    EXPECT_FALSE(panel(1)->text().contains(QStringLiteral("from the image server"))) << panel(1)->text().toStdString();
}

} // namespace
