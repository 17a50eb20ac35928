#pragma once
// Whole-picture JPEG decoding from an open stream, for thumbnail, macro and label side files.
#include <cstdint>
#include <cstdio>
#include <memory>

class cMessenger;

// Decodes the JPEG at the stream's position into width x height RGB pixels (3 bytes each,
// rows top first; grey pictures come out with equal channels). A picture with a side above
// maxSide, other colour spaces and every library error or warning give false with nothing
// handed out; libjpeg's messages go to the messenger as "JPEG error: %s".
// On false, `failedAt` (when given) tells whether the decode failed before its first scanline
// (header, size or colour space: Init) or while the rows were read (Decode).
enum class JpegPictureStage { Init, Decode };
bool decodeJpegPicture(std::FILE* stream, cMessenger* messenger, int maxSide, std::unique_ptr<uint8_t[]>& pixels,
                       int& width, int& height, JpegPictureStage* failedAt = nullptr);
