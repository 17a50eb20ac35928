#pragma once
// Plain picture files for side images and server replies: JPEG (libjpeg), BMP, PPM and TIFF
// (libtiff).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "testing/Pattern.h"

namespace fixture {

// Baseline JPEG of a 1- or 3-channel picture; empty on failure (with `error` set when given).
std::string encodeJpeg(const Image& image, int quality = 90, std::string* error = nullptr);
bool writeJpeg(const std::filesystem::path& path, const Image& image, int quality = 90, std::string* error = nullptr);

// Decodes a JPEG into RGB (3 channels) or grey (1 channel, for grey JPEGs); nothing on error.
std::optional<Image> decodeJpeg(std::string_view bytes, std::string* error = nullptr);

// Uncompressed Windows bitmap: 24-bit for 3 channels, 8-bit with a grey palette for 1 channel
// (rows bottom first, padded to 4 bytes, as the format wants).
std::string encodeBmp(const Image& image);
bool writeBmp(const std::filesystem::path& path, const Image& image);

// Binary PPM (P6) for 3 channels, PGM (P5) for 1 channel, maximum value 255.
std::string encodePpm(const Image& image);
bool writePpm(const std::filesystem::path& path, const Image& image);

// How a TIFF lays out its pixels: strips of `rowsPerStrip` rows, or square tiles of `tileSize`
// (a multiple of 16) when that is above 0; `compression` is libtiff's code (1: none).
struct TiffLayout {
    int rowsPerStrip = 16;
    int tileSize = 0;
    int compression = 1;
};

// TIFF of a 1- or 3-channel picture, 8 bits a sample, samples together; empty on failure.
std::string encodeTiff(const Image& image, const TiffLayout& layout = {});

} // namespace fixture
