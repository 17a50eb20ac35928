// An image server that held a tile while a slide opened, then went away and came back on the
// same port: a click on the status line's retry asks again on a new connection, the tile is
// read, and neither the view nor the thumbnail holds the error colour.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "client/cKov.h"
#include "imagewindow/ImageWindow.h"
#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

constexpr const char* kHeldTiles = "BLOCK+0+0+"; // the top-left tile of every level

class ServerRestartTest : public imagewindow_test::ImageWindowTestBase {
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
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                 "ReceiveTimeout", 150));
        ASSERT_TRUE(platform::Registry::setDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey,
                                                 "ConnectTimeout", 150));
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = kHeldTiles;
        server.addFault(hold);
    }

    QLabel* panel(int number) const
    {
        return frame->statusBar()->findChild<QLabel*>(QStringLiteral("staStatusBarPanel%1").arg(number));
    }

    bool runUntil(imagewindow::ImageWindow& window, const std::function<bool()>& done, int ms = 15000)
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

    int requestsOf(const char* prefix) const
    {
        int n = 0;
        for (const std::string& command : server.commands())
            n += command.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Pixels of the error colour in the view as drawn.
    static int errorPixels(const QImage& image)
    {
        const QImage picture = image.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += picture.pixel(x, y) == qRgb(192, 0, 0) ? 1 : 0;
        return n;
    }

    fixture::FakeImageServer server;
};

TEST_F(ServerRestartTest, ARetryAfterTheServerCameBackReadsTheTilesItMissed)
{
    imagewindow::ImageWindow* window = openWindow(QStringLiteral("http:") +
                                                  QString::fromStdString(server.location("/slides/a.tif")));
    ASSERT_NE(window, nullptr);
    CViewportCtrl& viewer = window->control().vpViewer();
    ASSERT_TRUE(runUntil(*window, [&] { return panel(1)->text().contains(QStringLiteral("could not be read")); }))
        << panel(1)->text().toStdString();

    // The server goes away, and comes back on the same port without the fault; the user
    // clicks the status line.
    server.stop();
    server.clearFaults();
    ASSERT_TRUE(server.restart());
    server.clearRequests();
    QTest::mouseClick(panel(1), Qt::LeftButton);
    ASSERT_TRUE(runUntil(*window, [&] {
        return requestsOf(kHeldTiles) > 0 && viewer.FailedTiles() == 0 && window->control().ViewProgress() >= 100;
    })) << "requests " << server.commands().size() << ", failed " << viewer.FailedTiles();
    EXPECT_FALSE(panel(1)->text().contains(QStringLiteral("could not be read")));
    EXPECT_EQ(errorPixels(viewer.grab().toImage()), 0);
    // Nor does the thumbnail that the navigator and the film strip show.
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(viewer.mainClient().GetThumbnail(pixels, width, height, false));
    const QImage thumbnail(pixels.get(), width, height, width * 3, QImage::Format_RGB888);
    EXPECT_EQ(errorPixels(thumbnail), 0);
}

} // namespace
