// Tile reading through the shared file cache: the waiting tile source of a view composition and
// the ranking of this client's tiles by their distance from the prefetch anchor.
//
// A cache entry of at most kPlaceholderSize bytes is a placeholder: the thread that made it is
// reading the tile, every other thread waits for it. The cache lock is never held while this
// thread sleeps or reads.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "file/cImageFile.h"

#include <cmath>
#include <cstdlib>

bool cKov::GetTile(cKov* client, int levelEntry, int column, int row, uint8_t** pixels, int* size,
                   uint8_t* fresh)
{
    *pixels = nullptr;
    if (!client || !client->cache || client->fileIndex < 0)
        return false;
    cImageFileCache* cache = client->cache;
    cMessenger& messenger = client->context.messenger;
    const int index = client->fileIndex;

    *size = kPlaceholderSize;
    bool found = cache->lookupTile(index, levelEntry, column, row, pixels, size, true);
    int waits = 0;
    while (found) {
        if (*size > kPlaceholderSize)
            return true;
        // Another thread is reading the tile.
        if (messenger.logging())
            client->logLine("... waiting for tile to be read, %d - %d,%d", levelEntry, column, row);
        cache->unlock();
        cThread::sleep(kTileWaitMs);
        if (++waits >= kTileWaitLimit) {
            *pixels = nullptr;
            if (messenger.logging())
                messenger.reportError(kErrorTileHung, "=== get tile hung, %d - %d,%d, tried %d iterations",
                                      levelEntry, column, row, kTileWaitLimit);
            return false;
        }
        found = cache->lookupTile(index, levelEntry, column, row, pixels, size, true);
    }

    // Absent: this lookup reserved the tile for this thread.
    cache->unlock();
    *pixels = nullptr;
    *size = 0;
    if (cache->readTile(index, levelEntry, column, row, pixels, size)) {
        *fresh = 1;
        return true;
    }
    *pixels = nullptr;
    if (messenger.logging())
        client->logLine("=== read tile failed, %d - %d,%d", levelEntry, column, row);
    return false;
}

int cKov::tilePriority(void* object, int levelEntry, int column, int row)
{
    const cKov* client = static_cast<const cKov*>(object);
    if (!client)
        return 0;
    if (levelEntry == kThumbnailEntry)
        return column == 0 ? 0 : 2 * client->viewWidth;
    const cImageFile* file = client->imageFile;
    if (!file || levelEntry < 0 || levelEntry >= cImageFile::kMaxLevelEntries)
        return 0;
    const cImageLevel& level = file->levels[levelEntry];
    const double z = level.zoom;
    if (!(z > 0.0))
        return 0;
    const double zx = client->zoomX;
    const double zy = client->zoomY;
    const double left = std::trunc(z * (static_cast<double>(column) * level.tileWidth + level.xoff) * zx);
    const double top = std::trunc(z * (static_cast<double>(row) * level.tileHeight + level.yoff) * zy);
    const double right = std::trunc(left + z * level.tileWidth * zx);
    const double bottom = std::trunc(top + z * level.tileHeight * zy);
    const double cx = std::trunc((left + right) / 2);
    const double cy = std::trunc((top + bottom) / 2);
    const double distance =
        (std::fabs(cy - client->anchorY) + std::fabs(cx - client->anchorX)) / z;
    if (distance >= 2147483647.0)
        return 2147483647;
    return static_cast<int>(distance);
}
