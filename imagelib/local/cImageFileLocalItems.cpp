// Plain JPEG and PPM images as items of a local slide: each becomes one level of one layer at
// an (x, y) offset with a layer number z, so that composite lists of many such images form one
// large image. Neither kind has tiles: blocks are cut from bands of rows decoded top down.
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "codec/CompressionTypes.h"
#include "codec/cCodec.h"
#include "local/JpegScanReader.h"
#include "local/LocalSupport.h"
#include "local/cPPMFile.h"
#include "pixel/PixelCopy.h"
#include "remote/cClientContext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Items wider than this are cut into several tiles across; higher ones into bands of 64 rows.
constexpr int kMaxItemTileWidth = 2048;
constexpr int kMaxOneBandHeight = 2048;
constexpr int kItemBandHeight = 64;

} // namespace

// Callers must have stored the reader in handles_[n] first, since the compression type is taken
// from it, and they raise levelEntryCount themselves afterwards. levels[n] and the image's size
// are written only once the item has passed the checks.
bool cImageFileLocal::placeItem(cClientContext& context, const char* path, int n, int w, int h, int x, int y,
                                int z, int bits, int samples, float itemFileSize)
{
    cMessenger& messenger = context.messenger;
    cImageLevel level;
    level.width = w;
    level.height = h;
    level.xoff = x;
    level.yoff = y;
    level.zoom = 1.0;
    level.bitsPerSample = bits;
    level.samplesPerPixel = samples;
    level.tileWidth = std::min(w, kMaxItemTileWidth);
    level.tileHeight = h > kMaxOneBandHeight ? kItemBandHeight : h;
    level.untiled = 1; // rows are read one by one
    // Both counts round up: 5000x3000 gives 3 tiles of 2048 across and 47 bands of 64 rows down,
    // so the last ones reach past the image.
    level.tilesAcross = (w + level.tileWidth - 1) / level.tileWidth;
    level.tilesDown = (h + level.tileHeight - 1) / level.tileHeight;
    // The cast comes first so that the product is formed in 64 bits. It is the size of the buffer
    // getItemBandBlock allocates on each call, three bytes per pixel over whole tiles.
    const int64_t bandBytes = static_cast<int64_t>(level.tilesAcross) * 3 * level.tileWidth * level.tileHeight;
    // Summed in 64 bits, so that an edge beyond INT_MAX is seen in the test instead of wrapping,
    // and the casts to int further down lose nothing.
    const int64_t farRight = static_cast<int64_t>(x) + w;
    const int64_t farBottom = static_cast<int64_t>(y) + h;
    if (bandBytes > kMaxBandBytes || farRight > INT_MAX || farBottom > INT_MAX || x < 0 || y < 0) {
        messenger.reportError(103, "Open of %s(%d) successful (%dx%d), but not valid format", path, n, w, h);
        return false;
    }

    bool newLayer = false;
    if (n == 0) {
        description = "";
    } else {
        // An item's refusal names the last layer by its number, then the item's own z.
        const int last = std::clamp(layerCount - 1, 0, kMaxLayers - 1);
        // An item can only join the last layer or start one after it, so its z must not lie below
        // that layer's.
        if (z < layers[last].zoff) {
            messenger.reportError(161, "Open of %s(%d) successful (%dx%d), but layers out of order (%ld vs %ld)", path,
                                  n, w, h, static_cast<long>(last), static_cast<long>(z));
            return false;
        }
        // Items share the layer's depth of one plane.
        if (!takeLayerPlace(context, path, n, w, h, z, layers[std::clamp(layerCount - 1, 0, kMaxLayers - 1)].depth,
                            newLayer))
            return false;
    }
    levels[n] = level;
    // The image grows to hold the farthest edge: two items 1000 wide at x 0 and 900 give a width
    // of 1900. Depth, bits and samples are just those of the latest item.
    width = std::max(width, static_cast<int>(farRight));
    height = std::max(height, static_cast<int>(farBottom));
    depth = z + 1;
    bitsPerSample = bits;
    acqBitsPerSample = bits;
    samplesPerPixel = samples;
    if (n == 0) {
        const bool jpeg = handles_[n].jpeg != nullptr;
        compType = jpeg ? kov_c_jpeg : kov_c_ppm;
        compQuality = jpeg ? 0 : 100;
        compCodec = jpeg ? "JPEG" : "PPM";
        layers[0] = cImageLayer{0, 1, 0, 1};
        layerCount = 1;
        levelsPerLayer[0] = 1;
    } else if (newLayer) {
        layers[layerCount] = cImageLayer{z, 1, n, 1};
        levelsPerLayer[layerCount] = 1;
        ++layerCount;
    } else {
        // Items sharing a layer are counted as further levels of it, although they differ in
        // offset and not in zoom.
        ++layers[layerCount - 1].levelCount;
        ++levelsPerLayer[layerCount - 1];
    }
    fileSize += itemFileSize;
    if (messenger.logging())
        messenger.log("Open of %s(%d) successful (%dx%d) at %ld,%ld,%ld", path, n, w, h, static_cast<long>(x),
                      static_cast<long>(y), static_cast<long>(z));
    return true;
}

// On failure levelEntryCount is not raised, so the next open takes the same entry n, which is why
// closeFile and the codec reset come before anything is stored there.
bool cImageFileLocal::openJPEG(cClientContext& context, const char* path, int x, int y, int z, bool loadImages)
{
    cMessenger& messenger = context.messenger;
    if (messenger.logging())
        messenger.makeCurrent();
    const int n = levelEntryCount;
    if (n < 0 || n >= kMaxLevelEntries) {
        messenger.reportError(100, "File %s(%d) open failed, too many levels", path, n);
        return false;
    }
    closeFile(nullptr, n);
    state->codecs[n].reset();
    ReaderHandles& h = handles_[n];
    h.stream = std::fopen(path, "rb");
    if (!h.stream) {
        messenger.reportError(128, "File %s open failed, errno=%d", path, errno);
        return false;
    }
    h.jpeg = std::make_unique<JpegScanReader>();
    if (!h.jpeg->start(h.stream, &messenger)) {
        closeFile(nullptr, n);
        messenger.reportError(129, "JPEG decompression initialization failed");
        return false;
    }
    if (h.jpeg->iccProfile() && h.jpeg->iccProfileLength() > 0) {
        const unsigned int length = h.jpeg->iccProfileLength();
        // The copy does not depend on the reader staying open. If memory runs out the length stays
        // 0 and the open goes on without a profile; a later JPEG that has a profile replaces this
        // one.
        iccProfile.reset(new (std::nothrow) uint8_t[length]);
        iccProfileLength = 0;
        if (iccProfile) {
            std::memcpy(iccProfile.get(), h.jpeg->iccProfile(), length);
            iccProfileLength = static_cast<int>(length);
        }
    }
    const float itemFileSize = static_cast<float>(local::streamFileSize(h.stream));
    if (!placeItem(context, path, n, h.jpeg->width(), h.jpeg->height(), x, y, z, h.jpeg->precision(),
                   h.jpeg->components(), itemFileSize)) {
        closeFile(nullptr, n);
        levels[n] = cImageLevel{};
        return false;
    }
    readSideImages(context, path, x, y, z, false, true, false, false, loadImages);
    ++levelEntryCount;
    return true;
}

bool cImageFileLocal::openPPM(cClientContext& context, const char* path, int x, int y, int z, bool loadImages)
{
    cMessenger& messenger = context.messenger;
    const int n = levelEntryCount;
    if (n < 0 || n >= kMaxLevelEntries) {
        messenger.reportError(100, "File %s(%d) open failed, too many levels", path, n);
        return false;
    }
    closeFile(nullptr, n);
    state->codecs[n].reset();
    ReaderHandles& h = handles_[n];
    h.ppm = std::make_unique<cPPMFile>();
    if (!h.ppm->readPPM(path)) {
        messenger.reportError(128, "%s", h.ppm->message());
        closeFile(nullptr, n);
        return false;
    }
    if (!placeItem(context, path, n, h.ppm->width(), h.ppm->height(), x, y, z, 8, 3, h.ppm->fileSize())) {
        closeFile(nullptr, n);
        levels[n] = cImageLevel{};
        return false;
    }
    readSideImages(context, path, x, y, z, true, true, true, false, loadImages);
    ++levelEntryCount;
    return true;
}

// Rows are decoded into one band buffer, and each full band is cut into tiles: the wanted one goes
// to pixels, the others to the callback. Blocks measure tw * 3 * th bytes, edge tiles included.
// pixels must be empty on entry, as the final result is read from it.
bool cImageFileLocal::getItemBandBlock(cClientContext& context, int entry, int column, int row,
                                       std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    cMessenger& messenger = context.messenger;
    const cImageLevel& level = levels[entry];
    ReaderHandles& h = handles_[entry];
    const int tw = level.tileWidth;
    const int th = level.tileHeight;
    const int64_t rowLength = static_cast<int64_t>(level.bitsPerSample) * level.samplesPerPixel * level.width / 8;
    const int64_t tileRowLength = static_cast<int64_t>(level.bitsPerSample) * level.samplesPerPixel * tw / 8;
    const int64_t bandBytes = static_cast<int64_t>(level.tilesAcross) * 3 * tw * th;
    // Room for whole rows even where the last tile column reaches past the image.
    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[static_cast<size_t>(bandBytes)]());
    if (!band) {
        messenger.reportError(205, "Encoded strip get failed, file %d at %d, error=%d", entry, row, ENOMEM);
        return false;
    }

    int current = row * th;
    if (h.jpeg) {
        // The JPEG reader only moves forward. With bands of 64 rows, band 2 starts at row 128: a
        // reader at 192 has to start again from the top, one at 64 decodes band 1 on the way.
        // Asking for bands in rising order avoids restarts.
        if (!h.jpeg->isOpen() || h.jpeg->outputRow() > current) {
            if (!h.jpeg->restart()) {
                messenger.reportError(207, "JPEG decompression restart failed, file %d", entry);
                return false;
            }
        }
        // Bands above the wanted one are decoded on the way and go to the callback.
        current = h.jpeg->outputRow();
    }
    for (;;) {
        uint8_t* at = band.get() + static_cast<int64_t>(current % th) * rowLength;
        if (h.jpeg) {
            if (!h.jpeg->readRow(at)) {
                messenger.reportError(208, "JPEG scanline read failed, file %d at %d", entry, current);
                return false;
            }
        } else if (h.ppm) {
            if (!h.ppm->readPPMRow(at, current))
                messenger.reportError(220, "PPM row read failed, file %d at %d", entry, current);
        } else {
            return false;
        }
        ++current;
        // A band is complete after th rows or at the image's last row; with 3000 rows and bands of
        // 64, band 46 has only 56.
        if (current % th != 0 && current < level.height)
            continue;

        // current has already moved on, hence the minus one: after row 127 it is 128, and 127 / 64
        // is band 1.
        const int bandRow = (current - 1) / th;
        const bool wanted = bandRow == row;
        for (int k = 0; k < level.tilesAcross; ++k) {
            std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[static_cast<size_t>(tw) * 3 * th]());
            // Running out of memory costs a neighbour only its callback; for the wanted tile
            // pixels stays empty and the call returns false.
            if (!tile)
                continue;
            // The last tile column may reach past the image's right edge.
            const int64_t copied = std::min<int64_t>(tileRowLength, rowLength - k * tileRowLength);
            copyRows(tile.get(), tileRowLength, 0, band.get(), rowLength, k * tileRowLength, th,
                     static_cast<size_t>(copied));
            convertSamples(tile.get(), tw, th, level.bitsPerSample, level.samplesPerPixel);
            const int tileSize = tw * 3 * th;
            if (wanted && k == column) {
                pixels = std::move(tile);
                size = tileSize;
            } else {
                passBlockToCallback(entry, k, bandRow, tile, tileSize);
            }
        }
        if (wanted)
            return pixels != nullptr;
        if (current >= level.height)
            return false;
        // A short last band would otherwise show rows of the band before it beneath the image.
        std::memset(band.get(), 0, static_cast<size_t>(bandBytes));
    }
}
