// Tile reading through the shared file cache: the waiting tile source of a view composition and
// the ranking of this client's tiles by their distance from the prefetch anchor.
//
// A cache entry of at most kPlaceholderSize bytes is a placeholder: the thread that made it is
// reading the tile, every other thread waits for it. The cache lock is never held while this
// thread waits or reads. A view's missing tiles are read by the decode threads and the view's
// own thread together, each by one of them.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "client/cDecodePool.h"
#include "file/cImageFile.h"
#include "platform/Registry.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

bool cKov::GetTile(cKov* client, int levelEntry, int column, int row, uint8_t** pixels, int* size,
                   uint8_t* fresh)
{
    *pixels = nullptr;
    if (!client || !client->cache || client->fileIndex < 0 || client->viewsClosing)
        return false;
    cImageFileCache* cache = client->cache;
    cMessenger& messenger = client->context.messenger;
    const int index = client->fileIndex;

    *size = kPlaceholderSize;
    bool found = cache->lookupTile(index, levelEntry, column, row, pixels, size, true);
    // The wait goes in steps of kTileWaitMs, one line each, and the tile hangs after
    // kTileWaitLimit of them. A stored or dropped tile wakes the waiter to look again before
    // its step has run out.
    const auto step = std::chrono::milliseconds(kTileWaitMs);
    auto stepEnd = std::chrono::steady_clock::now() + step;
    int waits = 0;
    bool stepLogged = false;
    while (found) {
        if (*size > kPlaceholderSize)
            return true;
        // Another thread is reading the tile.
        if (!stepLogged && messenger.logging())
            client->logLine("... waiting for tile to be read, %d - %d,%d", levelEntry, column, row);
        stepLogged = true;
        if (!cache->waitTileChange(stepEnd)) {
            stepLogged = false;
            stepEnd += step;
            if (++waits >= kTileWaitLimit) {
                cache->unlock();
                *pixels = nullptr;
                if (messenger.logging())
                    messenger.reportError(kErrorTileHung, "=== get tile hung, %d - %d,%d, tried %d iterations",
                                          levelEntry, column, row, kTileWaitLimit);
                return false;
            }
        }
        cache->unlock();
        *size = kPlaceholderSize;
        found = cache->lookupTile(index, levelEntry, column, row, pixels, size, true);
    }

    // Absent: this lookup reserved the tile for this thread.
    cache->unlock();
    *pixels = nullptr;
    *size = 0;
    // Every caller that waits for a tile asks for it, also for one that failed before.
    const bool read = client->readReservedTile(levelEntry, column, row, pixels, size);
    if (read) {
        *fresh = 1;
        ++client->decodeCounts[0];
        client->noteReadSucceeded(levelEntry, column, row);
        return true;
    }
    *pixels = nullptr;
    if (messenger.logging())
        client->logLine("=== read tile failed, %d - %d,%d", levelEntry, column, row);
    client->noteFailedRead(levelEntry, column, row, messenger.getLastErrorCode());
    return false;
}

cFailedTiles::Cause cKov::failureCause(int errorCode) const
{
    if (errorCode == kErrorServerUnreachable)
        return cFailedTiles::Cause::Unreachable;
    // A local file delivers what it holds: its failures are its data's.
    const bool remote = connection && connection->remote;
    return remote && cRemoteConnection::isUndelivered(errorCode) ? cFailedTiles::Cause::Undelivered
                                                                  : cFailedTiles::Cause::Broken;
}

bool cKov::noteFailedRead(int levelEntry, int column, int row, int errorCode)
{
    // A read that was called off says nothing of the tile: it must not count towards giving
    // the tile up for the readers that come after.
    if (openCancel.cancelled())
        return false;
    const cFailedTiles::Cause cause = failureCause(errorCode);
    // Broken data stays broken: the thumbnail shows it as such and no repair asks for it.
    if (recordingThumbnailMisses && cause != cFailedTiles::Cause::Broken)
        noteThumbnailMiss(levelEntry, column, row);
    if (cause == cFailedTiles::Cause::Unreachable)
        serverAway = true;
    if (errorCode == kErrorCredentialsRefused)
        return false;
    const int failed = failedTiles().noteFailure(levelEntry, column, row, cause);
    if (failed == 0)
        return false; // not counted: read again only when a pass comes to it anyway
    if (failed < cFailedTiles::kReadsBeforeGivingUp)
        return true;
    if (context.messenger.logging())
        logLine("*** tile given up after %d failed reads, %d - %d,%d", cFailedTiles::kReadsBeforeGivingUp,
                levelEntry, column, row);
    reportProgress(ComputeViewProgress());
    return false;
}

void cKov::noteReadSucceeded(int levelEntry, int column, int row)
{
    failedTiles().remove(levelEntry, column, row);
    if (recordingThumbnailMisses)
        forgetThumbnailMiss(levelEntry, column, row);
    noteServerAnswers();
}

void cKov::allowDecodeReaders()
{
    std::lock_guard<std::mutex> hold(decodeReadersLock);
    decodeReadersFailed = false;
}

void cKov::noteServerAnswers()
{
    // Another client of the image may have forgotten the record's tiles first: this client's
    // own levels and thumbnail still wait for the server.
    const int forgotten = failedTiles().forgetUnreachable();
    const bool wasAway = serverAway.load() && serverAway.exchange(false);
    if (forgotten == 0 && !wasAway)
        return;
    allowDecodeReaders();
    thumbnailRepairDue = thumbnailMissed.load();
    if (context.messenger.logging())
        logLine("The image server answers again: asking again for %d tiles", forgotten);
    // As a retry does, without touching the view state, which belongs to the owner's thread:
    // the levels are walked again and the prefetch passes start anew.
    resetCompletedLevels();
    const int count = std::clamp(prefetchThreadCount, 0, kPrefetchSlots);
    for (int i = 0; i < count; ++i)
        prefetchSlots[static_cast<size_t>(i)].restart = true;
    reportProgress(ComputeViewProgress());
}

int cKov::GetLateTileCount() const
{
    return tileReads.lateCount(std::chrono::milliseconds(lateTileMs.load()));
}

void cKov::readLateTileSetting()
{
    const std::optional<uint32_t> value =
        platform::Registry::getDWord(platform::RegRoot::CurrentUser, cRemoteConnection::kSettingsKey, "LateTileTime");
    lateTileMs = value ? static_cast<int>(std::clamp<uint32_t>(*value, cRemoteConnection::kMinTimeoutMs,
                                                                cRemoteConnection::kMaxTimeoutMs))
                       : kDefaultLateTileMs;
}

int cKov::RetryFailedTiles()
{
    const int late = tileReads.askLateAgain(std::chrono::milliseconds(lateTileMs.load()));
    if (late > 0 && context.messenger.logging())
        logLine("Asking again for %d late tiles", late);
    const int forgotten = failedTiles().clear();
    allowDecodeReaders();
    thumbnailRepairDue = thumbnailMissed.load();
    RepairThumbnail();
    if (forgotten == 0 || !IsOpen())
        return forgotten;
    if (context.messenger.logging())
        logLine("Retrying %d tiles given up", forgotten);
    // The levels that held them are read again; tiles already cached are only looked up.
    resetCompletedLevels();
    WakePrefetchThreads();
    reportProgress(ComputeViewProgress());
    return forgotten;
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

// ---- Parallel reading of a view's tiles ----

void cKov::SetDecodeThreads(int count)
{
    decodeThreadCount = std::clamp(count, 0, kMaxDecodeThreads);
}

std::array<int64_t, cKov::kMaxDecodeThreads + 1> cKov::GetDecodeCounts() const
{
    std::array<int64_t, kMaxDecodeThreads + 1> counts{};
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = decodeCounts[i].load();
    return counts;
}

void cKov::stopDecodeThreads()
{
    // The repair reads through the cache's file and the decode readers' image.
    stopThumbnailRepair(false);
    // No job of this client is left in the pool: pending ones are dropped, running ones end.
    cDecodePool::shared().cancel(this);
    // The image file refers to the connection: it goes first (a reader's members are destroyed
    // in that order too).
    rangeReader.file.reset();
    rangeReader.connection.reset();
    rangeReader.context.reset();
    rangeReader.failed = false;
    std::vector<std::unique_ptr<DecodeReader>> idle;
    {
        std::lock_guard<std::mutex> hold(decodeReadersLock);
        idle.swap(idleDecodeReaders);
        decodeReadersFailed = false;
    }
    idle.clear();
    for (auto& count : decodeCounts)
        count = 0;
}

bool cKov::openDecodeReader(DecodeReader& reader)
{
    if (reader.file)
        return true;
    if (reader.failed || !connection || !imageFile)
        return false;
    reader.failed = true; // until it has opened
    reader.context = makeWorkerContext();
    reader.connection = std::make_unique<cRemoteConnection>(*connection);
    if (!reader.connection->connect(*reader.context))
        return false;
    std::unique_ptr<cImageFile> file = cImageFile::create(reader.connection.get());
    // The open image's description is taken over instead of being read again.
    if (!file || !file->reopen(*reader.context, *imageFile))
        return false;
    file->rgb24 = imageFile->rgb24;
    reader.file = std::move(file);
    reader.failed = false;
    return true;
}

std::unique_ptr<cKov::DecodeReader> cKov::takeDecodeReader()
{
    {
        std::lock_guard<std::mutex> hold(decodeReadersLock);
        if (!idleDecodeReaders.empty()) {
            std::unique_ptr<DecodeReader> reader = std::move(idleDecodeReaders.back());
            idleDecodeReaders.pop_back();
            return reader;
        }
        if (decodeReadersFailed)
            return nullptr;
    }
    auto reader = std::make_unique<DecodeReader>();
    if (openDecodeReader(*reader))
        return reader;
    std::lock_guard<std::mutex> hold(decodeReadersLock);
    decodeReadersFailed = true;
    return nullptr;
}

void cKov::returnDecodeReader(std::unique_ptr<DecodeReader> reader)
{
    std::lock_guard<std::mutex> hold(decodeReadersLock);
    idleDecodeReaders.push_back(std::move(reader));
}

void cKov::preopenDecodeReaders()
{
    cDecodePool& pool = cDecodePool::shared();
    const int wanted = std::min(decodeThreadCount, pool.threads());
    if (wanted <= 0 || !connection || connection->remote || !imageFile)
        return;
    // Only where views read tiles on the pool: tiled levels that no range read serves.
    bool tiled = false;
    for (int e = 0; e < std::min(imageFile->levelEntryCount, cImageFile::kMaxLevelEntries) && !tiled; ++e) {
        const cImageLevel& lv = imageFile->levels[static_cast<size_t>(e)];
        tiled = lv.untiled == 0 && lv.tileWidth > 0 && lv.tileHeight > 0 && !imageFile->readsBlockRanges(e);
    }
    if (!tiled)
        return;
    pool.run(this, wanted, wanted, [this](int, int) {
        auto reader = std::make_unique<DecodeReader>();
        if (openDecodeReader(*reader))
            returnDecodeReader(std::move(reader));
    });
}

bool cKov::readReservedTile(int levelEntry, int column, int row, uint8_t** data, int* bytes)
{
    bool busy = false;
    {
        const cTileReads::Scope waiting(tileReads, connection);
        if (cache->readTile(fileIndex, levelEntry, column, row, data, bytes, &busy))
            return true;
    }
    if (!busy)
        return false;
    if (std::unique_ptr<DecodeReader> reader = takeDecodeReader()) {
        // The credentials of this moment: a new login replaces them while the image stays open.
        copyCredentials(*reader->context);
        std::unique_ptr<uint8_t[]> pixels;
        int size = 0;
        bool read = false;
        {
            const cTileReads::Scope waiting(tileReads, reader->connection.get());
            read = reader->file->getBlock(*reader->context, levelEntry, column, row, pixels, size) && pixels &&
                   size > 0;
        }
        returnDecodeReader(std::move(reader));
        if (read) {
            uint8_t* stored = nullptr;
            if (cache->storeTile(fileIndex, levelEntry, column, row, pixels, size, &stored) && stored) {
                *data = stored;
                *bytes = size;
                return true; // lock held
            }
            cache->unlock();
        }
    }
    const cTileReads::Scope waiting(tileReads, connection);
    return cache->readTile(fileIndex, levelEntry, column, row, data, bytes);
}

void cKov::readViewTile(const TileAddress& tile, int worker, ViewTarget* target)
{
    uint8_t* data = nullptr;
    int bytes = 0;
    std::unique_ptr<DecodeReader> taken = worker == 0 ? nullptr : takeDecodeReader();
    if (!taken) {
        // Through the cache's own file, or a reader of this client's own while another thread
        // is inside that file; a failure drops the placeholder.
        const bool read = readReservedTile(tile.entry, tile.column, tile.row, &data, &bytes);
        if (read) {
            if (target)
                copyIntoView(*target, tile.column, tile.row, data, bytes);
            cache->unlock();
            ++decodeCounts[static_cast<size_t>(worker)];
            noteReadSucceeded(tile.entry, tile.column, tile.row);
        } else if (!viewsClosing) {
            noteFailedRead(tile.entry, tile.column, tile.row, context.messenger.getLastErrorCode());
        }
        return;
    }
    DecodeReader& reader = *taken;
    // The credentials of this moment: a new login replaces them while the image stays open.
    copyCredentials(*reader.context);
    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    bool read = false;
    {
        const cTileReads::Scope waiting(tileReads, reader.connection.get());
        read = reader.file->getBlock(*reader.context, tile.entry, tile.column, tile.row, pixels, size);
    }
    if (!read || !pixels || size <= 0) {
        pixels.reset(); // the placeholder goes: the view reads the tile itself and reports why it failed
        if (!viewsClosing)
            noteFailedRead(tile.entry, tile.column, tile.row, reader.context->messenger.getLastErrorCode());
    } else {
        ++decodeCounts[static_cast<size_t>(worker)];
        noteReadSucceeded(tile.entry, tile.column, tile.row);
    }
    returnDecodeReader(std::move(taken));
    if (pixels && target)
        copyIntoView(*target, tile.column, tile.row, pixels.get(), size);
    cache->storeTile(fileIndex, tile.entry, tile.column, tile.row, pixels, pixels ? size : 0);
    cache->unlock();
}

bool cKov::readViewTileRange(const std::vector<TileAddress>& missing)
{
    // Never used by the decode crew (its worker 0 reads through the cache's own file).
    DecodeReader& reader = rangeReader;
    if (!openDecodeReader(reader))
        return false;
    copyCredentials(*reader.context);
    const int entry = missing.front().entry;
    int c0 = INT_MAX, r0 = INT_MAX, c1 = -1, r1 = -1;
    for (const TileAddress& tile : missing) {
        c0 = std::min(c0, tile.column);
        c1 = std::max(c1, tile.column);
        r0 = std::min(r0, tile.row);
        r1 = std::max(r1, tile.row);
    }
    // Tiles of the box that this view holds placeholders for; others (cached, or being read
    // by another thread) are decoded with the range but not stored.
    const int across = c1 - c0 + 1;
    std::vector<uint8_t> reserved(static_cast<size_t>(across) * static_cast<size_t>(r1 - r0 + 1), 0);
    auto slot = [&](int column, int row) -> uint8_t& {
        return reserved[static_cast<size_t>(row - r0) * static_cast<size_t>(across) + static_cast<size_t>(column - c0)];
    };
    for (const TileAddress& tile : missing)
        slot(tile.column, tile.row) = 1;

    const cImageLevel& lv = imageFile->levels[static_cast<size_t>(entry)];
    const int64_t rowBytes = int64_t(across) * std::max(lv.tileWidth, 1) * std::max(lv.tileHeight, 1) * 4;
    const int rowsPerPass = static_cast<int>(std::clamp<int64_t>(kMaxRangeReadBytes / rowBytes, 1, r1 - r0 + 1));
    auto store = [&](int column, int row, std::unique_ptr<uint8_t[]>& pixels, int size) {
        if (column < c0 || column > c1 || row < r0 || row > r1 || slot(column, row) != 1)
            return;
        slot(column, row) = 2;
        cache->storeTile(fileIndex, entry, column, row, pixels, size);
        cache->unlock();
        ++decodeCounts[0];
    };
    const int threads = decodeThreadCount + 1; // the crew's share and this thread's
    for (int top = r0; top <= r1; top += rowsPerPass)
        reader.file->getBlockRange(*reader.context, entry, c0, top, c1, std::min(top + rowsPerPass - 1, r1), threads,
                                   store);
    for (const TileAddress& tile : missing) {
        if (slot(tile.column, tile.row) == 1) {
            std::unique_ptr<uint8_t[]> none;
            cache->storeTile(fileIndex, entry, tile.column, tile.row, none, 0); // drops the placeholder
            cache->unlock();
        }
    }
    return true;
}

bool cKov::decodeViewTiles(int layerIndex, int level, int x, int y, int width, int height,
                           const std::function<void(int part, int parts)>& beside, ViewTarget* target)
{
    cImageFile* file = imageFile;
    if (!file || !cache || fileIndex < 0 || width <= 0 || height <= 0 || level < 0 || layerIndex < 0 ||
        layerIndex >= std::min<int>(kMaxLayers, cImageFile::kMaxLayers) ||
        level >= file->layers[static_cast<size_t>(layerIndex)].levelCount)
        return false;
    const int entry = file->levelEntry(layerIndex, level);
    if (entry < 0)
        return false;
    const cImageLevel& lv = file->levels[static_cast<size_t>(entry)];
    // Stripped levels decode a whole band per read and share it out: nothing to spread.
    if (lv.untiled != 0 || lv.tileWidth <= 0 || lv.tileHeight <= 0 || !(lv.zoom > 0.0))
        return false;

    // The rectangle in the level's own pixels, inside the input region and the level's content.
    const double z = lv.zoom;
    const int64_t ox = static_cast<int64_t>((static_cast<double>(regionX) + inputLeft) / z);
    const int64_t oy = static_cast<int64_t>((static_cast<double>(regionY) + inputTop) / z);
    const int64_t levelWidth = static_cast<int64_t>(inputWidth / z + 0.99999);
    const int64_t levelHeight = static_cast<int64_t>(inputHeight / z + 0.99999);
    const int64_t left = std::max<int64_t>({ox + std::max(x, 0), lv.xoff});
    const int64_t top = std::max<int64_t>({oy + std::max(y, 0), lv.yoff});
    const int64_t right = std::min<int64_t>({ox + static_cast<int64_t>(x) + width, ox + levelWidth,
                                             static_cast<int64_t>(lv.xoff) + lv.width});
    const int64_t bottom = std::min<int64_t>({oy + static_cast<int64_t>(y) + height, oy + levelHeight,
                                              static_cast<int64_t>(lv.yoff) + lv.height});
    if (left >= right || top >= bottom)
        return false;
    const int c0 = static_cast<int>((left - lv.xoff) / lv.tileWidth);
    const int c1 = static_cast<int>(std::min<int64_t>((right - 1 - lv.xoff) / lv.tileWidth, lv.tilesAcross - 1));
    const int r0 = static_cast<int>((top - lv.yoff) / lv.tileHeight);
    const int r1 = static_cast<int>(std::min<int64_t>((bottom - 1 - lv.yoff) / lv.tileHeight, lv.tilesDown - 1));

    // Without threads to share the reads with, reading every tile first gains nothing: the walk
    // reads each missing tile as it copies it, while the tile is still in the processor's cache.
    if ((decodeThreadCount <= 0 || cDecodePool::shared().threads() <= 0) && !file->readsBlockRanges(entry))
        return false;

    // Reserve every missing tile: whoever holds a placeholder reads that tile, once.
    std::vector<TileAddress> missing;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            // Given up: the walk draws it from a coarser level, or a waiting caller asks itself.
            if (failedTiles().contains(entry, column, row))
                continue;
            uint8_t* data = nullptr;
            int bytes = kPlaceholderSize;
            const bool found = cache->lookupTile(fileIndex, entry, column, row, &data, &bytes, false);
            cache->unlock();
            if (!found && data)
                missing.push_back({entry, column, row});
        }
    }
    if (missing.empty())
        return false;
    if (missing.size() > 1 && file->readsBlockRanges(entry) && readViewTileRange(missing))
        return false;
    if (target && target->destination) {
        target->x = x;
        target->y = y;
        target->width = width;
        target->entry = entry;
        target->ox = ox;
        target->oy = oy;
        target->left = left;
        target->top = top;
        target->right = right;
        target->bottom = bottom;
        target->c0 = c0;
        target->r0 = r0;
        target->across = c1 - c0 + 1;
        target->copied.assign(static_cast<size_t>(target->across) * static_cast<size_t>(r1 - r0 + 1), 0);
    } else {
        target = nullptr;
    }
    // The view's own work is handed in after the tiles, in parts, so that this thread starts on a
    // tile at once and a decode thread that wakes late finds work left.
    const int tiles = static_cast<int>(missing.size());
    const int parts = beside ? kBesideParts : 0;
    std::vector<uint8_t> ran;
    cDecodePool::shared().run(
        this, tiles + parts, decodeThreadCount,
        [this, &missing, &beside, tiles, parts, target](int job, int worker) {
            if (job < tiles)
                readViewTile(missing[static_cast<size_t>(job)], worker, target);
            else
                beside(job - tiles, parts);
        },
        &ran);
    // Jobs a close dropped still hold their placeholders: they go, so no one waits for them.
    for (size_t i = 0; i < missing.size(); ++i) {
        if (ran[i])
            continue;
        std::unique_ptr<uint8_t[]> none;
        cache->storeTile(fileIndex, missing[i].entry, missing[i].column, missing[i].row, none, 0);
        cache->unlock();
    }
    return parts > 0 && std::all_of(ran.begin() + tiles, ran.end(), [](uint8_t r) { return r != 0; });
}

bool cKov::beginView()
{
    std::lock_guard<std::mutex> hold(viewsLock);
    if (viewsClosing)
        return false;
    ++viewsInProgress;
    return true;
}

void cKov::endView()
{
    std::lock_guard<std::mutex> hold(viewsLock);
    if (--viewsInProgress == 0)
        viewsIdle.notify_all();
}
