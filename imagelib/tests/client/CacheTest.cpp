// The open-file cache: shared files and user ids, the file and user limits, the placeholder
// protocol of tile reads, pictures, eviction order, and the memory budget with its monitor.
#include "CacheTestFile.h"

#include "base/cThread.h"
#include "client/MemoryStatus.h"
#include "client/cImageFileCache.h"
#include "remote/cClientContext.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cachetest;

namespace {

// Collects the log texts of one client context, so a test can tell which user a cache message was
// sent to. Pool threads may log while the test searches, so both methods take the mutex.
struct Log {
    std::mutex lock;
    std::vector<std::string> lines;
    // Matches the messenger's callback shape, which is why it is static and gets its object back
    // through self. The format is not interpreted: exactly one const char* is read from the
    // variable arguments, so a caller that passes another argument type would make this read
    // undefined.
    static void collect(void* self, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const char* text = va_arg(args, const char*); // the messenger passes "%s" and one text
        va_end(args);
        auto* log = static_cast<Log*>(self);
        std::lock_guard<std::mutex> hold(log->lock);
        // A null text is kept as an empty line, because building a std::string from a null pointer
        // is undefined.
        log->lines.emplace_back(text ? text : "");
    }
    // Substring search over the lines collected so far; tests pass only the stable part of a
    // message and need not know the path or counts around it.
    bool contains(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// A gate that worker hooks wait at; every wait gives up after a few seconds so nothing hangs.
class Gate {
public:
    void open()
    {
        {
            // The flag changes under the mutex so that a waiter that has just tested it, but is
            // not yet asleep, cannot miss the notification. The gate is never closed again: later
            // calls of pass() return at once.
            std::lock_guard<std::mutex> hold(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Tells that a thread arrived, then waits for the gate.
    void pass()
    {
        std::unique_lock<std::mutex> hold(lock_);
        ++arrived_;
        // One condition variable serves both directions: this wakes a test in waitArrived(), while
        // open() wakes the workers. That is why notify_all is used and each wait has its own
        // predicate.
        changed_.notify_all();
        changed_.wait_for(hold, std::chrono::seconds(5), [this] { return open_; });
    }
    // Returns false when fewer than count threads arrived within the time limit, so callers assert
    // on it before relying on a worker being inside its hook. The count is cumulative over the
    // gate's life and does not drop when threads leave.
    bool waitArrived(int count)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return arrived_ >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// A tile read the way the client's tile reader does it, without waiting: find or reserve, then
// read when this call made the placeholder. Empty when absent or being read elsewhere.
std::vector<uint8_t> fetchTile(cImageFileCache& cache, int user, int entry, int column, int row)
{
    uint8_t* data = nullptr;
    // The size passed in is what to reserve when the tile is absent: 2 bytes, the placeholder
    // size. Real tiles are larger, so a size above 2 after the call means decoded pixels.
    int bytes = 2;
    const bool found = cache.lookupTile(user, entry, column, row, &data, &bytes, true);
    if (found && bytes > 2) {
        // The pixels still belong to the cache, so they are copied before unlock(); afterwards
        // another thread may evict the block.
        std::vector<uint8_t> copy(data, data + bytes);
        cache.unlock();
        return copy;
    }
    // The lock taken by lookupTile is released on this path too, before readTile, because decoding
    // must not run while this call holds the cache.
    cache.unlock();
    // Found with 2 bytes means another reader's placeholder. Not found with null data means
    // nothing was reserved, for instance for an address outside the level. In both cases this call
    // has no placeholder of its own to fill.
    if (found || !data)
        return {};
    // On failure there is nothing to unlock here; on success the lock is held again and the copy
    // below must come before its release.
    if (!cache.readTile(user, entry, column, row, &data, &bytes))
        return {};
    std::vector<uint8_t> copy(data, data + bytes);
    cache.unlock();
    return copy;
}

// Checks for decoded pixels without reserving anything, so it can be used after an eviction
// without changing what is cached. A 2-byte placeholder counts as not cached. No unlock() follows
// this form of getTile, unlike after lookupTile.
bool isCached(cImageFileCache& cache, int user, int entry, int column, int row)
{
    uint8_t* data = nullptr;
    int bytes = 0;
    return cache.getTile(user, entry, column, row, &data, &bytes, false) && bytes > 2;
}

class CacheTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base class prepares the temporary directory that slide() writes to. A fresh state
        // for each test keeps the counters and hooks of one test out of the next.
        fixture::TempEnvTest::SetUp();
        state = std::make_shared<FakeState>();
    }
    // Builds a cache with fixed memory figures, so its budget does not depend on the machine that
    // runs the test. A maxFiles of 0 selects the default limit of 100 files.
    std::unique_ptr<cImageFileCache> makeCache(int maxFiles = 0, uint64_t available = 12 * kGiB)
    {
        auto cache = std::make_unique<cImageFileCache>(maxFiles, 0, false,
                                                       fixedMemory(16 * kGiB, available, uint64_t(1) << 47));
        // Must be set before the first openFile, or the cache would not create the fake files
        // whose state the tests inspect.
        cache->setFileFactory(fakeFactory(state));
        return cache;
    }
    // Writes a small real file and returns its path. The content is not a slide; the fake file
    // does not read it and takes everything from the shared state.
    std::string slide(const std::string& name)
    {
        const std::filesystem::path path = env.path(name);
        EXPECT_TRUE(fixture::writeFile(path, "slide"));
        return path.string();
    }
    std::vector<uint8_t> expectedTile(int entry, int column, int row) { return fakeTile(*state, entry, column, row); }

    std::shared_ptr<FakeState> state;
};

TEST_F(CacheTest, OnePathOpenedTwiceSharesOneFileAndDecodesATileOnce)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    std::filesystem::create_directories(env.path("sub"));
    // Names the same file by a detour through the existing directory sub, so sharing has to rest
    // on the resolved path and not on the string given.
    const std::string otherSpelling = env.path("sub/../a.kvd").string();

    cClientContext a, b;
    Log logA, logB;
    a.messenger.setLogCallback(&logA, &Log::collect);
    b.messenger.setLogCallback(&logB, &Log::collect);
    cImageFile* fileA = nullptr;
    cImageFile* fileB = nullptr;
    cRemoteConnection* connection = nullptr;
    const int userA = cache->openFile(a, path.c_str(), 1, &connection, &fileA);
    const int userB = cache->openFile(b, otherSpelling.c_str(), 1, &connection, &fileB);
    ASSERT_GE(userA, 0);
    ASSERT_GE(userB, 0);
    EXPECT_NE(userA, userB);
    EXPECT_EQ(fileA, fileB);
    EXPECT_EQ(state->opens, 1);
    EXPECT_TRUE(logA.contains("opened in cache"));
    EXPECT_TRUE(logB.contains("found in cache"));
    // Two attachments to one open file: users and files are counted separately.
    cImageFileCacheStats stats = cache->getStats();
    EXPECT_EQ(stats.openFiles, 1);
    EXPECT_EQ(stats.attachments, 2);

    EXPECT_EQ(fetchTile(*cache, userA, 0, 1, 2), expectedTile(0, 1, 2));
    EXPECT_EQ(fetchTile(*cache, userB, 0, 1, 2), expectedTile(0, 1, 2));
    // The first fetch misses and decodes; the second user's fetch finds that block. This gives one
    // read and one hit, and the hit count is taken before the isCached call below can add to it.
    EXPECT_EQ(state->reads, 1);
    EXPECT_EQ(cache->getStats().hits, 1);

    // Null out-pointers mean the caller does not want the file back. With userB still attached,
    // this close only lowers the use count and the tiles stay cached.
    cache->closeFile(userA, nullptr, nullptr);
    EXPECT_TRUE(logA.contains("use count decremented"));
    EXPECT_TRUE(isCached(*cache, userB, 0, 1, 2));
    EXPECT_EQ(state->destroyed, 0);

    cache->closeFile(userB, nullptr, nullptr);
    EXPECT_TRUE(logB.contains("closed from cache"));
    // After the last close the file's blocks are gone as well as the file itself, since no user is
    // left who could ask for them.
    stats = cache->getStats();
    EXPECT_EQ(stats.blockUsedBytes, 0u);
    EXPECT_EQ(stats.blocksInUse, 0u);
    EXPECT_EQ(stats.openFiles, 0);
    EXPECT_EQ(stats.attachments, 0);
    EXPECT_EQ(state->destroyed, 1);
}

TEST_F(CacheTest, MemoryImageSharedWithASecondUserIsLoggedForBoth)
{
    auto cache = makeCache();
    cClientContext producer, reader;
    Log producerLog, readerLog;
    producer.messenger.setLogCallback(&producerLog, &Log::collect);
    reader.messenger.setLogCallback(&readerLog, &Log::collect);
    const int first = cache->openMemory(producer, 640, 480, 1, 3, 4, 1, true, false, 1, 12);
    ASSERT_GE(first, 0);
    // shareMemory attaches the second context to the image behind the first user's id. Its message
    // goes to the second context's messenger, so each log proves one side.
    ASSERT_GE(cache->shareMemory(first, reader), 0);
    EXPECT_TRUE(producerLog.contains(
        "Memory stream: 640x480x1 [1x16bpp] (max=5,6, rowFirst=1 layers=1 layerFirst=0)"));
    EXPECT_TRUE(readerLog.contains("Memory stream duplicated in cache - 640x480 [1x16bpp] (max=5,6, rowFirst=1)"));
}

TEST_F(CacheTest, PathsDifferingInCaseAreDifferentFiles)
{
    auto cache = makeCache();
    const std::string lower = slide("a.kvd");
    // slide() writes both names, so on a case-sensitive file system these are two distinct files
    // on disk.
    const std::string upper = slide("A.kvd");
    cClientContext context;
    cImageFile* first = nullptr;
    cImageFile* second = nullptr;
    cRemoteConnection* connection = nullptr;
    ASSERT_GE(cache->openFile(context, lower.c_str(), 1, &connection, &first), 0);
    ASSERT_GE(cache->openFile(context, upper.c_str(), 1, &connection, &second), 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(cache->getStats().openFiles, 2);
}

TEST_F(CacheTest, FileBeyondTheLimitFailsWithMaxFilesOpen)
{
    auto cache = makeCache();
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    std::vector<int> users;
    // Each path is different, so every open takes a file slot as well as a user id. The files are
    // not written to disk; the fake file opens without them.
    for (int i = 0; i < cImageFileCache::kDefaultMaxFiles; ++i) {
        const std::string path = env.path("slide" + std::to_string(i) + ".kvd").string();
        users.push_back(cache->openFile(context, path.c_str(), 1, &connection, &file));
        ASSERT_GE(users.back(), 0) << i;
    }
    const std::string extra = env.path("one-too-many.kvd").string();
    EXPECT_EQ(cache->openFile(context, extra.c_str(), 1, &connection, &file), -1);
    EXPECT_EQ(context.messenger.getLastErrorCode(), cImageFileCache::kErrorMaxFiles);
    EXPECT_NE(context.messenger.getLastErrorText().str().find("Max files open"), std::string::npos);
    // The variable held the last good file before the call, so null here shows that a failed open
    // clears the out-pointer.
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(cache->getStats().openFiles, 100);
    EXPECT_EQ(cache->getStats().attachments, 100);
    // The files already open are untouched.
    EXPECT_EQ(fetchTile(*cache, users[0], 0, 0, 0), expectedTile(0, 0, 0));

    // Closing the only user of one file frees its slot, and the path refused before can then be
    // opened.
    cache->closeFile(users[50], nullptr, nullptr);
    EXPECT_GE(cache->openFile(context, extra.c_str(), 1, &connection, &file), 0);
}

TEST_F(CacheTest, UserBeyondTheCapacityFailsWithMaxUsers)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    // One path for all users keeps the number of open files at 1, so the user table fills up long
    // before the file limit could interfere.
    for (int i = 0; i < cImageFileCache::kUserCapacity; ++i)
        ASSERT_GE(cache->openFile(context, path.c_str(), 1, &connection, &file), 0) << i;
    EXPECT_EQ(cache->openFile(context, path.c_str(), 1, &connection, &file), -1);
    EXPECT_EQ(context.messenger.getLastErrorCode(), cImageFileCache::kErrorMaxUsers);
    EXPECT_NE(context.messenger.getLastErrorText().str().find("Max cache users connected"), std::string::npos);
    // With all other ids taken, 7 is the only free one, so the next open must get exactly this id
    // back.
    cache->closeFile(7, nullptr, nullptr);
    EXPECT_EQ(cache->openFile(context, path.c_str(), 1, &connection, &file), 7);
}

TEST_F(CacheTest, ClosingAnIdWithoutFileDoesNothing)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    const int user = cache->openFile(context, path.c_str(), 1, &connection, &file);
    ASSERT_EQ(user, 0);
    // Covers a negative id, two unused ids inside the table (1023 is its last index) and one
    // beyond its end. The user with id 0 must stay attached through all of them.
    for (int id : {-1, 5, 1023, 5000}) {
        // The out-pointers start with real values, so the null checks below prove that closeFile
        // writes them even when it has nothing to close.
        cImageFile* handed = file;
        cRemoteConnection* handedConnection = connection;
        cache->closeFile(id, &handedConnection, &handed);
        EXPECT_EQ(handed, nullptr);
        EXPECT_EQ(handedConnection, nullptr);
    }
    EXPECT_EQ(cache->getStats().attachments, 1);
    EXPECT_EQ(cache->getStats().openFiles, 1);
}

TEST_F(CacheTest, FailedOpenLeavesNoAttachmentBehind)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    // Makes the fake file's open report its error and return false, after the cache has already
    // set up an entry for it.
    state->failOpen = true;
    EXPECT_EQ(cache->openFile(context, path.c_str(), 1, &connection, &file), -1);
    EXPECT_EQ(context.messenger.getLastErrorCode(), 170); // the file's own error
    EXPECT_EQ(file, nullptr);
    // The cache created the file object for this attempt, so it must also destroy it when the open
    // fails.
    EXPECT_EQ(state->destroyed, 1);
    cImageFileCacheStats stats = cache->getStats();
    EXPECT_EQ(stats.attachments, 0);
    EXPECT_EQ(stats.openFiles, 0);

    state->failOpen = false;
    const int user = cache->openFile(context, path.c_str(), 1, &connection, &file);
    EXPECT_EQ(user, 0); // the same user entry and file slot again
    // A high-water mark of 1 after two attempts shows that the failed open gave its slot back and
    // did not use up a new one.
    EXPECT_EQ(cache->getStats().fileSlotsHighWater, 1);
}

TEST_F(CacheTest, LastCloseCanHandTheFileOver)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    const int user = cache->openFile(context, path.c_str(), 1, &connection, &file);
    ASSERT_GE(user, 0);
    ASSERT_FALSE(fetchTile(*cache, user, 0, 0, 0).empty());
    cImageFile* handed = nullptr;
    cRemoteConnection* handedConnection = nullptr;
    // Non-null out-pointers on the last close transfer ownership of the file and its connection to
    // the caller; the cache then deletes neither.
    cache->closeFile(user, &handedConnection, &handed);
    EXPECT_EQ(handed, file);
    EXPECT_EQ(handedConnection, connection);
    EXPECT_EQ(state->destroyed, 0);
    // The cached tile is dropped although the file object lives on, because the blocks belong to
    // the cache and not to the file.
    EXPECT_EQ(cache->getStats().blocksInUse, 0u);
    // The file goes first: it was constructed on the connection's pointer, so the connection has
    // to outlive it.
    delete handed;
    delete handedConnection;
    EXPECT_EQ(state->destroyed, 1);
}

// Two threads on one tile: the second sees the first one's placeholder; the first read fails and
// removes it, so the second reserves the tile itself and reads it.
TEST_F(CacheTest, FailedReadRemovesItsPlaceholderAndTheNextReaderReads)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext first, second;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    const int user1 = cache->openFile(first, path.c_str(), 1, &connection, &file);
    const int user2 = cache->openFile(second, path.c_str(), 1, &connection, &file);
    ASSERT_GE(user1, 0);
    ASSERT_GE(user2, 0);

    Gate gate;
    // Both the failure count and the hook are set before the reader thread starts. The hook is a
    // plain std::function, so the thread start is what makes its assignment visible to the reader.
    state->failuresLeft = 1;
    state->beforeRead = [&gate](int, int, int) { gate.pass(); };
    auto reader = std::async(std::launch::async, [&] { return fetchTile(*cache, user1, 0, 2, 3); });
    ASSERT_TRUE(gate.waitArrived(1));

    // The first reader is inside its block read: the tile is a 2-byte placeholder.
    uint8_t* data = nullptr;
    int bytes = 2;
    // The second user is told the tile exists, but with 2 bytes, so a client knows to try again
    // later and not to start its own read. The lookup returns while the other thread is still held
    // in the block read.
    EXPECT_TRUE(cache->lookupTile(user2, 0, 2, 3, &data, &bytes, true));
    EXPECT_EQ(bytes, 2);
    cache->unlock();

    gate.open();
    EXPECT_TRUE(reader.get().empty()); // its read failed
    // Cleared only after reader.get() has joined the work of the other thread; changing the hook
    // while getBlock might be calling it would be a data race.
    state->beforeRead = nullptr;
    EXPECT_FALSE(isCached(*cache, user2, 0, 2, 3));
    uint8_t* none = nullptr;
    // isCached alone would also be false for a leftover placeholder. This direct call checks that
    // the entry itself is gone, otherwise later readers would keep waiting for a read that nobody
    // is doing.
    EXPECT_FALSE(cache->getTile(user2, 0, 2, 3, &none, &bytes, false)); // no placeholder left

    EXPECT_EQ(fetchTile(*cache, user2, 0, 2, 3), expectedTile(0, 2, 3));
    // One failed read by the first user and one good read by the second; the failed one counts
    // too.
    EXPECT_EQ(state->reads, 2);
}

TEST_F(CacheTest, SecondOpenOfAPathBeingOpenedWaitsAndShares)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    Gate gate;
    // Holds the first open inside the file, at a point where the path is known to the cache but
    // the file is not ready.
    state->beforeOpen = [&gate] { gate.pass(); };
    cClientContext first, second;
    auto opener = std::async(std::launch::async, [&] {
        cImageFile* file = nullptr;
        cRemoteConnection* connection = nullptr;
        cache->openFile(first, path.c_str(), 1, &connection, &file);
        return file;
    });
    ASSERT_TRUE(gate.waitArrived(1));
    auto sharer = std::async(std::launch::async, [&] {
        cImageFile* file = nullptr;
        cRemoteConnection* connection = nullptr;
        cache->openFile(second, path.c_str(), 1, &connection, &file);
        return file;
    });
    // The sharer may reach openFile before or after the gate opens. Either it waits for the open
    // in progress or it finds the finished file, and the expectations below hold for both orders.
    gate.open();
    cImageFile* file1 = opener.get();
    cImageFile* file2 = sharer.get();
    ASSERT_NE(file1, nullptr);
    EXPECT_EQ(file1, file2);
    // Had the second caller created its own file, its open would have been counted as well and the
    // two pointers would differ.
    EXPECT_EQ(state->opens, 1);
    EXPECT_EQ(cache->getStats().openFiles, 1);
    EXPECT_EQ(cache->getStats().attachments, 2);
}

TEST_F(CacheTest, OpenDoesNotBlockOtherUsersOfTheCache)
{
    auto cache = makeCache();
    const std::string slow = slide("slow.kvd");
    const std::string other = slide("other.kvd");
    cClientContext context, otherContext;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    // Opened before the hook is installed, because the hook runs in every open and would hold this
    // one at the gate too.
    const int user = cache->openFile(otherContext, other.c_str(), 1, &connection, &file);
    ASSERT_GE(user, 0);

    Gate gate;
    state->beforeOpen = [&gate] { gate.pass(); };
    auto opener = std::async(std::launch::async, [&] {
        cImageFile* opened = nullptr;
        cRemoteConnection* openedConnection = nullptr;
        return cache->openFile(context, slow.c_str(), 1, &openedConnection, &opened);
    });
    ASSERT_TRUE(gate.waitArrived(1));
    // While that open waits inside the file, tiles of the other file are read and stored.
    EXPECT_EQ(fetchTile(*cache, user, 0, 1, 1), expectedTile(0, 1, 1));
    gate.open();
    EXPECT_GE(opener.get(), 0);
}

TEST_F(CacheTest, PicturesAreHeldOnceInTheBlockCache)
{
    // The picture sizes have to be set before openFile, since the fake file builds its pictures
    // while it opens.
    state->macroWidth = 8;
    state->macroHeight = 4;
    state->thumbnailWidth = 10;
    state->thumbnailHeight = 5;
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    const int user = cache->openFile(context, path.c_str(), 1, &connection, &file);
    ASSERT_GE(user, 0);
    // The macro moved into the block cache; a local file keeps its thumbnail.
    EXPECT_EQ(file->macro.pixels, nullptr);
    EXPECT_EQ(file->macro.width, 8);
    ASSERT_NE(file->thumbnail.pixels, nullptr);
    // The single block is the macro. The thumbnail stays in the file's own buffer and takes no
    // room in the block cache.
    EXPECT_EQ(cache->getStats().blocksInUse, 1u);

    uint8_t* data = nullptr;
    int bytes = 0;
    ASSERT_TRUE(cache->getMacro(user, &data, &bytes));
    // 8 by 4 pixels of 3 bytes make 96 bytes. Checking the first and last one shows that the whole
    // picture was moved, not just its start.
    EXPECT_EQ(bytes, 8 * 4 * 3);
    EXPECT_EQ(data[0], 77);
    EXPECT_EQ(data[bytes - 1], 77);
    cache->unlock();

    ASSERT_TRUE(cache->getThumbnail(user, &data, &bytes));
    // The same address as the file's buffer proves that a local thumbnail is handed out directly
    // and not copied into a block. The pointer is good only as long as the file is open.
    EXPECT_EQ(data, file->thumbnail.pixels.get());
    EXPECT_EQ(bytes, 10 * 5 * 3);
    cache->unlock();

    // A label the file does not have: false, lock released, no placeholder kept.
    EXPECT_FALSE(cache->getLabel(user, &data, &bytes));
    EXPECT_EQ(cache->getStats().blocksInUse, 1u);

    cache->closeFile(user, nullptr, nullptr);
    EXPECT_EQ(cache->getStats().blocksInUse, 0u);
}

TEST_F(CacheTest, BlocksTheFileDecodesBesideTheTileAreKept)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    const int user = cache->openFile(context, path.c_str(), 1, &connection, &file);
    state->passNeighbour = true;
    // The level is 64 pixels wide with 16-pixel tiles, so its columns are 0 to 3. Reading column 1
    // also delivers column 2, which the next fetch takes from the cache without another read.
    ASSERT_EQ(fetchTile(*cache, user, 0, 1, 0), expectedTile(0, 1, 0));
    EXPECT_EQ(fetchTile(*cache, user, 0, 2, 0), expectedTile(0, 2, 0));
    EXPECT_EQ(state->reads, 1);
    // A neighbour outside the level is refused and freed by the file.
    ASSERT_FALSE(fetchTile(*cache, user, 0, 3, 0).empty());
    EXPECT_EQ(state->reads, 2);
}

TEST_F(CacheTest, AddressesOutsideTheFileAreRefused)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    const int user = cache->openFile(context, path.c_str(), 1, &connection, &file);
    // Each row is entry, column, row. The level has 4 by 4 tiles, so 4 is the first index past the
    // end; the others try negative values and an entry far beyond the single level.
    const int cases[][3] = {{0, 4, 0}, {0, 0, 4}, {0, -1, 0}, {-1, 0, 0}, {1000, 0, 0}};
    for (const auto& c : cases) {
        // Starts as a non-null dummy address that is never read, so the check below shows that a
        // refused lookup sets the pointer to null.
        uint8_t* data = reinterpret_cast<uint8_t*>(&context);
        int bytes = 2;
        EXPECT_FALSE(cache->lookupTile(user, c[0], c[1], c[2], &data, &bytes, true));
        EXPECT_EQ(data, nullptr);
        // The lock has to be released after a refused lookup or store as well as after a
        // successful one.
        cache->unlock();
        std::unique_ptr<uint8_t[]> block(new uint8_t[4]);
        // storeTile takes the block by reference and empties the pointer only if it accepts the
        // data, so a refused block is neither leaked nor freed twice.
        EXPECT_FALSE(cache->storeTile(user, c[0], c[1], c[2], block, 4));
        EXPECT_NE(block, nullptr); // still the caller's
        cache->unlock();
    }
    EXPECT_EQ(cache->getStats().blocksInUse, 0u);
}

// Tiles of 192 KiB in a budget of about 2 MiB: ten fit.
class EvictionTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        // 4096 by 512 pixels in 256-pixel tiles give 16 columns and 2 rows, enough addresses to
        // ask for more tiles than the budget holds. It must be set before openFile copies the
        // levels.
        state->levels = {FakeLevel{256 * 16, 512, 256, 256, 1.0}};
        cache = makeCache(0, 3 * kMiB);
        // 3 MiB free less the minimum of 1 MiB leaves about 2 MiB. A tile takes 196608 bytes, so
        // ten need 1966080 bytes and fit into 2097152, while eleven need 2162688 and do not. The
        // two assertions guard this arithmetic, on which the eviction tests depend.
        cache->checkCache(kMiB, nullptr); // minimum 1 MiB: the budget becomes about 2 MiB
        ASSERT_LT(cache->getCurrentLimit(), 11u * kTileBytes);
        ASSERT_GT(cache->getCurrentLimit(), 10u * kTileBytes);
        path = slide("a.kvd");
        user = cache->openFile(context, path.c_str(), 1, &connection, &file);
        ASSERT_GE(user, 0);
    }
    // Asks for room for a whole tile and tells whether the cache granted it, without writing
    // pixels. A 2-byte placeholder could fit into the space left over and evict nothing, so the
    // full size is requested. Use it with addresses that are not cached: for a cached tile the
    // pointer is set as well.
    bool reserveFullTile(int column, int row)
    {
        uint8_t* data = nullptr;
        int bytes = static_cast<int>(kTileBytes);
        cache->lookupTile(user, 0, column, row, &data, &bytes, false);
        cache->unlock();
        return data != nullptr;
    }

    static constexpr uint64_t kTileBytes = 256 * 256 * 3;
    std::unique_ptr<cImageFileCache> cache;
    std::string path;
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    int user = -1;
};

// Serves as the priority object of a user and records each question, so a test can check that the
// cache asked about a certain tile.
struct PriorityCalls {
    std::vector<std::vector<int>> calls;
    // The column is the rank, and a lower value is worth more: among columns 0 to 9 the tile in
    // column 9 is the first to go.
    static int byColumn(void* object, int entry, int column, int row)
    {
        static_cast<PriorityCalls*>(object)->calls.push_back({entry, column, row});
        return column;
    }
    bool asked(int entry, int column, int row) const
    {
        for (const auto& call : calls)
            if (call == std::vector<int>{entry, column, row})
                return true;
        return false;
    }
};

TEST_F(EvictionTest, ThePriorityFunctionChoosesTheBlockToDrop)
{
    PriorityCalls priorities;
    cache->setPriorityFunction(user, &priorities, &PriorityCalls::byColumn);
    for (int column = 0; column < 10; ++column)
        ASSERT_FALSE(fetchTile(*cache, user, 0, column, 0).empty());

    // A block that would rank behind every cached one is refused.
    EXPECT_FALSE(reserveFullTile(15, 0));
    EXPECT_TRUE(priorities.asked(0, 15, 0));
    // One that ranks before the worst takes its place.
    EXPECT_TRUE(reserveFullTile(2, 1));
    EXPECT_TRUE(priorities.asked(0, 2, 1));
    EXPECT_FALSE(isCached(*cache, user, 0, 9, 0));
    for (int column = 0; column < 9; ++column)
        EXPECT_TRUE(isCached(*cache, user, 0, column, 0)) << column;
}

TEST_F(EvictionTest, WithoutPriorityFunctionsTheLeastRecentlyUsedGoes)
{
    for (int column = 0; column < 10; ++column)
        ASSERT_FALSE(fetchTile(*cache, user, 0, column, 0).empty());
    // Served from the cache, this makes column 0 the most recent tile and leaves column 1 as the
    // oldest. Without the renewed use, column 0 would be the one to go.
    ASSERT_FALSE(fetchTile(*cache, user, 0, 0, 0).empty()); // a use of column 0
    EXPECT_TRUE(reserveFullTile(5, 1));
    EXPECT_FALSE(isCached(*cache, user, 0, 1, 0));
    EXPECT_TRUE(isCached(*cache, user, 0, 0, 0));
    EXPECT_TRUE(isCached(*cache, user, 0, 2, 0));
}

TEST_F(CacheTest, SetMemoryLimitEmptiesTheCacheAndResetsTheCounters)
{
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext context;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    const int user = cache->openFile(context, path.c_str(), 1, &connection, &file);
    ASSERT_FALSE(fetchTile(*cache, user, 0, 0, 0).empty());
    ASSERT_GT(cache->getStats().searches, 0);
    EXPECT_EQ(cache->setMemoryLimit(int64_t(256 * kMiB)), 1);
    // Taken before the next fetch, which would raise the search counter and occupy a block again.
    const cImageFileCacheStats stats = cache->getStats();
    EXPECT_EQ(stats.configuredLimit, int64_t(256 * kMiB));
    // The configured figure is far below what the free memory allows, so it becomes the block
    // limit unchanged.
    EXPECT_EQ(stats.blockLimit, 256 * kMiB);
    EXPECT_EQ(stats.blocksInUse, 0u);
    EXPECT_EQ(stats.searches, 0);
    EXPECT_EQ(stats.hits, 0);
    // The file stays open and reads again.
    EXPECT_EQ(fetchTile(*cache, user, 0, 0, 0), expectedTile(0, 0, 0));
}

// Clients of one file on several threads: opening, reading and closing at once.
TEST_F(CacheTest, ClientsOnSeveralThreadsShareTheFileSafely)
{
    state->levels = {FakeLevel{64, 64, 16, 16, 1.0}, FakeLevel{32, 32, 16, 16, 2.0}};
    auto cache = makeCache();
    const std::string path = slide("a.kvd");
    cClientContext keeper;
    cImageFile* file = nullptr;
    cRemoteConnection* connection = nullptr;
    // This user stays attached for the whole run. Without it, a moment with no client would close
    // the file, drop its tiles and force new reads, and the bound on reads below would not hold.
    const int keeperId = cache->openFile(keeper, path.c_str(), 1, &connection, &file);
    ASSERT_GE(keeperId, 0);

    // The threads only count mismatches; the test checks the sum once after they are joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            cClientContext context;
            for (int round = 0; round < 10; ++round) {
                cImageFile* opened = nullptr;
                cRemoteConnection* openedConnection = nullptr;
                const int id = cache->openFile(context, path.c_str(), 1, &openedConnection, &opened);
                // Each open must yield the very object the keeper has, since the path has not been
                // closed in between.
                if (id < 0 || opened != file) {
                    ++wrong;
                    continue;
                }
                cache->setPriorityFunction(id, nullptr, nullptr);
                for (int i = 0; i < 6; ++i) {
                    const int entry = (t + i) % 2;
                    // The modulus follows the level: 4 by 4 tiles in entry 0 and 2 by 2 in entry
                    // 1, so each address is valid. The thread and round numbers shift the columns,
                    // so threads meet on some tiles and differ on others.
                    const int column = (t + round + i) % (entry == 0 ? 4 : 2);
                    const int row = i % (entry == 0 ? 4 : 2);
                    std::vector<uint8_t> tile = fetchTile(*cache, id, entry, column, row);
                    // An empty result is allowed: another thread is just reading that tile. Only
                    // wrong pixels count as an error.
                    if (!tile.empty() && tile != expectedTile(entry, column, row))
                        ++wrong;
                }
                cache->refreshPriorities(id);
                cache->closeFile(id, nullptr, nullptr);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cache->getStats().attachments, 1);
    // 16 tiles in entry 0 and 4 in entry 1 make 20. A higher count would mean that two threads
    // decoded the same tile.
    EXPECT_LE(state->reads, 20); // every tile decoded once: the keeper holds the file open
    cache->closeFile(keeperId, nullptr, nullptr);
    EXPECT_EQ(cache->getStats().blocksInUse, 0u);
}

// ---- Memory budget ----

struct BudgetCase {
    const char* name;
    uint64_t total;
    uint64_t available;
    uint64_t availableVirtual;
    uint64_t used;
    uint64_t currentLimit;
    int64_t configured;
    uint64_t expected;
};

TEST(CacheBudgetTest, LimitFollowsTheFormulaForMemoryFigures)
{
    const uint64_t m = 80 * kMiB;
    const uint64_t T = 16 * kGiB;
    const uint64_t huge = uint64_t(1) << 47;
    // Traced for the small machine, in MiB: 900 free less the minimum of 80 gives 820; the
    // minimum's share is 80 * 944 / 1024 = 73.75, which leaves 746.25, or 782499840 bytes. With
    // 100 free and 200 cached, 300 - 80 - 80 / 16 = 215, or 225443840 bytes. Results below the
    // minimum are raised to it, as for 50 and 90 free. Address space limits the result only when
    // it exceeds the minimum.
    const BudgetCase cases[] = {
        // Automatic: the working set is capped at 1.8 GiB, less the minimum's share of the limit.
        {"plenty", T, 12 * kGiB, huge, 0, T - m, 0, 1849258752},
        {"configured below the free figure", T, 12 * kGiB, huge, 0, 512 * kMiB, 512 * kMiB, 512 * kMiB},
        {"little free memory", T, 50 * kMiB, huge, 0, T - m, 0, m},
        {"free memory just above the minimum", T, 90 * kMiB, huge, 0, T - m, 0, m},
        {"little address space", T, 12 * kGiB, m + 100 * kMiB, 0, T - m, 0, 100 * kMiB},
        {"address space below the minimum", T, 12 * kGiB, 50 * kMiB, 0, T - m, 0, 1849258752},
        {"small machine", kGiB, 900 * kMiB, huge, 0, kGiB - m, 0, 782499840},
        {"cached bytes count as free", T, 100 * kMiB, huge, 200 * kMiB, kGiB, 0, 225443840},
    };
    for (const BudgetCase& c : cases) {
        // A fresh input for each case, so no figure carries over from the row before.
        cCacheBudgetInputs in;
        in.usedBytes = c.used;
        in.currentLimit = c.currentLimit;
        in.minimumSize = m;
        in.configuredLimit = c.configured;
        in.workingSetCap = cImageFileCache::kDefaultWorkingSetCap;
        in.memory.totalPhysical = c.total;
        in.memory.availablePhysical = c.available;
        in.memory.availableVirtual = c.availableVirtual;
        in.memory.totalVirtual = c.availableVirtual;
        EXPECT_EQ(computeCacheBudget(in).limit, c.expected) << c.name;
    }
}

TEST(CacheBudgetTest, CacheDerivesItsLimitFromTheMachine)
{
    {
        // The constructor alone must arrive at the limit, with no call to checkCache; the figure
        // equals that of the first case in the formula table.
        cImageFileCache cache(0, 0, false, fixedMemory(16 * kGiB, 12 * kGiB, uint64_t(1) << 47));
        cImageFileCacheStats stats = cache.getStats();
        EXPECT_EQ(stats.configuredLimit, 0);
        EXPECT_EQ(stats.blockLimit, 1849258752u);
        EXPECT_EQ(stats.totalPhysical, 16 * kGiB);
        EXPECT_EQ(stats.availablePhysical, 12 * kGiB);
        EXPECT_EQ(stats.maxFiles, 100);
        EXPECT_EQ(stats.userCapacity, 1024);
        cache.setMemoryLimit(int64_t(512 * kMiB));
        EXPECT_EQ(cache.getStats().blockLimit, 512 * kMiB);
    }
    {
        // 30 MiB free is less than the minimum, so the cache falls back to its minimum size and
        // does not end up with no budget.
        cImageFileCache cache(0, 0, false, fixedMemory(16 * kGiB, 30 * kMiB, uint64_t(1) << 47));
        EXPECT_EQ(cache.getCurrentLimit(), cImageFileCache::kMinimumSize);
    }
}

TEST(CacheBudgetTest, MonitorThreadEndsPromptlyOnDestruction)
{
    // Each monitor waits kMonitorIntervalMs between checks. A destruction that did not wake it
    // would wait at least the bounded stop of its thread for it (which then gives it up): each
    // destruction ends before that.
    const auto stopWait = std::chrono::milliseconds(uint64_t(cThread::kStopPollMs) * cThread::kStopPolls);
    // If the bounded stop took as long as the monitor's interval, a monitor that was never woken
    // could end by itself in time, and the measurement would prove nothing.
    ASSERT_LT(stopWait, std::chrono::milliseconds(cImageFileCache::kMonitorIntervalMs));
    for (int i = 0; i < 3; ++i) {
        auto cache =
            std::make_unique<cImageFileCache>(0, 0, false, fixedMemory(16 * kGiB, 12 * kGiB, uint64_t(1) << 47));
        const auto start = std::chrono::steady_clock::now();
        // Runs the destructor on this thread, so the measured time includes stopping the monitor.
        cache.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, stopWait) << "destruction " << i;
    }
}

TEST(MemoryStatusTest, ReadsMeminfoAndTheProcessSize)
{
    const char* meminfo = "MemTotal:       16318592 kB\n"
                          "MemFree:         1000000 kB\n"
                          "MemAvailable:   12000000 kB\n"
                          "Buffers:          200000 kB\n"
                          "Cached:          3000000 kB\n";
    const char* status = "Name:\ttest\nVmPeak:\t  300000 kB\nVmSize:\t  250000 kB\n";
    // The address space is passed in as 1 TiB, so the parser itself needs no system call and gives
    // the same result everywhere.
    cMemoryStatus figures = parseMemoryStatus(meminfo, status, uint64_t(1) << 40);
    EXPECT_EQ(figures.totalPhysical, 16318592ull * 1024);
    // MemAvailable wins over MemFree when both are present. The kB figures are converted with a
    // factor of 1024.
    EXPECT_EQ(figures.availablePhysical, 12000000ull * 1024);
    EXPECT_EQ(figures.totalVirtual, uint64_t(1) << 40);
    // The current size VmSize is subtracted, not the peak in the line before it.
    EXPECT_EQ(figures.availableVirtual, (uint64_t(1) << 40) - 250000ull * 1024);

    // Without MemAvailable: free, buffers and cache.
    figures = parseMemoryStatus("MemTotal: 100 kB\nMemFree: 10 kB\nBuffers: 5 kB\nCached: 20 kB\n", "", 1000);
    // 10 + 5 + 20 = 35 kB. The empty status text gives no process size, so all 1000 bytes of
    // address space count as available.
    EXPECT_EQ(figures.availablePhysical, 35u * 1024);
    EXPECT_EQ(figures.availableVirtual, 1000u);

    // Real figures differ between machines and moments, so only relations that hold everywhere are
    // checked.
    const cMemoryStatus machine = readMemoryStatus();
    EXPECT_GT(machine.totalPhysical, 0u);
    EXPECT_LE(machine.availablePhysical, machine.totalPhysical);
}

} // namespace
