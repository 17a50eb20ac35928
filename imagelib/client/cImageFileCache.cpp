#include "client/cImageFileCache.h"

#include "platform/Numbers.h"

#include "file/cImageFile.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <new>
#include <strings.h>

namespace {

// Block keys: the file slot in the top 10 bits, below it 7 x (column + W x (row + H x entry)).
constexpr int kSlotShift = 54;
constexpr uint64_t kBlockMask = (uint64_t(1) << kSlotShift) - 1;
constexpr uint32_t kSlotMaskHigh = 0xFFC00000u; // the slot bits within the key's high word
constexpr uint64_t kKeyStep = 7;
constexpr uint64_t kPictureBlock = 1000; // level entries stay below it
// Largest tiles across x down for which every key of a file fits below the slot bits.
constexpr uint64_t kMaxTilesPerLevel = kBlockMask / (kKeyStep * (kPictureBlock + 1));

uint64_t slotBits(int slot) { return static_cast<uint64_t>(slot) << kSlotShift; }

void logTo(cClientContext* user, const char* format, const char* text)
{
    if (user && user->messenger.logging())
        user->messenger.log(format, text);
}

} // namespace

cCacheBudget computeCacheBudget(const cCacheBudgetInputs& in)
{
    const cMemoryStatus& memory = in.memory;
    const uint64_t m = in.minimumSize;
    // Signed and wide: little free memory gives a negative figure, never a wrapped huge one.
    const long double sum = static_cast<long double>(in.usedBytes) + static_cast<long double>(memory.availablePhysical);
    long double x = sum - static_cast<long double>(m);
    x = std::min(x, static_cast<long double>(in.workingSetCap));
    const long double share = memory.totalPhysical
                                  ? static_cast<long double>(m) * static_cast<long double>(in.currentLimit) /
                                        static_cast<long double>(memory.totalPhysical)
                                  : 0.0L;
    const long double y = x - share;

    uint64_t c = in.configuredLimit > 0 ? static_cast<uint64_t>(in.configuredLimit) : memory.totalPhysical;
    if (y <= 0)
        c = m; // no room beyond the minimum
    else if (y < static_cast<long double>(c))
        c = static_cast<uint64_t>(std::trunc(y));
    if (memory.availableVirtual > m)
        c = std::min(memory.availableVirtual - m, c);
    cCacheBudget budget;
    budget.limit = std::max(m, c);
    budget.free = static_cast<double>(y);
    return budget;
}

// ---- Construction ----

cImageFileCache::cImageFileCache(int maxFiles, int64_t memoryLimit, bool noShare, cMemoryStatusProvider memory)
    : users_(kUserCapacity),
      noShare_(noShare),
      maxFiles_(maxFiles <= 0 ? kDefaultMaxFiles : std::min(maxFiles, kMaxFileSlots)),
      factory_([](cRemoteConnection* connection) { return cImageFile::create(connection); }),
      memory_(memory ? std::move(memory) : cMemoryStatusProvider(&readMemoryStatus))
{
    files_.reserve(static_cast<size_t>(maxFiles_));
    for (int i = 0; i < maxFiles_; ++i)
        files_.push_back(std::make_unique<FileEntry>());
    setMemoryLimit(memoryLimit);
    monitor_.start([this](const cThread::StopToken& token) {
        monitorLoop(token);
        return 0;
    });
    monitor_.adjustPriority(-1);
}

cImageFileCache::~cImageFileCache()
{
    {
        std::lock_guard<std::mutex> hold(monitorMutex_);
        monitorStop_ = true;
    }
    monitorWake_.notify_all();
    monitor_.stop();

    std::lock_guard<cLock> hold(lock_);
    blocks_.reset();
    for (auto& entry : files_) {
        // The file goes before the connection it refers to.
        entry->file.reset();
        entry->connection.reset();
    }
}

void cImageFileCache::monitorLoop(const cThread::StopToken& token)
{
    // The constructor has just derived the limit; the first check comes one interval later.
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(monitorMutex_);
            if (monitorWake_.wait_for(wait, std::chrono::milliseconds(kMonitorIntervalMs),
                                      [&] { return monitorStop_ || token.stopRequested(); }))
                return;
        }
        checkCache(0, nullptr);
    }
}

// ---- Memory ----

int cImageFileCache::setMemoryLimit(int64_t bytes)
{
    const uint64_t total = bytes > 0 ? 0 : memory_().totalPhysical;
    {
        std::lock_guard<cLock> hold(lock_);
        configuredLimit_ = std::max<int64_t>(bytes, 0);
        uint64_t limit = static_cast<uint64_t>(configuredLimit_);
        if (limit == 0) {
            limit = total > minimumSize_ ? total - minimumSize_ : minimumSize_;
        }
        if (blocks_) {
            blocks_->trim(limit);
            blocks_->clear();
        } else {
            blocks_ = std::make_unique<cBlockCache>(limit, kDefaultBlockSize);
            usePriorityMode();
        }
        currentLimit_ = blocks_->getStats().budget;
        searches_ = 0;
        hits_ = 0;
    }
    checkCache(0, nullptr);
    return 1;
}

void cImageFileCache::checkCache(uint64_t minimumSize, cClientContext* user)
{
    cCacheBudgetInputs in;
    in.memory = memory_(); // read before the lock: it may touch the file system
    cCacheBudget budget;
    {
        std::lock_guard<cLock> hold(lock_);
        // Member caches of composite files first; the lock keeps their files open meanwhile.
        for (int i = 0; i < filesHighWater_; ++i) {
            FileEntry& entry = *files_[static_cast<size_t>(i)];
            if (entry.useCount > 0 && !entry.opening && !entry.remote && entry.file && entry.file->memberCache)
                entry.file->memberCache->checkCache(minimumSize, nullptr);
        }
        if (minimumSize)
            minimumSize_ = minimumSize;
        const cBlockCacheStats stats = blocks_->getStats();
        in.usedBytes = stats.usedBytes;
        in.currentLimit = stats.budget;
        in.minimumSize = minimumSize_;
        in.configuredLimit = configuredLimit_;
        in.workingSetCap = workingSetCap_;
        budget = computeCacheBudget(in);
        blocks_->trim(budget.limit);
        currentLimit_ = budget.limit;
    }
    if (user && user->messenger.logging()) {
        user->messenger.log("checkCache: tot=%ld phys=%ld virt=%ld min=%d max=%.f old=%d new=%d\n",
                            static_cast<long>(in.memory.totalPhysical >> 20),
                            static_cast<long>(in.memory.availablePhysical >> 20),
                            static_cast<long>(in.memory.availableVirtual >> 20), static_cast<int>(in.minimumSize >> 20),
                            budget.free / 1048576.0, static_cast<int>(in.usedBytes >> 20),
                            static_cast<int>(budget.limit >> 20));
    }
}

uint64_t cImageFileCache::getCurrentLimit() const
{
    std::lock_guard<cLock> hold(lock_);
    return currentLimit_;
}

void cImageFileCache::setWorkingSetCap(uint64_t bytes)
{
    {
        std::lock_guard<cLock> hold(lock_);
        workingSetCap_ = bytes;
    }
    checkCache(0, nullptr);
}

cImageFileCacheStats cImageFileCache::getStats() const
{
    const cMemoryStatus memory = memory_();
    cImageFileCacheStats stats;
    std::lock_guard<cLock> hold(lock_);
    stats.userCapacity = kUserCapacity;
    stats.usersHighWater = usersHighWater_;
    stats.attachments = attachments_;
    stats.maxFiles = maxFiles_;
    stats.fileSlotsHighWater = filesHighWater_;
    stats.openFiles = openFiles_;
    const cBlockCacheStats blocks = blocks_->getStats();
    stats.blockLimit = blocks.budget;
    stats.blockHighWaterBytes = blocks.peakBytes;
    stats.blockUsedBytes = blocks.usedBytes;
    stats.blockCapacity = blocks.itemCapacity;
    stats.blockHighWater = blocks.itemHighWater;
    stats.blocksInUse = blocks.itemCount;
    stats.searches = searches_;
    stats.hits = hits_;
    stats.configuredLimit = configuredLimit_;
    stats.totalPhysical = memory.totalPhysical;
    stats.availablePhysical = memory.availablePhysical;
    stats.totalVirtual = memory.totalVirtual;
    stats.availableVirtual = memory.availableVirtual;
    return stats;
}

// ---- Priorities ----

// With no priority function anywhere the block cache keeps its own use order; otherwise every
// block's priority comes through blockPriority.
void cImageFileCache::usePriorityMode()
{
    if (priorityUsers_ > 0)
        blocks_->setPriorityFunction(this, &cImageFileCache::blockPriority);
    else
        blocks_->setPriorityFunction(nullptr, nullptr);
}

int32_t cImageFileCache::blockPriority(void* cache, uint32_t keyLow, uint32_t keyHigh)
{
    return static_cast<cImageFileCache*>(cache)->priorityOfKey((uint64_t(keyHigh) << 32) | keyLow);
}

// Called by the block cache, so under the cache lock.
int32_t cImageFileCache::priorityOfKey(uint64_t key)
{
    const int slot = static_cast<int>(key >> kSlotShift);
    bool asked = false;
    int best = INT_MAX;
    if (slot < maxFiles_) {
        const FileEntry& entry = *files_[static_cast<size_t>(slot)];
        const uint64_t perLevel = entry.tilesAcross * entry.tilesDown;
        const uint64_t block = (key & kBlockMask) / kKeyStep;
        const int levelEntry = static_cast<int>(block / perLevel);
        const int row = static_cast<int>((block % perLevel) / entry.tilesAcross);
        const int column = static_cast<int>((block % perLevel) % entry.tilesAcross);
        for (int i = 0; i < usersHighWater_; ++i) {
            const User& user = users_[static_cast<size_t>(i)];
            if (user.slot != slot || !user.priority)
                continue;
            best = std::min(best, user.priority(user.priorityObject, levelEntry, column, row));
            asked = true;
        }
    }
    if (asked)
        return best;
    // A use stamp like the block cache's own: recent uses get small values.
    if (stamp_ <= 1)
        stamp_ = INT32_MAX;
    return stamp_--;
}

void cImageFileCache::setPriorityFunction(int userId, void* object, PriorityFunction function)
{
    std::lock_guard<cLock> hold(lock_);
    if (!validUser(userId))
        return;
    User& user = users_[static_cast<size_t>(userId)];
    const bool had = user.priority != nullptr;
    user.priorityObject = function ? object : nullptr;
    user.priority = function;
    if (had != (function != nullptr)) {
        priorityUsers_ += function ? 1 : -1;
        if (priorityUsers_ == (function ? 1 : 0)) {
            usePriorityMode();
            return;
        }
    }
    blocks_->refreshPriorities(0, kSlotMaskHigh, 0, static_cast<uint32_t>(slotBits(user.slot) >> 32));
}

void cImageFileCache::refreshPriorities(int userId)
{
    std::lock_guard<cLock> hold(lock_);
    if (!validUser(userId))
        return;
    if (priorityUsers_ == 0) {
        blocks_->refreshPriorities(); // renumbers the use stamps
        return;
    }
    const int slot = users_[static_cast<size_t>(userId)].slot;
    blocks_->refreshPriorities(0, kSlotMaskHigh, 0, static_cast<uint32_t>(slotBits(slot) >> 32));
}

// ---- Keys ----

bool cImageFileCache::validUser(int userId) const
{
    if (userId < 0 || userId >= kUserCapacity)
        return false;
    const int slot = users_[static_cast<size_t>(userId)].slot;
    if (slot < 0 || slot >= maxFiles_)
        return false;
    const FileEntry& entry = *files_[static_cast<size_t>(slot)];
    return entry.useCount > 0 && !entry.opening && entry.file;
}

bool cImageFileCache::tileKey(int slot, int levelEntry, int column, int row, uint64_t& key) const
{
    const FileEntry& entry = *files_[static_cast<size_t>(slot)];
    if (!entry.keyable || levelEntry < 0 || levelEntry >= static_cast<int>(kPictureBlock) || column < 0 ||
        row < 0 || static_cast<uint64_t>(column) >= entry.tilesAcross ||
        static_cast<uint64_t>(row) >= entry.tilesDown)
        return false;
    const uint64_t block =
        static_cast<uint64_t>(column) +
        entry.tilesAcross * (static_cast<uint64_t>(row) + entry.tilesDown * static_cast<uint64_t>(levelEntry));
    key = slotBits(slot) | (kKeyStep * block);
    return true;
}

bool cImageFileCache::pictureKey(int slot, Picture which, uint64_t& key) const
{
    const FileEntry& entry = *files_[static_cast<size_t>(slot)];
    if (!entry.keyable)
        return false;
    key = slotBits(slot) | (kKeyStep * kPictureBlock * entry.tilesAcross * entry.tilesDown +
                            kKeyStep * static_cast<uint64_t>(which));
    return true;
}

// ---- Files and users ----

void cImageFileCache::setFileFactory(FileFactory factory)
{
    std::lock_guard<cLock> hold(lock_);
    factory_ = factory ? std::move(factory)
                       : FileFactory([](cRemoteConnection* connection) { return cImageFile::create(connection); });
}

std::string cImageFileCache::entryName(const cRemoteConnection& connection) const
{
    if (connection.remote) {
        std::string name = "//" + connection.host.str() + ":" + std::to_string(connection.port) + connection.path.str();
        if (!connection.dataHost.isEmpty())
            name += "|//" + connection.dataHost.str() + ":" + std::to_string(connection.dataPort) +
                    connection.dataPath.str();
        return name;
    }
    // Linux file systems are case-sensitive: one file is one canonical path.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(connection.path.str(), error);
    return error ? connection.path.str() : canonical.string();
}

int cImageFileCache::findSharedEntry(const std::string& name, bool remote) const
{
    for (int i = 0; i < filesHighWater_; ++i) {
        const FileEntry& entry = *files_[static_cast<size_t>(i)];
        if (entry.useCount <= 0 || entry.remote != remote)
            continue;
        if (remote ? strcasecmp(entry.name.c_str(), name.c_str()) == 0 : entry.name == name)
            return i;
    }
    return -1;
}

int cImageFileCache::openFile(cClientContext& user, const char* path, int flags, cRemoteConnection** connectionOut,
                              cImageFile** fileOut)
{
    if (connectionOut)
        *connectionOut = nullptr;
    if (fileOut)
        *fileOut = nullptr;
    auto connection = std::make_unique<cRemoteConnection>();
    if (!path || !connection->parseUrl(user, path))
        return -1;
    checkCache(0, &user);
    const std::string name = entryName(*connection);
    const bool remote = connection->remote;
    const std::string shownPath = maskAccessToken(path);

    std::unique_lock<cLock> hold(lock_);
    // A user entry: the first free one among those used before, else a new one.
    int userId = -1;
    for (int i = 0; i < usersHighWater_; ++i) {
        const User& candidate = users_[static_cast<size_t>(i)];
        if (candidate.slot < 0 && !candidate.busy) {
            userId = i;
            break;
        }
    }
    if (userId < 0) {
        if (usersHighWater_ >= kUserCapacity) {
            hold.unlock();
            user.messenger.reportError(kErrorMaxUsers, "Max cache users connected");
            return -1;
        }
        userId = usersHighWater_++;
    }
    User& entryUser = users_[static_cast<size_t>(userId)];
    entryUser = User{};
    entryUser.busy = true;
    entryUser.context = &user;

    // An entry that has this file open already.
    for (;;) {
        const int shared = noShare_ ? -1 : findSharedEntry(name, remote);
        if (shared < 0)
            break;
        FileEntry& entry = *files_[static_cast<size_t>(shared)];
        if (entry.opening) {
            // Another thread is opening it: wait for the outcome, then look again.
            openDone_.wait(hold);
            continue;
        }
        ++entry.useCount;
        entryUser.slot = shared;
        entryUser.busy = false;
        ++attachments_;
        cRemoteConnection* sharedConnection = entry.connection.get();
        cImageFile* sharedFile = entry.file.get();
        hold.unlock();
        logTo(&user, "File \"%s\" found in cache", shownPath.c_str());
        if (connectionOut)
            *connectionOut = sharedConnection;
        if (fileOut)
            *fileOut = sharedFile;
        return userId;
    }

    // A free file slot: the first unused one among those used before, else a new one.
    int slot = -1;
    for (int i = 0; i < filesHighWater_; ++i) {
        const FileEntry& candidate = *files_[static_cast<size_t>(i)];
        if (candidate.useCount == 0 && !candidate.opening) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        if (filesHighWater_ >= maxFiles_) {
            entryUser = User{};
            hold.unlock();
            user.messenger.reportError(kErrorMaxFiles, "Max files open");
            return -1;
        }
        slot = filesHighWater_++;
    }
    FileEntry& entry = *files_[static_cast<size_t>(slot)];
    entry.useCount = 1;
    entry.opening = true;
    entry.name = name;
    entry.remote = remote;
    entry.keyable = false;
    entryUser.slot = slot;
    ++attachments_;
    ++openFiles_;
    const uint64_t memberLimit = currentLimit_ / 2;
    FileFactory factory = factory_;
    hold.unlock();

    // Connect and open outside the cache lock: a slow server delays only this open (and opens of
    // the same location, which wait for it).
    std::unique_lock<cLock> entryHold(entry.lock);
    if (!connection->connect(user)) {
        entryHold.unlock();
        undoOpen(userId, slot);
        return -1;
    }
    std::unique_ptr<cImageFile> file = factory(connection.get());
    if (!file) {
        entryHold.unlock();
        undoOpen(userId, slot);
        return -1;
    }
    file->memberCacheSize = static_cast<int>(std::min<uint64_t>(memberLimit, INT_MAX));
    if (!file->open(user, (flags & 0xFF) != 0)) {
        file.reset();
        entryHold.unlock();
        undoOpen(userId, slot);
        return -1;
    }
    file->setBlockCallback(this, reinterpret_cast<void*>(static_cast<intptr_t>(slot)), &cImageFileCache::storeFileBlock);

    uint64_t across = 1, down = 1;
    for (const cImageLevel& level : file->levels) {
        across = std::max<uint64_t>(across, static_cast<uint64_t>(std::max(level.tilesAcross, 0)));
        down = std::max<uint64_t>(down, static_cast<uint64_t>(std::max(level.tilesDown, 0)));
    }
    const int firstEntry = file->levelEntry(0, 0);
    const cImageLevel& first = file->levels[static_cast<size_t>(firstEntry >= 0 ? firstEntry : 0)];
    const int64_t tileBytes = static_cast<int64_t>(std::max(first.tileWidth, 0)) * 3 * std::max(first.tileHeight, 0);
    const std::string openedText = maskAccessToken(remote ? name : connection->path.str());

    hold.lock(); // entry lock, then cache lock
    entry.tilesAcross = across;
    entry.tilesDown = down;
    entry.keyable = across <= kMaxTilesPerLevel / down;
    entry.tileBytes = static_cast<int>(std::min<int64_t>(tileBytes, INT_MAX));
    entry.connection = std::move(connection);
    entry.file = std::move(file);
    entry.failedTiles = std::make_shared<cFailedTiles>();
    entry.opening = false;
    entryUser.busy = false;
    moveFilePictures(slot);
    cRemoteConnection* openedConnection = entry.connection.get();
    cImageFile* openedFile = entry.file.get();
    hold.unlock();
    entryHold.unlock();
    openDone_.notify_all();

    logTo(&user, "File \"%s\" opened in cache", openedText.c_str());
    if (connectionOut)
        *connectionOut = openedConnection;
    if (fileOut)
        *fileOut = openedFile;
    return userId;
}

// Under the cache lock and the entry lock: the pictures the file holds go into the block cache,
// held once for all users (the thumbnail of local files stays with the file, and so does a
// fused set's: its client draws the members into it).
std::shared_ptr<cFailedTiles> cImageFileCache::failedTiles(int userId) const
{
    std::lock_guard<cLock> hold(lock_);
    if (!validUser(userId))
        return nullptr;
    return files_[static_cast<size_t>(users_[static_cast<size_t>(userId)].slot)]->failedTiles;
}

void cImageFileCache::moveFilePictures(int slot)
{
    FileEntry& entry = *files_[static_cast<size_t>(slot)];
    cImageFile& file = *entry.file;
    const struct {
        Picture which;
        cAuxImage* image;
    } pictures[] = {{Picture::Thumbnail, entry.remote && !file.isFused ? &file.thumbnail : nullptr},
                    {Picture::Macro, &file.macro},
                    {Picture::Label, &file.label}};
    for (const auto& picture : pictures) {
        cAuxImage* image = picture.image;
        uint64_t key = 0;
        if (!image || !image->pixels || !image->present || image->width <= 0 || image->height <= 0 ||
            !pictureKey(slot, picture.which, key))
            continue;
        const size_t bytes = static_cast<size_t>(image->width) * 3 * static_cast<size_t>(image->height);
        if (blocks_->insert(key, std::move(image->pixels), bytes))
            image->pixels.reset();
    }
}

// After a failed open: the entry and the user become free again.
void cImageFileCache::undoOpen(int userId, int slot)
{
    std::unique_ptr<cRemoteConnection> connection;
    {
        std::lock_guard<cLock> hold(lock_);
        FileEntry& entry = *files_[static_cast<size_t>(slot)];
        entry.useCount = 0;
        entry.opening = false;
        entry.name.clear();
        connection = std::move(entry.connection);
        users_[static_cast<size_t>(userId)] = User{};
        --attachments_;
        --openFiles_;
    }
    openDone_.notify_all();
}

void cImageFileCache::detachUser(int userId)
{
    User& user = users_[static_cast<size_t>(userId)];
    if (user.priority) {
        --priorityUsers_;
        if (priorityUsers_ == 0)
            usePriorityMode();
    }
    user = User{};
    --attachments_;
}

void cImageFileCache::closeFile(int userId, cRemoteConnection** connectionOut, cImageFile** fileOut)
{
    if (connectionOut)
        *connectionOut = nullptr;
    if (fileOut)
        *fileOut = nullptr;
    if (userId < 0 || userId >= kUserCapacity)
        return;
    std::unique_ptr<cImageFile> file;
    std::unique_ptr<cRemoteConnection> connection;
    std::unique_ptr<cMemoryStream> stream;
    cClientContext* context = nullptr;
    std::string name;
    bool last = false;
    {
        std::lock_guard<cLock> hold(lock_);
        const User& user = users_[static_cast<size_t>(userId)];
        const int slot = user.slot;
        if (slot < 0 || slot >= maxFiles_ || user.busy)
            return;
        context = user.context;
        FileEntry& entry = *files_[static_cast<size_t>(slot)];
        name = entry.name;
        last = entry.useCount == 1;
        --entry.useCount;
        if (last) {
            blocks_->removeMatching(0, kSlotMaskHigh, 0, static_cast<uint32_t>(slotBits(slot) >> 32));
            entry.name.clear();
            entry.keyable = false;
            file = std::move(entry.file);
            connection = std::move(entry.connection);
            stream = std::move(entry.stream);
            entry.failedTiles.reset();
            --openFiles_;
        }
        detachUser(userId);
    }
    const std::string shown = maskAccessToken(name);
    if (last) {
        logTo(context, "File \"%s\" closed from cache", shown.c_str());
        // The file refers to its connection, so the two are handed over together or not at all.
        if (fileOut && connectionOut) {
            *fileOut = file.release();
            *connectionOut = connection.release();
        }
        // What was not handed over is freed here, outside the cache lock, the file first; the
        // strips still pending go back to their producer.
        file.reset();
        connection.reset();
        stream.reset();
    } else {
        logTo(context, "File \"%s\" use count decremented", shown.c_str());
    }
}

// ---- Tiles ----

bool cImageFileCache::getTile(int userId, int levelEntry, int column, int row, uint8_t** data, int* bytes,
                              bool counted)
{
    *data = nullptr;
    std::unique_lock<cLock> hold(lock_);
    if (FileEntry* entry = memoryEntry(userId)) {
        // An image in memory: the strip of the asked slot, while it is pending.
        uint8_t* pixels = nullptr;
        if (!entry->stream->slotPixels(levelEntry, &pixels, bytes))
            return false;
        if (counted) {
            *data = pixels;
            hold.release(); // the caller copies, then unlocks
        }
        return true;
    }
    uint64_t key = 0;
    if (!validUser(userId) || !tileKey(users_[static_cast<size_t>(userId)].slot, levelEntry, column, row, key))
        return false;
    if (counted)
        ++searches_;
    uint8_t* buffer = nullptr;
    size_t size = 0;
    if (!blocks_->peek(key, buffer, size))
        return false;
    *bytes = static_cast<int>(std::min<size_t>(size, INT_MAX));
    if (!counted)
        return true;
    blocks_->find(key, buffer, size); // a hit: renews the block's priority
    ++hits_;
    *data = buffer;
    hold.release(); // the caller copies, then unlocks
    return true;
}

bool cImageFileCache::lookupTile(int userId, int levelEntry, int column, int row, uint8_t** data, int* bytes,
                                 bool counted)
{
    lock_.lock(); // kept in every case
    *data = nullptr;
    if (FileEntry* entry = memoryEntry(userId))
        return entry->stream->slotPixels(levelEntry, data, bytes);
    uint64_t key = 0;
    if (!validUser(userId) || !tileKey(users_[static_cast<size_t>(userId)].slot, levelEntry, column, row, key))
        return false;
    if (counted)
        ++searches_;
    uint8_t* buffer = nullptr;
    size_t size = *bytes > 0 ? static_cast<size_t>(*bytes) : 0;
    const bool found = blocks_->find(key, buffer, size);
    if (found && counted)
        ++hits_;
    *data = buffer;
    if (buffer)
        *bytes = static_cast<int>(std::min<size_t>(size, INT_MAX));
    return found;
}

bool cImageFileCache::readTile(int userId, int levelEntry, int column, int row, uint8_t** data, int* bytes,
                               bool* busy)
{
    *data = nullptr;
    *bytes = 0;
    if (busy)
        *busy = false;
    FileEntry* entry = nullptr;
    cClientContext* context = nullptr;
    uint64_t key = 0;
    {
        std::lock_guard<cLock> hold(lock_);
        if (!validUser(userId))
            return false;
        const User& user = users_[static_cast<size_t>(userId)];
        if (!tileKey(user.slot, levelEntry, column, row, key))
            return false;
        entry = files_[static_cast<size_t>(user.slot)].get();
        context = user.context;
    }
    // The entry stays open: this user is attached to it.
    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    bool ok = false;
    {
        std::unique_lock<cLock> entryHold(entry->lock, std::defer_lock);
        if (!busy) {
            entryHold.lock();
        } else if (!entryHold.try_lock()) {
            *busy = true;
            return false;
        }
        ok = entry->file->getBlock(*context, levelEntry, column, row, pixels, size);
    }
    lock_.lock();
    tileChanged_.notify_all(); // waiters look again once the lock is free
    if (!ok || !pixels || size <= 0) {
        blocks_->remove(key); // the placeholder goes, so that a later request reads again
        lock_.unlock();
        return false;
    }
    // The size is the block's own: a tile of native samples is smaller than an RGB tile.
    if (!blocks_->insert(key, std::move(pixels), static_cast<size_t>(size))) {
        blocks_->remove(key);
        lock_.unlock();
        return false;
    }
    uint8_t* stored = nullptr;
    size_t storedSize = 0;
    blocks_->peek(key, stored, storedSize);
    *data = stored;
    *bytes = size;
    return true; // lock held
}

bool cImageFileCache::storeTile(int userId, int levelEntry, int column, int row, std::unique_ptr<uint8_t[]>& data,
                                int bytes, uint8_t** stored)
{
    lock_.lock(); // kept in every case
    if (stored)
        *stored = nullptr;
    uint64_t key = 0;
    if (!validUser(userId) || !tileKey(users_[static_cast<size_t>(userId)].slot, levelEntry, column, row, key))
        return false;
    tileChanged_.notify_all();
    if (!data) {
        blocks_->remove(key);
        return true;
    }
    if (bytes <= 0)
        return false;
    // With a valid key and a buffer the block cache always takes the block.
    uint8_t* buffer = data.get();
    if (!blocks_->insert(key, std::move(data), static_cast<size_t>(bytes)))
        return false;
    if (stored)
        *stored = buffer;
    return true;
}

void cImageFileCache::unlock() { lock_.unlock(); }

bool cImageFileCache::waitTileChange(std::chrono::steady_clock::time_point deadline)
{
    return tileChanged_.wait_until(lock_, deadline) == std::cv_status::no_timeout;
}

void cImageFileCache::prefetchHint(int userId, int x, int y, int layer, int width, int height)
{
    // Strips leave the ring under the cache lock, so a block handed out by a lookup stays
    // valid until its reader unlocks.
    std::lock_guard<cLock> hold(lock_);
    if (FileEntry* entry = memoryEntry(userId))
        entry->stream->regionHint(layer, x, y, width, height);
}

void cImageFileCache::releaseMemoryBefore(int userId, int layer, int position)
{
    // The strips leave the ring under the cache lock; they go back to their producer (whose
    // routine frees them and takes a lock of its own) after it, so that no reader waits for that.
    cMemoryStream::Released released;
    cMemoryStream* stream = nullptr;
    {
        std::lock_guard<cLock> hold(lock_);
        if (FileEntry* entry = memoryEntry(userId)) {
            stream = entry->stream.get();
            stream->takeBefore(layer, position, released);
        }
    }
    if (stream)
        stream->giveBack(released);
}

cImageFileCache::FileEntry* cImageFileCache::memoryEntry(int userId) const
{
    if (userId < 0 || userId >= kUserCapacity)
        return nullptr;
    const int slot = users_[static_cast<size_t>(userId)].slot;
    if (slot < 0 || slot >= maxFiles_)
        return nullptr;
    FileEntry* entry = files_[static_cast<size_t>(slot)].get();
    return entry->useCount > 0 && entry->stream ? entry : nullptr;
}

int cImageFileCache::reserveUser(cClientContext& user, std::unique_lock<cLock>& hold)
{
    for (int i = 0; i < usersHighWater_; ++i) {
        const User& candidate = users_[static_cast<size_t>(i)];
        if (candidate.slot < 0 && !candidate.busy) {
            users_[static_cast<size_t>(i)] = User{};
            users_[static_cast<size_t>(i)].context = &user;
            return i;
        }
    }
    if (usersHighWater_ >= kUserCapacity) {
        hold.unlock();
        user.messenger.reportError(kErrorMaxUsers, "Max cache users connected");
        return -1;
    }
    const int userId = usersHighWater_++;
    users_[static_cast<size_t>(userId)] = User{};
    users_[static_cast<size_t>(userId)].context = &user;
    return userId;
}

int cImageFileCache::reserveSlot(cClientContext& user, std::unique_lock<cLock>& hold, int userId)
{
    for (int i = 0; i < filesHighWater_; ++i) {
        const FileEntry& candidate = *files_[static_cast<size_t>(i)];
        if (candidate.useCount == 0 && !candidate.opening)
            return i;
    }
    if (filesHighWater_ >= maxFiles_) {
        users_[static_cast<size_t>(userId)] = User{};
        hold.unlock();
        user.messenger.reportError(kErrorMaxFiles, "Max files open");
        return -1;
    }
    return filesHighWater_++;
}

int cImageFileCache::openMemory(cClientContext& user, int width, int height, int depth, int marginAcross,
                                int marginDown, int layers, bool rowFirst, bool layerFirst, int channels, int bits)
{
    auto stream = std::make_unique<cMemoryStream>(width, height, depth, marginAcross, marginDown, layers, rowFirst,
                                                  layerFirst, channels, bits);
    const int storedAcross = stream->marginAcross();
    const int storedDown = stream->marginDown();
    const int storageBits = bits == 8 ? 8 : 16;
    std::unique_lock<cLock> hold(lock_);
    const int userId = reserveUser(user, hold);
    if (userId < 0)
        return -1;
    const int slot = reserveSlot(user, hold, userId);
    if (slot < 0)
        return -1;
    FileEntry& entry = *files_[static_cast<size_t>(slot)];
    entry.useCount = 1;
    entry.opening = false;
    entry.name = " *memory* ";
    entry.remote = false;
    entry.keyable = false;
    entry.stream = std::move(stream);
    users_[static_cast<size_t>(userId)].slot = slot;
    ++attachments_;
    ++openFiles_;
    hold.unlock();
    logTo(&user, "%s",
          platform::cFormat("Memory stream: %dx%dx%d [%dx%dbpp] (max=%d,%d, rowFirst=%d layers=%d layerFirst=%d)",
                            width, height, depth, channels, storageBits, storedAcross, storedDown, rowFirst ? 1 : 0,
                            layers, layerFirst ? 1 : 0).c_str());
    return userId;
}

int cImageFileCache::shareMemory(int sourceUser, cClientContext& user)
{
    std::unique_lock<cLock> hold(lock_);
    FileEntry* entry = memoryEntry(sourceUser);
    if (!entry)
        return -1;
    const int slot = users_[static_cast<size_t>(sourceUser)].slot;
    const int userId = reserveUser(user, hold);
    if (userId < 0)
        return -1;
    users_[static_cast<size_t>(userId)].slot = slot;
    ++entry->useCount;
    ++attachments_;
    const cMemoryStream& stream = *entry->stream;
    const int width = stream.width(), height = stream.height();
    const int across = stream.marginAcross(), down = stream.marginDown();
    const int channels = stream.channels(), storageBits = stream.storageBits();
    const int rowFirst = stream.rowFirst() ? 1 : 0;
    hold.unlock();
    logTo(&user, "%s",
          platform::cFormat("Memory stream duplicated in cache - %dx%d [%dx%dbpp] (max=%d,%d, rowFirst=%d)", width,
                            height, channels, storageBits, across, down, rowFirst)
              .c_str());
    return userId;
}

int cImageFileCache::writeMemory(int userId, void* owner, uint8_t* pixels, int x, int y, int layer, int width,
                                 int rows, int bytesPerRow)
{
    std::lock_guard<cLock> hold(lock_);
    FileEntry* entry = memoryEntry(userId);
    return entry ? entry->stream->write(owner, pixels, x, y, layer, width, rows, bytesPerRow) : 0;
}

void cImageFileCache::setMemoryReleaseCallback(int userId, cMemoryStream::ReleaseRoutine routine)
{
    std::lock_guard<cLock> hold(lock_);
    if (FileEntry* entry = memoryEntry(userId))
        entry->stream->setReleaseRoutine(routine);
}

cMemoryStream* cImageFileCache::memoryStream(int userId) const
{
    std::lock_guard<cLock> hold(lock_);
    FileEntry* entry = memoryEntry(userId);
    return entry ? entry->stream.get() : nullptr;
}

void cImageFileCache::clearBlockCache()
{
    std::lock_guard<cLock> hold(lock_);
    blocks_->clear();
}

bool cImageFileCache::storeFileBlock(void* cache, void* slotArgument, int levelEntry, int column, int row,
                                     uint8_t* pixels, int size)
{
    auto* self = static_cast<cImageFileCache*>(cache);
    const int slot = static_cast<int>(reinterpret_cast<intptr_t>(slotArgument));
    if (!self || !pixels || size <= 0 || slot < 0 || slot >= self->maxFiles_)
        return false;
    std::lock_guard<cLock> hold(self->lock_);
    const FileEntry& entry = *self->files_[static_cast<size_t>(slot)];
    uint64_t key = 0;
    if (entry.useCount <= 0 || !self->tileKey(slot, levelEntry, column, row, key))
        return false;
    self->tileChanged_.notify_all();
    return self->blocks_->insert(key, std::unique_ptr<uint8_t[]>(pixels), static_cast<size_t>(size));
}

// ---- Pictures ----

bool cImageFileCache::getThumbnail(int userId, uint8_t** data, int* bytes)
{
    return getPicture(userId, Picture::Thumbnail, data, bytes);
}

bool cImageFileCache::getMacro(int userId, uint8_t** data, int* bytes)
{
    return getPicture(userId, Picture::Macro, data, bytes);
}

bool cImageFileCache::getLabel(int userId, uint8_t** data, int* bytes)
{
    return getPicture(userId, Picture::Label, data, bytes);
}

bool cImageFileCache::getPicture(int userId, Picture which, uint8_t** data, int* bytes)
{
    *data = nullptr;
    std::unique_lock<cLock> hold(lock_);
    uint64_t key = 0;
    if (!validUser(userId))
        return false;
    const User& user = users_[static_cast<size_t>(userId)];
    FileEntry& entry = *files_[static_cast<size_t>(user.slot)];
    cClientContext* context = user.context;
    cImageFile& file = *entry.file;
    cAuxImage& image = which == Picture::Thumbnail ? file.thumbnail : which == Picture::Macro ? file.macro : file.label;
    if (image.pixels && image.width > 0 && image.height > 0) {
        *data = image.pixels.get();
        *bytes = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(image.width) * 3 * image.height, INT_MAX));
        hold.release();
        return true;
    }
    if (!pictureKey(user.slot, which, key))
        return false;
    ++searches_;
    uint8_t* buffer = nullptr;
    size_t size = 2; // a placeholder while the picture is read
    if (blocks_->find(key, buffer, size) && size > 2) {
        ++hits_;
        *data = buffer;
        *bytes = static_cast<int>(std::min<size_t>(size, INT_MAX));
        hold.release();
        return true;
    }
    int width = image.width;
    int height = image.height;
    hold.unlock();

    std::unique_ptr<uint8_t[]> pixels;
    bool ok = false;
    {
        std::lock_guard<cLock> entryHold(entry.lock);
        if (which == Picture::Thumbnail)
            ok = file.getThumbnail(*context, pixels, width, height);
        else if (which == Picture::Macro)
            ok = file.getMacro(*context, pixels, width, height);
        else
            ok = file.getLabel(*context, pixels, width, height);
    }
    hold.lock();
    if (!ok || !pixels || width <= 0 || height <= 0) {
        blocks_->remove(key);
        return false;
    }
    const size_t size2 = static_cast<size_t>(width) * 3 * static_cast<size_t>(height);
    if (!blocks_->insert(key, std::move(pixels), size2))
        return false;
    blocks_->peek(key, buffer, size);
    *data = buffer;
    *bytes = static_cast<int>(std::min<size_t>(size2, INT_MAX));
    hold.release();
    return true;
}

bool cImageFileCache::withFileLocked(int userId, const std::function<bool(cImageFile&)>& work)
{
    FileEntry* entry = nullptr;
    {
        std::lock_guard<cLock> hold(lock_);
        if (!validUser(userId))
            return false;
        entry = files_[static_cast<size_t>(users_[static_cast<size_t>(userId)].slot)].get();
        if (!entry || !entry->file)
            return false;
    }
    // The entry stays open: this user is attached to it.
    std::lock_guard<cLock> entryHold(entry->lock);
    return work(*entry->file);
}

bool cImageFileCache::replaceThumbnail(int userId, std::unique_ptr<uint8_t[]>& pixels, int width, int height)
{
    std::lock_guard<cLock> hold(lock_);
    uint64_t key = 0;
    if (!pixels || !validUser(userId) || !pictureKey(users_[static_cast<size_t>(userId)].slot, Picture::Thumbnail, key))
        return false;
    cAuxImage& thumbnail = files_[static_cast<size_t>(users_[static_cast<size_t>(userId)].slot)]->file->thumbnail;
    if (thumbnail.width != width || thumbnail.height != height)
        return false;
    thumbnail.pixels.swap(pixels);
    // A copy the cache held stands for the old picture.
    blocks_->remove(key);
    return true;
}

bool cImageFileCache::dropThumbnail(int userId)
{
    std::lock_guard<cLock> hold(lock_);
    uint64_t key = 0;
    if (!validUser(userId) || !pictureKey(users_[static_cast<size_t>(userId)].slot, Picture::Thumbnail, key))
        return false;
    ++searches_;
    if (blocks_->remove(key))
        ++hits_;
    return true;
}
