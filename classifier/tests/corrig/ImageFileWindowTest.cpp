/*
 * Checks how reads and writes treat the window they are given. A window holds column, row and band
 * offsets followed by width, height and depth, and it is resolved against the file before pixels
 * move. The tests cover the resolved sizes, the refusal of windows outside the file, conversion
 * between pixel types, writes that must be all or nothing, reuse of the image's buffers and the
 * trace lines. Expected pixels are computed from the ramp formula, so a shift by one column, row
 * or band is noticed.
 */
#include <gdal.h>

#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::ByteImage;
using Corrig::FloatImage;
using Corrig::ImageFile;
using Corrig::ImageFileException;
using Corrig::Window;

namespace {

// Pairs a window as asked for with the image size it resolves to and with the file position that
// the image's first pixel must come from.
struct ReadCase {
    Window window;
    int width, height, bands;
    int firstColumn, firstRow, firstBand;
};

} // namespace

class CorrigImageFileWindow : public RasterTest {};

TEST_F(CorrigImageFileWindow, ReadWindowTable)
{
    const ImageFile file(ramp, ImageFile::ReadOnly);
    // A size of 0 or -1 takes the whole axis. Window{5, 0, 0, 0, 2, 1} therefore gives 16 columns
    // starting at column 0, and not the 11 columns behind the offset.
    const ReadCase cases[] = {
        {Window{0, 0, 0, 0, 0, 0}, kWidth, kHeight, 3, 0, 0, 0},
        // A size of 0 ignores its offset.
        {Window{5, 0, 0, 0, 2, 1}, kWidth, 2, 1, 0, 0, 0},
        {Window{0, 3, 0, -1, 1, 0}, kWidth, 1, 3, 0, 3, 0},
        // File bands 2 and 3 into image bands 0 and 1.
        {Window{2, 4, 1, 3, 5, 2}, 3, 5, 2, 2, 4, 1},
        // Reaching exactly to the last column, row and band.
        {Window{kWidth - 1, kHeight - 1, 2, 1, 1, 1}, 1, 1, 1, kWidth - 1, kHeight - 1, 2},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(Corrig::windowText(c.window));
        ByteImage image;
        file.read(image, c.window);
        ASSERT_EQ(image.getWidth(), c.width);
        ASSERT_EQ(image.getHeight(), c.height);
        ASSERT_EQ(image.getNumBands(), c.bands);
        for (int b = 0; b < c.bands; ++b)
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    ASSERT_EQ(image.getBand(b)[y * c.width + x],
                              rampValue(c.firstBand + b, c.firstColumn + x, c.firstRow + y));
    }
}

TEST_F(CorrigImageFileWindow, WindowsOutsideTheFileAreRefusedWithTheResolvedNumbers)
{
    // A width of -1 also becomes 16 but, unlike 0, keeps its offset. An offset of 5 then reaches
    // past the last column and is refused, with the resolved width in the message.
    ImageFile file(ramp, ImageFile::ReadOnly);
    const std::pair<Window, std::string> cases[] = {
        {Window{5, 0, 0, -1, 0, 0}, "x offset 5 and width 16"},
        {Window{kWidth, 0, 0, 1, 1, 1}, "x offset 16 and width 1"},
        {Window{-1, 0, 0, 2, 1, 1}, "x offset -1 and width 2"},
        {Window{0, kHeight - 1, 0, 1, 2, 1}, "y offset 11 and height 2"},
        {Window{0, 0, 2, 1, 1, 2}, "z offset 2 and depth 2"},
        // Wrong on every axis: the columns are reported.
        {Window{99, 99, 99, 1, 1, 1}, "x offset 99 and width 1"},
    };
    for (const auto& [window, numbers] : cases) {
        const std::string axis = numbers.substr(0, 1);
        const std::string tail = " called with invalid window " + numbers;
        ByteImage image;
        EXPECT_EQ(thrownMessage<ImageFileException>([&] { file.read(image, window); }), "ImageFile::read()" + tail);
        // One row and one band are enough even for windows asking for two: the expected message is
        // about the window, so the window is checked before its size is compared with the image.
        ByteImage out(window.width > 0 ? window.width : kWidth, 1, 1);
        EXPECT_EQ(thrownMessage<ImageFileException>([&] { file.write(out, window); }), "ImageFile::write()" + tail);
    }
    ImageFile closed;
    ByteImage image(1, 1, 1);
    EXPECT_EQ(thrownMessage<ImageFileException>([&] { closed.read(image, Window{}); }),
              "ImageFile::read() called on non-open ImageFile");
    EXPECT_EQ(thrownMessage<ImageFileException>([&] { closed.write(image, Window{}); }),
              "ImageFile::write() called on non-open ImageFile");
}

TEST_F(CorrigImageFileWindow, GdalConvertsFileTypesToTheImageType)
{
    const std::string wide = file("wide.tif");
    const std::string real = file("real.tif");
    ASSERT_TRUE(writeUInt16Tiff(wide, 8, 3));
    ASSERT_TRUE(writeFloat32Tiff(real, 8, 3));
    ByteImage bytes;
    FloatImage floats;
    // Each temporary object closes its file at the end of the statement. The same file is read
    // once as bytes and once as floats, so the difference comes from the image type alone.
    ImageFile(wide, ImageFile::ReadOnly).read(bytes, Window{});
    ImageFile(wide, ImageFile::ReadOnly).read(floats, Window{});
    EXPECT_EQ(bytes.getBand(0)[2 * 8 + 1], wideValue(1, 2));
    EXPECT_EQ(bytes.getBand(0)[2 * 8 + 5], 255); // 502 saturates
    // The value 502 in column 5 of row 2, cut to 255 in the byte image, arrives whole in the float
    // image.
    EXPECT_EQ(floats.getBand(0)[2 * 8 + 5], float(wideValue(5, 2)));
    ImageFile(real, ImageFile::ReadOnly).read(floats, Window{});
    EXPECT_EQ(floats.getBand(0)[1 * 8 + 3], floatValue(3, 1));
    // A negative value in the file must survive as well.
    EXPECT_EQ(floats.getBand(0)[0], -2.0f);
}

TEST_F(CorrigImageFileWindow, WriteGoesToTheWindowAndAMismatchWritesNothing)
{
    ImageFile file(ramp, ImageFile::Update);
    // The depth of 0 stands for all three bands, which matches the three bands of the patch. It
    // covers columns 4 and 5 and rows 5 to 7.
    ByteImage patch(2, 3, 3);
    patch.fill(200);
    file.write(patch, Window{4, 5, 0, 2, 3, 0});

    // Three bands against a depth of two, and against the file's band count through depth 0.
    ByteImage wrong(2, 3, 3);
    wrong.fill(1);
    EXPECT_EQ(thrownMessage<ImageFileException>([&] { file.write(wrong, Window{0, 0, 1, 2, 3, 2}); }),
              "ImageFile::write() called with image and window arguments of differing size");
    ByteImage twoBands(2, 3, 2);
    twoBands.fill(1);
    EXPECT_THROW(file.write(twoBands, Window{0, 0, 0, 2, 3, 0}), ImageFileException);
    // Closing first makes the object below open the file afresh rather than join this one.
    file.close();

    ByteImage all;
    ImageFile(ramp, ImageFile::ReadOnly).read(all, Window{});
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Every pixel outside the patch must still hold the ramp, including the corner at
                // the origin where both refused writes were aimed.
                const bool inPatch = x >= 4 && x < 6 && y >= 5 && y < 8;
                ASSERT_EQ(all.getBand(b)[y * kWidth + x], inPatch ? 200 : rampValue(b, x, y)) << b << x << y;
            }
}

TEST_F(CorrigImageFileWindow, ReadIntoAnImageOfTheWindowSizeKeepsItsBuffers)
{
    const ImageFile file(ramp, ImageFile::ReadOnly);
    FloatImage image(4, 4, 3);
    // The address is remembered because a read into an image that already has the right size, here
    // 4 by 4 with 3 bands, must fill the existing buffers. Pointers taken before the read then
    // stay valid.
    const float* band1 = image.getBand(1);
    file.read(image, Window{1, 1, 0, 4, 4, 0});
    EXPECT_EQ(image.getBand(1), band1);
    EXPECT_EQ(image.getBand(1)[0], float(rampValue(1, 1, 1)));
}

TEST_F(CorrigImageFileWindow, ReadAndWriteTraceTheWindowAsGiven)
{
    CaptureHandler capture;
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask | 16, &capture);
    ImageFile file(ramp, ImageFile::Update);
    // Drops the lines written while opening, so the expected text starts with the first read.
    capture.pieces.clear();
    ByteImage image;
    // The trace shows width x height + column + row, here 3x5+2+4; band offset and depth do not
    // appear in it.
    file.read(image, Window{2, 4, 1, 3, 5, 2});
    file.write(image, Window{2, 4, 1, 3, 5, 2});
    // The offset of a zero size is traced as given, before it is passed over.
    file.read(image, Window{5, 0, 0, 0, 2, 1});
    ImageFile closed;
    // The read is traced before the open check: the line appears with an empty file name, and no
    // exit line follows because the call throws.
    EXPECT_THROW(closed.read(image, Window{1, 2, 0, 3, 4, 0}), ImageFileException);
    EXPECT_EQ(capture.text(), "ImageFile::read() invoked on " + ramp + " for window: 3x5+2+4\n" +
                                  "ImageFile::read() for " + ramp + " exited\n" +
                                  "ImageFile::write() invoked on " + ramp + " for window: 3x5+2+4\n" +
                                  "ImageFile::write() for " + ramp + " exited\n" +
                                  "ImageFile::read() invoked on " + ramp + " for window: 0x2+5+0\n" +
                                  "ImageFile::read() for " + ramp + " exited\n" +
                                  "ImageFile::read() invoked on  for window: 3x4+1+2\n");
}
