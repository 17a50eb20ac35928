#pragma once
// Scales a rectangle of an interleaved 8-bit RGB buffer to a rectangle of another size: box
// averaging when the picture shrinks both ways, linear interpolation over a one-source-pixel
// window otherwise. Writes only the destination rectangle and allocates nothing.
#include <cstdint>

// The destination height, or the non-positive height itself when there is nothing to do.
int resampleRgbBuffer(uint8_t* destination, int destinationStride, int destinationX, int destinationY,
                      int destinationWidth, int destinationHeight, const uint8_t* source, int sourceStride,
                      int sourceX, int sourceY, int sourceWidth, int sourceHeight);

// The pixels [windowX, windowX + windowWidth) x [windowY, windowY + windowHeight) of the same
// scaling to destinationWidth x destinationHeight, each exactly as the whole scaling makes it,
// written with the window's first pixel at (destinationX, destinationY): a large scaling made
// in pieces. The window's height, or 0 when the window does not lie inside the destination.
int resampleRgbWindow(uint8_t* destination, int destinationStride, int destinationX, int destinationY,
                      int destinationWidth, int destinationHeight, int windowX, int windowY, int windowWidth,
                      int windowHeight, const uint8_t* source, int sourceStride, int sourceX, int sourceY,
                      int sourceWidth, int sourceHeight);
