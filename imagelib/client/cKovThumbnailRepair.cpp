// The open's thumbnail drawn again with the tiles it went without. The open renders the
// thumbnail from the pyramid and shows a tile the server did not deliver in the error colour;
// the navigator and the film strip would show that hole until the slide is opened again. Once the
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
    const TileAddress missed{levelEntry, column, row};
    if (std::find(thumbnailMisses.begin(), thumbnailMisses.end(), missed) != thumbnailMisses.end())
        return;
    if (thumbnailMisses.size() >= kMaxThumbnailMisses)
        return;
    thumbnailMisses.push_back(missed);
    thumbnailMissed = true;
}

void cKov::forgetThumbnailMiss(int levelEntry, int column, int row)
{
    if (!thumbnailMissed)
        return;
    std::lock_guard<std::mutex> hold(thumbnailMissesLock);
    std::erase(thumbnailMisses, TileAddress{levelEntry, column, row});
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
    thumbnailRepairThread = platform::Thread([this] { repairThumbnailTiles(); });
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
    thumbnailSampling = {};
}

void cKov::recordThumbnailSampling(int width, int height)
{
    thumbnailSampling = {};
    const cImageFile& file = *imageFile;
    // The filter's margin is read around the view and cut off afterwards.
    const int margin = filterEnabled ? 2 : 0;
    const ViewRead read = chooseViewRead(viewX - margin, viewY - margin, width + 2 * margin, height + 2 * margin);
    const int layerIndex = std::clamp<int>(layer, 0, kMaxLayers - 1);
    const int entry = read.level < file.levelsPerLayer[static_cast<size_t>(layerIndex)]
                          ? file.levelEntry(layerIndex, read.level)
                          : -1;
    if (entry < 0 || !(file.levels[static_cast<size_t>(entry)].zoom > 0.0) || read.lw <= 0 || read.lh <= 0)
        return;
    const double z = file.levels[static_cast<size_t>(entry)].zoom;
    // The view's sampled read takes level pixel i * length / n for view pixel i.
    const auto samples = [margin](int64_t corner, int origin, int length, int scaled, int count) {
        const int n = scaled > 0 ? scaled : length;
        std::vector<int64_t> at(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            at[static_cast<size_t>(i)] = corner + origin + static_cast<int64_t>(i + margin) * length / n;
        return at;
    };
    thumbnailSampling.layer = layerIndex;
    thumbnailSampling.level = read.level;
    thumbnailSampling.columns = samples(static_cast<int64_t>((static_cast<double>(regionX) + inputLeft) / z), read.lx,
                                        read.lw, read.dw, width);
    thumbnailSampling.rows = samples(static_cast<int64_t>((static_cast<double>(regionY) + inputTop) / z), read.ly,
                                     read.lh, read.dh, height);
}

// A thumbnail pixel takes a tile only where the open went to that tile for it: every finer
// level that holds the pixel went without its tile there. So the tiles tried for a hole are
// drawn into the hole alone, coarser first, and a finer one read meanwhile ends up on top.
void cKov::drawTileIntoThumbnail(const TileAddress& tile, const uint8_t* data, int bytes, uint8_t* picture, int width,
                                 int height, const std::vector<TileAddress>& misses) const
{
    const cImageFile& file = *imageFile;
    const ThumbnailSampling& sampling = thumbnailSampling;
    if (sampling.columns.size() != static_cast<size_t>(width) || sampling.rows.size() != static_cast<size_t>(height))
        return;
    const int ownLevels = std::min(file.layers[static_cast<size_t>(sampling.layer)].levelCount,
                                   file.levelsPerLayer[static_cast<size_t>(sampling.layer)]);
    const int first = file.levelEntry(sampling.layer, sampling.level);
    if (first < 0)
        return;
    const double zFirst = file.levels[static_cast<size_t>(first)].zoom;
    // The levels the open walked, finest first, up to the tile's.
    std::vector<int> chain;
    for (int level = sampling.level; level < ownLevels; ++level) {
        const int entry = file.levelEntry(sampling.layer, level);
        if (entry < 0)
            break;
        const cImageLevel& lv = file.levels[static_cast<size_t>(entry)];
        if (lv.zoom >= zFirst && lv.tileWidth > 0 && lv.tileHeight > 0)
            chain.push_back(entry);
        if (entry == tile.entry)
            break;
    }
    if (chain.empty() || chain.back() != tile.entry)
        return;
    const cImageLevel& own = file.levels[static_cast<size_t>(tile.entry)];
    const int64_t ownLeft = own.xoff + int64_t(tile.column) * own.tileWidth;
    const int64_t ownTop = own.yoff + int64_t(tile.row) * own.tileHeight;
    const ptrdiff_t tileStride = static_cast<ptrdiff_t>(own.tileWidth) * 3;

    // Where a sample of the first level lies in another: the pixel under its centre.
    const auto at = [zFirst](int64_t sample, const cImageLevel& lv) {
        return lv.zoom == zFirst ? sample : static_cast<int64_t>(std::floor((sample + 0.5) * zFirst / lv.zoom));
    };
    for (int y = 0; y < height; ++y) {
        const int64_t sy = sampling.rows[static_cast<size_t>(y)];
        const int64_t ty = at(sy, own);
        if (ty < ownTop || ty >= std::min<int64_t>(ownTop + own.tileHeight, int64_t(own.yoff) + own.height))
            continue;
        for (int x = 0; x < width; ++x) {
            const int64_t sx = sampling.columns[static_cast<size_t>(x)];
            const int64_t tx = at(sx, own);
            if (tx < ownLeft || tx >= std::min<int64_t>(ownLeft + own.tileWidth, int64_t(own.xoff) + own.width))
                continue;
            bool tried = true;
            for (size_t k = 0; k + 1 < chain.size() && tried; ++k) {
                const cImageLevel& lv = file.levels[static_cast<size_t>(chain[k])];
                const int64_t gx = at(sx, lv), gy = at(sy, lv);
                if (gx < lv.xoff || gy < lv.yoff || gx >= int64_t(lv.xoff) + lv.width ||
                    gy >= int64_t(lv.yoff) + lv.height)
                    continue; // the level does not hold the pixel: the open went on
                const TileAddress finer{chain[k], static_cast<int>((gx - lv.xoff) / lv.tileWidth),
                                        static_cast<int>((gy - lv.yoff) / lv.tileHeight)};
                tried = std::binary_search(misses.begin(), misses.end(), finer);
            }
            const ptrdiff_t offset = (ty - ownTop) * tileStride + (tx - ownLeft) * 3;
            if (tried && offset + 3 <= bytes)
                std::memcpy(picture + (static_cast<ptrdiff_t>(y) * width + x) * 3, data + offset, 3);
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
    std::vector<TileAddress> missed = misses; // looked up by address
    std::sort(missed.begin(), missed.end());
    // Coarser levels first, so that a finer tile is drawn over a coarser one.
    std::stable_sort(misses.begin(), misses.end(), [&](const TileAddress& a, const TileAddress& b) {
        return file.levels[static_cast<size_t>(a.entry)].zoom > file.levels[static_cast<size_t>(b.entry)].zoom;
    });
    const int width = file.thumbnail.width;
    const int height = file.thumbnail.height;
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
        drawTileIntoThumbnail(tile, data, bytes, picture.get(), width, height, missed);
        cache->unlock();
        drawn.push_back(tile);
    }
    if (drawn.empty() || thumbnailRepairStop || !cache->replaceThumbnail(fileIndex, picture, width, height))
        return;
    {
        std::lock_guard<std::mutex> hold(thumbnailMissesLock);
        std::erase_if(thumbnailMisses, [&](const TileAddress& tile) {
            return std::any_of(drawn.begin(), drawn.end(), [&](const TileAddress& d) { return d == tile; });
        });
        thumbnailMissed = !thumbnailMisses.empty();
    }
    ++thumbnailGeneration;
    if (context.messenger.logging())
        logLine("Thumbnail drawn again with %d tiles it went without", static_cast<int>(drawn.size()));
}
