#pragma once
// The YUYV 4:2:2 codec: tiles stored as two bytes per pixel (Y0 U Y1 V per pair of pixels).
#include "codec/cCodec.h"

#include <vector>

class cCodecYUYV : public cCodec {
public:
    cCodecYUYV();
    ~cCodecYUYV() override;

    // RGB to YUYV; returns width x 2 x height.
    int compress(uint8_t* dst, const uint8_t* src, int width, int height) override;
    // YUYV (srcLen at least width x 2 x height) to RGB; returns width x 3 x height.
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) override;
    // Decodes straight into dst when the sizes agree and the rows are contiguous, else through
    // a temporary RGB image that is copied or resampled into the rectangle.
    int decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                         int dstWidth, int dstHeight) override;

private:
    std::vector<uint8_t> scratch_; // the temporary image, kept for the next block
};
