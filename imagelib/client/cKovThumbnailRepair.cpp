// The open's thumbnail drawn again with the tiles it went without. The open renders the
// thumbnail from the pyramid and leaves a tile the server did not deliver as background; the
// navigator and the film strip would show that hole until the slide is opened again. Once the
// tiles can be had (a retry, or a server that answers again), a thread of this client reads
// them (never the owner's thread, which a server could hold) and draws them into a copy of the
// thumbnail, which then takes the place of the old one under the cache lock that every reader
// of the thumbnail holds. Its size and zoom stay, so readers that know them need no lock.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "file/cImageFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void cKov::noteThumbnailMiss(int levelEntry, int column, int row)
{
    std::lock_guard<std::mutex> hold(thumbnailMissesLock);
    for (const TileAddress& tile : thumbnailMisses)
        if (tile.entry == levelEntry && tile.column == column && tile.row == row)
            return;
    if (thumbnailMisses.size() >= kMaxThumbnailMisses)
        return;
    thumbnailMisses.push_back({levelEntry, column, row});
    thumbnailMissed = true;
}

void cKov::forgetThumbnailMiss(int levelEntry, int column, int row)
{
    if (!thumbnailMissed)
        return;
    std::lock_guard<std::mutex> hold(thumbnailMissesLock);
    std::erase_if(thumbnailMisses, [&](const TileAddress& tile) {
        return tile.entry == levelEntry && tile.column == column && tile.row == row;
    });
    thumbnailMissed = !thumbnailMisses.empty();
}

void cKov::RepairThumbnail()
{
    if (!thumbnailMissed || !thumbnailRepairDue || thumbnailRepairRunning || !IsOpen() || viewsClosing ||
        fileIndex < 0 || !cache)
        return;
    if (thumbnailRepairThread.joinable())
        thumbnailRepairThread.join(); // it has ended
    thumbnailRepairDue = false;
    thumbnailRepairStop = false;
    thumbnailRepairRunning = true;
    thumbnailRepairThread = std::thread([this] { repairThumbnailTiles(); });
}

void cKov::stopThumbnailRepair(bool forget)
{
    thumbnailRepairStop = true;
    // A read in progress ends within the image server's waits.
    if (thumbnailRepairThread.joinable())
        thumbnailRepairThread.join();
    thumbnailRepairRunning = false;
    thumbnailRepairDue = false;
    if (!forget)
        return;
    std::lock_guard<std::mutex> hold(thumbnailMissesLock);
    thumbnailMisses.clear();
    thumbnailMissed = false;
}

void cKov::drawTileIntoThumbnail(const TileAddress& tile, const uint8_t* data, int bytes, uint8_t* picture,
                                 int width, int height, double zoom) const
{
    const cImageLevel& lv = imageFile->levels[static_cast<size_t>(tile.entry)];
    const double z = lv.zoom;
    if (!(z > 0.0) || !(zoom > 0.0) || lv.tileWidth <= 0 || lv.tileHeight <= 0)
        return;
    // The tile's pixels inside the level, in the level's own pixels.
    const int64_t left = lv.xoff + int64_t(tile.column) * lv.tileWidth;
    const int64_t top = lv.yoff + int64_t(tile.row) * lv.tileHeight;
    const int64_t right = std::min<int64_t>(left + lv.tileWidth, int64_t(lv.xoff) + lv.width);
    const int64_t bottom = std::min<int64_t>(top + lv.tileHeight, int64_t(lv.yoff) + lv.height);
    // The thumbnail shows the image region at `zoom` base pixels per pixel.
    const double ox = regionX, oy = regionY;
    const int x0 = std::max(static_cast<int>(std::floor((left * z - ox) / zoom)), 0);
    const int x1 = std::min(static_cast<int>(std::ceil((right * z - ox) / zoom)), width);
    const int y0 = std::max(static_cast<int>(std::floor((top * z - oy) / zoom)), 0);
    const int y1 = std::min(static_cast<int>(std::ceil((bottom * z - oy) / zoom)), height);
    const ptrdiff_t tileStride = static_cast<ptrdiff_t>(lv.tileWidth) * 3;
    for (int y = y0; y < y1; ++y) {
        // The nearest level pixel to the thumbnail pixel's centre, as the views sample.
        const int64_t ly = static_cast<int64_t>(std::floor((oy + (y + 0.5) * zoom) / z));
        if (ly < top || ly >= bottom)
            continue;
        for (int x = x0; x < x1; ++x) {
            const int64_t lx = static_cast<int64_t>(std::floor((ox + (x + 0.5) * zoom) / z));
            if (lx < left || lx >= right)
                continue;
            const ptrdiff_t at = (ly - top) * tileStride + (lx - left) * 3;
            if (at + 3 > bytes)
                continue;
            std::memcpy(picture + (static_cast<ptrdiff_t>(y) * width + x) * 3, data + at, 3);
        }
    }
}

void cKov::repairThumbnailTiles()
{
    struct Ended {
        cKov& client;
        ~Ended()
        {
            client.thumbnailRepairRunning = false;
            // Wakes the host, which then learns of the new thumbnail.
            client.reportProgress(client.ComputeViewProgress());
        }
    } ended{*this};

    cImageFile& file = *imageFile;
    // Tiles of one-channel or deep images are not RGB: such a thumbnail stays as it is.
    const int sampleBytes = (file.bitsPerSample + 7) / 8;
    if (file.isFused || !(file.rgb24 || (file.samplesPerPixel == 3 && sampleBytes == 1)))
        return;
    std::vector<TileAddress> misses;
    {
        std::lock_guard<std::mutex> hold(thumbnailMissesLock);
        misses = thumbnailMisses;
    }
    // Coarser levels first, so that a finer tile is drawn over a coarser one.
    std::stable_sort(misses.begin(), misses.end(), [&](const TileAddress& a, const TileAddress& b) {
        return file.levels[static_cast<size_t>(a.entry)].zoom > file.levels[static_cast<size_t>(b.entry)].zoom;
    });
    const int width = file.thumbnail.width;
    const int height = file.thumbnail.height;
    const double zoom = file.thumbnail.zoom;
    const size_t size = static_cast<size_t>(width) * 3 * static_cast<size_t>(std::max(height, 0));
    if (width <= 0 || height <= 0)
        return;
    std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[size]);
    uint8_t* cached = nullptr;
    int cachedBytes = 0;
    if (!picture || !cache->getThumbnail(fileIndex, &cached, &cachedBytes))
        return;
    const bool whole = cached && static_cast<size_t>(cachedBytes) >= size;
    if (whole)
        std::memcpy(picture.get(), cached, size);
    cache->unlock();
    if (!whole)
        return;

    std::vector<TileAddress> drawn;
    for (const TileAddress& tile : misses) {
        if (thumbnailRepairStop || viewsClosing)
            return;
        if (tile.entry < 0 || tile.entry >= std::min(file.levelEntryCount, cImageFile::kMaxLevelEntries))
            continue;
        uint8_t* data = nullptr;
        int bytes = 0;
        uint8_t fresh = 0;
        // From the cache when a view has read it meanwhile, else from the server.
        if (!GetTile(this, tile.entry, tile.column, tile.row, &data, &bytes, &fresh))
            break; // the server fails again: the rest waits for the next retry
        drawTileIntoThumbnail(tile, data, bytes, picture.get(), width, height, zoom);
        cache->unlock();
        drawn.push_back(tile);
    }
    if (drawn.empty() || thumbnailRepairStop || !cache->replaceThumbnail(fileIndex, picture, width, height))
        return;
    {
        std::lock_guard<std::mutex> hold(thumbnailMissesLock);
        std::erase_if(thumbnailMisses, [&](const TileAddress& tile) {
            return std::any_of(drawn.begin(), drawn.end(), [&](const TileAddress& d) {
                return d.entry == tile.entry && d.column == tile.column && d.row == tile.row;
            });
        });
        thumbnailMissed = !thumbnailMisses.empty();
    }
    ++thumbnailGeneration;
    if (context.messenger.logging())
        logLine("Thumbnail drawn again with %d tiles it went without", static_cast<int>(drawn.size()));
}
