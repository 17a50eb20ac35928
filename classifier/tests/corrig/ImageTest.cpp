/*
 * Exercises the image container: how it allocates, resizes, copies, views and cuts out bands, and
 * how it refuses impossible requests. Most cases fill an image with values that encode their own
 * position, so a wrong offset shows up as a wrong number. Virtual images share the pixels of their
 * source, while the other constructors copy them, and the tests tell the two apart by changing the
 * source afterwards.
 */
#include <gtest/gtest.h>

#include "classifier/corrig/Image.h"

using Corrig::FloatImage;
using Corrig::Image;
using Corrig::Window;

namespace {

// Pixel value that names band, column and row.
float code(int b, int x, int y)
{
    // For example, band 1, column 2, row 1 gives 10102. Values stay distinct while width and
    // height are at most 100.
    return float(b * 10000 + y * 100 + x);
}

FloatImage coded(int w, int h, int bands)
{
    FloatImage image(w, h, bands);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.getBand(b)[y * w + x] = code(b, x, y);
    return image;
}

// Only exceptions of type E are turned into text. Any other type passes through and fails the
// test, so the expected type is checked along with the message.
template <class E, class F>
std::string thrown(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.message();
    }
    // The marker makes a missing exception show up as a readable text mismatch.
    return "<nothing thrown>";
}

} // namespace

TEST(CorrigImage, SizedConstructorTable)
{
    FloatImage empty(0, 0, 0);
    EXPECT_EQ(empty.getWidth(), 0);
    EXPECT_FALSE(empty.isVirtual());

    FloatImage noBands(5, 4, 0);
    EXPECT_EQ(noBands.getWidth(), 5);
    EXPECT_EQ(noBands.getHeight(), 4);
    EXPECT_EQ(noBands.getNumBands(), 0);
    EXPECT_THROW(noBands.getBand(0), Corrig::ImageException);

    Image<uint8_t> zeroWide(0, 7, 2);
    // Bands without pixels still have distinct non-null pointers, so a null pointer cannot serve
    // as a sign of an empty band.
    EXPECT_NE(zeroWide.getBand(0), nullptr);
    EXPECT_NE(zeroWide.getBand(1), nullptr);
    EXPECT_NE(zeroWide.getBand(0), zeroWide.getBand(1));
    zeroWide.fill(9); // nothing to write
}

TEST(CorrigImage, InitializeToPresentSizeKeepsBuffersAndPixels)
{
    FloatImage image = coded(4, 3, 2);
    const float* before = image.getBand(1);
    // Asking for the size the image already has is no reset: the buffer address and the pixels
    // stay, so callers that need blank pixels must fill them.
    image.initialize(4, 3, 2);
    EXPECT_EQ(image.getBand(1), before);
    EXPECT_EQ(image.getBand(1)[5], code(1, 1, 1));
    image.initialize(2, 2, 1);
    EXPECT_EQ(image.getWidth(), 2);
    EXPECT_EQ(image.getNumBands(), 1);
    EXPECT_THROW(image.getBand(1), Corrig::ImageException);
    image.clear();
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getNumBands(), 0);
}

TEST(CorrigImage, VirtualViewReadsSourceRefusesWritesAndCopiesDeep)
{
    FloatImage source = coded(3, 2, 3);
    // The view presents band 2 of source as its own band 0 without copying, so source must outlive
    // it. It is const because only the const getBand() works on a virtual image.
    const FloatImage view(source, 2, true);
    EXPECT_TRUE(view.isVirtual());
    EXPECT_EQ(view.getNumBands(), 1);
    EXPECT_EQ(view.getBand(0), static_cast<const FloatImage&>(source).getBand(2));

    FloatImage& writable = const_cast<FloatImage&>(view);
    EXPECT_EQ(thrown<Fenwar::UnexpectedException>([&] { writable.getBand(0); }),
              "Illegal invoke of non-const Image::getBand() on virtual Image");
    EXPECT_EQ(thrown<Fenwar::UnexpectedException>([&] { writable.fill(1.f); }),
              "Illegal invoke of Image::fill() on virtual Image");
    EXPECT_EQ(source.getBand(2)[0], code(2, 0, 0));

    // Copying a view yields an image with its own pixels: the -1 written to source below appears
    // in the view, while the copy keeps 20101.
    FloatImage copy(view);
    EXPECT_FALSE(copy.isVirtual());
    source.getBand(2)[4] = -1;
    EXPECT_EQ(copy.getBand(0)[4], code(2, 1, 1));
    EXPECT_EQ(view.getBand(0)[4], -1);

    FloatImage bandCopy(source, 1, false);
    EXPECT_FALSE(bandCopy.isVirtual());
    EXPECT_EQ(bandCopy.getBand(0)[5], code(1, 2, 1));
}

TEST(CorrigImage, WindowConstructorTable)
{
    const FloatImage source = coded(10, 10, 2);
    // A size of 0 ignores its offset: whole rows, all bands.
    const FloatImage rows(source, Window{5, 2, 0, 0, 3, 0});
    // The width of 0 cancels the column offset 5, so rows 2 to 4 are taken whole. Row 2, column 9
    // of the result is therefore source row 4, column 9.
    ASSERT_EQ(rows.getWidth(), 10);
    ASSERT_EQ(rows.getHeight(), 3);
    ASSERT_EQ(rows.getNumBands(), 2);
    EXPECT_EQ(rows.getBand(0)[0], code(0, 0, 2));
    EXPECT_EQ(rows.getBand(1)[2 * 10 + 9], code(1, 9, 4));

    const FloatImage part(source, Window{3, 1, 1, 4, 2, 1});
    ASSERT_EQ(part.getWidth(), 4);
    ASSERT_EQ(part.getHeight(), 2);
    ASSERT_EQ(part.getNumBands(), 1);
    EXPECT_EQ(part.getBand(0)[0], code(1, 3, 1));
    // Index 7 in a window 4 wide is its row 1, column 3; adding the offsets 1 and 3 gives source
    // row 2, column 6.
    EXPECT_EQ(part.getBand(0)[7], code(1, 6, 2));
}

TEST(CorrigImage, BandsAndWindowsOutsideTheSourceAreRefused)
{
    const FloatImage source = coded(10, 10, 2);
    // The first three windows pass the edge by one in a single dimension: 7 + 4 columns of 10, 9 +
    // 2 rows of 10, and 1 + 2 bands of 2. The last starts before column 0.
    for (const Window& w : {Window{7, 0, 0, 4, 1, 1}, Window{0, 9, 0, 1, 2, 1}, Window{0, 0, 1, 1, 1, 2},
                            Window{-1, 0, 0, 2, 2, 1}})
        EXPECT_THROW(FloatImage(source, w), Corrig::ImageException) << Corrig::windowText(w);
    EXPECT_THROW(FloatImage(source, 2, false), Corrig::ImageException);
    EXPECT_THROW(FloatImage(source, -1, true), Corrig::ImageException);
    EXPECT_THROW(source.getBand(2), Corrig::ImageException);
}

TEST(CorrigImage, SizesBeyondMemoryAreAnImageExceptionWithTheWholeByteCount)
{
    // 2^20 · 2^20 pixels of 4 bytes are 2^42 bytes; the message needs 64-bit arithmetic to state
    // that.
    EXPECT_EQ(thrown<Corrig::ImageException>([] { FloatImage(1 << 20, 1 << 20, 1); }),
              "Out of memory while initializing image (4398046511104 bytes)");
    // The 32-bit product of these would wrap to a small buffer.
    EXPECT_EQ(thrown<Corrig::ImageException>([] { Image<uint8_t>(65536, 65536, 65536); }),
              "Out of memory while initializing image (281474976710656 bytes)");
    EXPECT_THROW(Image<int32_t>(-3, 4, 1), Corrig::ImageException);

    FloatImage image = coded(4, 4, 1);
    EXPECT_THROW(image.initialize(1 << 20, 1 << 20, 1), Corrig::ImageException);
    // A failed resize leaves an empty image, not the old 4 x 4 one, so the reported size never
    // promises pixels that are gone. The former contents are lost.
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getHeight(), 0);
    EXPECT_EQ(image.getNumBands(), 0);
}
