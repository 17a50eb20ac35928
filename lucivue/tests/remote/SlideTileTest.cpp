// The slide tile of the live scanner window: pictures fitted and centred in their boxes, the
// statuses that clear them, the scan id tool tips, clicks on every part and the fixed size.
#include <memory>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "remote/SlideTile.h"
#include "shell/BalloonToolTip.h"
#include "shell/TwipsPlacer.h"
#include "testing/QtApp.h"

namespace {

using remote::Slide;

// A new QImage holds undefined pixels, hence the fill. The tests look at sizes and at whether a
// picture is there, not at its colour.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// The fixture carries the name SlideTile, while the widget under test is remote::Slide.
class SlideTile : public ::testing::Test {
protected:
    // The application object must exist before the first widget is made. Events are processed
    // after show() so that what it posted is delivered before a test measures or clicks.
    void SetUp() override
    {
        fixture::qtApp();
        owned = std::make_unique<Slide>();
        tile = owned.get();
        tile->show();
        QCoreApplication::processEvents();
    }
    // The pointer below refers to this same tile and is good for as long as this one owns it.
    std::unique_ptr<Slide> owned;
    Slide* tile = nullptr;
};

struct FitCase {
    bool macro;
    int width, height;
    QRectF expected; // twips inside the box
};

class SlideTileFit : public SlideTile, public ::testing::WithParamInterface<FitCase> {};

TEST_P(SlideTileFit, PictureIsFittedIntoItsBoxAndCentred)
{
    const FitCase& c = GetParam();
    const QImage image = picture(c.width, c.height);
    // The same checks run for both boxes; the macro flag picks the setter here and the matching
    // getters and widget further down.
    c.macro ? tile->setMacroImage(image) : tile->setLabelImage(image);
    const QRectF placed = c.macro ? tile->macroImageRect() : tile->labelImageRect();
    EXPECT_DOUBLE_EQ(placed.left(), c.expected.left());
    EXPECT_DOUBLE_EQ(placed.top(), c.expected.top());
    EXPECT_DOUBLE_EQ(placed.width(), c.expected.width());
    EXPECT_DOUBLE_EQ(placed.height(), c.expected.height());
    // The image widget lies there in pixels of the screen.
    const shell::TwipsPlacer t(tile);
    // Position and size are turned into pixels one by one, so the expected rectangle must be built
    // the same way; rounding the right and bottom edges instead could differ by a pixel.
    QLabel* shown = c.macro ? tile->imgMacro : tile->imgLabel;
    EXPECT_EQ(shown->geometry(), QRect(t.px(placed.left()), t.py(placed.top()), t.px(placed.width()),
                                       t.py(placed.height())));
    // The tile hands back the picture in its own size; the fitting affects only what is shown.
    EXPECT_EQ((c.macro ? tile->MacroImage() : tile->LabelImage()).size(), image.size());
}

// The macro box is 1515 by 675 twips. For 200 by 100 the factors are 7.575 and 6.75; the smaller
// one gives 1350 by 675, and the spare width is halved: (1515 - 1350) / 2 = 82.5. The label box is
// 735 wide, so 300 by 100 is scaled by 2.45 to 735 by 245 and starts at (675 - 245) / 2 = 215.
INSTANTIATE_TEST_SUITE_P(Boxes, SlideTileFit,
                         ::testing::Values(FitCase{true, 200, 100, {82.5, 0, 1350, 675}},     // limited by height
                                           FitCase{false, 1, 2, {198.75, 0, 337.5, 675}},     // tall label
                                           FitCase{false, 300, 100, {0, 215, 735, 245}},      // limited by width
                                           FitCase{true, 1515, 675, {0, 0, 1515, 675}}));     // same shape

TEST_F(SlideTile, NoPictureShowsNothingAndKeepsThePlace)
{
    tile->setMacroImage(picture(200, 100));
    const QRectF fitted = tile->macroImageRect();
    // A null picture empties the image widget but leaves its rectangle as the last fitting set it.
    tile->setMacroImage(QImage());
    EXPECT_TRUE(tile->MacroImage().isNull());
    EXPECT_TRUE(tile->imgMacro->pixmap().isNull());
    EXPECT_EQ(tile->macroImageRect(), fitted);
    // Before any picture the images keep their design places.
    Slide fresh;
    fresh.setLabelImage(QImage());
    EXPECT_EQ(fresh.labelImageRect(), QRectF(60, 60, 375, 495));
}

TEST_F(SlideTile, StatusesUnknownAndEmptyClearBothPicturesOthersKeepThem)
{
    const struct {
        const char* status;
        // The comparison minds upper and lower case: "Empty" clears the pictures and "empty" does
        // not.
        bool clears;
    } cases[] = {{"Empty", true}, {"Unknown", true}, {"Scanned", false}, {"Present", false},
                 {"Scanning", false}, {"empty", false}};
    for (const auto& c : cases) {
        // Both pictures are set again in each round, because a clearing status before it would
        // leave nothing to keep.
        tile->setLabelImage(picture(10, 20));
        tile->setMacroImage(picture(40, 20));
        tile->setStatus(QString::fromLatin1(c.status));
        EXPECT_EQ(tile->Status(), QString::fromLatin1(c.status));
        EXPECT_EQ(tile->LabelImage().isNull(), c.clears) << c.status;
        EXPECT_EQ(tile->MacroImage().isNull(), c.clears) << c.status;
        EXPECT_EQ(tile->imgMacro->pixmap().isNull(), c.clears) << c.status;
    }
}

TEST_F(SlideTile, BothBoxesTellTheScanIdOrNone)
{
    // A box without a tip gives a null string, which matches none of the expected texts, so a tip
    // that was not made fails the check.
    const auto tipText = [](const QWidget* box) {
        const shell::TipWindow* tip = shell::ToolTipFactory::tipOf(box);
        return tip ? tip->textLabel()->text() : QString();
    };
    tile->setKvdId(QString());
    EXPECT_EQ(tipText(tile->picLabel), QStringLiteral("Image Id: none"));
    EXPECT_EQ(tipText(tile->picMacro), QStringLiteral("Image Id: none"));
    tile->setKvdId(QStringLiteral("7f3a"));
    EXPECT_EQ(tile->KvdId(), QStringLiteral("7f3a"));
    EXPECT_EQ(tipText(tile->picLabel), QStringLiteral("Image Id: 7f3a"));
    EXPECT_EQ(tipText(tile->picMacro), QStringLiteral("Image Id: 7f3a"));
    tile->setURL(QStringLiteral("//host:82/@7f3a"));
    EXPECT_EQ(tile->URL(), QStringLiteral("//host:82/@7f3a"));
}

TEST_F(SlideTile, EveryPartClicksAndDoubleClicksUnlessDisabled)
{
    tile->setLabelImage(picture(10, 20));
    tile->setMacroImage(picture(40, 20));
    QSignalSpy clicks(tile, &Slide::SlideClick);
    QSignalSpy doubles(tile, &Slide::SlideDblClick);
    EXPECT_TRUE(tile->tileEnabled());
    const std::vector<QWidget*> parts{tile->picLabel, tile->picMacro, tile->imgLabel, tile->imgMacro, tile};
    for (bool enabled : {true, false}) {
        tile->setTileEnabled(enabled);
        for (QWidget* part : parts) {
            clicks.clear();
            doubles.clear();
            // The middle of the tile lies inside picMacro, which covers the twips from 720 to
            // 2235, so the tile itself is clicked at its corner.
            const QPoint at = part == tile ? QPoint(0, 0) : part->rect().center();
            QTest::mouseClick(part, Qt::LeftButton, {}, at);
            EXPECT_EQ(clicks.count(), enabled ? 1 : 0) << part->objectName().toStdString();
            // A double click: press and release, the double-click press, its release.
            clicks.clear();
            QTest::mouseClick(part, Qt::LeftButton, {}, at);
            QTest::mouseDClick(part, Qt::LeftButton, {}, at);
            QTest::mouseRelease(part, Qt::LeftButton, {}, at);
            // The whole sequence counts as one click and one double click: the first press and
            // release make the click, and the release after the double click does not add a
            // second.
            EXPECT_EQ(clicks.count(), enabled ? 1 : 0) << part->objectName().toStdString();
            EXPECT_EQ(doubles.count(), enabled ? 1 : 0) << part->objectName().toStdString();
        }
    }
    // Only the left button clicks.
    tile->setTileEnabled(true);
    clicks.clear();
    QTest::mouseClick(tile->imgMacro, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(SlideTile, KeepsItsDesignSizeInTwips)
{
    const shell::TwipsPlacer t(tile);
    // The width is the macro box's left edge plus its width, 720 + 1515 = 2235 twips. The pixel
    // size depends on the screen and is therefore computed with the placer.
    const QSize design(t.px(2235), t.py(675));
    EXPECT_EQ(tile->size(), design);
    // Too narrow and too tall at once, so both directions must return to the design size.
    tile->resize(40, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(tile->size(), design);
    EXPECT_EQ(tile->picMacro->geometry(), QRect(t.px(720), t.py(5), t.px(1515), t.py(675)));
}

} // namespace
