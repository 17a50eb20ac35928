#pragma once
// The OpenJPEG side of the JPEG 2000 wrapper: owners for codecs and images, images built
// from packed pixels, the checks a decoded header must pass, and packing decoded components
// back into interleaved pixels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <openjpeg.h>

struct OpjCodecDeleter {
    void operator()(opj_codec_t* codec) const
    {
        if (codec)
            opj_destroy_codec(codec);
    }
};
using OpjCodecPtr = std::unique_ptr<opj_codec_t, OpjCodecDeleter>;

struct OpjImageDeleter {
    void operator()(opj_image_t* image) const
    {
        if (image)
            opj_image_destroy(image);
    }
};
using OpjImagePtr = std::unique_ptr<opj_image_t, OpjImageDeleter>;

// An image of `components` unsigned components of `bits` (8 or 16) bits from packed,
// interleaved samples (one byte each for 8 bits, else native 16-bit values), origin 0.
// Null when out of memory or the arguments are not usable.
OpjImagePtr opjImageFromPacked(const uint8_t* src, int width, int height, int components, int bits);

// A three-component 8-bit image of luminance and horizontally halved chrominance (full-range
// YCbCr, 4:2:2) from packed RGB.
OpjImagePtr opjImageYcc422FromRgb(const uint8_t* rgb, int width, int height);

// What packing a decoded image gives: the size of component 0, the component count, the
// precision of component 0, and whether the three components are YCbCr with subsampled
// chrominance that packing turns into RGB.
struct OpjShape {
    int width = 0;
    int height = 0;
    int components = 0;
    int bitDepth = 0;
    bool ycc = false;
    // Bytes of one packed sample: 1 up to 8 bits, else 2.
    int bytesPerSample() const { return bitDepth <= 8 ? 1 : 2; }
};

// Checks a header or a decoded image before anything is sized from it: 1 to maxComponents
// components, precisions 1 to 16, subsampling factors 1 to 4 with component 0 not
// subsampled, and a size of at least 1 x 1. False with the reason in `why`.
bool opjDescribe(const opj_image_t* image, int maxComponents, OpjShape& shape, std::string& why);

// Checks that every component of a decoded image carries data of its stated size.
bool opjHasData(const opj_image_t* image);

// Writes the top-left width x height pixels of a decoded image into dst, rows `stride` bytes
// apart, `outComponents` samples a pixel (1 to 4; a grey image fills every output component,
// missing components of a colour image are 0) of `outBytesPerSample` bytes (1: samples deeper
// than 8 bits are scaled down; 2: native 16-bit values). Subsampled components are repeated
// to full size; YCbCr images become RGB. Signed samples are shifted to unsigned.
// width and height must not exceed the shape's.
void opjPack(const opj_image_t* image, const OpjShape& shape, int width, int height, int outComponents,
             int outBytesPerSample, uint8_t* dst, size_t stride);

// What the SIZ marker of a raw code stream declares, read without OpenJPEG: the image
// size (reference grid less its offset), the tile grid and the components with their
// deepest precision.
struct J2kDeclaredSize {
    uint32_t width = 0;
    uint32_t height = 0;
    // The image area on the reference grid: from (x0, y0) up to, not including, (x1, y1).
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint64_t tiles = 0;
    int components = 0;
    int maxBits = 0;
    // Bytes of one packed sample of the deepest component.
    int bytesPerSample() const { return maxBits <= 8 ? 1 : 2; }
};

// The most tiles a code stream handed to a tile codec may declare. OpenJPEG's header reader
// keeps several kilobytes for each declared tile before it decodes anything, so the count
// alone must be bounded; real tile streams hold one tile, or a few dozen at most.
constexpr uint64_t kMaxJ2kTilesPerStream = 1024;

// Reads the SIZ marker that must follow SOC at the start of a code stream. False with the
// reason in `why` when the stream is not a code stream or the marker is malformed.
bool j2kReadDeclaredSize(const uint8_t* data, size_t length, J2kDeclaredSize& size, std::string& why);

// The checks a tile codec makes before OpenJPEG sees an untrusted code stream: the declared
// image, at the resolution level `reduction` below the full one, must fit `capacity` bytes as
// packed pixels of up to maxComponents components, and its tile grid must stay within
// kMaxJ2kTilesPerStream. False with the reason in `why`.
bool j2kFitsTile(const uint8_t* data, size_t length, size_t capacity, int maxComponents, std::string& why,
                 int reduction = 0);
