#pragma once
// The block operations shared by the raw and the LZW codec, whose tiles reach the codec as
// the pixels themselves (libtiff does the LZW coding), and the RGB placement that the
// scaled decoders of every codec end with.
#include "codec/cCodec.h"

class cRawPixelCodec : public cCodec {
public:
    // Copies width x 3 x height bytes.
    int compress(uint8_t* dst, const uint8_t* src, int width, int height) override;
    // Copies srcLen bytes, never more than the width x 3 x height of the block, and answers
    // that block size whatever was copied.
    int decompress(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen) override;
    // Places the width x height block, which src must hold in full, into the destination
    // rectangle (placeScaledRGB).
    int decompressScaled(uint8_t* dst, const uint8_t* src, int width, int height, int srcLen, int dstStride,
                         int dstWidth, int dstHeight) override;

protected:
    using cCodec::cCodec;
};

// Copies or resamples a width x height RGB image into the dstWidth x dstHeight rectangle at
// dst, rows dstStride bytes apart (0 or less: contiguous rows). Returns dstWidth x 3 x
// dstHeight, 0 for sizes below 1.
int placeScaledRGB(uint8_t* dst, int dstStride, int dstWidth, int dstHeight, const uint8_t* src, int width,
                   int height);
