#pragma once
// Converters from foreign pixel layouts to the library's RGB images (3 bytes R, G, B per
// pixel, rows top first, no padding): YUYV 4:2:2 both ways for the YUYV tile codec, and the
// Windows bitmap (BMP) from memory and from an open stream for label blobs and side images.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// YUYV rows are width x 2 bytes: each pair of pixels is Y0, U, Y1, V; with an odd width the
// last pixel of a row is Y, U.

// Writes width x 2 x height bytes of YUYV (BT.601 studio range) from width x height RGB pixels.
void rgbToYUYV(const uint8_t* src, uint8_t* dst, int width, int height);

// Writes width x 3 x height RGB bytes from YUYV. It works from the last pixel backwards, so
// src may be the start of dst (in-place widening).
void yuyvToRGB(const uint8_t* src, uint8_t* dst, int width, int height);

// Largest width or height accepted from a BMP header.
constexpr int kMaxBmpSide = 32768;

// Decodes a 24-bit bottom-up BMP of bmpLen bytes, both sides at least 20 pixels, into a new
// RGB image (delete[] by the caller). The width comes back rounded up to a multiple of 4,
// the extra columns white; bytesPerPixel comes back 3. False, with nothing allocated, for
// anything else or for headers that do not agree with the data.
bool decodeBMP(uint8_t** pixels, int* width, int* height, int* bytesPerPixel, const uint8_t* bmp, size_t bmpLen);

// Reads a BMP of 1 or 3 bytes per pixel, both sides above 1, from the stream's current
// position into a new image (delete[] by the caller), bottom-up rows turned top first; 3-byte
// pixels become R, G, B, 1-byte ones stay palette indices. The width comes back rounded up
// to a multiple of 4, the extra columns white (255). False on a short read or bad header.
bool readBMP(std::FILE* stream, int* width, int* height, int* bytesPerPixel, uint8_t** pixels);
