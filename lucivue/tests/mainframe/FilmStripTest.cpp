// The film strip: tiles numbered from 1, their captions and tags, selection, and the frame
// bringing the chosen tile's window to the front.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "mainframe/FilmStrip.h"
#include "shell/TwipsPlacer.h"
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
    EXPECT_EQ(strip.SelectedIndex(), -1);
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
    // The picture and the caption select their tile; its progress bar does not.
    QTest::mouseClick(strip.tile(2)->ProgressBar1(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(strip.tile(1)->isSelected());
    QTest::mouseClick(strip.tile(2)->lblDescription(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 3);
    QTest::mouseClick(strip.tile(1)->imgThumbnail(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(FilmStripTest, TilesAreSquareAtTheStripsWidthAndFollowIt)
{
    FilmStrip strip;
    strip.resize(200, 700);
    for (int i = 0; i < 3; ++i)
        strip.addNewItem(picture(100, 50))->setDescriptionText(QStringLiteral("slide %1").arg(i + 1));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    const shell::TwipsPlacer t(&strip);
    const int bar = strip.verticalScrollBar()->sizeHint().width();
    for (int width : {200, 260, 150}) {
        strip.resize(width, 700);
        QCoreApplication::processEvents();
        // The side leaves room for the scroll bar and the margins; gaps before and between.
        const int side = width - bar - t.px(310);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(strip.tile(i)->geometry(), QRect(t.px(150), (i - 1) * side + t.py(150) * i, side, side))
                << width << " " << i;
        // Inside: the picture frame above the caption above the bar, all within the tile.
        FilmStripItem* tile = strip.tile(1);
        EXPECT_EQ(tile->picThumbFrame()->width(), side - t.px(200) - 1) << width;
        EXPECT_EQ(tile->lblDescription()->width(), side - t.px(220)) << width;
        EXPECT_LE(tile->picThumbFrame()->geometry().bottom(), tile->lblDescription()->geometry().top()) << width;
        EXPECT_LE(tile->lblDescription()->geometry().bottom(), tile->ProgressBar1()->geometry().top()) << width;
        EXPECT_LE(tile->ProgressBar1()->geometry().bottom(), side) << width;
        // The picture fills the frame's width or its height and is centred.
        const QRect shown = tile->imgThumbnail()->geometry();
        const QSize frame = tile->picThumbFrame()->size();
        EXPECT_TRUE(shown.width() == frame.width() || shown.height() == frame.height()) << width;
        EXPECT_TRUE(QRect(QPoint(0, 0), frame).contains(shown)) << width;
        EXPECT_NEAR(shown.center().x(), frame.width() / 2, 1) << width;
        EXPECT_NEAR(shown.center().y(), frame.height() / 2, 1) << width;
    }
    const QFont font = strip.tile(1)->lblDescription()->font();
    EXPECT_EQ(font.family(), QStringLiteral("Verdana"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 6.75);
}

// A very thin or very flat slide: its picture spans the frame's height or width, stays inside
// the frame and keeps at least one pixel across.
TEST_F(FilmStripTest, AThinSlidesPictureFitsItsFrameAndKeepsAPixelAcross)
{
    FilmStrip strip;
    strip.resize(200, 700);
    strip.addNewItem(picture(10, 3400));
    strip.addNewItem(picture(3400, 10));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    for (int width : {200, 150}) {
        strip.resize(width, 700);
        QCoreApplication::processEvents();
        for (int i = 1; i <= 2; ++i) {
            FilmStripItem* tile = strip.tile(i);
            const QSize frame = tile->picThumbFrame()->size();
            ASSERT_GT(frame.width(), 1);
            ASSERT_GT(frame.height(), 1);
            const QRect shown = tile->imgThumbnail()->geometry();
            EXPECT_TRUE(QRect(QPoint(0, 0), frame).contains(shown)) << width << " " << i;
            EXPECT_GE(shown.width(), 1) << width << " " << i;
            EXPECT_GE(shown.height(), 1) << width << " " << i;
            if (i == 1)
                EXPECT_EQ(shown.height(), frame.height()) << width;
            else
                EXPECT_EQ(shown.width(), frame.width()) << width;
        }
    }
}

TEST_F(FilmStripTest, OnlyTheBorderMarksTheSelectedTile)
{
    FilmStrip strip;
    strip.resize(140, 400);
    strip.addNewItem(picture(100, 100));
    strip.addNewItem(picture(100, 100));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    const QColor window = strip.tile(1)->palette().color(strip.tile(1)->backgroundRole());
    QTest::mouseClick(strip.tile(2), Qt::RightButton);
    ASSERT_TRUE(strip.tile(2)->isSelected());
    for (int i = 1; i <= 2; ++i) {
        FilmStripItem* tile = strip.tile(i);
        EXPECT_EQ(tile->BorderWidth(), i == 2 ? 8 : 2) << i;
        // Selected or not, the tile's surface keeps the window colour.
        EXPECT_EQ(tile->backgroundRole(), QPalette::Base) << i;
        EXPECT_EQ(tile->palette().color(tile->backgroundRole()), window) << i;
    }
}

TEST_F(FilmStripTest, SelectionFromCodeRaisesNothingAndAnIndexOutsideMarksNoTile)
{
    FilmStrip strip;
    for (int i = 0; i < 3; ++i)
        strip.addNewItem(picture(100, 100));
    EXPECT_EQ(strip.SelectedIndex(), -1);
    QSignalSpy spy(&strip, &FilmStrip::SelectionChanged);
    const auto borders = [&strip] {
        std::vector<int> widths;
        for (int i = 1; i <= strip.itemCount(); ++i)
            widths.push_back(strip.tile(i)->BorderWidth());
        return widths;
    };
    strip.setSelectedIndex(2);
    EXPECT_EQ(borders(), (std::vector<int>{2, 8, 2}));
    for (int index : {0, -1, 4}) {
        strip.setSelectedIndex(index);
        EXPECT_EQ(strip.SelectedIndex(), index);
        EXPECT_EQ(borders(), (std::vector<int>{2, 2, 2})) << index;
    }
    EXPECT_EQ(spy.count(), 0);
    // One tile is never removed on its own.
    FilmStripItem* first = strip.tile(1);
    strip.RemoveItem(1);
    EXPECT_EQ(strip.itemCount(), 3);
    EXPECT_EQ(strip.tile(1), first);
}

TEST_F(FilmStripTest, ReleasesReachTheTileAndTheStripInItsCoordinates)
{
    FilmStrip strip;
    strip.resize(200, 300);
    for (int i = 0; i < 3; ++i)
        strip.addNewItem(picture(100, 100))->setDescriptionText(QStringLiteral("slide"));
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    FilmStripItem* tile = strip.tile(1);
    QSignalSpy tileUp(tile, &FilmStripItem::MouseUp);
    QSignalSpy stripUp(&strip, &FilmStrip::MouseUp);
    QSignalSpy changed(&strip, &FilmStrip::SelectionChanged);

    // The right button on the tile's surface selects it as the left one would.
    QTest::mouseClick(tile, Qt::RightButton, Qt::ShiftModifier, QPoint(3, 3));
    ASSERT_EQ(tileUp.count(), 1);
    EXPECT_EQ(tileUp.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(tileUp.at(0).at(1).value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    EXPECT_EQ(tileUp.at(0).at(2).toInt(), 0);
    ASSERT_EQ(stripUp.count(), 1);
    EXPECT_EQ(stripUp.at(0).at(2).toInt(), 0);
    EXPECT_EQ(stripUp.at(0).at(3).toInt(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(strip.SelectedIndex(), 1);
    // The caption tells the press but not the release.
    QTest::mouseClick(tile->lblDescription(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(tileUp.count(), 1);

    // The gap between the tiles belongs to the strip's panel: the release comes in the strip's
    // coordinates, also when the panel has been scrolled.
    const shell::TwipsPlacer t(&strip);
    QTest::mouseClick(strip.widget(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(stripUp.count(), 2);
    EXPECT_EQ(stripUp.at(1).at(2).toInt(), 3);
    EXPECT_EQ(stripUp.at(1).at(3).toInt(), 3);
    ASSERT_TRUE(strip.verticalScrollBar()->isVisible());
    strip.verticalScrollBar()->setValue(40);
    QCoreApplication::processEvents();
    const int gapTop = strip.tile(2)->geometry().top() - 4; // in the gap above the second tile
    QTest::mouseClick(strip.widget(), Qt::LeftButton, {}, QPoint(5, gapTop));
    ASSERT_EQ(stripUp.count(), 3);
    EXPECT_EQ(stripUp.at(2).at(2).toInt(), 5);
    EXPECT_EQ(stripUp.at(2).at(3).toInt(), gapTop + strip.widget()->y());
    EXPECT_EQ(changed.count(), 1);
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
    QTest::mouseClick(strip.tile(index), Qt::LeftButton, {}, QPoint(2, 2));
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

TEST_F(FilmStripTest, LongWrappedCaptionKeepsItsHeightBelowThePicture)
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
        // The caption keeps its design height whatever its text; the picture keeps its room.
        EXPECT_EQ(shownText.height(), shell::TwipsPlacer(tile).py(FilmStripItem::kCaptionTwips)) << i;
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
