// Reading one decoded block of a level entry: a tile of a tiled TIFF (decoded by libtiff or by
// the level's own codec), or a tile cut from a band of rows of a stripped TIFF, whose other
// tiles go to the block callback so that a sequential source is decoded once per band.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "codec/cCodecJPEG.h"
#include "local/LocalSupport.h"
#include "pixel/PixelCopy.h"
#include "pixel/PixelSamples.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {

int bytesPerPixel(const cImageLevel& level)
{
    return ((level.bitsPerSample + 7) / 8) * level.samplesPerPixel;
}

// Blocks are allocated for 3-byte RGB pixels or the level's own pixels, whichever is larger,
// so that both forms fit before and after the conversion.
size_t blockBytes(const cImageLevel& level, int width, int height)
{
    return static_cast<size_t>(width) * static_cast<size_t>(height) *
           static_cast<size_t>(std::max(3, ((level.bitsPerSample + 7) / 8) * level.samplesPerPixel));
}

bool separatePlanes(TIFF* tif, const cImageLevel& level)
{
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    return planar == PLANARCONFIG_SEPARATE && level.samplesPerPixel > 1;
}

// A tile or strip stored as one plane per sample (PlanarConfiguration 2): plane s of piece i is
// piece s * piecesPerSample + i. Each plane is decoded by libtiff and its samples interleaved
// into `pixels`, `count` pixels of the piece. False when a plane does not decode.
bool readSamplePlanes(TIFF* tif, bool tiled, uint32_t piece, const cImageLevel& level, size_t count, uint8_t* pixels)
{
    const int samples = level.samplesPerPixel;
    const int sampleBytes = (level.bitsPerSample + 7) / 8;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint32_t perSample = pieces / static_cast<uint32_t>(samples);
    const tmsize_t planeBytes = static_cast<tmsize_t>(count * static_cast<size_t>(sampleBytes));
    std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[static_cast<size_t>(planeBytes)]);
    if (!plane || piece >= perSample)
        return false;
    for (int s = 0; s < samples; ++s) {
        const uint32_t index = static_cast<uint32_t>(s) * perSample + piece;
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, index, plane.get(), planeBytes)
                                   : TIFFReadEncodedStrip(tif, index, plane.get(), planeBytes);
        if (got <= 0)
            return false;
        // A short last strip leaves the rest of the plane as it was: zero it first.
        if (got < planeBytes)
            std::memset(plane.get() + got, 0, static_cast<size_t>(planeBytes - got));
        insertSamplePlane(pixels, plane.get(), count, s, samples, sampleBytes);
    }
    return true;
}

// Room for the stored bytes of a tile or strip: the nominal 1.33 x 3 bytes per pixel, or the
// stored byte count when that is larger; 0 when the stored data is beyond every sane size.
int64_t rawBufferSize(TIFF* tif, uint32_t strile, int64_t pixels)
{
    const int64_t nominal = static_cast<int64_t>(static_cast<double>(pixels) * 3.0 * 1.33);
    const uint64_t stored = TIFFGetStrileByteCount(tif, strile);
    if (stored > static_cast<uint64_t>(cImageFileLocal::kMaxTileBytes) || nominal > cImageFileLocal::kMaxTileBytes)
        return 0;
    return std::max(nominal, static_cast<int64_t>(stored));
}

// Sets the codec's log channel for the duration of a decode.
class CodecMessengerScope {
public:
    CodecMessengerScope(cCodec* codec, cMessenger* messenger) : codec_(codec)
    {
        if (codec_)
            codec_->setMessenger(messenger);
    }
    ~CodecMessengerScope()
    {
        if (codec_)
            codec_->setMessenger(nullptr);
    }
    CodecMessengerScope(const CodecMessengerScope&) = delete;
    CodecMessengerScope& operator=(const CodecMessengerScope&) = delete;

private:
    cCodec* codec_;
};

// A JPEG stream must have the level's samples and fill the block exactly (a strip may have
// fewer rows, height 0); the JPEG codec only refuses streams larger than the block.
bool jpegStreamFits(cCodec* codec, const cImageLevel& level, int decoded, int w, int h)
{
    if (codec->type != 8)
        return true;
    if (codec->getComponents() != level.samplesPerPixel)
        return false;
    const int64_t rowBytes = static_cast<int64_t>(w) * level.samplesPerPixel;
    if (h > 0)
        return decoded == rowBytes * h;
    return decoded > 0 && decoded % rowBytes == 0;
}

// Decodes tile (column, row) of the level; of a JPEG tile at the level's right or bottom edge
// only the part inside the level.
int decodeTile(cCodec& codec, const cImageLevel& level, int column, int row, uint8_t* block, const uint8_t* raw,
               int length)
{
    const int tw = level.tileWidth;
    const int th = level.tileHeight;
    const int usedWidth = level.usedTileWidth(column);
    const int usedHeight = level.usedTileHeight(row);
    auto* jpeg = dynamic_cast<cCodecJPEG*>(&codec);
    if (jpeg && usedWidth > 0 && usedHeight > 0 && (usedWidth < tw || usedHeight < th))
        return jpeg->decompressPart(block, raw, tw, th, length, usedWidth, usedHeight);
    return codec.decompressBlock(block, raw, tw, th, length);
}

// Reads strip `strip` of packed samples and widens each of its rows to one byte a sample (below
// 8 bits) or one native word (9 to 15 bits), the sample in the top bits, rows `rowLength` apart.
bool readPackedStrip(TIFF* tif, uint32_t strip, const cImageLevel& level, int rowsPerStrip, uint8_t* out,
                     int64_t rowLength)
{
    const int64_t rows =
        std::min<int64_t>(rowsPerStrip, int64_t(level.height) - int64_t(strip) * rowsPerStrip);
    const int64_t samples = int64_t(level.samplesPerPixel) * level.width;
    const int64_t stored = (samples * level.bitsPerSample + 7) / 8;
    if (rows <= 0 || stored > rowLength || samples > INT_MAX)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(stored * rows)]);
    if (!buffer || TIFFReadEncodedStrip(tif, strip, buffer.get(), static_cast<tmsize_t>(stored * rows)) <= 0)
        return false;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* row = out + r * rowLength;
        std::memcpy(row, buffer.get() + r * stored, static_cast<size_t>(stored));
        unpackSamples(row, static_cast<int>(samples), 1, level.bitsPerSample);
    }
    return true;
}

} // namespace

void cImageFileLocal::convertSamples(uint8_t* block, int w, int h, int bits, int samples) const
{
    if (samples == 1 && rgb24 && bits == 8 && palette_.size() == 3 * 256) {
        // Backward, as the pixels grow from one byte to three in place.
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        for (size_t k = count; k-- > 0;)
            std::memcpy(block + 3 * k, palette_.data() + 3 * size_t(block[k]), 3);
        return;
    }
    if (samples == 1 && rgb24) {
        expandGrayToRGB(block, w, h, bits);
        return;
    }
    // Packed samples follow each other across a row, whatever pixel they belong to.
    if (bits % 8 != 0)
        unpackSamples(block, w * samples, h, bits);
    // Other shapes than three 8-bit samples become RGB pixels of their top bytes.
    if (rgb24 && (samples != 3 || bits > 8))
        samplesToRGB(block, w, h, bits > 8 ? 2 : 1, samples);
}

bool cImageFileLocal::getBlock(cClientContext& context, int entry, int column, int row,
                               std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    local::RouteScope scope(route_, context);
    cMessenger& messenger = context.messenger;
    if (!isLevelEntryInUse(entry)) {
        if (messenger.logging())
            messenger.log("!!! remote block file number failure, file %d at %d,%d", entry, column, row);
        return false;
    }
    if (pixels) {
        if (messenger.logging())
            messenger.log("!!! remote block pointer not null, file %d at %d,%d", entry, column, row);
        (void)pixels.release(); // not ours to free
    }
    size = 0;
    const cImageLevel& level = levels[entry];
    if (column < 0 || row < 0 || column >= level.tilesAcross || row >= level.tilesDown) {
        if (messenger.logging())
            messenger.log("!!! block outside the level, file %d at %d,%d", entry, column, row);
        return false;
    }
    const ReaderHandles& h = handles_[entry];
    if (h.isTiff() && level.untiled == 0)
        return getTiledBlock(context, entry, column, row, pixels, size);
    if (h.jp2)
        return getJp2Block(context, entry, column, row, pixels, size);
    if (h.ndp || h.mrx)
        return getVendorBlock(context, entry, column, row, pixels, size);
    if (isPtmFolder)
        return getPtmBlock(context, entry, column, row, pixels, size);
    if (h.isTiff())
        return getBandBlock(context, entry, column, row, pixels, size);
    if (h.jpeg || h.ppm)
        return getItemBandBlock(context, entry, column, row, pixels, size);
    messenger.reportError(202, "Encoded block get failed, file %d at %d,%d, error=%d", entry, column, row, 0);
    return false;
}

bool cImageFileLocal::getTiledBlock(cClientContext& context, int entry, int column, int row,
                                    std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    cMessenger& messenger = context.messenger;
    const cImageLevel& level = levels[entry];
    TIFF* tif = levelTiff(context, entry);
    if (!tif)
        return false;
    const int tw = level.tileWidth;
    const int th = level.tileHeight;
    const int tile = row * level.tilesAcross + column;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes(level, tw, th)]);
    if (!block) {
        messenger.reportError(202, "Encoded block get failed, file %d at %d,%d = %d, error=%d", entry, column, row,
                              tile, ENOMEM);
        return false;
    }
    cCodec* tileCodec = codec(entry);
    if (tileCodec) {
        const int64_t rawSize = rawBufferSize(tif, static_cast<uint32_t>(tile), static_cast<int64_t>(tw) * th);
        std::unique_ptr<uint8_t[]> raw(rawSize > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(rawSize)] : nullptr);
        errno = 0;
        const tmsize_t length = raw ? TIFFReadRawTile(tif, static_cast<uint32_t>(tile), raw.get(), rawSize) : -1;
        if (length <= 0) {
            messenger.reportError(200, "Raw block get failed, file %d at %d,%d = %d, error=%d", entry, column, row,
                                  tile, errno);
            return false;
        }
        CodecMessengerScope codecScope(tileCodec, &messenger);
        const int decoded = decodeTile(*tileCodec, level, column, row, block.get(), raw.get(), static_cast<int>(length));
        if (!decoded || !jpegStreamFits(tileCodec, level, decoded, tw, th)) {
            messenger.reportError(201, "Block decompression failed, file %d at %d,%d = %d", entry, column, row, tile);
            return false;
        }
    } else {
        const tmsize_t limit = static_cast<tmsize_t>(level.bitsPerSample) * level.samplesPerPixel * tw / 8 * th;
        errno = 0;
        const bool read = separatePlanes(tif, level)
                              ? readSamplePlanes(tif, true, static_cast<uint32_t>(tile), level,
                                                 static_cast<size_t>(tw) * th, block.get())
                              : TIFFReadEncodedTile(tif, static_cast<uint32_t>(tile), block.get(), limit) > 0;
        if (!read) {
            messenger.reportError(202, "Encoded block get failed, file %d at %d,%d = %d, error=%d", entry, column, row,
                                  tile, errno);
            return false;
        }
    }
    convertSamples(block.get(), tw, th, level.bitsPerSample, level.samplesPerPixel);
    size = tw * th * (rgb24 ? 3 : bytesPerPixel(level));
    pixels = std::move(block);
    return true;
}

bool cImageFileLocal::getBandBlock(cClientContext& context, int entry, int column, int row,
                                   std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    cMessenger& messenger = context.messenger;
    const cImageLevel& level = levels[entry];
    TIFF* tif = levelTiff(context, entry);
    if (!tif)
        return false;
    const int tw = level.tileWidth;
    const int th = level.tileHeight;
    const int rowsPerStrip = level.untiled;
    const bool planes = separatePlanes(tif, level);
    // Packed samples (1, 2, 4, 12 bits, ...) are widened row by row as the strips are read:
    // each stored row is padded to a whole byte, and tiles cut from packed rows would not be.
    const bool packed = level.bitsPerSample % 8 != 0 && !planes;
    const int bandBits = packed ? (level.bitsPerSample < 8 ? 8 : 16) : level.bitsPerSample;
    const int64_t rowLength = static_cast<int64_t>(bandBits) * level.samplesPerPixel * level.width / 8;
    const int64_t tileRowLength = static_cast<int64_t>(bandBits) * level.samplesPerPixel * tw / 8;
    const int64_t bandBytes = static_cast<int64_t>(level.tilesAcross) * static_cast<int64_t>(blockBytes(level, tw, th));
    // Rows beyond the image's last row stay zero.
    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[static_cast<size_t>(bandBytes)]());
    if (!band || rowsPerStrip <= 0) {
        messenger.reportError(205, "Encoded strip get failed, file %d at %d, error=%d", entry, 0, ENOMEM);
        return false;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    cCodec* stripCodec = codec(entry);
    CodecMessengerScope codecScope(stripCodec, &messenger);

    int64_t current = static_cast<int64_t>(row) * th;
    bool done = false;
    while (!done) {
        uint8_t* at = band.get() + (current % th) * rowLength;
        const uint32_t strip = static_cast<uint32_t>(current / rowsPerStrip);
        errno = 0;
        if (packed && !stripCodec) {
            if (!readPackedStrip(tif, strip, level, rowsPerStrip, at, rowLength)) {
                messenger.reportError(205, "Encoded strip get failed, file %d at %d, error=%d", entry,
                                      static_cast<int>(strip), errno);
                return false;
            }
        } else if (stripCodec) {
            const int64_t rawSize = rawBufferSize(tif, strip, static_cast<int64_t>(level.width) * rowsPerStrip);
            std::unique_ptr<uint8_t[]> raw(rawSize > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(rawSize)]
                                                       : nullptr);
            const tmsize_t length = raw ? TIFFReadRawStrip(tif, strip, raw.get(), rawSize) : -1;
            if (length <= 0) {
                messenger.reportError(203, "Raw strip get failed, file %d at %d, error=%d", entry,
                                      static_cast<int>(strip), errno);
                return false;
            }
            const int decoded =
                stripCodec->decompressBlock(at, raw.get(), level.width, rowsPerStrip, static_cast<int>(length));
            if (!decoded || !jpegStreamFits(stripCodec, level, decoded, level.width, 0)) {
                messenger.reportError(204, "Strip decompression failed, file %d at %d", entry, static_cast<int>(strip));
                return false;
            }
        } else if (planes) {
            const int64_t rows = std::min<int64_t>(rowsPerStrip, level.height - static_cast<int64_t>(strip) * rowsPerStrip);
            if (rows <= 0 || !readSamplePlanes(tif, false, strip, level, static_cast<size_t>(rows) * level.width, at)) {
                messenger.reportError(205, "Encoded strip get failed, file %d at %d, error=%d", entry,
                                      static_cast<int>(strip), errno);
                return false;
            }
        } else if (compression == COMPRESSION_NONE && !(TIFFIsByteSwapped(tif) && level.bitsPerSample == 16)) {
            // Stored bytes are the samples as they are, unless 16-bit ones of the other byte
            // order, which libtiff swaps below.
            if (TIFFReadRawStrip(tif, strip, at, static_cast<tmsize_t>(rowLength * rowsPerStrip)) <= 0) {
                messenger.reportError(205, "Raw strip get failed, file %d at %d, error=%d", entry,
                                      static_cast<int>(strip), errno);
                return false;
            }
        } else {
            // Any scheme libtiff decodes itself (LZW, deflate, PackBits, ...), and uncompressed
            // samples of the other byte order.
            if (TIFFReadEncodedStrip(tif, strip, at, static_cast<tmsize_t>(rowLength * rowsPerStrip)) <= 0) {
                messenger.reportError(205, "Encoded strip get failed, file %d at %d, error=%d", entry,
                                      static_cast<int>(strip), errno);
                return false;
            }
        }
        current += rowsPerStrip;
        if (current % th != 0 && current < level.height)
            continue;

        // The band is complete (or the image ends here): cut it into tiles.
        const int bandRow = static_cast<int>((current - 1) / th);
        for (int k = 0; k < level.tilesAcross; ++k) {
            std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[blockBytes(level, tw, th)]);
            if (!tile)
                continue;
            copyRows(tile.get(), tileRowLength, 0, band.get(), rowLength, k * tileRowLength, th,
                     static_cast<size_t>(tileRowLength));
            convertSamples(tile.get(), tw, th, bandBits, level.samplesPerPixel);
            const int tileSize = tw * th * (rgb24 ? 3 : bytesPerPixel(level));
            if (k == column && bandRow == row) {
                pixels = std::move(tile);
                size = tileSize;
                done = true;
            } else {
                passBlockToCallback(entry, k, bandRow, tile, tileSize);
            }
        }
        if (!done) {
            // The band did not hold the tile asked for: nothing further to read.
            messenger.reportError(205, "Encoded strip get failed, file %d at %d, error=%d", entry,
                                  static_cast<int>(strip), 0);
            return false;
        }
    }
    return true;
}
