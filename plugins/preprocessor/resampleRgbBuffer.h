#pragma once
// Scales a rectangle of an interleaved 8-bit RGB buffer to a rectangle of another size: box
// averaging when the picture shrinks both ways, linear interpolation over a one-source-pixel
// window otherwise. Writes only the destination rectangle and allocates nothing.
#include <cstdint>

// The destination height, or the non-positive height itself when there is nothing to do.
int resampleRgbBuffer(uint8_t* destination, int destinationStride, int destinationX, int destinationY,
                      int destinationWidth, int destinationHeight, const uint8_t* source, int sourceStride,
                      int sourceX, int sourceY, int sourceWidth, int sourceHeight);
