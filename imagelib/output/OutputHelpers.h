#pragma once
// Small routines of the output writers: sample packing for depths that are not whole bytes,
// the quality mapping used wherever JPEG tiles are coded as YCbCr, the writability test of a
// compression type and the cleaning of texts written into ini files.
#include <cstdint>
#include <string>

// Packs width x rows samples in place into a continuous stream of `bits` bits per sample, most
// significant bit first; 16-bit words carry their value in their top bits. Nothing happens when
// bits is a multiple of 8. Returns 1.
int PackSamples(uint8_t* buffer, int width, int rows, int bits);

// The quality that a requested JPEG quality becomes when tiles are coded as YCbCr (single
// precision, truncated, as the files written so far expect).
int MapJpegQuality(int quality);

// True when the type has a named row of the compression-type table marked writable.
bool IsWritableCompType(int type);

// Every byte at or below the blank (control characters and, read as signed, 128 to 255)
// becomes a blank; leading and trailing blanks, tabs and line breaks are dropped.
std::string cleanText(const std::string& text);
