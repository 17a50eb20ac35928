// An image server that held a tile while a slide opened, then went away and came back on the
// same port: a click on the status line's retry asks again on a new connection, the tile is
// read, neither the view nor the thumbnail holds the error colour, and the navigator and the
// film strip show the thumbnail drawn again with the tile it went without.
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
#include "imagewindow/OpenImageWindow.h"
#include "mainframe/FilmStrip.h"
#include "pindral/control/CPindric.h"
#include "pindral/control/ShapeWidget.h"
#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"
#include "testing/FakeImageServer.h"
#include "tests/imagewindow/ServedSlideTestSupport.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

class ServerRestartTest : public imagewindow_test::ServedSlideTestBase {
protected:
    void SetUp() override
    {
        ServedSlideTestBase::SetUp();
        ASSERT_TRUE(server.ok());
        fixture::SlidePlan plan = plainPlan();
        // Smooth and nowhere white (the background), so that a square left out shows.
        plan.sample = [](int x, int y, int sample) -> uint16_t {
            return static_cast<uint16_t>(sample == 0 ? 40 + x / 12 : sample == 1 ? 40 + y / 12 : 120);
        };
        std::string error;
        const std::string served = writeSlide("served.tif", plan).toStdString();
        ASSERT_TRUE(server.addSlide("/slides/a.tif", served, &error)) << error;
        ASSERT_TRUE(server.addSlide("/slides/clean.tif", served, &error)) << error;
        ASSERT_TRUE(setServerWait("ReceiveTimeout", 150));
        ASSERT_TRUE(setServerWait("ConnectTimeout", 150));
        holdTiles();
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

    // The thumbnail of a clean open of the same slide, at the size asked (0: its own).
    static QImage thumbnailOf(cKov& client, int width, int height)
    {
        std::unique_ptr<uint8_t[]> pixels;
        if (!client.GetThumbnail(pixels, width, height, false))
            return {};
        return QImage(pixels.get(), width, height, width * 3, QImage::Format_RGB888).copy();
    }

    // Pixels of `picture` that differ from `reference` by more than a rounding in any channel;
    // every pixel when the sizes differ.
    static int differingPixels(const QImage& picture, const QImage& reference)
    {
        if (picture.size() != reference.size() || picture.isNull())
            return std::max(reference.width() * reference.height(), 1);
        const QImage a = picture.convertToFormat(QImage::Format_RGB32);
        const QImage b = reference.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                n += std::abs(qRed(p) - qRed(q)) > 12 || std::abs(qGreen(p) - qGreen(q)) > 12 ||
                             std::abs(qBlue(p) - qBlue(q)) > 12
                         ? 1
                         : 0;
            }
        return n;
    }

    static QImage navigatorPicture(imagewindow::ImageWindow& window)
    {
        auto* picture = window.Pindric1->findChild<pindral::ImageWidget*>(QStringLiteral("imgThumbNail"));
        return picture ? picture->picture() : QImage();
    }

    static QImage filmStripPicture(imagewindow::ImageWindow& window)
    {
        auto* tile = dynamic_cast<mainframe::FilmStripItem*>(window.fsi);
        return tile ? tile->picture() : QImage();
    }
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
    // The thumbnail that the navigator and the film strip show is mended off the GUI thread
    // once the retry has reached the server: it has no error-colour pixels left then either.
    auto thumbnailErrors = [&] {
        std::unique_ptr<uint8_t[]> pixels;
        int width = 0, height = 0;
        if (!viewer.mainClient().GetThumbnail(pixels, width, height, false))
            return -1;
        return errorPixels(QImage(pixels.get(), width, height, width * 3, QImage::Format_RGB888));
    };
    QTest::mouseClick(panel(1), Qt::LeftButton);
    ASSERT_TRUE(runUntil(*window, [&] {
        return requestsOf(kHeldTiles) > 0 && viewer.FailedTiles() == 0 && window->control().ViewProgress() >= 100 &&
               thumbnailErrors() == 0;
    })) << "requests " << server.commands().size() << ", failed " << viewer.FailedTiles() << ", thumbnail "
        << thumbnailErrors();
    EXPECT_FALSE(panel(1)->text().contains(QStringLiteral("could not be read")));
    EXPECT_EQ(errorPixels(viewer.grab().toImage()), 0);
}

TEST_F(ServerRestartTest, ARetryAfterTheServerCameBackDrawsTheNavigatorAndFilmStripThumbnailAgain)
{
    // The reference first, with the server holding nothing.
    server.clearFaults();
    cKov cleanOpen(0, 0);
    ASSERT_TRUE(cleanOpen.OpenFile(server.location("/slides/clean.tif").c_str(), 1));
    const QImage clean = thumbnailOf(cleanOpen, 0, 0);
    ASSERT_FALSE(clean.isNull());
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Hold;
    hold.command = kHeldTiles;
    server.addFault(hold);

    // Opened as the program opens it, with its film strip tile.
    shell::OpenImageRequest request;
    request.imagePath = QStringLiteral("http:") + QString::fromStdString(server.location("/slides/a.tif"));
    request.windowState = 0;
    imagewindow::ImageWindow* window = imagewindow::OpenImageWindow(*frame, request);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->fsi, nullptr);
    ASSERT_TRUE(runUntil(*window, [&] { return panel(1)->text().contains(QStringLiteral("could not be read")); }))
        << panel(1)->text().toStdString();
    const QSize strip = filmStripPicture(*window).size();
    const QImage cleanStrip = thumbnailOf(cleanOpen, strip.width(), strip.height());
    // The open left the held tile out of both pictures.
    ASSERT_GT(differingPixels(navigatorPicture(*window), clean), clean.width() * clean.height() / 100);
    ASSERT_GT(differingPixels(filmStripPicture(*window), cleanStrip), 0);

    server.stop();
    server.clearFaults();
    ASSERT_TRUE(server.restart());
    QTest::mouseClick(panel(1), Qt::LeftButton);
    // Nearest sampling may pick a neighbour at a tile's edge, nothing more.
    const bool redrawn = runUntil(*window, [&] {
        return differingPixels(navigatorPicture(*window), clean) <= clean.width() * clean.height() / 500 &&
               differingPixels(filmStripPicture(*window), cleanStrip) <= cleanStrip.width() * cleanStrip.height() / 100;
    }, 5000);
    EXPECT_TRUE(redrawn) << "navigator " << differingPixels(navigatorPicture(*window), clean) << " of "
                         << clean.width() * clean.height() << ", film strip "
                         << differingPixels(filmStripPicture(*window), cleanStrip);
}

} // namespace
