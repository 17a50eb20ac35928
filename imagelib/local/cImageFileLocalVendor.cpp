// Slides whose levels are rendered by the readers of other makers' formats: NanoZoomer files
// and sets (one reader per level and focal plane) and Mirax slides (one reader per level).
#include "local/cImageFileLocal.h"

#include "base/cMessenger.h"
#include "codec/CompressionTypes.h"
#include "file/DescriptionFields.h"
#include "local/LocalSupport.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "vendor/dMRX.h"
#include "vendor/dNDP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <strings.h>

namespace {

bool endsWithNoCase(const char* text, const char* suffix)
{
    // Both lengths are taken first because the comparison starts n - m characters into the text; a
    // text shorter than the suffix is rejected before that subtraction could wrap. For "slide.VMS"
    // and ".vms" this is 9 - 4 = 5, so ".VMS" is compared without regard to case and matches.
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

// Fills the level record shared by both formats. The zoom is how many base pixels one level pixel
// spans along a side, so 1 is full size and 4 is a quarter of the width and height. The offsets
// are stored as passed in, not divided by the zoom.
cImageLevel vendorLevel(int width, int height, int x, int y, int across, int down, double zoom)
{
    cImageLevel level;
    level.width = width;
    level.height = height;
    level.xoff = x;
    level.yoff = y;
    level.tileWidth = dNDP::kTileSide;
    level.tileHeight = dNDP::kTileSide;
    level.untiled = 0;
    level.tilesAcross = across;
    level.tilesDown = down;
    level.zoom = zoom;
    level.bitsPerSample = 8;
    level.samplesPerPixel = 3;
    return level;
}

} // namespace

// ---- NanoZoomer ----

bool cImageFileLocal::openNdpEntry(cClientContext& context, const char* path, int entry, int factor, int plane)
{
    // Callers raise levelEntryCount before they come here, so the index can already be past the
    // end of the table. It must be refused before handles_ is touched.
    if (entry >= kMaxLevelEntries) {
        context.messenger.reportError(128, "dNDP::open - too many levels in %s", path);
        return false;
    }
    // The reader stays in its slot even when the open fails, because the error text is read from
    // it below. Closing the entry and restoring levelEntryCount is left to the caller.
    handles_[entry].ndp = std::make_unique<dNDP>();
    if (handles_[entry].ndp->open(path, factor, plane))
        return true;
    context.messenger.reportError(128, "%s", handles_[entry].ndp->getErrorText().c_str());
    return false;
}

bool cImageFileLocal::openNdpSet(cClientContext& context, const char* path, int x, int y, int, bool loadImages)
{
    // Entries are appended from here, plane by plane, each plane's full-size level first. With
    // first = 0, two planes and a ratio of 40, entries 0 to 2 are plane 0 at zoom 1, 4 and 16, and
    // entries 3 to 5 are plane 1 at the same zooms.
    const int first = levelEntryCount;
    // Undoes a partly opened set: entries are closed from the newest back to first, leaving those
    // of earlier files alone. The count is raised before each open, so the entry that failed is
    // included. It returns false so that callers can return its result directly.
    auto closeOpened = [&] {
        for (int i = levelEntryCount - 1; i >= first; --i)
            closeFile(&context, i);
        levelEntryCount = first;
        return false;
    };
    ++levelEntryCount;
    if (!openNdpEntry(context, path, first, 1, 0)) {
        closeFile(&context, first);
        levelEntryCount = first;
        return false;
    }
    // The reference is to the reader object, not to its slot, and it is used until the end of the
    // method, so entry first must stay open throughout.
    dNDP& base = *handles_[first].ndp;
    const int baseWidth = base.getWidth();
    const int baseHeight = base.getHeight();
    // Every tile that holds slide pixels is reachable: the base level's last column and row
    // may be partial.
    const int baseAcross = (baseWidth + dNDP::kTileSide - 1) / dNDP::kTileSide;
    const int baseDown = (baseHeight + dNDP::kTileSide - 1) / dNDP::kTileSide;
    levels[first] = vendorLevel(baseWidth, baseHeight, x, y, baseAcross, baseDown, 1.0);
    readerFlagB = true;
    // The third field is the layer's first entry and the last its level count. The count starts at
    // 1 for the full-size level, and addNdpLevels raises it for each reduced one.
    layers[0] = cImageLayer{0, 1, first, 1};
    levelsPerLayer[0] = 1;
    layerCount = 1;

    int mapWidth = 0, mapHeight = 0;
    std::unique_ptr<uint8_t[]> map;
    base.getMap(mapWidth, mapHeight, map, loadImages);
    // The ratio is measured along the slide's longer side. A base of 40000 by 20000 with a map
    // 1000 wide gives 40. With no map it is 0, and then no reduced levels are added.
    const int mapSide = baseWidth > baseHeight ? mapWidth : mapHeight;
    const double ratio = mapSide > 0 ? static_cast<double>(std::max(baseWidth, baseHeight)) / mapSide : 0.0;
    if (loadImages && map)
        placeThumbnail(std::move(map), mapWidth, mapHeight, ratio, x, y);
    else if (!loadImages) {
        thumbnail.width = mapWidth;
        thumbnail.height = mapHeight;
    }
    // The reader keeps the pictures: they are fetched again from this entry when asked for.
    thumbnail.fileNumber = first;
    // This follows the size, not the pixels, so a picture whose pixels were not loaded still
    // counts as present and can be fetched by reloadVendorPicture.
    thumbnail.present = mapWidth != 0 ? 1 : 0;
    if (loadImages) {
        int macroWidth = 0, macroHeight = 0;
        std::unique_ptr<uint8_t[]> photo;
        if (base.getSlideImage(macroWidth, macroHeight, photo)) {
            macro.width = macroWidth;
            macro.height = macroHeight;
            macro.pixels = std::move(photo);
        }
        macro.fileNumber = first;
        macro.present = macro.width != 0 ? 1 : 0;
        label.pixels.reset();
    }

    // layerCount must already include this plane's layer, since the levels are added to the last
    // layer.
    if (!addNdpLevels(context, path, 0, baseWidth, baseHeight, x, y, ratio, baseAcross, baseDown))
        return closeOpened();
    const int planes = base.getFocalPlanes();
    // Plane 0 is already layer 0, so plane and layerCount advance together and plane n becomes
    // layer n. Planes beyond kMaxLayers are left out without an error.
    for (int plane = 1; plane < planes && layerCount < kMaxLayers; ++plane) {
        const int entry = levelEntryCount++;
        if (!openNdpEntry(context, path, entry, 1, plane))
            return closeOpened();
        levels[entry] = vendorLevel(baseWidth, baseHeight, x, y, baseAcross + 1, baseDown + 1, 1.0);
        // The first field is the plane's distance from plane 0: with a step of 2, plane 3 is at 6.
        layers[layerCount] = cImageLayer{base.getZStep() * plane, 1, entry, 1};
        levelsPerLayer[layerCount] = 1;
        ++layerCount;
        if (!addNdpLevels(context, path, plane, baseWidth, baseHeight, x, y, ratio, baseAcross, baseDown))
            return closeOpened();
    }

    // The extent includes the offset: a base 5000 wide placed at x = 100 gives a width of 5100.
    width = x + baseWidth;
    height = y + baseHeight;
    bitsPerSample = 8;
    acqBitsPerSample = 8;
    samplesPerPixel = 3;
    compType = endsWithNoCase(path, ".vms") ? kov_c_vms : endsWithNoCase(path, ".vmu") ? kov_c_vmu : kov_c_ndp;
    levelOrigin = 0;
    levelStride = 1;
    depth = base.getDepth();
    compCodec = base.getCodecName().c_str();
    fileSize = static_cast<float>(base.getFileSize());
    // Microns per pixel at full size: 10000 microns across 40000 pixels is 0.25. A zero width
    // gives 0 instead of a division by zero.
    mpp = baseWidth > 0 ? static_cast<float>(base.getWidthInMicrons()) / static_cast<float>(baseWidth) : 0.0f;
    // The clamp comes before the cast because a float outside the range of int16_t has no defined
    // conversion. The cast then drops any fraction.
    const float magnification = std::clamp(base.getMagnification(), 0.0f, 32767.0f);
    appMag = static_cast<int16_t>(magnification);
    description = base.getDescription().c_str();
    // The test reads the stored description, so it has to come after the assignment above.
    captureType = isFluorescence(description.c_str(), 3) ? 1 : 0;
    return true;
}

bool cImageFileLocal::addNdpLevels(cClientContext& context, const char* path, int plane, int baseWidth,
                                   int baseHeight, int x, int y, double ratio, int baseAcross, int baseDown)
{
    // The cap keeps d *= 4 from overflowing: d is multiplied only while it is below a quarter of
    // the largest int.
    const int limit = static_cast<int>(std::min(ratio, static_cast<double>(std::numeric_limits<int>::max() / 4)));
    // Levels shrink by 4 and stop before reaching the size of the map. A ratio of 40 gives 4 and
    // 16, as 64 is too large; a ratio of 4 or less gives none.
    for (int d = 4; d < limit; d *= 4) {
        const int entry = levelEntryCount++;
        // Entries opened so far are left in place on failure; the caller's closeOpened removes
        // them.
        if (!openNdpEntry(context, path, entry, d, plane))
            return false;
        // Adding 1 after the division covers a partial last column or row: 10 base columns at d =
        // 4 give 2 + 1 = 3.
        levels[entry] = vendorLevel(baseWidth / d, baseHeight / d, x, y, baseAcross / d + 1, baseDown / d + 1, d);
        ++layers[layerCount - 1].levelCount;
        ++levelsPerLayer[layerCount - 1];
    }
    return true;
}

// ---- Mirax ----

bool cImageFileLocal::openMirax(cClientContext& context, const char* path, int x, int y, int, bool loadImages)
{
    const int first = levelEntryCount;
    ++levelEntryCount;
    handles_[first].mrx = std::make_unique<dMRX>();
    dMRX& base = *handles_[first].mrx;
    if (!base.open(path, 0)) {
        context.messenger.reportError(128, "%s", base.getErrorText().c_str());
        closeFile(&context, first);
        levelEntryCount = first;
        return false;
    }
    int tileWidth = 0, tileHeight = 0;
    base.getTileSize(tileWidth, tileHeight);
    const int baseWidth = base.getWidth();
    const int baseHeight = base.getHeight();
    const int baseAcross = baseWidth / tileWidth;
    const int baseDown = baseHeight / tileHeight;
    levels[first] = vendorLevel(baseWidth, baseHeight, x, y, baseAcross, baseDown, 1.0);
    readerFlagB = true;

    int thumbWidth = 0, thumbHeight = 0;
    std::unique_ptr<uint8_t[]> thumb;
    base.getThumbnail(thumbWidth, thumbHeight, thumb, loadImages);
    // A failed thumbnail read closes the reader, and the picture reads below need it open. The
    // result is not tested here because isOpen is checked once after all pictures.
    if (!base.isOpen())
        base.open(path, 0);
    const int thumbSide = baseWidth > baseHeight ? thumbWidth : thumbHeight;
    const double ratio =
        thumbSide > 0 ? static_cast<double>(baseWidth > baseHeight ? baseWidth : baseHeight) / thumbSide : 0.0;
    if (loadImages && thumb)
        placeThumbnail(std::move(thumb), thumbWidth, thumbHeight, ratio, x, y);
    else if (!loadImages) {
        thumbnail.width = thumbWidth;
        thumbnail.height = thumbHeight;
    }
    thumbnail.fileNumber = first;
    thumbnail.present = thumbWidth != 0 ? 1 : 0;
    if (loadImages) {
        // Reads one picture into its record. On failure the record's size and pixels are left as
        // they were, so one missing picture does not make the slide fail to open.
        auto take = [&](cAuxImage& picture, bool isMacro) {
            int w = 0, h = 0;
            std::unique_ptr<uint8_t[]> pixels;
            // A missing picture closes the reader (as every reader error does): open it again.
            const bool ok = isMacro ? base.getMacro(w, h, pixels) : base.getLabel(w, h, pixels);
            if (!base.isOpen())
                base.open(path, 0);
            if (ok) {
                picture.width = w;
                picture.height = h;
                picture.pixels = std::move(pixels);
            }
            picture.fileNumber = first;
            picture.present = picture.width != 0 ? 1 : 0;
        };
        take(macro, true);
        take(label, false);
    }
    // Catches any reopening above that failed. The base reader has to be open here, since its
    // properties are read further down.
    if (!base.isOpen()) {
        context.messenger.reportError(128, "%s", base.getErrorText().c_str());
        closeFile(&context, first);
        levelEntryCount = first;
        return false;
    }

    int count = 1;
    // Here levels halve, and j is the level number given to the reader, with d equal to 2 to the
    // power j. A ratio of 40.6 is cut to 40 and gives d = 2, 4, 8, 16 and 32, so count ends at 6.
    // The limit on j makes 512 the largest reduction.
    for (int j = 1, d = 2; static_cast<int>(ratio) > 2 && d < static_cast<int>(ratio) && j <= 9; ++j, d *= 2) {
        const int entry = levelEntryCount++;
        handles_[entry].mrx = std::make_unique<dMRX>();
        if (!handles_[entry].mrx->open(path, j)) {
            context.messenger.reportError(128, "%s", handles_[entry].mrx->getErrorText().c_str());
            closeAll(&context);
            return false;
        }
        levels[entry] = vendorLevel(baseWidth / d, baseHeight / d, x, y, baseAcross / d + 1, baseDown / d + 1, d);
        ++count;
    }

    layers[0] = cImageLayer{0, 1, 0, count};
    levelsPerLayer[0] = count;
    layerCount = 1;
    levelOrigin = 0;
    levelStride = 1;
    depth = 1;
    width = x + baseWidth;
    height = y + baseHeight;
    bitsPerSample = 8;
    acqBitsPerSample = 8;
    samplesPerPixel = base.getComponents();
    compType = kov_c_mrx;
    captureType = base.isFluorescence() ? 1 : 0;
    fileSize = base.getFileSize();
    compCodec = base.getCodecName().c_str();
    compQuality = base.getQuality();
    readerFlagA = true;
    readerFlagB = true;
    mpp = baseWidth > 0 ? static_cast<float>(base.getWidthInMicrons()) / static_cast<float>(baseWidth) : 0.0f;
    appMag = static_cast<int16_t>(std::clamp(base.getMagnification(), 0.0f, 32767.0f));
    description = base.getDescription().c_str();
    return true;
}

// ---- Tiles and pictures ----

bool cImageFileLocal::getVendorBlock(cClientContext& context, int entry, int column, int row,
                                     std::unique_ptr<uint8_t[]>& pixels, int& size)
{
    ReaderHandles& h = handles_[entry];
    int length = -1;
    if (h.ndp) {
        length = h.ndp->getTile(column, row, pixels);
    } else if (h.mrx) {
        // An error closed the level's reader: open it again before reading.
        if (!h.mrx->isOpen() && connection()) {
            // Recovers the level number used at opening from the stored zoom: 8 gives 3, and 1
            // gives 0 for the base. Rounding absorbs floating-point error in the logarithm.
            const int level = static_cast<int>(std::lround(std::log2(std::max(1.0, levels[entry].zoom))));
            h.mrx->open(connection()->path.c_str(), level);
        }
        length = h.mrx->isOpen() ? h.mrx->getTile(column, row, pixels) : -1;
    }
    // A length of zero counts as a failure, like a negative one. On failure size is left unchanged
    // and pixels is emptied.
    if (length > 0) {
        size = length;
        return true;
    }
    pixels.reset();
    context.messenger.reportError(202, "Encoded block get failed, file %d at %d,%d, error=%d", entry, column, row, 0);
    if (context.messenger.logging())
        context.messenger.log("!!! %s", h.ndp ? h.ndp->getErrorText().c_str() : h.mrx->getErrorText().c_str());
    return false;
}

int cImageFileLocal::getVendorRawBlock(cClientContext& context, std::unique_ptr<uint8_t[]>& data, int entry,
                                       int column, int row)
{
    int size = 0;
    std::unique_ptr<uint8_t[]> block;
    ReaderHandles& h = handles_[entry];
    // The tile is read into a local buffer, so data is replaced only on success. The entry must
    // hold one of the two readers.
    const int length = h.ndp ? h.ndp->getTile(column, row, block) : h.mrx->getTile(column, row, block);
    if (length <= 0) {
        context.messenger.reportError(260, "Raw block get failed, file %d at %d,%d, error=%s", entry, column, row,
                                      h.ndp ? h.ndp->getErrorText().c_str() : h.mrx->getErrorText().c_str());
        return -1;
    }
    size = length;
    data = std::move(block);
    return size;
}

bool cImageFileLocal::reloadVendorPicture(cClientContext&, Picture which)
{
    cAuxImage& picture = which == Picture::Thumbnail ? thumbnail : which == Picture::Macro ? macro : label;
    // fileNumber was set to the file's base entry at opening, so the picture is read from the
    // full-size reader.
    ReaderHandles& h = handles_[picture.fileNumber];
    int w = 0, hgt = 0;
    std::unique_ptr<uint8_t[]> pixels;
    bool ok = false;
    // There is no branch for a NanoZoomer label, so asking for one returns false.
    if (h.ndp) {
        if (which == Picture::Thumbnail)
            ok = h.ndp->getThumbnail(w, hgt, pixels, true);
        else if (which == Picture::Macro)
            ok = h.ndp->getMacro(w, hgt, pixels);
    } else if (h.mrx) {
        // The pictures come from the base entry, hence level 0. Reopening needs the path kept by
        // the connection; without one the reader stays closed.
        if (!h.mrx->isOpen() && connection())
            h.mrx->open(connection()->path.c_str(), 0);
        ok = which == Picture::Thumbnail ? h.mrx->getThumbnail(w, hgt, pixels, true)
             : which == Picture::Macro   ? h.mrx->getMacro(w, hgt, pixels)
                                         : h.mrx->getLabel(w, hgt, pixels);
    }
    // The record is changed only after a complete read, so a failed reload keeps the earlier size
    // and pixels.
    if (!ok || !pixels)
        return false;
    picture.width = w;
    picture.height = hgt;
    picture.pixels = std::move(pixels);
    return true;
}
