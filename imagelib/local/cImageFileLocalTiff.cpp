// TIFF (and BigTIFF) pyramids: each pyramid directory becomes one level entry with its own
// libtiff handle; directory 1 is the thumbnail; label and macro are found by NewSubfileType.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"
#include "file/DescriptionFields.h"
#include "local/LocalSupport.h"
#include "pixel/PixelCopy.h"
#include "pixel/PixelSamples.h"
#include "platform/Numbers.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Private compression codes of the Kvd format: 33000 plus the compression type.
constexpr uint16_t kPrivateJ2kYuv16 = 33003;
constexpr uint16_t kPrivateJ2kYuv24 = 33005;
constexpr uint16_t kPrivateYuyv = 33007;
constexpr uint32_t kMaxProfileBytes = 64u << 20;
constexpr int kMaxLevelSide = 1 << 30;

const char* libtiffCompressionName(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_ZSTD: return "ZSTD";
    case COMPRESSION_WEBP: return "WebP";
    case COMPRESSION_LZMA: return "LZMA";
    default: return "(none)";
    }
}

// Microns per pixel from the resolution tags, as a description field, when the description
// carries none: generic pyramid writers store the scan resolution only there.
void appendResolution(TIFF* tif, cString& description)
{
    if (getDescriptionField(description.c_str(), "MPP"))
        return;
    float xResolution = 0.0f;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) || !(xResolution > 0.0f))
        return;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double micronsPerUnit = 0.0;
    if (unit == RESUNIT_CENTIMETER)
        micronsPerUnit = 10000.0;
    else if (unit == RESUNIT_INCH)
        micronsPerUnit = 25400.0;
    const double mpp = micronsPerUnit / xResolution;
    if (!(mpp > 0.0) || !std::isfinite(mpp))
        return;
    description.append(platform::cFormat("|MPP = %f", mpp).c_str());
}

// Halvings a pyramid can hold: a level side is at most 2^30 pixels.
constexpr int kMaxHalvings = 30;

// The downsample of a level `side` pixels across whose base is `baseSide` across. Pyramid
// writers halve level after level, rounding each side down (libvips) or up (most others), so a
// level k halvings down is floor or ceil of baseSide / 2^k and its factor is exactly 2^k, however
// far the stored side is from that ratio (a 117-wide page of a 60000-wide base is 512, not 513).
// Levels of other factors take the width ratio to the nearest whole number.
double levelZoom(int64_t baseSide, int64_t side)
{
    if (side <= 0 || baseSide <= side)
        return 1.0;
    for (int k = 1; k <= kMaxHalvings; ++k) {
        const int64_t factor = int64_t{1} << k;
        if (baseSide / factor == side || (baseSide + factor - 1) / factor == side)
            return static_cast<double>(factor);
        if ((baseSide + factor - 1) / factor < side)
            break;
    }
    return std::max(1.0, std::floor(static_cast<double>(baseSide) / static_cast<double>(side) + 0.5));
}

int qualityFromDescription(const std::string& description)
{
    const size_t at = description.find(" Q=");
    if (at == std::string::npos)
        return 75;
    return static_cast<int>(local::parseLong(description.c_str() + at + 3));
}

} // namespace

bool cImageFileLocal::takeLayerPlace(cClientContext& context, const char* path, int n, int w, int h, int z,
                                     int planeDepth, bool& newLayer)
{
    cMessenger& messenger = context.messenger;
    newLayer = false;
    if (n == 0)
        return true;
    const int last = std::clamp(layerCount - 1, 0, kMaxLayers - 1);
    const cImageLayer& layer = layers[last];
    if (z == layer.zoff) {
        if (planeDepth != layer.depth) {
            messenger.reportError(160, "Open of %s(%d) successful (%dx%d), but layer %d depth mismatch (%ld vs %ld)",
                                  path, n, w, h, last, static_cast<long>(planeDepth), static_cast<long>(layer.depth));
            return false;
        }
        return true;
    }
    if (z < layer.zoff) {
        messenger.reportError(161, "Open of %s(%d) successful (%dx%d), but layers out of order (%ld vs %ld)", path,
                              n, w, h, static_cast<long>(z), static_cast<long>(layer.zoff));
        return false;
    }
    if (layerCount >= kMaxLayers) {
        messenger.reportError(161, "Open of %s(%d) successful (%dx%d), but too many layers (%d)", path, n, w, h,
                              layerCount);
        return false;
    }
    newLayer = true;
    return true;
}

bool cImageFileLocal::openTiffDirectory(cClientContext& context, const char* path, int directory, int x, int y,
                                        int z, TIFF* walker)
{
    cMessenger& messenger = context.messenger;
    if (messenger.logging())
        messenger.makeCurrent();
    const int n = levelEntryCount;
    if (n < 0 || n >= kMaxLevelEntries) {
        messenger.reportError(100, "File %s(%d) open failed, too many levels", path, n);
        return false;
    }
    // A slot may hold the handle of an earlier entry that failed; never leak it.
    closeFile(nullptr, n);
    state->codecs[n].reset();

    TIFF* tif = walker;
    if (walker) {
        handles_[n].tiffPath = path;
        handles_[n].tiffDirectory = TIFFCurrentDirOffset(walker);
    } else {
        errno = 0;
        tif = openTiff(path);
        if (!tif) {
            const int error = errno;
            const std::string reason = local::openFailureReason(path, error, route_.lastError);
            messenger.reportError(100, "File %s(%d) open failed, error=%d%s%s", path, n, error,
                                  reason.empty() ? "" : ": ", reason.c_str());
            return false;
        }
        handles_[n].tiff = tif;
        handles_[n].tiffPath = path;
    }
    auto fail = [&]() {
        closeFile(nullptr, n);
        state->codecs[n].reset();
        levels[n] = cImageLevel{};
        return false;
    };
    auto invalid = [&](uint32_t w, uint32_t h) {
        messenger.reportError(103, "Open of %s(%d) successful (%dx%d), but not valid format", path, n,
                              static_cast<int>(std::min<uint32_t>(w, INT_MAX)),
                              static_cast<int>(std::min<uint32_t>(h, INT_MAX)));
        return fail();
    };
    if (!walker && directory != 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(directory)))
        return invalid(0, 0);
    if (!walker)
        handles_[n].tiffDirectory = TIFFCurrentDirOffset(tif);

    uint16_t bps = 1, spp = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    cImageLevel level{};
    level.bitsPerSample = bps;
    level.samplesPerPixel = spp;
    bitsPerSample = bps;
    acqBitsPerSample = bps;
    samplesPerPixel = spp;
    if (spp == 4 && bps == 8) {
        messenger.reportError(189, "File %s(%d) 32 bits per pixel images are not supported", path, n);
        return fail();
    }
    // Pixels of one to four samples of up to 16 bits each.
    if (bps == 0 || bps > 16 || spp == 0 || spp > 4) {
        messenger.reportError(189, "File %s(%d) %d bits per pixel images are not supported", path, n, bps * spp);
        return fail();
    }

    uint32_t w = 0, h = 0, planeDepth = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (!TIFFGetField(tif, TIFFTAG_IMAGEDEPTH, &planeDepth) || planeDepth == 0)
        planeDepth = 1;
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(kMaxLevelSide) || h > static_cast<uint32_t>(kMaxLevelSide) ||
        planeDepth > static_cast<uint32_t>(kMaxLevelSide))
        return invalid(w, h);
    level.width = static_cast<int>(w);
    level.height = static_cast<int>(h);
    level.xoff = x;
    level.yoff = y;

    // Tile codec by compression.
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    int codecType = -1;
    if (!setUpTiffCodec(context, n, tif, codecType))
        return fail();
    cCodec* codec = state->codecs[n].get();
    // Tiles the library decodes itself hold 8-bit RGB or grey, interleaved; planes of their own
    // are read through libtiff with whole bytes per sample.
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    if ((codec && (bps * spp > 24 || separate)) || (separate && bps % 8 != 0)) {
        messenger.reportError(189, "File %s(%d) %d bits per pixel images are not supported", path, n, bps * spp);
        return fail();
    }
    const int64_t pixelBytes = std::max(3, ((bps + 7) / 8) * spp);

    // Description of the image's first file; ";AppMag" written by old scanners means "|AppMag".
    TIFF* first = handles_[0].tiff ? handles_[0].tiff : tif;
    const char* descriptionTag = nullptr;
    std::string text;
    if (TIFFGetField(first, TIFFTAG_IMAGEDESCRIPTION, &descriptionTag) && descriptionTag)
        text = descriptionTag;
    if (const size_t at = text.find(";AppMag"); at != std::string::npos)
        text[at] = '|';
    if (const size_t at = text.find("OffsetZ = "); at != std::string::npos)
        z = static_cast<int>(std::clamp<long long>(static_cast<long long>(z) + local::parseLong(text.c_str() + at + 10),
                                                   INT_MIN / 2, INT_MAX / 2));

    // Layer rules, checked before anything of the model changes.
    bool newLayer = false;
    if (!takeLayerPlace(context, path, n, level.width, level.height, z, static_cast<int>(planeDepth), newLayer))
        return fail();

    // Tiles, or strips cut into tiles.
    uint32_t tw = 0, th = 0;
    if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) && TIFFGetField(tif, TIFFTAG_TILELENGTH, &th)) {
        if (tw == 0 || th == 0 || static_cast<int64_t>(tw) * th * pixelBytes > kMaxTileBytes)
            return invalid(w, h);
        level.untiled = 0;
        if (messenger.logging())
            messenger.log("... %s(%d) is tiled, %dx%d", path, n, static_cast<int>(tw), static_cast<int>(th));
    } else {
        uint32_t rowsPerStrip = 0;
        if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0)
            return invalid(w, h);
        rowsPerStrip = std::min(rowsPerStrip, h); // one strip holds the whole image at most
        level.untiled = static_cast<int>(rowsPerStrip);
        if (messenger.logging())
            messenger.log("... %s(%d) is stripped, %d", path, n, level.untiled);
        tw = std::min<uint32_t>(w, 2048);
        th = rowsPerStrip > 64 ? rowsPerStrip : rowsPerStrip * (64 / rowsPerStrip);
        const int64_t across = (static_cast<int64_t>(w) + tw - 1) / tw;
        if (static_cast<int64_t>(tw) * th * pixelBytes > kMaxTileBytes || across * tw * th * pixelBytes > kMaxBandBytes)
            return invalid(w, h);
    }
    level.tileWidth = static_cast<int>(tw);
    level.tileHeight = static_cast<int>(th);
    level.tilesAcross = static_cast<int>((static_cast<int64_t>(w) + tw - 1) / tw);
    level.tilesDown = static_cast<int>((static_cast<int64_t>(h) + th - 1) / th);

    // Downsample against the base directory of this file; the level keeps its stored size.
    const int last = newLayer ? layerCount : layerCount - 1;
    const bool baseLevel = directory == 0 || newLayer || n == layers[last].firstLevel;
    double zoom = 1.0;
    if (!baseLevel) {
        const int base = std::clamp(tiffBaseEntry_, 0, kMaxLevelEntries - 1);
        zoom = levelZoom(levels[base].width, w);
    }
    level.zoom = zoom;
    level.xoff = static_cast<int>(x / zoom);
    level.yoff = static_cast<int>(y / zoom);
    const double farRight = (static_cast<double>(level.xoff) + level.width) * zoom;
    const double farBottom = (static_cast<double>(level.yoff) + level.height) * zoom;
    if (farRight > INT_MAX || farBottom > INT_MAX)
        return invalid(w, h);

    if (codec && !codec->isSupported(level.tileWidth, level.tileHeight)) {
        messenger.reportError(122, "Codec %d initialization failed (%d,%d)", codecType, level.tileWidth,
                              level.tileHeight);
        return fail();
    }

    // ---- Commit ----
    levels[n] = level;
    if (!iccProfile) {
        uint32_t profileLength = 0;
        const void* profile = nullptr;
        if (TIFFGetField(first, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile && profileLength > 0 &&
            profileLength <= kMaxProfileBytes) {
            iccProfile.reset(new (std::nothrow) uint8_t[profileLength]);
            if (iccProfile) {
                std::memcpy(iccProfile.get(), profile, profileLength);
                iccProfileLength = static_cast<int>(profileLength);
            }
        }
    }
    if (n == 0) {
        readPalette(tif, photometric, bps, spp);
        description = text.c_str();
        captureType = isFluorescence(description.c_str(), spp) ? 1 : 0;
        if (TIFFIsBigTIFF(tif))
            description.append("|BigTIFF = true");
        if (compression == COMPRESSION_LZW) {
            compType = kov_c_lzw;
            compCodec = "LZW";
            compQuality = 100;
        } else if (codec) {
            compType = compression == COMPRESSION_JPEG
                           ? (photometric == PHOTOMETRIC_YCBCR ? kov_c_jpg_ycc : kov_c_jpg_kvd)
                           : codecType;
            compCodec = codec->name;
            compQuality = qualityFromDescription(text);
        } else {
            // libtiff decodes every other compression itself; name the ones it reads losslessly.
            compType = kov_c_none;
            compCodec = libtiffCompressionName(compression);
            compQuality = 100;
        }
        appendResolution(first, description);
        layers[0] = cImageLayer{0, static_cast<int>(planeDepth), 0, 1};
        layerCount = 1;
    } else if (newLayer) {
        layers[layerCount] = cImageLayer{z, static_cast<int>(planeDepth), n, 1};
        depth = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(z) + planeDepth, INT_MAX));
        ++layerCount;
    } else {
        ++layers[layerCount - 1].levelCount;
    }
    if (n > 0 && layerCount == 1 && seamCount < kMaxSeams) {
        if (x > y) {
            seamX[seamCount] = x;
            seamY[seamCount] = 0;
        } else {
            seamX[seamCount] = 0;
            seamY[seamCount] = y;
        }
        ++seamCount;
    }
    if (n == 0)
        depth = static_cast<int>(planeDepth);
    const int layerIndex = layerCount - 1;
    if (baseLevel)
        levelsPerLayer[layerIndex] = 1;
    else
        ++levelsPerLayer[layerIndex];
    width = std::max(width, static_cast<int>(farRight));
    height = std::max(height, static_cast<int>(farBottom));
    if (directory == 0) {
        struct stat st {};
        if (fstat(TIFFFileno(tif), &st) == 0) {
            fileSize += static_cast<float>(st.st_size);
            tiffStamp_ = stampOf(TIFFFileno(tif));
        }
    }
    if (messenger.logging()) {
        messenger.log("Codec %s initialized", compCodec.c_str());
        messenger.log("Open of %s(%d) successful (%dx%d, %dx%d, %dx%d tiles) at %ld,%ld,%ld", path, n, level.width,
                      level.height, level.tileWidth, level.tileHeight, level.tilesAcross, level.tilesDown,
                      static_cast<long>(x), static_cast<long>(y), static_cast<long>(z));
    }
    ++levelEntryCount;
    return true;
}

void cImageFileLocal::readPalette(TIFF* tif, uint16_t photometric, uint16_t bits, uint16_t samples)
{
    palette_.clear();
    colourTable = false;
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    // libtiff holds 2^bits entries of each colour; only one-byte indices are shown in colour.
    if (photometric != PHOTOMETRIC_PALETTE || bits != 8 || samples != 1 ||
        !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return;
    constexpr int kEntries = 256;
    palette_.resize(3 * kEntries);
    for (int i = 0; i < kEntries; ++i) {
        palette_[3 * i] = static_cast<uint8_t>(red[i] >> 8);
        palette_[3 * i + 1] = static_cast<uint8_t>(green[i] >> 8);
        palette_[3 * i + 2] = static_cast<uint8_t>(blue[i] >> 8);
    }
    colourTable = true;
}

bool cImageFileLocal::setUpTiffCodec(cClientContext& context, int n, TIFF* tif, int& codecType)
{
    cMessenger& messenger = context.messenger;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    codecType = -1;
    state->codecs[n].reset();
    if (compression == COMPRESSION_JPEG) {
        codecType = kov_c_jpeg;
        state->codecs[n].reset(createCodec(codecType));
        if (!state->codecs[n]) {
            messenger.reportError(126, "Codec %d (%s) is not supported", codecType, codecTypeName(codecType));
            return false;
        }
        state->codecs[n]->setParamB(photometric != PHOTOMETRIC_YCBCR ? 1 : 0);
        uint32_t tablesLength = 0;
        const void* tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesLength, &tables) && tables && tablesLength > 0)
            state->codecs[n]->loadTables(static_cast<const uint8_t*>(tables), static_cast<int>(tablesLength));
    } else if (compression == kPrivateJ2kYuv16 || compression == kPrivateJ2kYuv24 || compression == kPrivateYuyv) {
        codecType = compression - 33000;
        state->codecs[n].reset(createCodec(codecType));
        if (!state->codecs[n] || !state->codecs[n]->isAvailable()) {
            messenger.reportError(126, "Codec %d (%s) is not supported", codecType,
                                  state->codecs[n] ? state->codecs[n]->name : codecTypeName(codecType));
            state->codecs[n].reset();
            return false;
        }
        state->codecs[n]->setParamB(1);
    }
    return true;
}

TIFF* cImageFileLocal::levelTiff(cClientContext& context, int entry)
{
    if (entry < 0 || entry >= kMaxLevelEntries)
        return nullptr;
    ReaderHandles& h = handles_[entry];
    if (!h.tiffPending())
        return h.tiff;
    const cImageLevel& level = levels[entry];
    errno = 0;
    TIFF* tif = openTiff(h.tiffPath.c_str(), true);
    const int error = errno;
    // The file may have changed since the pyramid was walked: the directory must still be the
    // one the entry was modelled from, or its tiles would be read with another layout.
    uint32_t w = 0, hgt = 0, tw = 0, th = 0;
    uint16_t bps = 1, spp = 1;
    // The handle has read no directory: it goes straight to the level's own.
    const bool there = tif && TIFFSetSubDirectory(tif, h.tiffDirectory);
    const bool same = there && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) &&
                      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &hgt) &&
                      TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps) &&
                      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp) && w == uint32_t(level.width) &&
                      hgt == uint32_t(level.height) && bps == level.bitsPerSample && spp == level.samplesPerPixel &&
                      (level.untiled != 0 || (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) &&
                                              TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) &&
                                              tw == uint32_t(level.tileWidth) && th == uint32_t(level.tileHeight)));
    if (!same) {
        if (tif)
            TIFFClose(tif);
        const std::string reason = local::openFailureReason(h.tiffPath.c_str(), error, route_.lastError);
        context.messenger.reportError(100, "File %s(%d) open failed, error=%d%s%s", h.tiffPath.c_str(), entry, error,
                                      reason.empty() ? "" : ": ", reason.c_str());
        const std::unique_lock<cLock> still = holdDescription();
        // Reported once: the entry reads nothing more.
        h.tiffPath.clear();
        h.tiffDirectory = 0;
        return nullptr;
    }
    loadTileTables(tif);
    // The handle is published once the file has been read: a reader taking the slide over
    // copies the handles while they are held still, and must not wait for a read.
    std::unique_lock<cLock> still = holdDescription();
    h.tiff = tif;
    if (h.codecPending) {
        // A level taken over from another object of the same slide: its codec (and the JPEG
        // tables it holds) comes from the level's own directory.
        h.codecPending = false;
        int codecType = -1;
        cCodec* codec = setUpTiffCodec(context, entry, tif, codecType) ? state->codecs[entry].get() : nullptr;
        if (!codec || !codec->isSupported(level.tileWidth, level.tileHeight)) {
            if (codec)
                context.messenger.reportError(122, "Codec %d initialization failed (%d,%d)", codecType,
                                              level.tileWidth, level.tileHeight);
            closeFile(nullptr, entry);
            state->codecs[entry].reset();
            return nullptr;
        }
    }
    still.unlock();
    if (context.messenger.logging())
        context.messenger.log("... %s(%d) read at first use", h.tiffPath.c_str(), entry);
    return tif;
}

bool cImageFileLocal::isTiffReducedLevel(TIFF* tif, int baseEntry, bool flagRequired) const
{
    uint32_t subfileType = 0;
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType);
    if ((flagRequired && !(subfileType & FILETYPE_REDUCEDIMAGE)) || !TIFFIsTiled(tif))
        return false;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    const cImageLevel& base = levels[std::clamp(baseEntry, 0, kMaxLevelEntries - 1)];
    if (w == 0 || h == 0 || w >= static_cast<uint32_t>(base.width))
        return false;
    // Writers round each reduction up or down, level after level: allow one level pixel of
    // difference on each side.
    const double zoom = levelZoom(base.width, w);
    const auto near = [zoom](uint32_t side, int baseSide) {
        return std::fabs(side * zoom - baseSide) <= zoom + 1.0;
    };
    return zoom >= 2.0 && near(w, base.width) && near(h, base.height);
}

void cImageFileLocal::openTiffSubIfdLevels(cClientContext& context, const char* path, TIFF* tif, int x, int y,
                                           int z)
{
    // Levels kept as SubIFDs of the base directory (OME-TIFF, "tiffsave --subifd").
    uint16_t count = 0;
    uint64_t* listed = nullptr;
    if (!TIFFSetDirectory(tif, 0) || !TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &listed) || !listed || count == 0)
        return;
    const std::vector<uint64_t> offsets(listed, listed + count);
    const int base = tiffBaseEntry_;
    for (size_t i = 0; i < offsets.size() && levelEntryCount < kMaxLevelEntries; ++i) {
        // Not every writer marks its SubIFD levels as reduced images: their size tells.
        if (!TIFFSetSubDirectory(tif, offsets[i]) || !isTiffReducedLevel(tif, base, false))
            continue;
        tiffBaseEntry_ = base;
        openTiffDirectory(context, path, static_cast<int>(i) + 1, x, y, z, tif);
    }
}

bool cImageFileLocal::openTiffPyramid(cClientContext& context, const char* path, int x, int y, int z,
                                      bool loadImages)
{
    const int o = levelEntryCount;
    tiffBaseEntry_ = o;
    if (!openTiffDirectory(context, path, 0, x, y, z))
        return false;
    TIFF* tif = handles_[o].tiff;
    bool thumbnailDirectory = false;
    if (TIFFReadDirectory(tif)) {
        // Directory 1 is the thumbnail, unless it is a tiled reduced-resolution level (as
        // pyramid writers that mark their levels with NewSubfileType 1 store it).
        if (isTiffReducedLevel(tif, o)) {
            tiffBaseEntry_ = o;
            openTiffDirectory(context, path, 1, x, y, z, tif);
        } else {
            thumbnailDirectory = true;
            if (z == 0) {
                loadTiffThumbnail(context, tif, x, y, levels[o].width, levels[o].height, loadImages);
                thumbnail.fileNumber = o;
                thumbnail.present = 1;
            }
        }
        for (int t = 2; TIFFReadDirectory(tif); ++t) {
            uint32_t subfileType = 0;
            TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType);
            if (subfileType == 0 || isTiffReducedLevel(tif, o)) {
                tiffBaseEntry_ = o;
                openTiffDirectory(context, path, t, x, y, z, tif);
            } else if (subfileType == 9 || subfileType == 1) {
                cAuxImage& picture = subfileType == 9 ? macro : label;
                if (!picture.isPresent()) {
                    loadTiffAuxImage(context, subfileType == 9 ? "macro image" : "label image", tif, picture.width,
                                     picture.height, picture.pixels, loadImages);
                    picture.fileNumber = o;
                    picture.present = t;
                }
            }
        }
    }
    if (levelEntryCount == o + 1)
        openTiffSubIfdLevels(context, path, tif, x, y, z);
    TIFFSetDirectory(tif, 0);
    loadTileTables(tif);
    if (z == 0 && !thumbnailDirectory)
        loadLevelThumbnail(context, o, x, y, loadImages);
    const cAuxImage* pictures[3] = {&thumbnail, &label, &macro};
    for (size_t i = 0; i < walkedPictures_.size(); ++i)
        walkedPictures_[i] = {pictures[i]->fileNumber, pictures[i]->present, pictures[i]->isPresent()};
    walkedLevelThumbnail_ = levelThumbnailEntry_;
    return true;
}

bool cImageFileLocal::loadLevelThumbnail(cClientContext& context, int baseEntry, int x, int y, bool loadImages)
{
    // A level of this file stands in for the thumbnail it does not have: the coarsest one that
    // still fills a navigator's picture, so that nothing enlarges it later.
    std::vector<int> entries;
    for (int e = baseEntry + 1; e < levelEntryCount; ++e)
        if (handles_[e].isTiff())
            entries.push_back(e);
    if (entries.empty())
        return false; // one level only: the views read it themselves
    std::sort(entries.begin(), entries.end(), [this](int a, int b) { return levels[a].zoom > levels[b].zoom; });
    int chosen = entries.front();
    for (int e : entries) {
        if (levels[e].width > kMaxLevelThumbnailSide || levels[e].height > kMaxLevelThumbnailSide)
            break;
        chosen = e;
        if (levels[e].width >= kLevelThumbnailWidth || levels[e].height >= kLevelThumbnailHeight)
            break;
    }
    const cImageLevel& level = levels[chosen];
    const cCodec* codec = state->codecs[chosen].get();
    // libtiff decodes the picture itself: only its own compressions, 8-bit grey or RGB.
    if (level.width > kMaxLevelThumbnailSide || level.height > kMaxLevelThumbnailSide || level.bitsPerSample != 8 ||
        (level.samplesPerPixel != 1 && level.samplesPerPixel != 3) || (codec && codec->type != kov_c_jpeg))
        return false;
    levelThumbnailEntry_ = chosen;
    thumbnail.fileNumber = chosen;
    thumbnail.present = 1;
    if (!loadImages) {
        thumbnail.width = 1;
        return true;
    }
    if (canDeferLevelThumbnail(x, y))
        return deferLevelThumbnail(context, x, y);
    return decodeLevelThumbnail(context, x, y);
}

bool cImageFileLocal::decodeLevelThumbnail(cClientContext& context, int x, int y)
{
    const int entry = levelThumbnailEntry_;
    TIFF* tif = entry >= 0 ? levelTiff(context, entry) : nullptr;
    if (!tif)
        return false;
    // The entry's own handle stands on the level's directory, whichever IFD chain holds it.
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    if (!loadTiffAuxImage(context, "level thumbnail", tif, w, h, pixels, true) || !pixels)
        return false;
    placeThumbnail(std::move(pixels), w, h, levels[entry].zoom, x, y);
    if (context.messenger.logging())
        context.messenger.log("--- Thumbnail image loaded from level %d (%dx%d, into %dx%d)", entry, w, h,
                              thumbnail.width, thumbnail.height);
    return true;
}

// A level that fills a navigator by itself is the whole thumbnail of a single slide as it is
// (placeThumbnail would keep it unchanged): its size is known without its pixels.
bool cImageFileLocal::canDeferLevelThumbnail(int x, int y) const
{
    const cImageLevel& level = levels[levelThumbnailEntry_];
    const int w = level.width;
    const int h = level.height;
    const double z = level.zoom;
    const double before = thumbnail.zoom > 0 ? thumbnail.zoom : 1.0;
    const int limitW = w >= h ? kMosaicLong : kMosaicShort;
    const int limitH = w >= h ? kMosaicShort : kMosaicLong;
    return compositeDepth_ == 0 && x == 0 && y == 0 && !thumbnail.pixels && thumbnail.width == 0 && w > 0 &&
           h > 0 && w <= limitW && h <= limitH && (w >= kLevelThumbnailWidth || h >= kLevelThumbnailHeight) &&
           z > 0 && before <= z;
}

// The open sets the thumbnail's size and zoom and leaves its tiles to the first reader of the
// picture (a view's fallback, the navigator), which decodes them then: most of an open's time
// went into them. The level's handle is made ready now, as the decode would have left it.
bool cImageFileLocal::deferLevelThumbnail(cClientContext& context, int x, int y)
{
    const int entry = levelThumbnailEntry_;
    TIFF* tif = levelTiff(context, entry);
    if (!tif)
        return false;
    const cImageLevel& level = levels[entry];
    uint32_t w = 0, h = 0;
    uint16_t bps = 8, spp = 3;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // Only a picture that the decode would give at the level's size; any other is decoded now.
    if (w != static_cast<uint32_t>(level.width) || h != static_cast<uint32_t>(level.height) || bps * spp > 24)
        return decodeLevelThumbnail(context, x, y);
    uint16_t photometric = PHOTOMETRIC_RGB;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    thumbnail.width = level.width;
    thumbnail.height = level.height;
    thumbnail.zoom = level.zoom;
    deferredThumbnail_ = DeferredThumbnail{};
    deferredThumbnail_.pending = true;
    deferredThumbnail_.levelWidth = level.width;
    deferredThumbnail_.levelHeight = level.height;
    deferredThumbnail_.width = level.width;
    deferredThumbnail_.height = level.height;
    if (context.messenger.logging())
        context.messenger.log("--- Thumbnail image from level %d (%dx%d), decoded when first asked for", entry,
                              level.width, level.height);
    return true;
}

bool cImageFileLocal::decodeDeferredThumbnail(cClientContext& context, std::unique_ptr<uint8_t[]>& pixels)
{
    const int entry = levelThumbnailEntry_;
    const DeferredThumbnail& deferred = deferredThumbnail_;
    TIFF* tif = entry >= 0 ? levelTiff(context, entry) : nullptr;
    int w = 0, h = 0;
    std::unique_ptr<uint8_t[]> decoded;
    if (!tif || !loadTiffAuxImage(context, "level thumbnail", tif, w, h, decoded, true) || !decoded)
        return false;
    // The size the open announced is the one every reader has used since.
    if (w != deferred.levelWidth || h != deferred.levelHeight) {
        if (context.messenger.logging())
            context.messenger.log("!!! level thumbnail is %dx%d, not %dx%d", w, h, deferred.levelWidth,
                                  deferred.levelHeight);
        return false;
    }
    if (deferred.cut) {
        decoded = cutPicture(decoded.get(), w, h, deferred.cutX, deferred.cutY, deferred.width, deferred.height);
        if (!decoded)
            return false;
    }
    pixels = std::move(decoded);
    return true;
}

bool cImageFileLocal::loadTiffAuxImage(cClientContext& context, const char* name, TIFF* tif, int& outWidth,
                                       int& outHeight, std::unique_ptr<uint8_t[]>& pixels, bool loadImages)
{
    if (!loadImages) {
        outWidth = 1;
        return true;
    }
    uint32_t w = 0, h = 0;
    uint16_t bps = 8, spp = 3, photometric = PHOTOMETRIC_RGB;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(kMaxPictureSide) || h > static_cast<uint32_t>(kMaxPictureSide) ||
        bps * spp > 24) {
        if (context.messenger.logging())
            context.messenger.log("--- %s not loaded, %ux%u, %d bits per pixel", name, w, h, bps * spp);
        return false;
    }
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const bool grey = spp == 1 && bps == 8;
    // Every pixel is written by its tile or strip; those that fail to read are made black.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[static_cast<size_t>(w) * 3 * h]);
    if (!image)
        return false;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(w) * 3;
    const auto black = [&](int left, int top, int across, int down) {
        for (int row = top; row < top + down; ++row)
            std::memset(image.get() + row * stride + left * 3, 0, static_cast<size_t>(across) * 3);
    };
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || static_cast<int64_t>(tw) * th * 3 > kMaxTileBytes)
            return false;
        const uint32_t across = (w + tw - 1) / tw;
        const uint32_t down = (h + th - 1) / th;
        std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[static_cast<size_t>(tw) * th * 3]);
        if (!tile)
            return false;
        for (uint32_t i = 0; i < down; ++i) {
            for (uint32_t j = 0; j < across; ++j) {
                const tmsize_t got = TIFFReadEncodedTile(tif, i * across + j, tile.get(),
                                                         static_cast<tmsize_t>(tw) * 3 * th);
                const int cw = static_cast<int>(std::min(tw, w - j * tw));
                const int ch = static_cast<int>(std::min(th, h - i * th));
                if (got <= 0) {
                    black(static_cast<int>(j * tw), static_cast<int>(i * th), cw, ch);
                    continue;
                }
                if (grey)
                    expandGrayToRGB(tile.get(), static_cast<int>(tw), static_cast<int>(th), 8);
                copyRectRGB(image.get(), stride, static_cast<int>(j * tw), static_cast<int>(i * th), cw, ch,
                            tile.get(), static_cast<ptrdiff_t>(tw) * 3, 0, 0);
            }
        }
    } else {
        uint32_t rowsPerStrip = h;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
        std::unique_ptr<uint8_t[]> strip(new (std::nothrow) uint8_t[static_cast<size_t>(rowsPerStrip) * 3 * w]);
        if (!strip)
            return false;
        for (uint32_t f = 0; static_cast<uint64_t>(f) * rowsPerStrip < h; ++f) {
            const tmsize_t got = TIFFReadEncodedStrip(tif, f, strip.get(), static_cast<tmsize_t>(rowsPerStrip) * 3 * w);
            const int rows = static_cast<int>(std::min(rowsPerStrip, h - f * rowsPerStrip));
            if (got <= 0) {
                black(0, static_cast<int>(f * rowsPerStrip), static_cast<int>(w), rows);
                continue;
            }
            if (grey)
                expandGrayToRGB(strip.get(), static_cast<int>(w), rows, 8);
            copyRectRGB(image.get(), stride, 0, static_cast<int>(f * rowsPerStrip), static_cast<int>(w), rows,
                        strip.get(), stride, 0, 0);
        }
    }
    outWidth = static_cast<int>(w);
    outHeight = static_cast<int>(h);
    pixels = std::move(image);
    if (context.messenger.logging())
        context.messenger.log("--- %s loaded, %dx%d", name, outWidth, outHeight);
    return true;
}
