// The film strip as the program keeps it (pictures, progress, "No Thumbnail", rotation), and an
// image-server session that is lost while an image is open.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "imagewindow/OpenImageWindow.h"
#include "imagewindow/RotateWindow.h"
#include "mainframe/FilmStrip.h"
#include "shell/LoginDialog.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "testing/FakeImageServer.h"

namespace {

using mainframe::FilmStripItem;

class FilmStripProgramTest : public fixture::FrameTest {
protected:
    FilmStripItem* tileOf(imagewindow::ImageWindow* window) { return dynamic_cast<FilmStripItem*>(window->fsi); }
};

TEST_F(FilmStripProgramTest, PicturesProgressAndRotationOnThreeSlides)
{
    makeFrame();
    frame->show();
    fixture::SlidePlan wide;
    wide.width = 4000;
    wide.height = 1000;
    wide.levels = 3;
    wide.thumbnail = fixture::PicturePlan{400, 100};
    imagewindow::ImageWindow* a = openSlide("wide.tif", wide);
    imagewindow::ImageWindow* b = openSlide("b.tif");
    imagewindow::ImageWindow* c = openSlide("c.tif");
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(frame->filmStrip().itemCount(), 3);
    for (imagewindow::ImageWindow* w : {a, b, c}) {
        FilmStripItem* tile = tileOf(w);
        ASSERT_NE(tile, nullptr);
        EXPECT_FALSE(tile->showsNoThumbnail());
        EXPECT_EQ(tile->ProgressBar1()->value(), 0);
    }
    EXPECT_EQ(tileOf(a)->picture().size(), QSize(100, 25));

    // A server job's progress shows on the image's tile.
    emit a->Pindric1->AlgorithmStatus(QStringLiteral("Nuclei"), 1, 1, 45, 0);
    EXPECT_EQ(tileOf(a)->ProgressBar1()->value(), 45);
    EXPECT_EQ(tileOf(b)->ProgressBar1()->value(), 0);

    // Rotating through the program's own rotate window turns the tile's picture.
    frame->mdiArea()->setActiveSubWindow(a->subWindow());
    QCoreApplication::processEvents();
    frame->menuItem(QStringLiteral("mnuViewRotateWindow"))->trigger();
    auto* rotate = dynamic_cast<imagewindow::RotateWindow*>(frame->neighbours.rotate.get());
    ASSERT_NE(rotate, nullptr);
    ASSERT_TRUE(rotate->ButtonTransform(1)->isEnabled());
    QTest::mouseClick(rotate->ButtonTransform(1), Qt::LeftButton);
    EXPECT_EQ(a->control().transform(), 1);
    // The wide image stands upright now, and so does its picture.
    EXPECT_GT(tileOf(a)->picture().height(), tileOf(a)->picture().width());

    // A tile without a picture says so.
    tileOf(c)->setPicture(QImage());
    EXPECT_TRUE(tileOf(c)->showsNoThumbnail());
    EXPECT_EQ(tileOf(c)->lblAlternate()->text(), QStringLiteral("No Thumbnail"));

    // The selected tile has the wide border.
    frame->mdiArea()->setActiveSubWindow(b->subWindow());
    QCoreApplication::processEvents();
    EXPECT_EQ(tileOf(b)->BorderWidth(), FilmStripItem::kSelectedBorder);
    EXPECT_EQ(tileOf(a)->BorderWidth(), FilmStripItem::kBorder);
}

// ---- A lost session ----

class SessionTest : public fixture::FrameTest {
protected:
    static std::function<void(QDialog&)> login(const char* user, const char* password)
    {
        return [user, password](QDialog& d) {
            auto& dialog = dynamic_cast<shell::LoginDialog&>(d);
            if (!user) {
                QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
                return;
            }
            dialog.txtUsername->setText(QString::fromLatin1(user));
            dialog.txtPassword->setText(QString::fromLatin1(password));
            QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        };
    }

    imagewindow::ImageWindow* openServed(fixture::FakeImageServer& server)
    {
        fixture::SlidePlan plan;
        plan.width = 6000;
        plan.height = 5000;
        plan.levels = 4;
        plan.compression = fixture::TiffCompression::Lzw;
        const QString local = writeSlide("served.tif", plan);
        std::string error;
        EXPECT_TRUE(server.addSlide("/slides/a.tif", local.toStdString(), &error)) << error;
        server.requireCredentials("alice", "secret");
        dialogs.queueDialog(login("alice", "secret"));
        shell::OpenImageRequest request;
        request.imagePath = QString::fromStdString(server.location("/slides/a.tif"));
        return dynamic_cast<imagewindow::ImageWindow*>(frame->OpenImageWindow(request));
    }

};

TEST_F(SessionTest, ServerRefusingMidSessionAsksForALoginAndTheControlGoesOnWithIt)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openServed(server);
    ASSERT_NE(window, nullptr);
    pindral::CPindric& control = window->control();
    fixture::settleView(control);
    ASSERT_TRUE(control.Prefetch());

    const QString oldAuthorization = control.Password();
    // The server drops the session: alice must log in again, with her new password.
    server.requireCredentials("alice", "renewed");
    bool asked = false;
    QString message;
    dialogs.queueDialog([&](QDialog& d) {
        asked = true;
        message = dynamic_cast<shell::LoginDialog&>(d).lblMessage->text();
        login("alice", "renewed")(d);
    });
    // The next request of the session is refused: the annotations read again from the server.
    control.GetAnnotationXML();
    QElapsedTimer clock;
    clock.start();
    while (!asked && clock.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_TRUE(asked);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Your session has been disconnected.")));
    EXPECT_EQ(control.Userid(), QStringLiteral("alice"));

    // The control goes on with the new login, prefetching and drawing progressively as before.
    EXPECT_FALSE(control.Password().isEmpty());
    EXPECT_NE(control.Password(), oldAuthorization); // the new password's authorization
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_TRUE(control.Prefetch());
    EXPECT_TRUE(control.ProgressiveRendering());
    EXPECT_FALSE(shell.LoginShowing);
    EXPECT_EQ(frame->loadedImageWindows().size(), 1u);
}

TEST_F(SessionTest, CancelledLoginClosesTheImageWithoutTheCloseQuestion)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    makeFrame();
    frame->show();
    imagewindow::ImageWindow* window = openServed(server);
    ASSERT_NE(window, nullptr);
    fixture::settleView(window->control());
    dialogs.clear();
    dialogs.queueDialog(login(nullptr, nullptr));
    emit window->Pindric1->Authenticate();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
