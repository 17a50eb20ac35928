// The film strip: tiles numbered from 1, their captions and tags, selection, and the frame
// bringing the chosen tile's window to the front.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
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

// The tile (from 1) that shows `window`, 0 for none.
int tileOf(const FilmStrip& strip, const imagewindow::ImageWindow* window)
{
    for (int i = 1; i <= strip.itemCount(); ++i) {
        if (strip.item(i)->tag() == static_cast<const shell::ImageWindowApi*>(window))
            return i;
    }
    return 0;
}

TEST_F(FilmStripTest, HighlightFollowsTheActiveWindowAndAReopenedSlide)
{
    mainframe::MainFrame& f = makeFrame();
    f.show();
    std::vector<imagewindow::ImageWindow*> windows;
    for (const char* name : {"one.tif", "two.tif", "three.tif"})
        windows.push_back(openSlide(name));
    ASSERT_EQ(windows.size(), 3u);
    auto& strip = dynamic_cast<FilmStrip&>(f.filmStrip());
    auto highlighted = [&strip] {
        std::vector<int> on;
        for (int i = 1; i <= strip.itemCount(); ++i) {
            if (strip.tile(i)->isSelected())
                on.push_back(i);
        }
        return on;
    };
    // The newest window is active and highlighted.
    EXPECT_EQ(highlighted(), std::vector<int>{tileOf(strip, windows[2])});

    for (imagewindow::ImageWindow* window : {windows[0], windows[1], windows[2], windows[0]}) {
        f.mdiArea()->setActiveSubWindow(window->subWindow());
        QCoreApplication::processEvents();
        ASSERT_EQ(f.ActiveForm(), window);
        EXPECT_EQ(highlighted(), std::vector<int>{tileOf(strip, window)}) << window->Caption().toStdString();
    }

    // Closing the active window and opening its slide again highlights the new window.
    const QString path = windows[0]->Tag;
    ASSERT_TRUE(windows[0]->subWindow()->close());
    QCoreApplication::processEvents();
    ASSERT_NE(f.ActiveForm(), nullptr);
    EXPECT_EQ(highlighted(), std::vector<int>{tileOf(strip, f.ActiveForm())});
    shell::OpenImageRequest request;
    request.imagePath = path;
    auto* reopened = dynamic_cast<imagewindow::ImageWindow*>(f.OpenImageWindow(request));
    ASSERT_NE(reopened, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.ActiveForm(), reopened);
    EXPECT_EQ(highlighted(), std::vector<int>{tileOf(strip, reopened)});
}

TEST_F(FilmStripTest, ARowLaysTheTilesSideBySideFromTheNextLayoutOn)
{
    FilmStrip strip;
    strip.resize(300, 400);
    for (int i = 0; i < 3; ++i)
        strip.addNewItem(picture(100, 80))->setDescriptionText(QStringLiteral("slide %1").arg(i + 1));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QCoreApplication::processEvents();
    EXPECT_EQ(strip.Orientation(), 0);
    auto at = [&strip](int i) { return strip.tile(i)->geometry(); };
    auto inAColumn = [&](int first, int last) {
        for (int i = first; i < last; ++i)
            if (at(i + 1).top() <= at(i).bottom() || at(i + 1).center().x() != at(i).center().x())
                return false;
        return true;
    };
    ASSERT_TRUE(inAColumn(1, 3));

    // The orientation is only stored: the tiles stay in their column until the next layout.
    strip.setOrientation(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(strip.Orientation(), 1);
    EXPECT_TRUE(inAColumn(1, 3));

    // A resize lays them out in a row, which scrolls sideways when it does not fit.
    strip.resize(300, 220);
    QCoreApplication::processEvents();
    for (int i = 1; i < 3; ++i) {
        EXPECT_GT(at(i + 1).left(), at(i).right()) << i;
        EXPECT_EQ(at(i + 1).center().y(), at(i).center().y()) << i;
    }
    EXPECT_TRUE(strip.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(strip.verticalScrollBar()->isVisible());
    // The selected tile is scrolled into view along the row.
    strip.setSelectedIndex(3);
    QCoreApplication::processEvents();
    EXPECT_GT(strip.horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(strip.viewport()->rect().contains(strip.tile(3)->geometry().translated(strip.widget()->pos())));

    // Back to a column with the next tile added.
    strip.setOrientation(0);
    strip.addNewItem(QImage());
    QCoreApplication::processEvents();
    EXPECT_TRUE(inAColumn(1, 4));
    EXPECT_FALSE(strip.horizontalScrollBar()->isVisible());
}

TEST_F(FilmStripTest, LongWrappedCaptionStaysBelowThePicture)
{
    FilmStrip strip;
    strip.resize(140, 600);
    strip.addNewItem(picture(100, 80))
        ->setDescriptionText(QStringLiteral("a_slide_with_a_very_long_name_from_another_scanner_2026-12-17.tif - Tessaron image"));
    strip.addNewItem(picture(100, 80))->setDescriptionText(QStringLiteral("short.tif"));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QCoreApplication::processEvents();
    for (int i = 1; i <= strip.itemCount(); ++i) {
        FilmStripItem* tile = strip.tile(i);
        QList<QLabel*> labels = tile->findChildren<QLabel*>();
        labels.removeAll(tile->lblAlternate()); // shown in the picture's place only without one
        ASSERT_EQ(labels.size(), 2);
        QWidget* pictureFrame = labels[0]->parentWidget();
        QLabel* text = labels[1];
        const QRect shownText = text->geometry();
        EXPECT_GE(shownText.top(), pictureFrame->geometry().bottom()) << i;
        // The whole wrapped caption fits: its lines are not cut at the tile's edges.
        EXPECT_GE(shownText.height(), text->heightForWidth(shownText.width())) << i;
        EXPECT_TRUE(tile->rect().contains(shownText)) << i;
        // No word is wider than the caption, so wrapping never cuts one at the edge.
        for (const QString& word : text->text().split(u' '))
            EXPECT_LE(text->fontMetrics().horizontalAdvance(word), shownText.width()) << word.toStdString();
    }
    // Where the picture ends, the tile below begins after the first one's caption.
    EXPECT_GT(strip.tile(2)->geometry().top(), strip.tile(1)->geometry().bottom());
}

} // namespace

namespace {

class FilmStripScrollTest : public fixture::FrameTest {};

TEST_F(FilmStripScrollTest, TheStripScrollsToEachNewlyOpenedSlidesTile)
{
    makeFrame();
    frame->resize(900, 560);
    frame->show();
    QCoreApplication::processEvents();
    auto* shown = frame->findChild<FilmStrip*>();
    ASSERT_NE(shown, nullptr);
    FilmStrip& strip = *shown;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "slide" + std::to_string(i) + ".tif";
        ASSERT_NE(openSlide(name), nullptr) << name;
        QCoreApplication::processEvents();
        FilmStripItem* tile = strip.tile(strip.itemCount());
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(strip.SelectedIndex(), i + 1);
        // The new tile is wholly in the strip's view, from its top to its bottom.
        const int top = tile->mapTo(strip.viewport(), QPoint(0, 0)).y();
        EXPECT_GE(top, 0) << name;
        EXPECT_LE(top + tile->height(), strip.viewport()->height()) << name;
    }
    // There were more tiles than the strip shows at once.
    EXPECT_GT(strip.verticalScrollBar()->value(), 0);
}

} // namespace
