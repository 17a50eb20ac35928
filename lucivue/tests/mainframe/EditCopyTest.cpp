// Edit > Copy: the active view with its annotations on the clipboard as a top-down 24-bit
// bitmap whose width is the control's rounded up to a multiple of 4.
#include <cstring>

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include "../FrameFixture.h"
#include "imagewindow/ImageWindow.h"
#include "pindral/control/CPindric.h"

namespace {

using fixture::settleView;

using mainframe::MainFrame;

// Builds the value from its highest byte down: the bytes 2C 01 00 00 give 0x012C, which is 300.
// The cast to uint8_t matters because a plain char may be signed, and 0xFF would then fill the
// upper bits with ones. A size above 4 would push bytes out of the result.
uint32_t readLittleEndian(const QByteArray& bytes, int offset, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

TEST(EditCopyBitmap, WidthIsRoundedUpToAMultipleOfFour)
{
    // The widths 484 to 487 cover the four remainders of a division by 4; 0 must stay 0 and not
    // become 4.
    const int cases[][2] = {{485, 488}, {484, 484}, {486, 488}, {487, 488}, {488, 488}, {1, 4}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MainFrame::CopyBitmapWidth(c[0]), c[1]) << c[0];
}

TEST(EditCopyBitmap, HeadersAndTopDownRows)
{
    const int width = 488;
    const int height = 300;
    // 488 pixels make a row of 1464 bytes, itself a multiple of 4, so rows follow each other
    // without padding.
    QByteArray pixels(width * 3 * height, '\0');
    // First row red, last row blue, pixels in the order blue, green, red.
    for (int x = 0; x < width; ++x) {
        pixels[x * 3 + 2] = char(0xFF);
        pixels[(height - 1) * width * 3 + x * 3] = char(0xFF);
    }
    const QByteArray bitmap = MainFrame::CopySnapBitmap(pixels, width, height);
    // 54 is the 14-byte file header plus the 40-byte info header. This is an ASSERT because the
    // reads below index into the array.
    ASSERT_EQ(bitmap.size(), 54 + pixels.size());
    EXPECT_EQ(bitmap.left(2), QByteArray("BM"));
    EXPECT_EQ(readLittleEndian(bitmap, 2, 4), uint32_t(54 + pixels.size()));
    EXPECT_EQ(readLittleEndian(bitmap, 6, 4), 0u);
    EXPECT_EQ(readLittleEndian(bitmap, 10, 4), 54u);
    EXPECT_EQ(readLittleEndian(bitmap, 14, 4), 40u);
    EXPECT_EQ(readLittleEndian(bitmap, 18, 4), 488u);
    // A negative height marks rows stored from the top down. Read unsigned it is 4294966996, and
    // the cast turns that back into -300.
    EXPECT_EQ(int32_t(readLittleEndian(bitmap, 22, 4)), -300);
    EXPECT_EQ(readLittleEndian(bitmap, 26, 2), 1u);
    EXPECT_EQ(readLittleEndian(bitmap, 28, 2), 24u);
    for (int offset = 30; offset < 54; offset += 4)
        EXPECT_EQ(readLittleEndian(bitmap, offset, 4), 0u) << offset;

    QImage picture;
    // Qt's own reader checks the result independently: swapped colours or flipped rows would
    // change the two corner pixels.
    ASSERT_TRUE(picture.loadFromData(bitmap, "BMP"));
    EXPECT_EQ(picture.size(), QSize(488, 300));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(487, 299), qRgb(0, 0, 255));
}

TEST(EditCopyBitmap, TooFewPixelBytesGiveNothing)
{
    // One byte short of the 439200 needed.
    EXPECT_TRUE(MainFrame::CopySnapBitmap(QByteArray(488 * 3 * 300 - 1, '\0'), 488, 300).isEmpty());
    EXPECT_TRUE(MainFrame::CopySnapBitmap(QByteArray(), 0, 0).isEmpty());
    EXPECT_TRUE(MainFrame::CopySnapBitmap(QByteArray(12, '\0'), 4, -1).isEmpty());
    // Surplus bytes are accepted: 17 are given where 12 are needed.
    EXPECT_FALSE(MainFrame::CopySnapBitmap(QByteArray(4 * 3 + 5, '\0'), 4, 1).isEmpty());
}

class EditCopyTest : public fixture::FrameTest {
protected:
    EditCopyTest() { lockMissingCommands = false; }
    void SetUp() override
    {
        FrameTest::SetUp();
        makeFrame();
        frame->show();
    }
    void copy()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuCopy"));
        ASSERT_NE(item, nullptr);
        // QAction ignores trigger() while disabled, and the test without a window would then pass
        // without running the command.
        item->setEnabled(true);
        item->trigger();
    }
};

TEST_F(EditCopyTest, ViewOfTheActiveWindowGoesOnTheClipboard)
{
    auto* window = openSlide("slide.tif");
    ASSERT_NE(window, nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    pindral::CPindric& control = window->control();
    // 485 is no multiple of 4, so the picture below has to come out 3 pixels wider than the
    // control.
    control.resize(485, 300);
    settleView(control);
    ASSERT_EQ(control.width(), 485);
    int32_t withAnnotations = -1;
    if (control.SnapData(withAnnotations).isEmpty())
        GTEST_SKIP() << "the navigation control hands back no view pixels";
    copy();
    const QImage picture = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(488, 300));
}

TEST_F(EditCopyTest, WithoutWindowTheClipboardKeepsWhatItHeld)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
