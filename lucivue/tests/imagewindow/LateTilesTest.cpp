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
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

constexpr const char* kHeldTiles = "BLOCK+0+0+"; // the top-left tile of every level

class LateTilesTest : public imagewindow_test::ImageWindowTestBase {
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
        plan.thumbnail = fixture::PicturePlan{512, 384}; // large enough that the open reads no tiles
        std::string error;
        ASSERT_TRUE(server.addSlide("/slides/a.tif", writeSlide("served.tif", plan).toStdString(), &error)) << error;
        // The wait on a reply is long; a tile counts as late far sooner.
        const char* key = cRemoteConnection::kSettingsKey;
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, key, "ReceiveTimeout", 20000));
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, key, "LateTileTime", 200));
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = kHeldTiles;
        server.addFault(hold);
    }

    QLabel* panel(int number) const
    {
        return frame->statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel%1").arg(number));
    }

    bool runUntil(imagewindow::ImageWindow& window, const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            window.control().grab();
        }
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
    const int before = heldRequests();
    QTest::mouseClick(panel(1), Qt::LeftButton);
    ASSERT_TRUE(runUntil(*window, [&] { return heldRequests() > before && window->control().ViewProgress() >= 100; }))
        << "held " << heldRequests() << ", progress " << window->control().ViewProgress();
    EXPECT_EQ(viewer.FailedTiles(), 0);
    EXPECT_FALSE(panel(1)->text().contains(QStringLiteral("from the image server"))) << panel(1)->text().toStdString();
}

} // namespace
