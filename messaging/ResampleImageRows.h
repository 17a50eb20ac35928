#pragma once
// Scaling of a rectangle of 3-byte pixels into a rectangle of another size, for thumbnails,
// macro and label images. The three bytes of a pixel are treated alike, so RGB and BGR both
// work.
#include <cstdint>

// Scales the srcWidth x srcHeight rectangle at (srcLeft, srcTop) of src into the
// dstWidth x dstHeight rectangle at (dstLeft, dstTop) of dst; strides are bytes per row.
// Each direction is enlarged or reduced on its own: when either is enlarged the picture is
// interpolated in both directions, otherwise it is area-averaged. Every byte of the
// destination rectangle is written and nothing outside it; the source rectangle is never
// left. The caller keeps both rectangles inside their images and the two images apart.
// A destination size of 0 or less, or an empty source, writes nothing.
void ResampleImageRows(uint8_t* dst, int32_t dstStride, int32_t dstLeft, int32_t dstTop,
                       int32_t dstWidth, int32_t dstHeight,
                       const uint8_t* src, int32_t srcStride, int32_t srcLeft, int32_t srcTop,
                       int32_t srcWidth, int32_t srcHeight);
