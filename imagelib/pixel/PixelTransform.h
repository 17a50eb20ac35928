#pragma once
// The eight view orientations: writes a packed picture into another buffer turned or flipped.
#include <cstdint>

// Orientation codes: 0 as is, 1 rotated 90 degrees clockwise, 2 rotated 180 degrees,
// 3 rotated 90 degrees counter-clockwise, 4 flipped top to bottom, 5 transposed about the
// anti-diagonal, 6 flipped left to right, 7 transposed.
//
// width and height give the source size on entry and the written size on return (exchanged
// for the odd orientations). Rows are packed (width * bytesPerPixel bytes). Orientation 0
// copies pixels of any size; orientations 1 to 7 take 1, 2, 3, 4, 6 or 8 bytes per pixel (up
// to four samples of 8 or 16 bits, as views without the RGB output hold them). Returns
// false, writing nothing and leaving the sizes, for an orientation outside 0 to 7 or an
// unsupported pixel size. dst and src must not overlap.
bool transformImage(uint8_t* dst, int& width, int& height, const uint8_t* src, int orientation,
                    int bytesPerPixel);
