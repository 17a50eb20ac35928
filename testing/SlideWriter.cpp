/*
 * Builds TIFF test slides from plain descriptions and reads them back through libtiff. A SlidePlan
 * is turned into an ordered list of TiffDirectory values, writeTiff writes them one after the
 * other, and each directory sets its tags before its tiles or strips are generated from a pixel
 * function. The expected-image functions draw on the same pixel functions as the writer, so a test
 * can compare what it decodes with what was meant to be stored. Directory order is shared
 * knowledge: slideLayout predicts the indices that slideDirectories produces, and the two have to
 * change together. Failures travel as a false or empty result plus an optional error text.
 */
#include "testing/SlideWriter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <tiffio.h>

namespace fixture {

namespace {

// A TIFF handle whose libtiff errors are kept here instead of going to the process-wide
// handlers (which the library under test may have installed).
class TiffFile {
public:
    TiffFile() = default;
    // The handle is closed only here, so a pointer from get() stays usable as long as this object
    // lives, and every early return in the readers and writers still releases the file.
    ~TiffFile() {
        if (tif_)
            TIFFClose(tif_);
    }
    // A copy would close the same handle twice. The handlers also hold this object's address as
    // their user pointer, so it has to stay where it is while the file is open.
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    // Call this once per object, because tif_ is simply overwritten. The handlers are registered
    // before opening so that errors from the opening itself are caught too. The options can be
    // freed straight afterwards, since libtiff copies the handlers and user pointer into the
    // handle.
    bool open(const std::filesystem::path& path, const char* mode) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::onError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffFile::onWarning, this);
        tif_ = TIFFOpenExt(path.c_str(), mode, options);
        TIFFOpenOptionsFree(options);
        // libtiff's own text is preferred. This one is used only when the open failed without
        // reporting anything, so message() is never empty after a failed open.
        if (!tif_ && message_.empty())
            message_ = "cannot open " + path.string();
        return tif_ != nullptr;
    }

    TIFF* get() const { return tif_; }
    // libtiff's last error, or `fallback` when it gave none.
    std::string message(const std::string& fallback) const { return message_.empty() ? fallback : message_; }

private:
    // Formats the error into a fixed buffer, cutting text beyond 511 characters, and keeps only
    // the latest one. Returning 1 tells libtiff that the error is handled, which stops it from
    // also calling the process-wide handler.
    static int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        auto* self = static_cast<TiffFile*>(user);
        self->message_ = (module ? std::string(module) + ": " : std::string()) + text;
        return 1;
    }
    // Drops the warning; the 1 again keeps it from reaching the process-wide handler.
    static int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    TIFF* tif_ = nullptr;
    std::string message_;
};

// Always returns false, so that a bool function can report and fail in one return statement.
// Functions that return an optional ignore the result and return nullopt themselves. A null
// `error` means that the caller does not want the text.
bool setError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

uint16_t compressionTag(const TiffDirectory& d) {
    switch (d.compression) {
    case TiffCompression::None: return COMPRESSION_NONE;
    case TiffCompression::Jpeg: return COMPRESSION_JPEG;
    case TiffCompression::Lzw: return COMPRESSION_LZW;
    case TiffCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::Raw: return d.rawCompressionCode;
    }
    // Reached only if the enum holds a value outside its named members; each named case returns
    // above.
    return COMPRESSION_NONE;
}

// Returns the first problem found, or an empty string when the directory can be written.
// writeDirectory relies on these checks later: it divides by the tile and strip sizes, and
// makeBlock assumes 1 to 4 samples of one or two bytes.
std::string checkDirectory(const TiffDirectory& d) {
    if (d.width <= 0 || d.height <= 0)
        return "directory size must be positive";
    // One source is enough. A directory with only `sample` is valid, because makeBlock then never
    // calls the pixel functions.
    if (!d.pixel && !d.planePixel && !d.sample)
        return "directory has no pixel source";
    if (d.samplesPerPixel < 1 || d.samplesPerPixel > 4)
        return "samples per pixel must be 1 to 4";
    if (d.bitsPerSample != 8 && d.bitsPerSample != 16)
        return "bits per sample must be 8 or 16";
    if (d.tiled && (d.tileWidth <= 0 || d.tileHeight <= 0 || d.tileWidth % 16 || d.tileHeight % 16))
        return "tile sizes must be positive multiples of 16";
    if (!d.tiled && d.rowsPerStrip <= 0)
        return "rows per strip must be positive";
    if (d.compression == TiffCompression::Jpeg && d.bitsPerSample != 8)
        return "JPEG needs 8 bits per sample";
    // The encoder receives its pixels as an Image of bytes, hence the 8-bit limit. Code 0 is the
    // field's default and so counts as not set.
    if (d.compression == TiffCompression::Raw && (!d.encodeTile || d.bitsPerSample != 8 || d.rawCompressionCode == 0))
        return "raw compression needs a code, an encoder and 8 bits per sample";
    return {};
}

// Pixels of the block at (x0, y0) of plane z, w x h, as stored samples (8 or 16 bits): every
// sample of a pixel, or only sample `only` (separate planes).
std::vector<uint8_t> makeBlock(const TiffDirectory& d, int x0, int y0, int w, int h, int z, int only = -1) {
    const int spp = d.samplesPerPixel;
    const int bytes = d.bitsPerSample / 8;
    // The samples taken form the half-open range [first, last). With 3 samples, only = -1 gives 0
    // to 3, the whole pixel, while only = 1 gives 1 to 2, just the second sample. The buffer size
    // follows from the same range.
    const int first = only < 0 ? 0 : only;
    const int last = only < 0 ? spp : only + 1;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * (last - first) * bytes);
    uint8_t* p = out.data();
    auto put = [&](uint16_t wide) {
        if (bytes == 1) {
            *p++ = static_cast<uint8_t>(wide);
        } else {
            // Two-byte samples are stored in the machine's own byte order, which is what libtiff
            // expects from its callers; it swaps them itself when the file has the other order.
            std::memcpy(p, &wide, 2);
            p += 2;
        }
    };
    for (int y = 0; y < h; ++y) {
        // Tiles always have full size, so those at the right and bottom edges reach beyond the
        // picture, and clamping repeats the last row or column there. With width 300 and 256-pixel
        // tiles, the second tile covers x = 256 to 511, and everything from 300 on repeats column
        // 299.
        int sy = std::clamp(y0 + y, 0, d.height - 1);
        for (int x = 0; x < w; ++x) {
            int sx = std::clamp(x0 + x, 0, d.width - 1);
            // `sample` takes precedence over both pixel functions. It is not given z, so every
            // depth plane gets the same values.
            if (d.sample) {
                for (int s = first; s < last; ++s)
                    put(d.sample(sx, sy, s));
                continue;
            }
            Rgb c = d.planePixel ? d.planePixel(sx, sy, z) : d.pixel(sx, sy);
            // Laid out so that index s is stored sample s for every sample count: grey alone, grey
            // then opaque alpha, RGB, or RGB then opaque alpha. Entries beyond the sample count
            // are filled but not read.
            const uint8_t samples[4] = {spp <= 2 ? greyOf(c) : c.r, spp == 2 ? uint8_t{255} : c.g, c.b, 255};
            // Multiplying by 257 spreads 0 to 255 evenly over the 16-bit range: 0 stays 0, 128
            // becomes 32896 and 255 becomes exactly 65535.
            const int scale = bytes == 1 ? 1 : 257;
            for (int s = first; s < last; ++s)
                put(static_cast<uint16_t>(samples[s] * scale));
        }
    }
    return out;
}

// Generates one tile or strip and stores it under libtiff's number `index`. Raw blocks pass
// through the caller's encoder and bypass libtiff's codecs; all others are compressed by libtiff
// according to the tags already set.
bool writeBlock(TIFF* tif, const TiffDirectory& d, uint32_t index, int x0, int y0, int w, int h, int z, int only) {
    std::vector<uint8_t> block = makeBlock(d, x0, y0, w, h, z, only);
    if (d.compression == TiffCompression::Raw) {
        Image pixels;
        pixels.width = w;
        pixels.height = h;
        pixels.channels = d.samplesPerPixel;
        pixels.pixels = std::move(block);
        std::string stored = d.encodeTile(pixels, static_cast<int>(index));
        tmsize_t n = d.tiled ? TIFFWriteRawTile(tif, index, stored.data(), static_cast<tmsize_t>(stored.size()))
                             : TIFFWriteRawStrip(tif, index, stored.data(), static_cast<tmsize_t>(stored.size()));
        // The raw writers return the number of bytes written or -1, so an error and a short write
        // both count as failure.
        return n == static_cast<tmsize_t>(stored.size());
    }
    tmsize_t size = static_cast<tmsize_t>(block.size());
    tmsize_t n = d.tiled ? TIFFWriteEncodedTile(tif, index, block.data(), size)
                         : TIFFWriteEncodedStrip(tif, index, block.data(), size);
    return n >= 0;
}

// The order matters: the checks run before libtiff is touched, all tags are set before the first
// block is written, because libtiff fixes the layout then, and TIFFWriteDirectory comes last. That
// call also leaves the handle ready for the tags of the next directory.
bool writeDirectory(TiffFile& file, const TiffDirectory& d, std::string* error) {
    std::string problem = checkDirectory(d);
    if (!problem.empty())
        return setError(error, problem);
    TIFF* tif = file.get();
    const bool jpeg = d.compression == TiffCompression::Jpeg;
    const bool ycbcr = jpeg && d.jpegYCbCr && d.samplesPerPixel == 3;

    // The optional separates an explicit 0, which is written, from no value, which leaves the tag
    // out.
    if (d.subfileType)
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, *d.subfileType);
    if (d.subIfdCount > 0) {
        // libtiff fills the offsets in as the next subIfdCount directories are written.
        const std::vector<toff_t> offsets(d.subIfdCount, 0);
        // The zeros are placeholders that only reserve the entries. libtiff copies the array, so
        // the vector may be destroyed at the end of this block.
        TIFFSetField(tif, TIFFTAG_SUBIFD, d.subIfdCount, offsets.data());
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(d.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(d.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(d.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(d.samplesPerPixel));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, d.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Only these counts have a sample beyond the colour ones: grey plus one, or RGB plus one.
    if ((d.samplesPerPixel == 2 || d.samplesPerPixel == 4) && d.extraSample) {
        uint16_t extra = *d.extraSample;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Setting the compression makes libtiff load the codec, and the codec is what defines the JPEG
    // and predictor tags. It therefore has to come before those tags, which would otherwise be
    // unknown.
    if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, compressionTag(d)))
        return setError(error, file.message("compression not accepted"));
    // One or two samples are grey, and three are YCbCr or RGB. Four are RGB even under JPEG,
    // because ycbcr requires exactly three. A colour table then overrides the choice, but only for
    // a single 8-bit sample.
    uint16_t photometric = d.samplesPerPixel <= 2 ? PHOTOMETRIC_MINISBLACK : ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
    if (!d.colourTable.empty() && d.samplesPerPixel == 1 && d.bitsPerSample == 8)
        photometric = PHOTOMETRIC_PALETTE;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // TIFF wants one entry per possible sample value, so 2^8 = 256 for each colour, in 16
        // bits. The loop bound ignores table entries past 256.
        std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
        for (size_t i = 0; i < std::min<size_t>(d.colourTable.size(), 256); ++i) {
            red[i] = uint16_t(d.colourTable[i].r * 257);
            green[i] = uint16_t(d.colourTable[i].g * 257);
            blue[i] = uint16_t(d.colourTable[i].b * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (jpeg) {
        // Each chroma sample covers 2 x 2 pixels.
        if (ycbcr)
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, d.jpegQuality);
        // The pixels are handed over as RGB; libtiff converts them to YCbCr.
        if (ycbcr)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, d.jpegTablesMode);
    }
    // These two codecs define the predictor tag, so it is skipped for the others.
    if (d.predictor && (d.compression == TiffCompression::Lzw || d.compression == TiffCompression::Deflate))
        TIFFSetField(tif, TIFFTAG_PREDICTOR, static_cast<uint16_t>(d.predictor));
    if (d.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(d.tileWidth));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<uint32_t>(d.tileHeight));
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(d.rowsPerStrip));
    }
    if (!d.description.empty())
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, d.description.c_str());
    if (d.imageDepth > 0)
        TIFFSetField(tif, TIFFTAG_IMAGEDEPTH, d.imageDepth);
    if (!d.iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(d.iccProfile.size()), d.iccProfile.data());

    if (d.tiled) {
        // Rounds up so that a partly filled last column or row still gets its tiles: width 1000
        // and height 600 with 256-pixel tiles give 4 across, 3 down and 12 per plane. The total
        // comes from libtiff, which also counts depth planes and separate samples, so ImageDepth
        // and the planar configuration must already be set.
        const uint32_t across = (d.width + d.tileWidth - 1) / d.tileWidth;
        const uint32_t down = (d.height + d.tileHeight - 1) / d.tileHeight;
        const uint32_t perPlane = across * down;
        const uint32_t count = TIFFNumberOfTiles(tif);
        // Separate planes: all tiles of sample 0 (every z plane), then those of sample 1, ...
        const uint32_t perSample = d.separatePlanes ? count / d.samplesPerPixel : count;
        for (uint32_t t = 0; t < count; ++t) {
            const int only = d.separatePlanes ? static_cast<int>(t / perSample) : -1;
            // Takes the tile number apart from the outside in. With 4 x 3 tiles, 2 depth planes
            // and 3 separate samples, perSample is 24. Tile 41 is then sample 1, and 41 % 24 = 17
            // lies in plane 1. Its place in the plane is 41 % 12 = 5, column 1 of row 1, so it
            // starts at (256, 256).
            int z = static_cast<int>(t % perSample / perPlane);
            uint32_t rest = t % perPlane;
            int x0 = static_cast<int>(rest % across) * d.tileWidth;
            int y0 = static_cast<int>(rest / across) * d.tileHeight;
            if (!writeBlock(tif, d, t, x0, y0, d.tileWidth, d.tileHeight, z, only))
                return setError(error, file.message("tile write failed"));
        }
    } else {
        const uint32_t count = TIFFNumberOfStrips(tif);
        const uint32_t perPlane = (d.height + d.rowsPerStrip - 1) / d.rowsPerStrip;
        const uint32_t perSample = d.separatePlanes ? count / d.samplesPerPixel : count;
        for (uint32_t s = 0; s < count; ++s) {
            const int only = d.separatePlanes ? static_cast<int>(s / perSample) : -1;
            int z = static_cast<int>(s % perSample / perPlane);
            int y0 = static_cast<int>(s % perPlane) * d.rowsPerStrip;
            // Unlike tiles, strips are not padded: the last one holds only the rows that are left.
            // With height 768 and 100 rows per strip, the eighth strip starts at 700 and has 68
            // rows.
            int rows = std::min(d.rowsPerStrip, d.height - y0);
            if (!writeBlock(tif, d, s, 0, y0, d.width, rows, z, only))
                return setError(error, file.message("strip write failed"));
        }
    }
    if (!TIFFWriteDirectory(tif))
        return setError(error, file.message("directory write failed"));
    return true;
}

PixelFunction levelPixels(const SlidePlan& plan, int level) {
    // Levels are point-sampled from the pattern, not averaged: with downsample 4, pixel x = 10
    // shows pattern column patternX + 40. Everything is captured by value, so the function can
    // outlive the plan, and the 64-bit products cannot overflow for int coordinates.
    const int ds = levelDownsample(plan, level);
    const int64_t px = plan.patternX, py = plan.patternY;
    return [ds, px, py](int x, int y) { return patternAt(px + int64_t(x) * ds, py + int64_t(y) * ds); };
}

PixelFunction thumbnailPixels(const SlidePlan& plan) {
    if (plan.thumbnail && plan.thumbnail->pixel)
        return plan.thumbnail->pixel;
    const int64_t w = plan.width, h = plan.height, px = plan.patternX, py = plan.patternY;
    // Without a thumbnail plan the scale is 1. The lower bound of 1 prevents a division by zero
    // when the function below is called. With a slide 1024 wide and a thumbnail 256 wide, x = 10
    // maps to 10 * 1024 / 256 = 40; multiplying first keeps the precision.
    const int64_t tw = plan.thumbnail ? std::max(1, plan.thumbnail->width) : w;
    const int64_t th = plan.thumbnail ? std::max(1, plan.thumbnail->height) : h;
    return [=](int x, int y) { return patternAt(px + x * w / tw, py + y * h / th); };
}

PixelFunction labelPixels(const SlidePlan& plan) {
    // A label plan without its own pixel function falls back to the default, as does a missing
    // label.
    return plan.label && plan.label->pixel ? plan.label->pixel : PixelFunction(labelPixel);
}

PixelFunction macroPixels(const SlidePlan& plan) {
    return plan.macro && plan.macro->pixel ? plan.macro->pixel : PixelFunction(macroPixel);
}

// Samples per pixel and bit depth are not part of a PicturePlan, so they keep TiffDirectory's
// defaults of 3 and 8. The picture's own subfile type wins over the role's; if neither is set, the
// tag is left out.
TiffDirectory pictureDirectory(const PicturePlan& p, PixelFunction pixel, std::optional<uint32_t> subfileType) {
    TiffDirectory d;
    d.width = p.width;
    d.height = p.height;
    d.pixel = std::move(pixel);
    d.subfileType = p.subfileType ? p.subfileType : subfileType;
    d.tiled = p.tiled;
    d.tileWidth = d.tileHeight = p.tileSize;
    d.rowsPerStrip = p.rowsPerStrip;
    d.compression = p.compression;
    d.jpegYCbCr = p.jpegYCbCr;
    d.jpegQuality = p.jpegQuality;
    d.description = p.description;
    return d;
}

} // namespace

// Stops at the first directory that fails and puts its index in front of the message. Each
// directory is checked only when its turn comes, so earlier ones may already be in the file, and
// nothing here deletes it. The file is closed when this function returns.
bool writeTiff(const std::filesystem::path& path, const std::vector<TiffDirectory>& directories, bool bigTiff,
               std::string* error, bool bigEndian) {
    if (directories.empty())
        return setError(error, "no directories to write");
    TiffFile file;
    // In libtiff's mode string "8" asks for BigTIFF and "b" for big-endian, so both together give
    // "w8b". Without "b" the machine's order is used.
    const std::string mode = std::string(bigTiff ? "w8" : "w") + (bigEndian ? "b" : "");
    if (!file.open(path, mode.c_str()))
        return setError(error, file.message("cannot create " + path.string()));
    for (size_t i = 0; i < directories.size(); ++i) {
        std::string why;
        if (!writeDirectory(file, directories[i], &why))
            return setError(error, "directory " + std::to_string(i) + ": " + why);
    }
    return true;
}

int levelCount(const SlidePlan& plan) {
    // A list of downsamples overrides `levels`. There is always at least the base level.
    return plan.downsamples.empty() ? std::max(1, plan.levels) : static_cast<int>(plan.downsamples.size());
}

// With an explicit list, a level past its end makes at() throw std::out_of_range, and entries
// below 1 count as 1. Otherwise level 3 gives 1 << 3 = 8, which needs a level from 0 to 30.
int levelDownsample(const SlidePlan& plan, int level) {
    if (!plan.downsamples.empty())
        return std::max(1, plan.downsamples.at(static_cast<size_t>(level)));
    return 1 << level;
}

namespace {

// Slide files round level sizes down; generic pyramid writers halve with rounding up.
int levelSide(const SlidePlan& plan, int side, int level) {
    const int ds = levelDownsample(plan, level);
    // A side of 1025 at downsample 4 gives 256 in the Slide layout and 257 in the others. The
    // minimum of 1 matters for deep levels, such as side 3 at downsample 8 in the Slide layout,
    // where the division gives 0.
    return std::max(1, plan.layout == LevelLayout::Slide ? side / ds : (side + ds - 1) / ds);
}

} // namespace

int levelWidth(const SlidePlan& plan, int level) { return levelSide(plan, plan.width, level); }

int levelHeight(const SlidePlan& plan, int level) { return levelSide(plan, plan.height, level); }

// Counts in the order in which slideDirectories appends, skipping SubIFDs. With 3 levels,
// thumbnail, label and macro, the Slide layout gives levels 0, 2, 3, thumbnail 1, label 4 and
// macro 5, six in all. The SubIfd layout gives levels 0, -1, -1, thumbnail 1, label 2 and macro 3,
// four in all.
SlideLayout slideLayout(const SlidePlan& plan) {
    SlideLayout layout;
    int next = 0;
    layout.levels.push_back(next++);
    if (plan.layout == LevelLayout::SubIfd) {
        // Levels are SubIFDs of the base: no index in the main chain.
        for (int level = 1; level < levelCount(plan); ++level)
            layout.levels.push_back(-1);
        if (plan.thumbnail)
            layout.thumbnail = next++;
    } else {
        if (plan.thumbnail)
            layout.thumbnail = next++;
        for (int level = 1; level < levelCount(plan); ++level)
            layout.levels.push_back(next++);
    }
    if (plan.label)
        layout.label = next++;
    if (plan.macro)
        layout.macro = next++;
    layout.directoryCount = next;
    return layout;
}

Rgb expectedPixel(const SlidePlan& plan, int level, int x, int y) { return levelPixels(plan, level)(x, y); }

Image expectedLevel(const SlidePlan& plan, int level) {
    // Alpha is left out here just as readTiffImage drops it, so the channel counts of the two
    // images agree.
    return Image::generate(levelWidth(plan, level), levelHeight(plan, level), levelPixels(plan, level),
                           plan.samplesPerPixel == 1 ? 1 : 3);
}

Rgb thumbnailPixel(const SlidePlan& plan, int x, int y) { return thumbnailPixels(plan)(x, y); }

Image expectedThumbnail(const SlidePlan& plan) {
    // No thumbnail in the plan gives a default-constructed Image, not an error; label and macro
    // behave the same way.
    if (!plan.thumbnail)
        return {};
    return Image::generate(plan.thumbnail->width, plan.thumbnail->height, thumbnailPixels(plan));
}

Image expectedLabel(const SlidePlan& plan) {
    if (!plan.label)
        return {};
    return Image::generate(plan.label->width, plan.label->height, labelPixels(plan));
}

Image expectedMacro(const SlidePlan& plan) {
    if (!plan.macro)
        return {};
    return Image::generate(plan.macro->width, plan.macro->height, macroPixels(plan));
}

// The order of the returned vector is the order in the file, and with SubIFDs it also decides
// which directories become children of the base.
std::vector<TiffDirectory> slideDirectories(const SlidePlan& plan) {
    std::vector<TiffDirectory> dirs;
    auto level = [&](int i) {
        TiffDirectory d;
        d.width = levelWidth(plan, i);
        d.height = levelHeight(plan, i);
        d.pixel = levelPixels(plan, i);
        d.tiled = plan.tiled;
        d.tileWidth = plan.tileWidth;
        d.tileHeight = plan.tileHeight;
        d.rowsPerStrip = plan.rowsPerStrip;
        d.compression = plan.compression;
        d.jpegYCbCr = plan.jpegYCbCr;
        d.jpegQuality = plan.jpegQuality;
        d.jpegTablesMode = plan.jpegTablesMode;
        d.predictor = plan.predictor;
        d.samplesPerPixel = plan.samplesPerPixel;
        d.bitsPerSample = plan.bitsPerSample;
        if (plan.sample) {
            const int ds = levelDownsample(plan, i);
            // Level coordinates are scaled back to the base: at downsample 4, (10, 5) asks for
            // (40, 20). The source is copied into the closure because the directory may outlive
            // the plan.
            d.sample = [sample = plan.sample, ds](int x, int y, int s) { return sample(x * ds, y * ds, s); };
        }
        d.separatePlanes = plan.separatePlanes;
        d.extraSample = plan.extraSample;
        d.imageDepth = plan.imageDepth;
        d.rawCompressionCode = plan.rawCompressionCode;
        d.encodeTile = plan.encodeTile;
        // Only the base carries the slide's description and ICC profile. Lower levels take their
        // text from a list that starts at level 1, hence i - 1; a list that is too short leaves
        // the rest without one.
        if (i == 0) {
            d.description = plan.description;
            d.iccProfile = plan.iccProfile;
        } else {
            if (static_cast<size_t>(i - 1) < plan.levelDescriptions.size())
                d.description = plan.levelDescriptions[static_cast<size_t>(i - 1)];
            // Pyramid levels after the thumbnail say so, as slide files do; generic writers mark
            // them as reduced-resolution images.
            d.subfileType = plan.layout == LevelLayout::Slide ? 0u : uint32_t(FILETYPE_REDUCEDIMAGE);
        }
        return d;
    };
    dirs.push_back(level(0));
    // This must equal the number of levels appended directly after the base. Were it larger,
    // libtiff would take the next directory, such as the thumbnail, as a SubIFD too. A single
    // level gives 0, and the tag is not written.
    if (plan.layout == LevelLayout::SubIfd)
        dirs.back().subIfdCount = static_cast<uint16_t>(levelCount(plan) - 1);
    if (plan.thumbnail && plan.layout != LevelLayout::SubIfd)
        dirs.push_back(pictureDirectory(*plan.thumbnail, thumbnailPixels(plan), std::nullopt));
    for (int i = 1; i < levelCount(plan); ++i)
        dirs.push_back(level(i));
    // SubIFDs are written right after their parent; the next top-level directory follows them.
    if (plan.thumbnail && plan.layout == LevelLayout::SubIfd)
        dirs.push_back(pictureDirectory(*plan.thumbnail, thumbnailPixels(plan), std::nullopt));
    if (plan.label)
        dirs.push_back(pictureDirectory(*plan.label, labelPixels(plan), 1u));
    if (plan.macro)
        dirs.push_back(pictureDirectory(*plan.macro, macroPixels(plan), 9u));
    return dirs;
}

bool writeSlide(const std::filesystem::path& path, const SlidePlan& plan, std::string* error) {
    return writeTiff(path, slideDirectories(plan), plan.bigTiff, error);
}

// Selects the directory, or one of its SubIFDs, checks that the format is supported, then decodes
// block by block into one picture. Any failure returns nullopt, never a partly filled image.
std::optional<Image> readTiffImage(const std::filesystem::path& path, int directory, std::string* error,
                                   int subIfd) {
    TiffFile file;
    // The "m" turns off memory mapping of the file.
    if (!file.open(path, "rm")) {
        setError(error, file.message("cannot open"));
        return std::nullopt;
    }
    TIFF* tif = file.get();
    if (!TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
        setError(error, file.message("no directory " + std::to_string(directory)));
        return std::nullopt;
    }
    if (subIfd >= 0) {
        uint16_t count = 0;
        toff_t* offsets = nullptr;
        // The tests run left to right, so `offsets` is indexed only after the tag was found and
        // the index is known to be below `count`. The array belongs to libtiff and must not be
        // freed.
        if (!TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets) || subIfd >= count ||
            !TIFFSetSubDirectory(tif, offsets[subIfd])) {
            setError(error, file.message("no SubIFD " + std::to_string(subIfd)));
            return std::nullopt;
        }
    }
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 8, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_RGB;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // Two-sample pixels are refused. The size limits keep the casts to int exact and the block
    // loops below from wrapping their 32-bit counters.
    if (bps != 8 || (spp != 1 && spp != 3 && spp != 4) || width == 0 || height == 0 || width > 65536 || height > 65536) {
        setError(error, "only 8-bit grey, RGB or RGBA directories of sane size are read");
        return std::nullopt;
    }
    // Must be set before the first block is decoded. Otherwise libtiff would deliver YCbCr with
    // its chroma still subsampled, which does not fit the spp bytes per pixel assumed below.
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);

    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.channels = spp == 1 ? 1 : 3;
    image.pixels.assign(static_cast<size_t>(width) * height * image.channels, 0);
    // Copies a decoded block whose rows are `blockWidth` pixels into the picture.
    auto place = [&](const std::vector<uint8_t>& block, uint32_t blockWidth, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        for (uint32_t y = 0; y < h; ++y) {
            // Source rows advance by the full block width, padding included, while only w pixels
            // are copied. The pixel steps differ as well: for RGBA, pixel 2 is read from bytes 8
            // to 10 and written to 6 to 8, which drops the alpha.
            const uint8_t* src = block.data() + (static_cast<size_t>(y) * blockWidth) * spp;
            uint8_t* dst = image.pixels.data() + ((static_cast<size_t>(y0 + y) * width) + x0) * image.channels;
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < image.channels; ++c)
                    dst[x * image.channels + c] = src[x * spp + c];
        }
    };
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // A zero side would keep the loops below from advancing. The upper limit bounds the buffer
        // at 8192 * 8192 * 4 bytes, or 256 MiB.
        if (tw == 0 || th == 0 || tw > 8192 || th > 8192) {
            setError(error, "bad tile size");
            return std::nullopt;
        }
        std::vector<uint8_t> block(static_cast<size_t>(tw) * th * spp);
        for (uint32_t y0 = 0; y0 < height; y0 += th) {
            for (uint32_t x0 = 0; x0 < width; x0 += tw) {
                uint32_t tile = TIFFComputeTile(tif, x0, y0, 0, 0);
                if (TIFFReadEncodedTile(tif, tile, block.data(), static_cast<tmsize_t>(block.size())) < 0) {
                    setError(error, file.message("tile read failed"));
                    return std::nullopt;
                }
                // Clips the padding of edge tiles: with width 300 and 256-pixel tiles, the second
                // tile contributes 300 - 256 = 44 columns.
                place(block, tw, x0, y0, std::min(tw, width - x0), std::min(th, height - y0));
            }
        }
    } else {
        uint32_t rps = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // Without the tag, the TIFF default is a huge number meaning one strip for the whole
        // picture, so it is cut to the height before the buffer is sized. The minimum of 1 keeps
        // the loop advancing.
        rps = std::min(std::max(rps, 1u), height);
        std::vector<uint8_t> block(static_cast<size_t>(rps) * width * spp);
        for (uint32_t y0 = 0; y0 < height; y0 += rps) {
            uint32_t strip = TIFFComputeStrip(tif, y0, 0);
            if (TIFFReadEncodedStrip(tif, strip, block.data(), static_cast<tmsize_t>(block.size())) < 0) {
                setError(error, file.message("strip read failed"));
                return std::nullopt;
            }
            place(block, width, 0, y0, width, std::min(rps, height - y0));
        }
    }
    return image;
}

std::optional<std::string> readRawTile(const std::filesystem::path& path, int directory, int tile, std::string* error) {
    TiffFile file;
    if (!file.open(path, "rm")) {
        setError(error, file.message("cannot open"));
        return std::nullopt;
    }
    TIFF* tif = file.get();
    if (!TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
        setError(error, file.message("no directory " + std::to_string(directory)));
        return std::nullopt;
    }
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // libtiff's byte count array is indexed with `tile` below without a check of its own, so the
    // range has to be settled here. Negative numbers are tested before the cast, which would turn
    // them into large ones.
    if (tile < 0 || static_cast<uint32_t>(tile) >= count) {
        setError(error, "no tile " + std::to_string(tile));
        return std::nullopt;
    }
    uint64_t* sizes = nullptr;
    if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) || !sizes) {
        setError(error, "no byte counts");
        return std::nullopt;
    }
    // The directory's byte count sizes the buffer, and the string is then cut to what was actually
    // read. `sizes` points into libtiff's memory and is not freed here.
    std::string bytes(static_cast<size_t>(sizes[tile]), '\0');
    tmsize_t n = tiled ? TIFFReadRawTile(tif, static_cast<uint32_t>(tile), bytes.data(), static_cast<tmsize_t>(bytes.size()))
                       : TIFFReadRawStrip(tif, static_cast<uint32_t>(tile), bytes.data(), static_cast<tmsize_t>(bytes.size()));
    if (n < 0) {
        setError(error, file.message("raw read failed"));
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

bool writeClassMap(const std::filesystem::path& path, int side, int tileSide, Rgb left, Rgb right, std::string* error)
{
    TiffDirectory d;
    d.width = side;
    d.height = side;
    d.tileWidth = tileSide;
    d.tileHeight = tileSide;
    d.samplesPerPixel = 1;
    d.colourTable = {left, right};
    // The samples are indices into the two-entry table. For an odd side the right half is the
    // wider one: side 5 gives columns 0 and 1 class 0, and columns 2 to 4 class 1. One 8-bit
    // sample with a colour table is what makes writeDirectory choose the palette form.
    d.sample = [side](int x, int, int) { return uint16_t(x < side / 2 ? 0 : 1); };
    return writeTiff(path, {d}, false, error);
}

} // namespace fixture
