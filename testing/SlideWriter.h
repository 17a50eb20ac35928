#pragma once
// Slide fixtures written with libtiff: tiled or stripped pyramid TIFFs (BigTIFF on request)
// in the directory order of a slide file (base level, thumbnail, further levels, label,
// macro), with deterministic pixels from Pattern.h, and small readers for checking them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/Pattern.h"

namespace fixture {

using SampleFunction = std::function<uint16_t(int x, int y, int sample)>;

enum class TiffCompression {
    None,
    Jpeg,    // Compression 7; YCbCr (fed as RGB) or RGB storage, tables shared per JPEGTABLESMODE
    Lzw,     // Compression 5
    Deflate, // Compression 8 (Adobe deflate)
    Raw,     // any Compression value, tiles or strips pre-encoded by TiffDirectory::encodeTile
};

// One directory (IFD) of a TIFF file.
struct TiffDirectory {
    int width = 0;
    int height = 0;
    // Pixel source; coordinates beyond the picture (padding of edge tiles) are clamped to it.
    PixelFunction pixel{};
    // ImageDepth above 1: the pixels of plane z (plane 0 included). Without it every plane
    // repeats `pixel`. libtiff stores one set of tiles per plane, plane after plane.
    std::function<Rgb(int x, int y, int z)> planePixel{};
    std::optional<uint32_t> subfileType{}; // NewSubfileType (254), written when set
    // SubIFD (330) entries: the next this many directories written become SubIFDs of this one.
    uint16_t subIfdCount = 0;
    bool tiled = true;
    int tileWidth = 256; // multiples of 16
    int tileHeight = 256;
    int rowsPerStrip = 64; // stripped directories; multiples of 16 for JPEG YCbCr
    TiffCompression compression = TiffCompression::Lzw;
    bool jpegYCbCr = true; // JPEG: PhotometricInterpretation 6 (YCbCr), else 2 (RGB)
    int jpegQuality = 90;
    // TIFFTAG_JPEGTABLESMODE: bit 1 quantisation, bit 2 Huffman tables kept in JPEGTables
    // (tag 347) rather than in each tile; 3 is libtiff's default.
    int jpegTablesMode = 3;
    int predictor = 0;       // LZW and deflate: 2 = horizontal differencing; 0 leaves the tag out
    int samplesPerPixel = 3; // 1 grey (MinIsBlack), 2 grey with alpha, 3 RGB, 4 RGBA (alpha 255)
    int bitsPerSample = 8;   // 8 or 16 (16: sample = value * 257; not with JPEG)
    // The stored sample s of pixel (x, y), when set: it replaces the samples taken from the
    // pixel source (the fourth sample included), so that 16-bit samples can use every value.
    // 8-bit directories keep the low byte.
    SampleFunction sample{};
    // PlanarConfiguration 2: each sample in tiles (or strips) of its own, plane after plane.
    bool separatePlanes = false;
    // ExtraSamples (338) of 2- and 4-sample pixels; none leaves the tag out, as some writers do.
    std::optional<uint16_t> extraSample = uint16_t{2}; // 2 = unassociated alpha
    std::string description{}; // ImageDescription (270) when not empty
    // One 8-bit sample per pixel shown through this colour table (PhotometricInterpretation 3,
    // ColorMap 320; entries past the table's end black), as a map of classes is stored; the
    // samples, the indices, come from `sample`.
    std::vector<Rgb> colourTable{};
    uint32_t imageDepth = 0; // ImageDepth (32997) when above 0
    std::string iccProfile{};  // ICC profile (34675) when not empty
    // Raw: the value of the Compression tag (e.g. 33003) and the stored bytes of each tile
    // (tileWidth x tileHeight) or strip (width x rows), given its 8-bit pixels and its index.
    uint16_t rawCompressionCode = 0;
    std::function<std::string(const Image& pixels, int index)> encodeTile{};
};

// Writes the directories in order, in the machine's byte order or big-endian ("MM", as some
// writers do; libtiff swaps 16-bit samples). False with `error` set (libtiff's message) on failure.
bool writeTiff(const std::filesystem::path& path, const std::vector<TiffDirectory>& directories, bool bigTiff = false,
               std::string* error = nullptr, bool bigEndian = false);

// A map of classes as a classifier writes it: one byte of class ID a pixel shown through a
// colour table, LZW-compressed tiles of `tileSide`; class 0 (`left`) fills the left half and
// class 1 (`right`) the right half of a square of `side`.
bool writeClassMap(const std::filesystem::path& path, int side, int tileSide, Rgb left, Rgb right,
                   std::string* error = nullptr);

// A picture stored beside the pyramid: thumbnail, label or macro.
struct PicturePlan {
    int width = 0;
    int height = 0;
    TiffCompression compression = TiffCompression::Lzw;
    bool jpegYCbCr = true;
    int jpegQuality = 90;
    bool tiled = false; // readers expect thumbnails stripped
    int tileSize = 128;
    int rowsPerStrip = 16;
    std::string description{};
    std::optional<uint32_t> subfileType{}; // overrides the role's value (thumbnail: none, label 1, macro 9)
    PixelFunction pixel{};                 // default: thumbnail of the pattern, labelPixel, macroPixel
};

// Where the pyramid levels below the base stand.
enum class LevelLayout {
    Slide,        // main chain, NewSubfileType 0, after a stripped thumbnail in directory 1
    ReducedImage, // main chain, NewSubfileType 1 (reduced-resolution image), sizes rounded up,
                  // as libvips "tiffsave --tile --pyramid" writes them
    SubIfd,       // SubIFDs of the base, NewSubfileType 1, sizes rounded up, as OME-TIFF
                  // writers and "tiffsave --subifd" store them
};

struct SlidePlan {
    int width = 1024;
    int height = 768;
    // Each level halves the previous one: level i has downsample 2^i. `downsamples`, when not
    // empty, lists the downsample of every level instead (the first is normally 1).
    int levels = 3;
    LevelLayout layout = LevelLayout::Slide;
    std::vector<int> downsamples{};
    bool tiled = true;
    int tileWidth = 256;
    int tileHeight = 256;
    int rowsPerStrip = 64;
    TiffCompression compression = TiffCompression::Jpeg;
    bool jpegYCbCr = true;
    int jpegQuality = 90;
    int jpegTablesMode = 3;
    int predictor = 0;
    int samplesPerPixel = 3;
    int bitsPerSample = 8;
    // As in TiffDirectory, for the pyramid directories, given base-level coordinates.
    SampleFunction sample{};
    bool separatePlanes = false;
    std::optional<uint16_t> extraSample = uint16_t{2};
    bool bigTiff = false;
    std::string description{};                    // ImageDescription of the base level
    std::vector<std::string> levelDescriptions{}; // entry i - 1 for level i > 0, when present
    uint32_t imageDepth = 0;                    // ImageDepth of every pyramid directory when above 0
    std::string iccProfile{};                     // ICC profile of the base level
    // Where this slide's pixel (0, 0) lies in the pattern, so that the members of a composite
    // can be cut from one larger picture.
    int64_t patternX = 0;
    int64_t patternY = 0;
    std::optional<PicturePlan> thumbnail{}; // directory 1 when present
    std::optional<PicturePlan> label{};     // after the levels, NewSubfileType 1
    std::optional<PicturePlan> macro{};     // after the label, NewSubfileType 9
    // Raw compression of the pyramid directories (see TiffDirectory).
    uint16_t rawCompressionCode = 0;
    std::function<std::string(const Image& pixels, int index)> encodeTile{};
};

// Directory index of each part of the slide in the written file; -1 when absent.
struct SlideLayout {
    std::vector<int> levels{}; // levels[0] is 0; -1 for a level kept as a SubIFD
    int thumbnail = -1;
    int label = -1;
    int macro = -1;
    int directoryCount = 0;
};

int levelCount(const SlidePlan& plan);
int levelDownsample(const SlidePlan& plan, int level);
// Level sizes: the base size divided by the downsample, rounded down (at least 1).
int levelWidth(const SlidePlan& plan, int level);
int levelHeight(const SlidePlan& plan, int level);
SlideLayout slideLayout(const SlidePlan& plan);

// The pixel written at (x, y) of a level: patternAt(patternX + x * ds, patternY + y * ds).
Rgb expectedPixel(const SlidePlan& plan, int level, int x, int y);
// The whole level as written (before compression).
Image expectedLevel(const SlidePlan& plan, int level);
// The thumbnail's default pixel: the pattern at (x * width / thumbnail width, y * height / thumbnail height).
Rgb thumbnailPixel(const SlidePlan& plan, int x, int y);
// The pixels of the slide's thumbnail, label or macro as written.
Image expectedThumbnail(const SlidePlan& plan);
Image expectedLabel(const SlidePlan& plan);
Image expectedMacro(const SlidePlan& plan);

std::vector<TiffDirectory> slideDirectories(const SlidePlan& plan);
bool writeSlide(const std::filesystem::path& path, const SlidePlan& plan, std::string* error = nullptr);

// Decodes a whole 8-bit directory (plane 0) with libtiff, JPEG YCbCr delivered as RGB.
// RGB and RGBA give 3 channels (alpha dropped), grey gives 1.
// With subIfd >= 0, that SubIFD of the directory instead.
std::optional<Image> readTiffImage(const std::filesystem::path& path, int directory, std::string* error = nullptr,
                                   int subIfd = -1);
// The stored bytes of one tile (or strip, for stripped directories), as TIFFReadRawTile gives them.
std::optional<std::string> readRawTile(const std::filesystem::path& path, int directory, int tile,
                                       std::string* error = nullptr);

} // namespace fixture
