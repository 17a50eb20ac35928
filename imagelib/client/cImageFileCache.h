#pragma once
// The process-wide store behind every image access client: one open cImageFile per distinct
// slide however many clients show it, and one block cache of the decoded tiles and of the
// thumbnail, macro and label pictures of all open files, under one memory budget. A monitor
// thread re-derives the budget from the machine's free memory every ten seconds.
//
// Clients see the cache through user ids: each successful openFile returns an attachment id
// that names the client and the file it attached to; later tile, picture and close calls pass it.
//
// Locks. One cache lock guards the user and file tables, the counters and the block cache; each
// file entry has its own lock that serialises calls into its cImageFile. That lock is held across
// the file's reads, so nothing but a call into that same file waits for it: a reader of the slide
// with a file of its own takes the description over without it (cImageFile::holdDescription).
// Where both are held the entry lock comes first (a file hands blocks it decoded on the side to
// storeFileBlock from inside its block read). The cache lock is never held while a file is
// connected, opened or read. Lookups that hand out data return with the cache lock held: the caller copies the block
// and calls unlock(), calling nothing else that takes the cache lock in between. Pointers to
// cached data are valid only while the lock is held.
//
// Placeholders. A lookup that misses reserves a small block under the tile's key (2 bytes in
// the region fetch worker), so that other threads see that the tile is being read; a block of
// at most 2 bytes is such a placeholder. A failed read removes it.
#include "base/cBlockCache.h"
#include "base/cLock.h"
#include "base/cThread.h"
#include "client/MemoryStatus.h"
#include "client/cFailedTiles.h"
#include "client/cMemoryStream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct cClientContext;
class cImageFile;
class cRemoteConnection;

// getStats: the figures by name. The numbers are the positions of the cache statistics list
// that the viewport control reads by position.
struct cImageFileCacheStats {
    int userCapacity = 0;              // 1
    int usersHighWater = 0;            // 2
    int attachments = 0;               // 3
    int maxFiles = 0;                  // 4
    int fileSlotsHighWater = 0;        // 5
    int openFiles = 0;                 // 6
    uint64_t blockLimit = 0;           // 7 block cache byte limit
    uint64_t blockHighWaterBytes = 0;  // 8
    uint64_t blockUsedBytes = 0;       // 9
    uint32_t blockCapacity = 0;        // 10 block slots
    uint32_t blockHighWater = 0;       // 11
    uint32_t blocksInUse = 0;          // 12
    int64_t searches = 0;              // 13
    int64_t hits = 0;                  // 14
    int64_t configuredLimit = 0;       // 15 bytes, 0 automatic
    uint64_t totalPhysical = 0;        // 16
    uint64_t availablePhysical = 0;    // 17
    uint64_t totalVirtual = 0;         // 18
    uint64_t availableVirtual = 0;     // 19
};

// The automatic budget: from the used bytes U and the current limit L of the block cache, the
// machine's memory and the minimum size m:
//   X = min(U + A - m, cap);  Y = X - m * L / T;
//   C = configured limit, or T when it is 0; C = trunc(Y) when 0 < Y < C, m when Y <= 0;
//   C = min(V - m, C) when V > m;  result max(m, C).
struct cCacheBudgetInputs {
    uint64_t usedBytes = 0;    // U
    uint64_t currentLimit = 0; // L
    uint64_t minimumSize = 0;  // m
    int64_t configuredLimit = 0;
    uint64_t workingSetCap = 0;
    cMemoryStatus memory;      // T, A, V
};
struct cCacheBudget {
    uint64_t limit = 0; // the new limit N
    double free = 0.0;  // Y, the free figure it came from
};
cCacheBudget computeCacheBudget(const cCacheBudgetInputs& in);

class cImageFileCache {
public:
    // The eviction-priority function of a user: (object, level entry, column, row) -> priority;
    // a larger value is evicted sooner.
    using PriorityFunction = int (*)(void* object, int levelEntry, int column, int row);
    // Makes the image file object of a parsed location (null when it cannot).
    using FileFactory = std::function<std::unique_ptr<cImageFile>(cRemoteConnection* connection)>;

    static constexpr int kUserCapacity = 1024;
    static constexpr int kDefaultMaxFiles = 100;
    // A file's slot takes the top 10 bits of its block keys.
    static constexpr int kMaxFileSlots = 1024;
    static constexpr uint64_t kMinimumSize = 0x5000000;        // 80 MiB
    static constexpr size_t kDefaultBlockSize = 0x30000;       // 192 KiB
    static constexpr uint64_t kDefaultWorkingSetCap = 1932735232; // 1.8 GiB
    static constexpr uint32_t kMonitorIntervalMs = 10000;
    // The level entry under which the pictures are keyed: the thumbnail (column 0), the macro
    // (column 1) and the label (column 2), as the priority functions see them.
    static constexpr int kPictureEntry = 1000;
    static constexpr int kErrorMaxFiles = 130;
    static constexpr int kErrorMaxUsers = 131;

    // maxFiles 0 means 100 (at most 1024); memoryLimit as setMemoryLimit. Without a provider the
    // machine's figures are read. Starts the monitor thread one priority step down.
    cImageFileCache(int maxFiles, int64_t memoryLimit, bool noShare, cMemoryStatusProvider memory = {});
    // Stops the monitor thread, frees every block and every file still open.
    ~cImageFileCache();
    cImageFileCache(const cImageFileCache&) = delete;
    cImageFileCache& operator=(const cImageFileCache&) = delete;

    // ---- Memory ----
    // Stores the configured limit (0 or less: automatic, total physical memory minus the minimum
    // size), gives the block cache that limit and empties it, resets searches and hits, then
    // runs checkCache. Always 1.
    int setMemoryLimit(int64_t bytes);
    // Re-derives the limit from the machine's memory (computeCacheBudget), nested caches of open
    // composite files first. A non-zero minimumSize becomes the minimum size. Logs on the user's
    // messenger when one is given and logs.
    void checkCache(uint64_t minimumSize, cClientContext* user);
    uint64_t getCurrentLimit() const;
    // The cap on the working set in the budget (1.8 GiB by default).
    void setWorkingSetCap(uint64_t bytes);
    cImageFileCacheStats getStats() const;

    // ---- Files and users ----
    // Replaces the image file factory (cImageFile::create by default); for tests.
    void setFileFactory(FileFactory factory);
    // Opens `path` (a local path or an image-server location) or attaches to the entry that has
    // it open, and returns the user id, or -1. Local paths are shared when they name the same file
    // after canonicalisation; remote locations when their texts match ignoring case. The
    // connection and file handed back stay owned by the cache. The low byte of `flags` goes to
    // the file's open. Errors: 131 "Max cache users connected", 130 "Max files open"; parse,
    // connect and open failures are reported by the connection and the file.
    int openFile(cClientContext& user, const char* path, int flags, cRemoteConnection** connection,
                 cImageFile** file);
    // Detaches the user; the last user's close frees the file's blocks and the file, or hands file
    // and connection to the caller when it asks for both (the caller then owns them). Otherwise
    // both outputs become null. Nothing for an id without a file.
    void closeFile(int userId, cRemoteConnection** connection, cImageFile** file);
    // The user's priority function (none: plain use order); called under the cache lock.
    void setPriorityFunction(int userId, void* object, PriorityFunction function);
    // Makes the priorities of the blocks of the user's file be asked again.
    void refreshPriorities(int userId);

    // ---- Tiles ----
    // Lookup without reservation. counted adds a search, and a hit when found. A counted hit
    // returns the block with the cache lock held; otherwise the lock is released (an uncounted
    // hit gives the byte count and no data).
    bool getTile(int userId, int levelEntry, int column, int row, uint8_t** data, int* bytes, bool counted);
    // Find or reserve; returns with the cache lock held in every case. A hit gives the block. A
    // miss reserves a block of *bytes bytes (the default block size when 0) under the key and
    // gives it back, or gives null when there is no room for it (or the address is outside
    // the file).
    bool lookupTile(int userId, int levelEntry, int column, int row, uint8_t** data, int* bytes, bool counted);
    // Reads the tile through the file (under the entry lock) and stores it: true with the cache
    // lock held and the stored block; false with the lock released and the tile's key removed.
    // With `busy` given, a file that another thread is inside (in a read the disk or the server
    // holds up, say) is not waited for: false with *busy set, the lock released and the tile's
    // placeholder kept, for the caller to read the tile through a file of its own.
    bool readTile(int userId, int levelEntry, int column, int row, uint8_t** data, int* bytes,
                  bool* busy = nullptr);
    // Takes the cache lock and keeps it. With data, stores the block under its key (the cache
    // takes the buffer, `data` becomes null, `stored` gets the cached block); without, removes the
    // key. False, with `data` still the caller's, for an unknown user, an address outside the file
    // or a byte count below 1.
    bool storeTile(int userId, int levelEntry, int column, int row, std::unique_ptr<uint8_t[]>& data, int bytes,
                   uint8_t** stored = nullptr);
    void unlock();
    // Called with the cache lock held once, as a lookup that found another thread's placeholder
    // leaves it: waits until some reader stores or drops a tile, or until the deadline, with
    // the lock released meanwhile. The lock is held again on return. False at the deadline.
    bool waitTileChange(std::chrono::steady_clock::time_point deadline);
    // A reader of an image held in memory has moved on to this region: the strips it has
    // passed are released. Ordinary files ignore it.
    void prefetchHint(int userId, int x, int y, int layer, int width, int height);
    // The strips of an image in memory that its readers are done with (cMemoryStream::releaseBefore).
    void releaseMemoryBefore(int userId, int layer, int position);

    // ---- Images held in memory ----
    // A new entry " *memory* " whose pixels arrive as strips (cMemoryStream); the user id, or
    // -1 with 131 "Max cache users connected" or 130 "Max files open" on the user's messenger.
    int openMemory(cClientContext& user, int width, int height, int depth, int marginAcross, int marginDown,
                   int layers, bool rowFirst, bool layerFirst, int channels, int bits);
    // One more user of the in-memory entry of `sourceUser`; -1 when that entry holds no strips.
    int shareMemory(int sourceUser, cClientContext& user);
    // 1 accepted, 0 refused (full ring, or the user's entry is not in memory).
    int writeMemory(int userId, void* owner, uint8_t* pixels, int x, int y, int layer, int width, int rows,
                    int bytesPerRow);
    void setMemoryReleaseCallback(int userId, cMemoryStream::ReleaseRoutine routine);
    // The ring of the user's entry, valid while the user stays attached; null for a file.
    cMemoryStream* memoryStream(int userId) const;
    // Drops every decoded block of every entry.
    void clearBlockCache();

    // ---- Pictures ----
    // The picture (24-bit RGB, width x 3 x height bytes): true with the cache lock held.
    bool getThumbnail(int userId, uint8_t** data, int* bytes);
    bool getMacro(int userId, uint8_t** data, int* bytes);
    bool getLabel(int userId, uint8_t** data, int* bytes);
    // Removes the cached thumbnail (a search; a hit when it was there). False for an unknown user.
    bool dropThumbnail(int userId);
    // Puts `pixels` (width x 3 x height bytes) in the place of the thumbnail of the user's file,
    // under the cache lock that every reader of the thumbnail holds, when the thumbnail still
    // has that size; `pixels` then holds the old picture. False, untouched, otherwise.
    bool replaceThumbnail(int userId, std::unique_ptr<uint8_t[]>& pixels, int width, int height);
    // The record of the tiles given up of the user's file, shared by all its users and kept
    // until the last of them closes it; null for a user without a file.
    std::shared_ptr<cFailedTiles> failedTiles(int userId) const;
    // Runs `work` on the user's image file under the file's entry lock, so that no reader of any
    // user of the file is inside it meanwhile; false for an unknown user.
    bool withFileLocked(int userId, const std::function<bool(cImageFile&)>& work);

    // The block callback registered on every file the cache opens: (cache, file slot, level
    // entry, column, row, pixels, size). True when it stored (and took) the pixels.
    static bool storeFileBlock(void* cache, void* slot, int levelEntry, int column, int row, uint8_t* pixels,
                               int size);

private:
    enum class Picture { Thumbnail = 0, Macro = 1, Label = 2 };

    struct User {
        int slot = -1;     // file slot, -1 when free or not yet attached
        bool busy = false; // taken by an open in progress
        cClientContext* context = nullptr;
        void* priorityObject = nullptr;
        PriorityFunction priority = nullptr;
    };
    struct FileEntry {
        int useCount = 0;
        bool opening = false; // reserved by an open in progress
        std::string name;
        bool remote = false;
        std::unique_ptr<cRemoteConnection> connection;
        std::unique_ptr<cImageFile> file;
        cLock lock; // the entry lock
        uint64_t tilesAcross = 1; // maxima over the file's level entries
        uint64_t tilesDown = 1;
        bool keyable = false; // every key of the file fits below the slot bits
        int tileBytes = 0;    // one RGB tile of the first level entry
        std::unique_ptr<cMemoryStream> stream; // an image held in memory
        std::shared_ptr<cFailedTiles> failedTiles;
    };
    // Reserves a user entry and a file slot for a new entry; -1 (reported) when none is free.
    int reserveUser(cClientContext& user, std::unique_lock<cLock>& hold);
    int reserveSlot(cClientContext& user, std::unique_lock<cLock>& hold, int userId);
    FileEntry* memoryEntry(int userId) const;

    static int32_t blockPriority(void* cache, uint32_t keyLow, uint32_t keyHigh);
    int32_t priorityOfKey(uint64_t key);
    void usePriorityMode();
    bool validUser(int userId) const;
    bool tileKey(int slot, int levelEntry, int column, int row, uint64_t& key) const;
    bool pictureKey(int slot, Picture which, uint64_t& key) const;
    bool getPicture(int userId, Picture which, uint8_t** data, int* bytes);
    void detachUser(int userId);
    void undoOpen(int userId, int slot);
    std::string entryName(const cRemoteConnection& connection) const;
    int findSharedEntry(const std::string& name, bool remote) const;
    void moveFilePictures(int slot);
    void monitorLoop(const cThread::StopToken& token);

    // Guarded by lock_ (entries: their bookkeeping fields).
    std::vector<User> users_;
    int usersHighWater_ = 0;
    int attachments_ = 0;
    int priorityUsers_ = 0;
    const bool noShare_;
    const int maxFiles_;
    int filesHighWater_ = 0;
    int openFiles_ = 0;
    std::vector<std::unique_ptr<FileEntry>> files_;
    int64_t searches_ = 0;
    int64_t hits_ = 0;
    int64_t configuredLimit_ = 0;
    uint64_t currentLimit_ = 0;
    uint64_t minimumSize_ = kMinimumSize;
    uint64_t workingSetCap_ = kDefaultWorkingSetCap;
    std::unique_ptr<cBlockCache> blocks_;
    int32_t stamp_ = INT32_MAX; // use stamps of blocks whose file has no priority function
    FileFactory factory_;
    const cMemoryStatusProvider memory_;

    mutable cLock lock_;
    std::condition_variable_any openDone_; // an open in progress ended
    std::condition_variable_any tileChanged_; // a tile was stored or its placeholder dropped

    std::mutex monitorMutex_;
    std::condition_variable monitorWake_;
    bool monitorStop_ = false;
    cThread monitor_;
};
