/*
 * Generates slide data from a state object that the test and its fake files share. The test fills
 * in the state, gives the factory to a cache, and the cache then creates a file for each open;
 * open() copies the geometry and block reads compute their pixels on demand. The same tile
 * function produces the expected values, so a test compares whole tiles without stored images.
 * Geometry and picture sizes must be set before the open, and the hooks may be replaced only while
 * no other thread can be calling them.
 */
#pragma once
// A slide class for the open-file cache and region fetch tests: one layer, a pyramid given
// level by level, generated tiles whose pixels tell where they came from, optional thumbnail
// and macro pictures, and hooks that count, fail or hold block reads. A cache uses it through
// its file factory, so nothing process-wide changes.
#include "client/cImageFileCache.h"
#include "file/cImageFile.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cachetest {

// The tile sizes are divisors when open() computes the tile counts, so they must be above 0. Width
// and height need not be multiples of them.
struct FakeLevel {
    int width = 0;
    int height = 0;
    int tileWidth = 16;
    int tileHeight = 16;
    double zoom = 1.0;
    int xoff = 0;
    int yoff = 0;
};

// Plain members are read without a lock, so they are set before threads start or after they have
// finished. The atomic ones may be changed while reads are running.
struct FakeState {
    std::vector<FakeLevel> levels{FakeLevel{64, 64, 16, 16, 1.0}};
    int samplesPerPixel = 3;
    bool rgb24 = true;
    int captureType = 0;
    // Thumbnail: its size and zoom; pixels are thumbnailPixel().
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
    double thumbnailZoom = 1.0;
    int macroWidth = 0; // macro pixels are all 77
    int macroHeight = 0;
    bool failOpen = false;

    std::atomic<int> opens{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> reads{0};
    // How many of the coming block reads fail; each failure takes one off until it reaches 0 and
    // reads succeed again.
    std::atomic<int> failuresLeft{0};
    // Fails every block read while set and is tested first, so it does not use up failuresLeft.
    std::atomic<bool> failAll{false};
    // Hands the tile to the right of each one read to the file's block callback as well.
    std::atomic<bool> passNeighbour{false};
    // Runs at the start of every block read and every open (may block).
    std::function<void(int entry, int column, int row)> beforeRead;
    std::function<void()> beforeOpen;
    std::mutex readsLock;
    // Includes reads that fail afterwards. Hold readsLock to look at it while readers may be
    // running.
    std::vector<std::vector<int>> readLog; // {entry, column, row} in read order

    // One byte only for a single sample that is not expanded to RGB; a one-sample image with rgb24
    // set still has 3 bytes for each pixel.
    int pixelBytes() const { return samplesPerPixel == 1 && !rgb24 ? 1 : 3; }
};

// The sample values of pixel (x, y) of a level (level pixels): red and green the position,
// blue the level entry; one-sample images hold x + y.
inline void levelPixel(int entry, int x, int y, uint8_t* out, int bytes)
{
    if (bytes == 1) {
        out[0] = static_cast<uint8_t>(x + y);
        return;
    }
    // The casts wrap at 256: x = 300 is stored as 44, so pixels 256 apart in a level look the
    // same.
    out[0] = static_cast<uint8_t>(x);
    out[1] = static_cast<uint8_t>(y);
    out[2] = static_cast<uint8_t>(100 + entry);
}

// A tile of level entry `entry` as the fake file decodes it; its size in bytes.
inline int makeFakeTile(const FakeState& state, int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels)
{
    // The entry is used as an index without a check; callers must validate it first, as getBlock
    // does.
    const FakeLevel& f = state.levels[static_cast<size_t>(entry)];
    const int bytes = state.pixelBytes();
    const size_t size = static_cast<size_t>(f.tileWidth) * f.tileHeight * bytes;
    pixels.reset(new uint8_t[size]);
    // Tiles have full size even at the edge of a level. With 16-pixel tiles, pixel 3 of column 2
    // has x = 2 * 16 + 3 = 35. Columns beyond the level also work, which lets getBlock offer a
    // neighbour that does not exist.
    for (int i = 0; i < f.tileHeight; ++i)
        for (int j = 0; j < f.tileWidth; ++j)
            levelPixel(entry, column * f.tileWidth + j, row * f.tileHeight + i,
                       pixels.get() + (static_cast<size_t>(i) * f.tileWidth + j) * bytes, bytes);
    return static_cast<int>(size);
}

inline std::vector<uint8_t> fakeTile(const FakeState& state, int entry, int column, int row)
{
    std::unique_ptr<uint8_t[]> pixels;
    const int size = makeFakeTile(state, entry, column, row, pixels);
    return std::vector<uint8_t>(pixels.get(), pixels.get() + size);
}

inline void thumbnailPixel(int x, int y, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(x);
    out[1] = static_cast<uint8_t>(y);
    out[2] = 222;
}

// The state is held by shared_ptr, so its counters can still be read after the cache has destroyed
// the file.
class FakeFile : public cImageFile {
public:
    FakeFile(cRemoteConnection* connection, std::shared_ptr<FakeState> state)
        : cImageFile(connection), state_(std::move(state))
    {
    }
    ~FakeFile() override { ++state_->destroyed; }

    // Counts the attempt first, then runs the hook, then fails if asked to, so a failed or held
    // open is already included in opens.
    bool open(cClientContext& context, bool) override
    {
        FakeState& s = *state_;
        ++s.opens;
        if (s.beforeOpen)
            s.beforeOpen();
        if (s.failOpen) {
            context.messenger.reportError(170, "File not found: %s", connection()->path.c_str());
            return false;
        }
        const int n = static_cast<int>(s.levels.size());
        // The size of the image is that of the first level, so the state needs at least one level.
        width = s.levels[0].width;
        height = s.levels[0].height;
        samplesPerPixel = s.samplesPerPixel;
        bitsPerSample = 8;
        rgb24 = s.rgb24;
        captureType = s.captureType;
        layerCount = 1;
        layers[0] = cImageLayer{0, 1, 0, n};
        levelsPerLayer[0] = n;
        levelEntryCount = n;
        for (int i = 0; i < n; ++i) {
            const FakeLevel& f = s.levels[static_cast<size_t>(i)];
            cImageLevel& level = levels[static_cast<size_t>(i)];
            level.width = f.width;
            level.height = f.height;
            level.tileWidth = f.tileWidth;
            level.tileHeight = f.tileHeight;
            // Rounds up so a partly covered tile counts: width 70 with 16-pixel tiles gives 85 /
            // 16 = 5 columns, while 64 gives exactly 4.
            level.tilesAcross = (f.width + f.tileWidth - 1) / f.tileWidth;
            level.tilesDown = (f.height + f.tileHeight - 1) / f.tileHeight;
            level.zoom = f.zoom;
            level.xoff = f.xoff;
            level.yoff = f.yoff;
            level.bitsPerSample = 8;
            level.samplesPerPixel = s.samplesPerPixel;
        }
        // A width of 0 leaves the picture marked as absent; the height is not tested, so both have
        // to be set together.
        if (s.thumbnailWidth > 0) {
            thumbnail.present = 1;
            thumbnail.width = s.thumbnailWidth;
            thumbnail.height = s.thumbnailHeight;
            thumbnail.zoom = s.thumbnailZoom;
            thumbnail.pixels = makeThumbnail(s.thumbnailWidth, s.thumbnailHeight);
        }
        if (s.macroWidth > 0) {
            macro.present = 1;
            macro.width = s.macroWidth;
            macro.height = s.macroHeight;
            const size_t bytes = static_cast<size_t>(s.macroWidth) * s.macroHeight * 3;
            macro.pixels.reset(new uint8_t[bytes]);
            std::memset(macro.pixels.get(), 77, bytes);
        }
        return true;
    }
    bool reopen(cClientContext&, cImageFile&) override { return false; }
    bool getInfo(cClientContext&, int*, int*, int*, int*, int*, float*, int*, int*, cString*, bool*, bool*, bool*,
                 cString*, cString*) override
    {
        return false;
    }
    // Builds a new buffer on each call, independent of the member filled in open(), so it still
    // works after the cache has taken that one.
    bool getThumbnail(cClientContext&, std::unique_ptr<uint8_t[]>& pixels, int& w, int& h) override
    {
        if (state_->thumbnailWidth <= 0)
            return false;
        w = state_->thumbnailWidth;
        h = state_->thumbnailHeight;
        pixels = makeThumbnail(w, h);
        return true;
    }
    bool getMacro(cClientContext&, std::unique_ptr<uint8_t[]>& pixels, int& w, int& h) override
    {
        if (state_->macroWidth <= 0)
            return false;
        w = state_->macroWidth;
        h = state_->macroHeight;
        const size_t bytes = static_cast<size_t>(w) * h * 3;
        pixels.reset(new uint8_t[bytes]);
        std::memset(pixels.get(), 77, bytes);
        return true;
    }
    bool getLabel(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    // May run on several threads at once, so it touches only atomics, the locked log and members
    // that stay fixed during reads. Only the entry is range-checked; the pixels can be computed
    // for other columns and rows.
    bool getBlock(cClientContext&, int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels,
                  int& size) override
    {
        FakeState& s = *state_;
        if (s.beforeRead)
            s.beforeRead(entry, column, row);
        // Counted after the hook, so a read held at a gate does not show in reads yet, but before
        // the failure tests, so failed reads do.
        ++s.reads;
        {
            std::lock_guard<std::mutex> hold(s.readsLock);
            s.readLog.push_back({entry, column, row});
        }
        if (s.failAll)
            return false;
        int left = s.failuresLeft.load();
        while (left > 0) {
            // A failed exchange reloads left, and the loop tries again or stops at 0. With one
            // failure left and two readers, exactly one of them fails.
            if (s.failuresLeft.compare_exchange_weak(left, left - 1))
                return false;
        }
        if (entry < 0 || entry >= static_cast<int>(s.levels.size()))
            return false;
        size = makeFakeTile(s, entry, column, row, pixels);
        if (s.passNeighbour) {
            std::unique_ptr<uint8_t[]> extra;
            const int extraSize = makeFakeTile(s, entry, column + 1, row, extra);
            // The block is offered by reference; whatever the callback leaves in extra is freed at
            // the end of this scope.
            passBlockToCallback(entry, column + 1, row, extra, extraSize);
        }
        return true;
    }
    int getCompInfo(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int) override { return 0; }
    int getPrescan(cClientContext&, std::unique_ptr<uint8_t[]>&) override { return 0; }
    int getRawBlock(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int, int, int) override { return 0; }

private:
    static std::unique_ptr<uint8_t[]> makeThumbnail(int w, int h)
    {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(w) * h * 3]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                thumbnailPixel(x, y, pixels.get() + (static_cast<size_t>(y) * w + x) * 3);
        return pixels;
    }

    std::shared_ptr<FakeState> state_;
};

// The lambda keeps its own reference to the state, so each file the cache creates reports to the
// same counters.
inline cImageFileCache::FileFactory fakeFactory(std::shared_ptr<FakeState> state)
{
    return [state](cRemoteConnection* connection) -> std::unique_ptr<cImageFile> {
        return std::make_unique<FakeFile>(connection, state);
    };
}

// A machine with plenty of memory, the same on every call.
inline cMemoryStatusProvider fixedMemory(uint64_t total, uint64_t available, uint64_t availableVirtual)
{
    // The figures are captured by value, so the cache may call this at any time, also from its
    // monitor thread.
    return [=] {
        cMemoryStatus status;
        status.totalPhysical = total;
        status.availablePhysical = available;
        status.totalVirtual = availableVirtual;
        status.availableVirtual = availableVirtual;
        return status;
    };
}

constexpr uint64_t kMiB = 1024 * 1024;
// Computed in 64 bits because kMiB already has that type; the 16 GiB used in the tests would
// overflow an int.
constexpr uint64_t kGiB = 1024 * kMiB;

} // namespace cachetest
