// Save Snapshot: the active view saved as TIFF or JPEG by the name's ending; every failure
// ends the command without a message.
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <tiffio.h>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"
#include "pindral/control/CPindric.h"

namespace {

using fixture::settleView;

class SnapshotTest : public fixture::FrameTest {
protected:
    SnapshotTest() { lockMissingCommands = false; }
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        frame->show();
    }
    QString path(const std::string& name) const { return QString::fromStdString(env.path(name).string()); }
};

TEST_F(SnapshotTest, EndingChoosesTheFormatAndOthersWriteNothing)
{
    auto* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    settleView(window->control());
    int32_t withAnnotations = -1;
    if (window->control().SnapData(withAnnotations).isEmpty())
        GTEST_SKIP() << "the navigation control takes no snapshots";
    const struct {
        const char* name;
        const char* format; // nullptr: nothing written
    } cases[] = {
        {"view.tif", "tiff"},
        {"view.jpg", "jpeg"},
        {"view.png", nullptr},
        {"view.TIF", nullptr}, // the endings compare in lower case only
        {"view", nullptr},
    };
    for (const auto& c : cases) {
        const QString file = path(c.name);
        dialogs.queueFile(file);
        QAction* item = frame->menuItem(QStringLiteral("mnuFileSaveSnapshot"));
        ASSERT_NE(item, nullptr);
        item->setEnabled(true);
        item->trigger();
        EXPECT_EQ(QFile::exists(file), c.format != nullptr) << c.name;
        if (c.format && std::string(c.format) == "tiff") {
            // Read with libtiff: Qt's TIFF reader is an optional plug-in.
            TIFF* tiff = TIFFOpen(file.toLocal8Bit().constData(), "r");
            ASSERT_NE(tiff, nullptr) << c.name;
            uint32_t width = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFClose(tiff);
            EXPECT_GT(width, 0u) << c.name;
        } else if (c.format) {
            const QImage picture(file, c.format);
            EXPECT_FALSE(picture.isNull()) << c.name;
            EXPECT_GT(picture.width(), 0);
        }
        // The dialog started empty and the chosen name is what the Open dialog starts with next.
        EXPECT_TRUE(dialogs.fileRequests().back().fileName.isEmpty());
        EXPECT_EQ(frame->CommonDialogFileName, file);
    }
    const ui::FileDialogRequest& request = dialogs.fileRequests().back();
    EXPECT_EQ(request.caption, QStringLiteral("Save Snapshot"));
    EXPECT_EQ(request.kind, ui::FileDialogRequest::Kind::Save);
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, QStringLiteral("TIFF Files (*.tif)"));
    EXPECT_EQ(request.filters[1].description, QStringLiteral("JPEG Files (*.jpg)"));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(SnapshotTest, CancelOrNoWindowEndsSilently)
{
    dialogs.queueFile(path("none.tif"));
    frame->SaveSnapshot(); // no image window
    EXPECT_FALSE(QFile::exists(path("none.tif")));

    ASSERT_NE(openSlide("slide.tif"), nullptr);
    dialogs.queueFile(QString());
    frame->SaveSnapshot();
    EXPECT_TRUE(frame->CommonDialogFileName.isEmpty());

    // A folder that does not exist: the control cannot write, nobody is told.
    const QString blocked = path("missing") + QStringLiteral("/view.tif");
    dialogs.queueFile(blocked);
    frame->SaveSnapshot();
    EXPECT_FALSE(QFile::exists(blocked));
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
