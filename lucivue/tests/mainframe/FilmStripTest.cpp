// The film strip: tiles numbered from 1, their captions and tags, selection, and the frame
// bringing the chosen tile's window to the front.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "mainframe/FilmStrip.h"
#include "tests/FrameFixture.h"

namespace {

using mainframe::FilmStrip;
using mainframe::FilmStripItem;

class FilmStripTest : public fixture::FrameTest {};

QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

TEST_F(FilmStripTest, TilesAreNumberedFromOneAndClearEmpties)
{
    FilmStrip strip;
    EXPECT_EQ(strip.itemCount(), 0);
    EXPECT_EQ(strip.item(1), nullptr);
    shell::FilmStripItemApi* first = strip.addNewItem(picture(100, 75));
    shell::FilmStripItemApi* second = strip.addNewItem(QImage());
    ASSERT_EQ(strip.itemCount(), 2);
    EXPECT_EQ(strip.item(1), first);
    EXPECT_EQ(strip.item(2), second);
    EXPECT_EQ(strip.item(0), nullptr);
    EXPECT_EQ(strip.item(3), nullptr);

    first->setDescriptionText(QStringLiteral("slide one - Tessaron image"));
    EXPECT_EQ(strip.tile(1)->DescriptionText(), QStringLiteral("slide one - Tessaron image"));
    EXPECT_EQ(strip.tile(1)->toolTip(), QStringLiteral("slide one - Tessaron image"));
    EXPECT_FALSE(strip.tile(1)->picture().isNull());
    EXPECT_TRUE(strip.tile(2)->picture().isNull());

    strip.setSelectedIndex(2);
    strip.clear();
    EXPECT_EQ(strip.itemCount(), 0);
    EXPECT_EQ(strip.SelectedIndex(), 0);
}

TEST_F(FilmStripTest, ClickSelectsAndOnlyAnotherTileRaisesSelectionChanged)
{
    FilmStrip strip;
    strip.resize(140, 400);
    strip.addNewItem(picture(100, 100));
    strip.addNewItem(picture(100, 100));
    strip.show();
    QSignalSpy spy(&strip, &FilmStrip::SelectionChanged);
    QTest::mouseClick(strip.tile(2), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(strip.tile(2)->isSelected());
    QTest::mouseClick(strip.tile(2), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseClick(strip.tile(1), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(strip.tile(2)->isSelected());
}

TEST_F(FilmStripTest, ChosenTileBringsItsWindowToTheFront)
{
    const QString slide = writeSlide();
    mainframe::MainFrame& f = makeFrame();
    f.show();
    imagewindow::ImageWindow* windows[2] = {};
    for (auto*& window : windows) {
        shell::OpenImageRequest request;
        request.imagePath = slide;
        request.windowState = 0;
        window = dynamic_cast<imagewindow::ImageWindow*>(f.OpenImageWindow(request));
        ASSERT_NE(window, nullptr);
    }
    auto& strip = dynamic_cast<FilmStrip&>(f.filmStrip());
    ASSERT_EQ(strip.itemCount(), 2);
    ASSERT_EQ(f.ActiveForm(), windows[1]);
    // The tile that shows the first window.
    int index = 0;
    for (int i = 1; i <= strip.itemCount(); ++i) {
        if (strip.item(i)->tag() == windows[0])
            index = i;
    }
    ASSERT_GT(index, 0);
    strip.setSelectedIndex(index);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.ActiveForm(), windows[0]);
    EXPECT_FALSE(windows[0]->Pindric1->isHidden());
    EXPECT_FALSE(windows[1]->Pindric1->isHidden());
}

} // namespace
