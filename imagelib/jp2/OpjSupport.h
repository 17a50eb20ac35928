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
