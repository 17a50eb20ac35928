/*
 * Turns blocks of pixels into a multi-directory TIFF in two phases. create tests that the output
 * can be written, begin prepares the coders and opens one TIFF per level and layer, and writeBlock
 * fills them, taking bytes from encodeBlock when the workers coded ahead and letting libtiff code
 * the pixels otherwise. finish then uses the base file as the target and appends the other files'
 * coded blocks without decoding them. files_ and paths_ share the index from the body's fileIndex,
 * with 0 the output itself. setLevelTags runs both for the block files and for their copies, so
 * the copied bytes match their new directory.
 */
#include "output/cOutputFileTIFF.h"

#include "base/cMessenger.h"
#include "client/cKov.h"
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"
#include "codec/cCodecJPEG.h"
#include "output/OutputHelpers.h"
#include "output/cTiffBlockCoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kTagImageDepth = 32997;

// Types 0 and 6 fall to the default and are stored uncompressed. Types 3, 5 and 7 get tag values
// of their own, and their tiles reach the file as raw bytes made by encodeBlock, not through a
// libtiff coder.
uint16_t compressionTag(int type, int bits)
{
    switch (type) {
    case 1: return COMPRESSION_LZW;
    case 2: case 4: return COMPRESSION_JPEG;
    case 3: return 33003;
    case 5: return 33005;
    case 7: return 33007;
    default: (void)bits; return COMPRESSION_NONE;
    }
}

bool codecType(int type)
{
    return type == 3 || type == 5 || type == 7;
}

} // namespace

cOutputFileTIFF::cOutputFileTIFF(cPemBody& body) : cOutputFile(body) {}

cOutputFileTIFF::~cOutputFileTIFF()
{
    // After a failed or aborted run this still releases the open handles and deletes the numbered
    // files. The output at index 0 is closed but stays on disk.
    close();
}

std::string cOutputFileTIFF::workingPath() const
{
    return body_.workingFilePath();
}

// Index 0 is the output. Others go to the temporary directory when one is set and beside the
// output otherwise, so index 3 of "a.kvd" becomes "a.kvd.3.tmp". cPem::PartialOutputPaths builds
// the same names, so a change of pattern must be made in both places.
std::string cOutputFileTIFF::pathOf(int index) const
{
    if (index == 0)
        return workingPath();
    const std::string folder = body_.tempDirectory.empty() ? body_.directory : body_.tempDirectory;
    return folder + body_.fileName + "." + std::to_string(index) + ".tmp";
}

// Opens one file with the messenger's error handling, and returns null after reporting error 1003.
// The retry asks workingPath() again instead of using `path`, because the move to the temporary
// location is what the second attempt is for.
tiff* cOutputFileTIFF::openFile(const std::string& path, const char* mode, int index)
{
    cTiffOpenOptions options(&body_.client->GetMessenger());
    // Cleared first, so that the value reported below comes from this open and not from an earlier
    // call.
    errno = 0;
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options.get());
    // The output itself may go to the temporary location once, when its own place refuses it.
    if (!tif && index == 0 && body_.moveToTemporaryLocation(errno, "error")) {
        body_.logRetry(workingPath());
        errno = 0;
        tif = TIFFOpenExt(workingPath().c_str(), mode, options.get());
    }
    if (!tif)
        body_.error(1003, "File %s open failed, error=%d", index == 0 ? body_.outputPath.c_str() : path.c_str(), errno);
    return tif;
}

// A trial open: it finds out before any pixel is read whether the output can be written, here or
// at the temporary location. Mode "w" truncates an existing file and the remove deletes it, so
// cPem::Open has to finish its same-path and overwrite checks before calling this.
bool cOutputFileTIFF::create()
{
    body_.tempInUse = false;
    TIFF* tif = openFile(workingPath(), "w", 0);
    if (!tif)
        return false;
    TIFFClose(tif);
    std::error_code ec;
    fs::remove(workingPath(), ec);
    return true;
}

// Sets the tags of one directory and stops at the first one refused. Compression comes before
// predictor, JPEG quality, colour mode and tables, because libtiff knows those tags only once the
// codec they belong to is chosen.
bool cOutputFileTIFF::setLevelTags(TIFF* tif, int level, int layer, const std::string& description)
{
    const cPemBody& b = body_;
    const cPemLevel& lv = b.levels[static_cast<size_t>(level)];
    const int type = b.compType;
    int bits = b.bitsPerSample;
    // The codec types store whole bytes per sample: 12 bits give (12 + 7) / 8 * 8 = 16, while 8
    // stays 8. The other types keep the real depth, and writeBlock packs their samples to it.
    if (codecType(type))
        bits = (bits + 7) / 8 * 8;
    bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(lv.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(lv.height)) &&
              TIFFSetField(tif, kTagImageDepth, uint32_t(1)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(b.samplesPerPixel));
    uint16_t photometric = b.samplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (type == 4)
        photometric = PHOTOMETRIC_YCBCR;
    ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, compressionTag(type, bits));
    // Horizontal differencing works on whole-byte samples, so a packed depth such as 12 bits is
    // written with LZW alone.
    if (ok && type == 1)
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(bits % 8 == 0 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE));
    // One row per strip matches cPem::CalcPyramid, which counts a stripped level as one block
    // across and `height` blocks down. writeBlock relies on it when it uses y as the strip number.
    if (ok && b.stripped())
        ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    else if (ok)
        ok = TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(b.tileWidth)) &&
             TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(b.tileHeight));
    if (ok && type == 2)
        ok = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, lv.quality);
    // With this colour mode libtiff accepts RGB pixels and converts them to YCbCr itself. The
    // quality goes through MapJpegQuality here, whereas type 2 takes it unchanged.
    if (ok && type == 4)
        ok = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, MapJpegQuality(lv.quality)) &&
             TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // The tiles of type 2 are coded without their tables, so a reader needs them from the
    // directory. prepareCodecs fills tables_ and therefore has to run before the files are tagged.
    if (ok && type == 2 && level < static_cast<int>(tables_.size()) && !tables_[level].empty())
        ok = TIFFSetField(tif, TIFFTAG_JPEGTABLES, uint32_t(tables_[level].size()), tables_[level].data());
    if (ok)
        ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    if (ok)
        ok = setResolutionTags(tif, level);
    (void)layer;
    return ok;
}

bool cOutputFileTIFF::setResolutionTags(TIFF* tif, int level)
{
    // The pixel size the description gives as MPP, also in the tags other programs read.
    const cPemBody& b = body_;
    if (b.client->IsMemoryImage())
        return true;
    // At 0.5 microns per pixel and zoom 1 the base gets 10000 / 0.5 = 20000 pixels per centimetre,
    // and a level a quarter as wide gets 5000. An unknown pixel size leaves the tags out and still
    // counts as success; the negated test also catches NaN.
    const double mpp = b.client->GetMicronsPerPixel();
    const cPemLevel& base = b.levels[0];
    const cPemLevel& lv = b.levels[static_cast<size_t>(level)];
    if (!(mpp > 0.0) || b.zoomX <= 0.0 || b.zoomY <= 0.0 || lv.width <= 0 || lv.height <= 0)
        return true;
    // Pixels per centimetre of this level: the base's, reduced as the level is.
    const double x = 10000.0 / mpp * b.zoomX * lv.width / base.width;
    const double y = 10000.0 / mpp * b.zoomY * lv.height / base.height;
    if (!std::isfinite(x) || !std::isfinite(y))
        return true;
    return TIFFSetField(tif, TIFFTAG_XRESOLUTION, x) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, y) &&
           TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_CENTIMETER));
}

bool cOutputFileTIFF::setProfileTag(TIFF* tif)
{
    // The base image carries the input's colour profile (tag 34675).
    int length = 0;
    const uint8_t* profile = body_.embeddedProfile(length);
    if (!profile || length <= 0)
        return true;
    return TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(length), profile) != 0;
}

// The answer is valid after prepareCodecs has run, as it is read from the coders made there:
// libtiff coders first, then one table entry per level for type 2, then the codec types. When
// false, writeBlock has to get the pixels.
bool cOutputFileTIFF::codesAhead(int level) const
{
    if (!tiffCoders_.empty())
        return level < static_cast<int>(tiffCoders_.front().size());
    return level < static_cast<int>(tables_.size()) || (codecType(body_.compType) && !codecs_.empty());
}

bool cOutputFileTIFF::libtiffCodesAhead() const
{
    const cPemBody& b = body_;
    return b.compType == 4 && !b.stripped() && b.bitsPerSample == 8 && b.samplesPerPixel == 3;
}

// Builds a separate coder for each pair of worker and level, so that workers can code at the same
// time without sharing codec state. Returning true with no coder made is normal and means that
// libtiff codes the blocks in writeBlock.
bool cOutputFileTIFF::prepareCodecs()
{
    cPemBody& b = body_;
    // Drops what an earlier run left, since codesAhead and encodeBlock choose their path by which
    // of these lists is empty. primed_ must start false again because the files are new.
    codecs_.clear();
    tables_.clear();
    tiffCoders_.clear();
    primed_.fill(false);
    const int type = b.compType;
    if (libtiffCodesAhead()) {
        tiffCoders_.resize(static_cast<size_t>(std::max(1, b.workers)));
        for (auto& perWorker : tiffCoders_) {
            for (int k = 0; k < b.writtenLevels(); ++k) {
                auto coder = std::make_unique<cTiffBlockCoder>();
                // The TIFF in memory gets the same tags as the level's real file, so a tile coded
                // there can be stored in that file as raw bytes. The layer and description do not
                // affect the coding.
                if (!coder->open(&b.client->GetMessenger(), [&](TIFF* tif) { return setLevelTags(tif, k, 0, ""); })) {
                    b.error(1010, "Codec %d initialization failed (%d,%d)", type, b.tileWidth, b.tileHeight);
                    return false;
                }
                perWorker.push_back(std::move(coder));
            }
        }
        return true;
    }
    // Raw, LZW and type 6 leave here, as does a type 4 output that libtiffCodesAhead turned down.
    // The next test does the same for type 2 at depths other than 8 bits.
    if (b.stripped() || (type != 2 && !codecType(type)))
        return true;
    if (type == 2 && b.bitsPerSample != 8)
        return true;
    const int levels = b.writtenLevels();
    const int tw = b.tileWidth, th = b.tileHeight;
    codecs_.resize(static_cast<size_t>(std::max(1, b.workers)));
    for (auto& perWorker : codecs_) {
        for (int k = 0; k < levels; ++k) {
            std::unique_ptr<cCodec> codec(createCodec(type));
            if (!codec) {
                b.error(1010, "Codec %d initialization failed (%d,%d)", type, tw, th);
                return false;
            }
            codec->setMessenger(&b.client->GetMessenger());
            const int quality = b.levels[static_cast<size_t>(k)].quality;
            // Stays true for type 7, which takes no settings below.
            bool ready = true;
            if (type == 2) {
                // Sequential streams of the components as they are, without their tables: the
                // tables of the level go into its directory.
                static int sequential = 1;
                codec->setQuality(quality);
                // The variable is static, so the address handed over stays valid for as long as
                // the codec lives.
                codec->setParamA(&sequential);
                codec->setParamB(1);
                codec->setComponents(b.samplesPerPixel);
                // With null in place of the image the call yields tables alone. `length` goes in
                // as the room available and comes back as the bytes produced; zero or less counts
                // as a failed initialization.
                std::vector<uint8_t> tables(4096);
                int length = static_cast<int>(tables.size());
                codec->compressWithTables(tables.data(), &length, nullptr, nullptr, tw, th);
                ready = length > 0;
                tables.resize(static_cast<size_t>(std::max(0, length)));
                // Workers use the same settings per level and so produce the same tables. Keeping
                // the first worker's gives tables_ exactly one entry per level, which codesAhead
                // and setLevelTags index by level.
                if (&perWorker == &codecs_.front())
                    tables_.push_back(std::move(tables));
            } else if (type == 3) {
                codec->setParamB(1);
                codec->setQuality(quality);
                ready = codec->initialize(tw, th);
            } else if (type == 5) {
                codec->setQuality(quality);
                codec->setBytesPerPixel(b.bytesPerPixel());
                codec->setComponents(b.samplesPerPixel);
                ready = codec->initialize(tw, th);
            }
            if (!ready) {
                b.error(1010, "Codec %d initialization failed (%d,%d)", type, tw, th);
                return false;
            }
            perWorker.push_back(std::move(codec));
        }
    }
    return true;
}

// Codes one tile into `coded` with the coder that belongs to this worker and level. Two calls with
// the same worker number must not overlap, as they would share that coder. An index outside the
// prepared coders returns false without a message.
bool cOutputFileTIFF::encodeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int worker,
                                  cCodedBytes& coded)
{
    cPemBody& b = body_;
    if (!tiffCoders_.empty()) {
        if (worker < 0 || worker >= static_cast<int>(tiffCoders_.size()) ||
            level >= static_cast<int>(tiffCoders_[static_cast<size_t>(worker)].size()))
            return false;
        const cPemLevel& lv = b.levels[static_cast<size_t>(level)];
        // Tiles are numbered row by row: with 10 blocks across, x = 2 and y = 3 give 3 * 10 + 2 =
        // 32. writeBlock computes the same number.
        const uint32_t tile = static_cast<uint32_t>(y) * static_cast<uint32_t>(lv.blocksAcross) + static_cast<uint32_t>(x);
        const size_t bytes = size_t(b.tileWidth) * b.tileHeight * b.bytesPerPixel();
        if (!tiffCoders_[static_cast<size_t>(worker)][static_cast<size_t>(level)]->code(tile, pixels, bytes, coded)) {
            b.error(1008, "Block %d,%d,%d compression failed to level %d", x, y, layer, level);
            return false;
        }
        return true;
    }
    if (worker < 0 || worker >= static_cast<int>(codecs_.size()) ||
        level >= static_cast<int>(codecs_[static_cast<size_t>(worker)].size()))
        return false;
    cCodec& codec = *codecs_[static_cast<size_t>(worker)][static_cast<size_t>(level)];
    const int tw = b.tileWidth, th = b.tileHeight;
    // Room for incompressible content: a coded tile may be somewhat larger than its pixels.
    coded.resize(size_t(tw) * th * 3 * 2 + 4096);
    const int n = b.compType == 2 ? codec.compressBlock(coded.data(), pixels, tw, th)
                                  : codec.compress(coded.data(), pixels, tw, th);
    if (n <= 0) {
        b.error(1008, "Block %d,%d,%d compression failed to level %d", x, y, layer, level);
        return false;
    }
    // The buffer was sized for the worst case, 397312 bytes for a tile of 256 x 256. It is cut to
    // the coded length because writeBlock passes the vector's size to libtiff as the length of the
    // tile.
    coded.resize(static_cast<size_t>(n));
    return true;
}

// Opens and tags a file per level and layer, which then stay open together until finish or close.
// A failure part way returns at once and leaves the files opened so far to close().
bool cOutputFileTIFF::begin()
{
    cPemBody& b = body_;
    if (!prepareCodecs())
        return false;
    const int levels = b.writtenLevels();
    for (int layer = 0; layer < b.outputLayers; ++layer) {
        for (int k = 0; k < levels; ++k) {
            // Both tables have kMaxFiles slots, so an index beyond them has to stop the run before
            // it is used.
            const int i = b.fileIndex(k, layer);
            if (i >= kMaxFiles)
                return false;
            paths_[i] = pathOf(i);
            files_[i] = openFile(paths_[i], "w", i);
            if (!files_[i])
                return false;
            if (!setLevelTags(files_[i], k, layer, b.directoryDescription(layer, k)) ||
                (i == 0 && !setProfileTag(files_[i]))) {
                b.error(1003, "File %s open failed, error=%d", paths_[i].c_str(), EINVAL);
                return false;
            }
            b.log("Output file %s opened", paths_[i].c_str());
        }
    }
    return true;
}

// Stores one block: `coded` goes in as raw bytes, while null makes libtiff compress `pixels`. The
// method uses packed_ and libtiff handles without a lock, so calls have to come one at a time.
bool cOutputFileTIFF::writeBlock(const uint8_t* pixels, int level, int x, int y, int layer, int /*worker*/,
                                 const cCodedBytes* coded)
{
    cPemBody& b = body_;
    const int index = b.fileIndex(level, layer);
    TIFF* tif = index < kMaxFiles ? files_[index] : nullptr;
    if (!tif)
        return false;
    const cPemLevel& lv = b.levels[static_cast<size_t>(level)];
    errno = 0;
    if (b.stripped()) {
        // A row is rounded up to whole bytes: 1001 samples of 12 bits are 12012 bits, stored in
        // 1502 bytes.
        const size_t bytes = (size_t(b.bitsPerSample) * b.samplesPerPixel * lv.width + 7) / 8;
        const uint8_t* data = pixels;
        // Incoming samples fill whole bytes. PackSamples works in place, so it gets a copy and the
        // caller's pixels stay as they are.
        if (b.bitsPerSample % 8 != 0) {
            packed_.assign(pixels, pixels + size_t(lv.width) * b.bytesPerPixel());
            PackSamples(packed_.data(), lv.width * b.samplesPerPixel, 1, b.bitsPerSample);
            data = packed_.data();
        }
        if (TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(y), const_cast<uint8_t*>(data),
                                  static_cast<tmsize_t>(bytes)) < 0) {
            b.error(1005, "Strip %d write failed to file %d, error=%d", y, index, errno);
            return false;
        }
        return true;
    }
    const uint32_t tile = static_cast<uint32_t>(y) * static_cast<uint32_t>(lv.blocksAcross) + static_cast<uint32_t>(x);
    // libtiff makes a file's JPEG tables (and YCbCr reference values) when it codes the file's
    // first block: that one is coded here even when it was coded ahead.
    if (!tiffCoders_.empty() && !primed_[static_cast<size_t>(index)])
        coded = nullptr;
    // Set for the file whichever way its block is stored, but read only when libtiff coders exist.
    // Blocks after the first then keep their bytes from the worker.
    primed_[static_cast<size_t>(index)] = true;
    tmsize_t written;
    if (coded) {
        written = TIFFWriteRawTile(tif, tile, const_cast<uint8_t*>(coded->data()), static_cast<tmsize_t>(coded->size()));
    } else {
        // Rounding is done per row and then multiplied, since TIFF starts each row on a byte: a
        // 256 x 256 tile of one 12-bit sample takes 384 * 256 = 98304 bytes.
        const size_t bytes = (size_t(b.tileWidth) * b.bitsPerSample * b.samplesPerPixel + 7) / 8 * b.tileHeight;
        const uint8_t* data = pixels;
        if (b.bitsPerSample % 8 != 0) {
            packed_.assign(pixels, pixels + size_t(b.tileWidth) * b.tileHeight * b.bytesPerPixel());
            PackSamples(packed_.data(), b.tileWidth * b.samplesPerPixel, b.tileHeight, b.bitsPerSample);
            data = packed_.data();
        }
        written = TIFFWriteEncodedTile(tif, tile, const_cast<uint8_t*>(data), static_cast<tmsize_t>(bytes));
    }
    if (written < 0) {
        b.error(1004, "Block %d,%d,%d write failed to file %d, error=%d", x, y, layer, index, errno);
        return false;
    }
    return true;
}

// Appends an 8-bit RGB picture as a directory of its own, in strips. `jpegQuality` matters for
// JPEG alone, and is mapped as for type 4 tiles when `ycbcr` is set.
bool cOutputFileTIFF::writePicture(TIFF* out, const uint8_t* pixels, int width, int height, uint32_t subfileType,
                                   uint16_t compression, int jpegQuality, bool ycbcr, const std::string& description)
{
    // Ends the directory being built, so the tags set from here on belong to the picture. Tags
    // meant for the previous directory have to be set before this call.
    if (!TIFFWriteDirectory(out))
        return false;
    bool ok = TIFFSetField(out, TIFFTAG_SUBFILETYPE, subfileType) &&
              TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(out, kTagImageDepth, uint32_t(1)) && TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) &&
              TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
              TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    if (ok && compression == COMPRESSION_LZW)
        ok = TIFFSetField(out, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (ok && compression == COMPRESSION_JPEG && ycbcr) {
        ok = TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) &&
             TIFFSetField(out, TIFFTAG_JPEGQUALITY, MapJpegQuality(jpegQuality)) &&
             TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else if (ok) {
        ok = TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (ok && compression == COMPRESSION_JPEG)
            ok = TIFFSetField(out, TIFFTAG_JPEGQUALITY, jpegQuality);
    }
    ok = ok && TIFFSetField(out, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    if (!ok)
        return false;
    // libtiff derives the rows from the width, format and compression already set, which is why
    // this follows the other tags. For JPEG it yields a height that suits the coder's blocks.
    const uint32_t rows = TIFFDefaultStripSize(out, 0);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    const size_t rowBytes = size_t(width) * 3;
    for (uint32_t y = 0, strip = 0; y < uint32_t(height); y += rows, ++strip) {
        // The last strip holds what is left: 100 rows in strips of 16 make six full strips and one
        // of 4.
        const uint32_t n = std::min<uint32_t>(rows, uint32_t(height) - y);
        if (TIFFWriteEncodedStrip(out, strip, const_cast<uint8_t*>(pixels + y * rowBytes),
                                  static_cast<tmsize_t>(n * rowBytes)) < 0)
            return false;
    }
    return true;
}

// Builds the picture from thumbSums, four numbers per cell: three colour sums and the count of
// pixels added. Sums 765, 0, 30 with count 3 give 255, 0, 10. Cells that received nothing stay
// black, as does the whole picture when the array is too short.
bool cOutputFileTIFF::writeThumbnail(TIFF* out)
{
    const cPemBody& b = body_;
    const size_t cells = size_t(b.thumbWidth) * b.thumbHeight;
    std::vector<uint8_t> pixels(cells * 3, 0);
    for (size_t i = 0; i < cells && b.thumbSums.size() >= cells * 4; ++i) {
        const uint32_t* cell = &b.thumbSums[i * 4];
        if (cell[3] == 0)
            continue;
        for (int c = 0; c < 3; ++c)
            pixels[i * 3 + c] = static_cast<uint8_t>(cell[c] / cell[3]);
    }
    uint16_t compression = COMPRESSION_NONE;
    switch (b.compType) {
    case 1: case 7: compression = COMPRESSION_LZW; break;
    case 2: case 3: case 4: case 5: compression = COMPRESSION_JPEG; break;
    default: break;
    }
    // The thumbnail of a YCbCr output is coded as its tiles are; label and macro are not.
    return writePicture(out, pixels.data(), b.thumbWidth, b.thumbHeight, 0, compression, 70, b.compType == 4,
                        b.thumbnailDescription());
}

// Appends one finished level file to the output. Closing it first makes libtiff write its
// directory, without which it could not be read back. The reading handle takes the same slot in
// files_, so close() later releases it and deletes the file.
bool cOutputFileTIFF::copyLevel(TIFF* out, int index, int level, int layer)
{
    cPemBody& b = body_;
    TIFFClose(files_[index]);
    files_[index] = openFile(paths_[index], "rm", index);
    TIFF* in = files_[index];
    if (!in)
        return false;
    if (!TIFFWriteDirectory(out) || !setLevelTags(out, level, layer, b.directoryDescription(layer, level)))
        return false;
    // The copied tiles depend on the tables of the file they were coded for. For type 4 libtiff
    // made them during the first block, so they exist nowhere else than in that file.
    if (b.compType == 2 || b.compType == 4) {
        uint32_t length = 0;
        void* tables = nullptr;
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &length, &tables) && tables && length > 0)
            TIFFSetField(out, TIFFTAG_JPEGTABLES, length, tables);
    }
    const bool tiled = TIFFIsTiled(in);
    const uint32_t count = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    uint64_t* sizes = nullptr;
    TIFFGetField(in, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes);
    // Starts at four bytes per pixel, 262144 for a 256 x 256 tile, and grows to the largest stored
    // block, so that one buffer serves the whole copy.
    uint64_t largest = uint64_t(b.blockWidth()) * b.blockHeight() * 3 * 4 / 3;
    for (uint32_t t = 0; sizes && t < count; ++t)
        largest = std::max(largest, sizes[t]);
    std::vector<uint8_t> buffer(static_cast<size_t>(largest));
    // Block numbers carry over unchanged because both directories have the same image and tile
    // size.
    for (uint32_t t = 0; t < count; ++t) {
        errno = 0;
        const tmsize_t n = tiled ? TIFFReadRawTile(in, t, buffer.data(), static_cast<tmsize_t>(buffer.size()))
                                 : TIFFReadRawStrip(in, t, buffer.data(), static_cast<tmsize_t>(buffer.size()));
        if (n < 0) {
            b.error(1006, "Raw block read failed, file=%d, block=%u, error=%d", index, t, errno);
            return false;
        }
        const tmsize_t w = tiled ? TIFFWriteRawTile(out, t, buffer.data(), n) : TIFFWriteRawStrip(out, t, buffer.data(), n);
        if (w < 0) {
            b.error(1007, "Raw block write failed, file=%d, block=%u, error=%d", index, t, errno);
            return false;
        }
    }
    return true;
}

// Appends the remaining directories to the base file in this order: thumbnail, reduced levels of
// the first layer, full sets of the other layers, label, macro. Each step closes the directory
// before it, so the sequence here is the sequence in the file.
bool cOutputFileTIFF::finish()
{
    cPemBody& b = body_;
    TIFF* out = files_[0];
    if (!out)
        return false;
    // Replaces the description set in begin with the body's present one. It must happen while the
    // base directory is still the current one.
    TIFFSetField(out, TIFFTAG_IMAGEDESCRIPTION, b.directoryDescription(0, 0).c_str());
    if (b.thumbnail && !writeThumbnail(out)) {
        b.error(1007, "Raw block write failed, file=%d, block=%d, error=%d", 0, 0, errno);
        return false;
    }
    const int levels = b.writtenLevels();
    // The first layer starts at level 1 because its base is `out` itself. With 3 levels and 2
    // layers, 2 + 3 = 5 files are copied.
    for (int layer = 0; layer < b.outputLayers; ++layer)
        for (int k = layer == 0 ? 1 : 0; k < levels; ++k)
            if (!copyLevel(out, b.fileIndex(k, layer), k, layer))
                return false;
    if (b.thumbnail && b.labelPixels && b.labelWidth > 0 && b.labelHeight > 0 &&
        !writePicture(out, b.labelPixels.get(), b.labelWidth, b.labelHeight, FILETYPE_REDUCEDIMAGE, COMPRESSION_LZW,
                      0, false, b.labelDescription())) {
        b.error(1007, "Raw block write failed, file=%d, block=%d, error=%d", 0, 0, errno);
        return false;
    }
    if (b.thumbnail && b.macroPixels && b.macroWidth > 0 && b.macroHeight > 0 &&
        !writePicture(out, b.macroPixels.get(), b.macroWidth, b.macroHeight, 9, COMPRESSION_JPEG, 50, false,
                      b.macroDescription())) {
        b.error(1007, "Raw block write failed, file=%d, block=%d, error=%d", 0, 0, errno);
        return false;
    }
    errno = 0;
    // Closing writes the last directory, so the size is taken afterwards. Clearing the slot keeps
    // close() from closing the handle a second time.
    TIFFClose(out);
    files_[0] = nullptr;
    std::error_code ec;
    const auto size = fs::file_size(paths_[0], ec);
    if (ec) {
        b.error(1003, "File %s open failed, error=%d", b.outputPath.c_str(), ec.value());
        return false;
    }
    b.outputSize = static_cast<double>(size);
    return true;
}

// Can be called repeatedly, since handles and paths are cleared as they are dealt with. Numbered
// files are removed after their handles are closed; the output's path is merely forgotten.
void cOutputFileTIFF::close()
{
    for (int i = 0; i < kMaxFiles; ++i) {
        if (files_[i]) {
            TIFFClose(files_[i]);
            files_[i] = nullptr;
        }
        if (i > 0 && !paths_[i].empty()) {
            std::error_code ec;
            fs::remove(paths_[i], ec);
            paths_[i].clear();
        }
    }
    paths_[0].clear();
}

double cOutputFileTIFF::getProgress()
{
    return progressOver(paths_.data(), kMaxFiles);
}
