#pragma once
// Snapshot files: the 24-bit RGB pixels of the current view written to disk as a TIFF file
// (uncompressed, or LZW with horizontal differencing) or as a JPEG file, with an optional
// description and ICC profile.
//
// The file is built under an exclusive temporary name in the target's folder and renamed over
// the target only once it is complete, so a failed snapshot never leaves a partial file nor
// destroys an earlier one. Errors go to the context's messenger: 150 for TIFF, 151 for JPEG;
// libtiff and libjpeg messages reach its log as "TIFF error: %s" and "JPEG error: %s".
#include <cstdint>

struct cClientContext;
class cImageFile;

// Snapshot formats; every value from kSnapshotJpeg up writes JPEG.
constexpr int kSnapshotTiff = 0;
constexpr int kSnapshotTiffLzw = 1;
constexpr int kSnapshotJpeg = 2;

// Writes width x height pixels (rows top to bottom, 3 bytes per pixel in red, green, blue
// order, rows of width * 3 bytes). TIFF files carry `description` as ImageDescription when it
// is given and not empty; a JPEG quality outside 1..100 becomes 50. The profile is embedded
// when it is given with a length above 0 (TIFF tag 34675; JPEG APP2 "ICC_PROFILE" markers).
// True when the file was written.
bool saveSnapshot(cClientContext& context, const char* path, const uint8_t* pixels, int width, int height,
                  int format, int quality, const char* description, const uint8_t* iccProfile,
                  int iccProfileLength);

// The same for a view of `file`, embedding the slide's own ICC profile when `embedProfile` is
// set and the slide has one. This is the body of the image file's snapshot operation.
bool saveSnapshot(cClientContext& context, const cImageFile& file, const char* path, const uint8_t* pixels,
                  int width, int height, int format, int quality, const char* description, bool embedProfile);
