// An image set run by the real frame: a step of an image's opening that fails after the image
// opened ends the run there, and the error reaches the reader's caller; a markup opened with a
// set's slide stays in step with the view when the window grows.
#include <cstdlib>
#include <functional>
#include <string>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"
#include "shell/CommandLine.h"
#include "shell/ImageSet.h"

namespace {

class ImageSetRunTest : public fixture::FrameTest {
protected:
    ImageSetRunTest() { lockMissingCommands = false; }
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        frame->show();
    }

    // A slide so tall and narrow that its film-strip picture, 100 pixels wide, would be taller
    // than any picture the slide library makes: the opening's film-strip step fails.
    QString writeTallNarrowSlide(const std::string& name)
    {
        fixture::SlidePlan plan;
        plan.width = 10;
        plan.height = 3400;
        plan.levels = 1;
        plan.tileWidth = 16;
        plan.tileHeight = 16;
        plan.compression = fixture::TiffCompression::Lzw;
        return writeSlide(name, plan);
    }

    QString writeSet(const std::string& name, const QString& xml)
    {
        const auto path = env.path(name);
        QFile file(QString::fromStdString(path.string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        return QString::fromStdString(path.string());
    }

    QString recentFile(int position) const
    {
        return settings.ReadSetting(QStringLiteral("Recent Files"), QStringLiteral("File%1").arg(position));
    }

    void trigger(const QString& item)
    {
        QAction* action = frame->menuItem(item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        action->setEnabled(true);
        action->trigger();
        QCoreApplication::processEvents();
    }

    // A set whose second image's opening fails after the image opened.
    QString writeFailingSet(const std::string& name)
    {
        return writeSet(name, QStringLiteral("<WMX Version=\"1.0\"><TileImages TileState=\"2\"/>"
                                             "<Image><URL>%1</URL></Image>"
                                             "<Image><URL>%2</URL></Image>"
                                             "<Image><URL>%3</URL></Image></WMX>")
                                  .arg(writeSlide("first.tif"), writeTallNarrowSlide("tall.tif"),
                                       writeSlide("last.tif")));
    }

    bool windowFor(const QString& path) const
    {
        for (const imagewindow::ImageWindow* window : frame->loadedImageWindows())
            if (window->Tag == path)
                return true;
        return false;
    }
};

TEST_F(ImageSetRunTest, AFailingStepEndsTheRunAndReachesTheCaller)
{
    const QString first = writeSlide("first.tif");
    const QString tall = writeTallNarrowSlide("tall.tif");
    const QString last = writeSlide("last.tif");
    const QString set = writeSet("set.wmx", QStringLiteral("<WMX Version=\"1.0\"><TileImages TileState=\"2\"/>"
                                                           "<Image><URL>%1</URL></Image>"
                                                           "<Image><URL>%2</URL></Image>"
                                                           "<Image><URL>%3</URL></Image></WMX>")
                                                .arg(first, tall, last));

    shell::ShellContext context = frame->shellContext();
    com::HResult runError = com::S_OK;
    EXPECT_TRUE(shell::OpenImageSetFile(context, set, &runError));
    QCoreApplication::processEvents();

    EXPECT_EQ(runError, com::CTL_E_FILENOTFOUND);
    // The first image opened whole; the tall one's window stays as far as it got; the run
    // ended there: the last image was not opened and nothing was tiled.
    EXPECT_TRUE(windowFor(first));
    EXPECT_TRUE(windowFor(tall));
    EXPECT_FALSE(windowFor(last));
    EXPECT_EQ(shell.ImagesOpened, 2);
    EXPECT_EQ(shell.CurrentTileState, 0);
    EXPECT_EQ(shell.BusyCount, 0);

    // The same set given inline ends the same way, and its error comes back from the reader.
    QFile again(set);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(shell::ParseImageSetXml(context, QString::fromUtf8(again.readAll()), QString()),
              com::CTL_E_FILENOTFOUND);
    EXPECT_EQ(shell.ImagesOpened, 4);
    EXPECT_FALSE(windowFor(last));
    EXPECT_EQ(shell.CurrentTileState, 0);
}

TEST_F(ImageSetRunTest, ASetThatOpensWholeEndsWithoutError)
{
    const QString first = writeSlide("first.tif");
    const QString last = writeSlide("last.tif");
    const QString set = writeSet("set.wmx", QStringLiteral("<WMX Version=\"1.0\"><TileImages TileState=\"2\"/>"
                                                           "<Image><URL>%1</URL></Image>"
                                                           "<Image><URL>%2</URL></Image></WMX>")
                                                .arg(first, last));
    shell::ShellContext context = frame->shellContext();
    com::HResult runError = com::E_FAIL;
    EXPECT_TRUE(shell::OpenImageSetFile(context, set, &runError));
    EXPECT_EQ(runError, com::S_OK);
    EXPECT_TRUE(windowFor(first));
    EXPECT_TRUE(windowFor(last));
    EXPECT_EQ(shell.CurrentTileState, 2);
}

TEST_F(ImageSetRunTest, EveryCommandTellsTheUserOnceAndKeepsAFailedSetOutOfTheRecentFiles)
{
    const QString set = writeFailingSet("set.wmx");
    // Inline XML on a command line holds no blanks and no quotes.
    const QString inlineXml = QStringLiteral("<WMX><TileImages/><Image><URL>%1</URL></Image>"
                                             "<Image><URL>%2</URL></Image><Image><URL>%3</URL></Image></WMX>")
                                  .arg(env.path("first.tif").c_str(), env.path("tall.tif").c_str(),
                                       env.path("last.tif").c_str());
    const QString other = QStringLiteral("/nowhere/other.tif");

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases{
        {"Open dialog",
         [&] {
             dialogs.queueFileChoice(set, 2);
             trigger(QStringLiteral("mnuFileOpenLocalImage"));
         }},
        {"recent-files menu",
         [&] {
             frame->addToRecentFiles(set);
             frame->addToRecentFiles(other);
             trigger(QStringLiteral("mnuFileMRU_1"));
         }},
        {"command line",
         [&] {
             shell::ShellContext context = frame->shellContext();
             shell::ProcessCommandLine(context, u'"' + set + u'"');
         }},
        {"inline XML on a command line",
         [&] {
             shell::ShellContext context = frame->shellContext();
             shell::ProcessCommandLine(context, u'"' + inlineXml + u'"');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->addToRecentFiles(other);
        dialogs.clear();

        c.run();

        EXPECT_EQ(dialogs.messages().size(), 1u);
        if (!dialogs.messages().empty()) {
            EXPECT_TRUE(dialogs.messages().front().text.startsWith(
                QStringLiteral("The image set could not be opened completely.  ")));
            EXPECT_EQ(dialogs.messages().front().icon, ui::MsgIcon::Critical);
        }
        // The set does not come first; where it was before, it stays.
        EXPECT_EQ(recentFile(1), other);
    }
}

// A set's slide whose selected layer holds an analysis markup, opened in a small frame that then
// grows (a new instance's frame takes its size from the window manager after its first slides
// opened). The growth moves the view, which stays on the slide: the markup moves with it and is
// drawn over the whole of its place, not read from where the view was (a white box).
TEST_F(ImageSetRunTest, AMarkupFollowsTheViewWhenTheWindowGrowsAfterTheSetOpened)
{
    fixture::SlidePlan slidePlan;
    slidePlan.width = 2048;
    slidePlan.height = 1536;
    slidePlan.compression = fixture::TiffCompression::Lzw;
    const QString slide = writeSlide("slide.tif", slidePlan);

    // The markup: one colour, near the slide's lower right corner, partly in the first view.
    constexpr uint16_t kMarkup[3] = {20, 200, 40};
    const QPoint corner(1560, 1150);
    const QSize markupSize(400, 300);
    fixture::SlidePlan markupPlan;
    markupPlan.width = markupSize.width();
    markupPlan.height = markupSize.height();
    markupPlan.levels = 1;
    markupPlan.compression = fixture::TiffCompression::Lzw;
    markupPlan.sample = [&kMarkup](int, int, int sample) { return kMarkup[sample % 3]; };
    markupPlan.description =
        "Markup|OffsetX = " + std::to_string(corner.x()) + "|OffsetY = " + std::to_string(corner.y());
    const QString markup = writeSlide("markup.tif", markupPlan);
    QFile annotations(QString::fromStdString(env.path("slide.xml").string()));
    ASSERT_TRUE(annotations.open(QIODevice::WriteOnly));
    annotations.write(QStringLiteral("<Annotations><Annotation Id=\"1\" Name=\"Result\" Visible=\"1\" Selected=\"1\" "
                                     "MarkupImagePath=\"%1\"><Regions/></Annotation></Annotations>")
                          .arg(markup.toHtmlEscaped())
                          .toUtf8());
    annotations.close();
    // A view as File > Save Image View(s) saves it: its centre and zoom, near the corner.
    const QString set = writeSet("set.wmx", QStringLiteral("<WMX Version=\"1.0\"><Image><URL>%1</URL><X>2040</X>"
                                                           "<Y>1530</Y><Zoom>1</Zoom></Image></WMX>")
                                                .arg(slide.toHtmlEscaped()));

    frame->resize(520, 420);
    QCoreApplication::processEvents();
    shell::ShellContext context = frame->shellContext();
    com::HResult runError = com::E_FAIL;
    ASSERT_TRUE(shell::OpenImageSetFile(context, set, &runError));
    ASSERT_EQ(runError, com::S_OK);
    ASSERT_EQ(frame->loadedImageWindows().size(), 1u);
    pindral::CPindric& control = frame->loadedImageWindows().front()->control();
    int16_t overlay = 0;
    ASSERT_TRUE(control.OverlayVisible(overlay));
    const QSize before = control.size();
    const QPoint firstView(control.viewX(), control.viewY());

    frame->resize(1300, 1000);
    QCoreApplication::processEvents();
    fixture::settleView(control);
    ASSERT_GT(control.width(), before.width() + markupSize.width());
    ASSERT_GT(control.height(), before.height() + markupSize.height());
    ASSERT_NE(QPoint(control.viewX(), control.viewY()), firstView);

    // At zoom 1 the markup covers its own place in the view, pixel for pixel.
    const QImage view = control.grab().toImage();
    const QRect place(corner - QPoint(control.viewX(), control.viewY()), markupSize);
    ASSERT_TRUE(view.rect().contains(place));
    int markupPixels = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x) {
            const QRgb p = view.pixel(x, y);
            const int off = std::abs(qRed(p) - kMarkup[0]) + std::abs(qGreen(p) - kMarkup[1]) +
                            std::abs(qBlue(p) - kMarkup[2]);
            markupPixels += off <= 12 ? 1 : 0;
        }
    EXPECT_GT(markupPixels, place.width() * place.height() * 9 / 10);
}

} // namespace
