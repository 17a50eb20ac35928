#pragma once
// Copies the pixels of one buffer into another, changing the pixel format (RGB 8, grey 8,
// grey 10 in 16-bit words, grey 16) and the size on the way: same size copies, a smaller
// size in both directions averages areas, anything else interpolates. 32-bit float, every
// float-to-integer step truncated. Both buffers hold their whole images and do not overlap.
#include <cstdint>
#include <stdexcept>

class BadImageFormat : public std::exception {
public:
    const char* what() const noexcept override { return "BadImageFormat"; }
};

// Raises BadImageFormat, before writing anything, when a (channels, bits) pair is not one of
// (3, 8), (1, 8), (1, 10), (1, 16). Sizes of 0 or less write nothing.
void ResizeAndConvert(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      int32_t srcChannels, int32_t srcBits, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                      int32_t dstStride, int32_t dstChannels, int32_t dstBits);
