/*
 * Converts pixels between packed YUYV and RGB with integer arithmetic, and unpacks Windows bitmaps
 * into top-first rows. The YUYV routines work on pairs of pixels that share one U and one V. Both
 * bitmap readers take their fields from parseHeader, check the row length against the output row,
 * then flip the row order and swap red and blue for 3-byte pixels. One finds its rows in a memory
 * block; the other reads a stream strictly forwards, so its reads must stay in file order. Output
 * parameters are set only once the whole image is ready.
 */
#include "codec/PixelFormatConverters.h"

#include "pixel/PixelCopy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Needed because the conversion can leave the byte range and a bare cast would wrap: 278 would
// become 22 instead of 255.
inline uint8_t clampByte(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The weights are scaled by 256 and the 128 rounds to nearest. Black gives 16; white gives (220 *
// 255 + 128) >> 8 = 219, plus 16 = 235, so the result fits a byte without clamping.
inline int lumaOf(int r, int g, int b)
{
    return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
}

// The weights add up to zero, so a grey pixel gives exactly 128. The extremes are 16 and 240,
// which is why the cast needs no clamp; the same holds for V.
inline uint8_t chromaUOf(int r, int g, int b)
{
    return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}

inline uint8_t chromaVOf(int r, int g, int b)
{
    return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Inverse of the three functions above, again scaled by 256. Y 235 with neutral chroma gives (298
// * 219 + 128) >> 8 = 255. Y 255 would give 278, hence the clamping.
inline void yuvToPixel(int y, int u, int v, uint8_t* out)
{
    const int c = y - 16;
    const int d = u - 128;
    const int e = v - 128;
    out[0] = clampByte((298 * c + 409 * e + 128) >> 8);
    out[1] = clampByte((298 * c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clampByte((298 * c + 516 * d + 128) >> 8);
}

// Assembled byte by byte, so the address needs no alignment and the byte order of the host does
// not matter.
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The information header follows directly, so its own length field lies at offset 14.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40; // BITMAPINFOHEADER; the fields read lie in it
// Headers and palette in front of the pixels of a side file; anything larger is no BMP we read.
constexpr uint32_t kMaxPixelOffset = 1u << 20;

// Sides and size are signed 64-bit: a negative height stays recognisable, and the products do not
// overflow. The largest accepted 3-byte image, 32768 x 32768, already takes 3,221,225,472 bytes,
// more than an int holds.
struct BmpHeader {
    uint32_t pixelOffset = 0;
    int64_t width = 0;
    int64_t height = 0;
    int bytesPerPixel = 0;
    int64_t imageSize = 0;
};

// Reads the fields from the 14-byte file header and the information header after it;
// `header` holds at least kFileHeader + kInfoHeader bytes.
bool parseHeader(const uint8_t* header, BmpHeader* out)
{
    if (header[0] != 'B' || header[1] != 'M')
        return false;
    if (le32(header + 14) < kInfoHeader)
        return false; // an OS/2 core header keeps its fields elsewhere
    out->pixelOffset = le32(header + 10);
    out->width = static_cast<int32_t>(le32(header + 18));
    // The cast keeps the sign, so a top-down bitmap arrives with a negative height and fails the
    // lower bound in both readers.
    out->height = static_cast<int32_t>(le32(header + 22));
    // Whole bytes only: 24 bits give 3, while 4 bits give 0, which both callers refuse.
    out->bytesPerPixel = le16(header + 28) / 8;
    out->imageSize = static_cast<int32_t>(le32(header + 34));
    return true;
}

// Expects a value of 0 or more: 21 becomes 24, and 24 stays 24.
inline int64_t roundUp4(int64_t v)
{
    return (v + 3) & ~int64_t(3);
}

} // namespace

void rgbToYUYV(const uint8_t* src, uint8_t* dst, int width, int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = src + size_t(y) * size_t(width) * 3;
        uint8_t* out = dst + size_t(y) * size_t(width) * 2;
        int x = 0;
        for (; x + 1 < width; x += 2, in += 6, out += 4) {
            const int r0 = in[0], g0 = in[1], b0 = in[2];
            const int r1 = in[3], g1 = in[4], b1 = in[5];
            out[0] = static_cast<uint8_t>(lumaOf(r0, g0, b0));
            // The pair shares the mean of its two chroma values; the sum is formed as int, so it
            // cannot wrap before the shift.
            out[1] = static_cast<uint8_t>((chromaUOf(r0, g0, b0) + chromaUOf(r1, g1, b1)) >> 1);
            out[2] = static_cast<uint8_t>(lumaOf(r1, g1, b1));
            out[3] = static_cast<uint8_t>((chromaVOf(r0, g0, b0) + chromaVOf(r1, g1, b1)) >> 1);
        }
        // Only two bytes of the row remain here; a V would land in the next row or behind the
        // buffer.
        if (x < width) {
            out[0] = static_cast<uint8_t>(lumaOf(in[0], in[1], in[2]));
            out[1] = chromaUOf(in[0], in[1], in[2]);
        }
    }
}

void yuyvToRGB(const uint8_t* src, uint8_t* dst, int width, int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    // Backwards, so that the wider RGB rows never overwrite YUYV bytes still to be read.
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* in = src + size_t(y) * size_t(width) * 2;
        uint8_t* out = dst + size_t(y) * size_t(width) * 3;
        int x = width;
        if (width & 1) {
            --x;
            const uint8_t* p = in + size_t(x) * 2;
            // The lone pixel borrows the V of the row's last pair; a 1-pixel row has none.
            const int v = width > 1 ? p[-1] : 128;
            const int yy = p[0];
            const int u = p[1];
            yuvToPixel(yy, u, v, out + size_t(x) * 3);
        }
        // Pairs start at even columns: width 5 leaves x at 4 after the lone pixel, so the pairs
        // follow at 2 and 0, just as for width 4.
        for (x -= 2; x >= 0; x -= 2) {
            const uint8_t* p = in + size_t(x) * 2;
            // All four bytes are taken before either pixel is written, since at the start of an
            // in-place image the output covers them.
            const int y0 = p[0], u = p[1], y1 = p[2], v = p[3];
            uint8_t* o = out + size_t(x) * 3;
            yuvToPixel(y1, u, v, o + 3);
            yuvToPixel(y0, u, v, o);
        }
    }
}

bool decodeBMP(uint8_t** pixels, int* width, int* height, int* bytesPerPixel, const uint8_t* bmp, size_t bmpLen)
{
    if (!pixels || !width || !height || !bytesPerPixel || !bmp || bmpLen < kFileHeader + kInfoHeader)
        return false;
    BmpHeader h;
    if (!parseHeader(bmp, &h) || h.bytesPerPixel != 3)
        return false;
    if (h.width < 20 || h.height < 20 || h.width > kMaxBmpSide || h.height > kMaxBmpSide)
        return false;
    // A stated image size includes the row padding, so dividing by the height gives the stored row
    // length. With size 0 it is computed: 21 pixels take 63 bytes, stored as 64.
    const int64_t rowLength = h.imageSize != 0 ? h.imageSize / h.height : roundUp4(3 * h.width);
    const int64_t outWidth = roundUp4(h.width);
    const int64_t outRow = outWidth * 3;
    // A stored row must hold its pixels and fit the output row, and all rows must lie in the data.
    if (rowLength < 3 * h.width || rowLength > outRow)
        return false;
    if (h.pixelOffset < kFileHeader + kInfoHeader || uint64_t(h.pixelOffset) + uint64_t(rowLength * h.height) > bmpLen)
        return false;

    // The last step that can fail, so nothing after it has to free the buffer.
    uint8_t* out = new (std::nothrow) uint8_t[size_t(outRow * h.height)];
    if (!out)
        return false;
    std::memset(out, 255, size_t(outRow * h.height));
    const uint8_t* data = bmp + h.pixelOffset;
    for (int64_t k = 0; k < h.height; ++k) {
        // The first stored row is the bottom one: with height 20, row 0 of the data goes to row
        // 19.
        uint8_t* row = out + (h.height - 1 - k) * outRow;
        std::memcpy(row, data + k * rowLength, size_t(rowLength));
        exchangeRedBlue(row, size_t(outWidth));
    }
    *pixels = out;
    *width = int(outWidth);
    *height = int(h.height);
    *bytesPerPixel = 3;
    return true;
}

// Nothing rewinds the stream: on failure it stays where reading stopped, on success it stands just
// behind the last row.
bool readBMP(std::FILE* stream, int* width, int* height, int* bytesPerPixel, uint8_t** pixels)
{
    if (!stream || !width || !height || !bytesPerPixel || !pixels)
        return false;
    uint8_t fileHeader[kFileHeader];
    if (std::fread(fileHeader, 1, sizeof fileHeader, stream) != sizeof fileHeader)
        return false;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return false;
    const uint32_t offset = le32(fileHeader + 10);
    // The lower bound guarantees parseHeader its 54 bytes; the upper one limits the allocation
    // that a header can ask for.
    if (offset < kFileHeader + kInfoHeader || offset > kMaxPixelOffset)
        return false;
    // The rest of the headers (and any palette) up to the pixel data.
    std::vector<uint8_t> headers(offset);
    // parseHeader counts its offsets from the start of the file, so the 14 bytes already consumed
    // go back in front.
    std::memcpy(headers.data(), fileHeader, sizeof fileHeader);
    const size_t rest = offset - kFileHeader;
    if (std::fread(headers.data() + kFileHeader, 1, rest, stream) != rest)
        return false;

    BmpHeader h;
    if (!parseHeader(headers.data(), &h))
        return false;
    const int64_t bpp = h.bytesPerPixel;
    if (h.width <= 1 || h.height <= 1 || h.width > kMaxBmpSide || h.height > kMaxBmpSide)
        return false;
    if (bpp != 1 && bpp != 3)
        return false;
    const int64_t imageSize = h.imageSize >= 1 ? h.imageSize : bpp * h.height * h.width;
    const int64_t rowLength = h.imageSize >= 1 ? imageSize / h.height : roundUp4(h.width * bpp);
    const int64_t outWidth = roundUp4(h.width);
    const int64_t outRow = outWidth * bpp;
    // The upper bound keeps each read below inside its output row; the lower one ensures that a
    // row brings all its pixels.
    if (rowLength < h.width * bpp || rowLength > outRow)
        return false;

    uint8_t* out = new (std::nothrow) uint8_t[size_t(outRow * h.height)];
    if (!out)
        return false;
    std::memset(out, 255, size_t(outRow * h.height));
    for (int64_t k = 0; k < h.height; ++k) {
        uint8_t* row = out + (h.height - 1 - k) * outRow;
        if (std::fread(row, 1, size_t(rowLength), stream) != size_t(rowLength)) {
            delete[] out;
            return false;
        }
        if (bpp == 3)
            exchangeRedBlue(row, size_t(outWidth));
    }
    *pixels = out;
    *width = int(outWidth);
    *height = int(h.height);
    *bytesPerPixel = int(bpp);
    return true;
}
