#pragma once
// The image information record: the XML element that describes a whole slide (sizes, sample
// format, compression, title and description, layers with their levels, embedded thumbnail,
// macro and label pictures, ICC profile). The image server sends it, the tile-folder code builds
// it from INI files; cImageFile::parseInfo turns it into the image file model.
#include "base/cXmlNode.h"

#include <cstdint>
#include <memory>

// Limits on what a record may ask the model to hold; a record beyond them is refused.
inline constexpr int kMaxInfoTileSide = 65535;
inline constexpr long long kMaxInfoTilePixels = 1LL << 28;
inline constexpr int kMaxInfoImageSide = 32768;
inline constexpr long long kMaxInfoImagePixels = 1LL << 26;

// Decodes the picture `name` ("thumb", "macro", "label") of a record: its "width", "height"
// (and "zoom" when `zoom` is given) go to the outputs when present; the Base64 JPEG of its
// child "image" (deciphered first when the child carries crypt="IDEA") is decoded into a new
// width x height x 3 buffer handed to `pixels` whatever the result. False only when a picture
// present in the record failed to decode or has sizes beyond the limits.
bool decodeInfoImage(const cXmlNode& record, const char* name, int& width, int& height, double* zoom,
                     std::unique_ptr<uint8_t[]>& pixels);

// The frame size a JPEG stream declares in its first start-of-frame marker; false when the
// bytes hold none.
bool readJpegFrameSize(const uint8_t* data, size_t length, int& width, int& height, int& components);
