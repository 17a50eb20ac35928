#pragma once
// A slide class for client tests: its open fills the image model from a FakePlan (any pyramid,
// layers, thumbnail) without a file to parse, and its blocks are generated, with hooks to make
// reads fail or wait. A client's cache is made to open it with useFakeFiles, so the client
// opens it through the real file cache.
#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/TempEnv.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kovtest {

struct FakePlan {
    int width = 100000;
    int height = 80000;
    std::vector<double> downsamples{1, 4, 16};
    // Per layer (zoff, depth); empty: one layer at zoff 0 with depth 1.
    std::vector<std::pair<int, int>> layers{};
    int depth = 1;
    int thumbnailWidth = 0; // 0: no thumbnail
    int thumbnailHeight = 0;
    double thumbnailZoom = 64.0;
    bool thumbnailPixels = false;
    int tileWidth = 256;
    int tileHeight = 256;
    int samplesPerPixel = 3;
    int captureType = 0;
    std::string description{};
};

struct FakeHooks {
    FakePlan plan;
    std::atomic<int> reads{0};
    std::atomic<int> failuresLeft{0};
    std::atomic<int> removes{0};
    // Runs at the start of every block read (may block, e.g. on a gate).
    std::function<void()> beforeRead;
    // Answers a rename of the slide (none: refused).
    std::function<bool(cImageFile& file, const char* newPath)> rename;
};

inline FakeHooks& hooks()
{
    static FakeHooks instance;
    return instance;
}

// The byte every sample of a generated block holds.
inline uint8_t fakeTileValue(int entry, int column, int row)
{
    return static_cast<uint8_t>(entry * 31 + column * 7 + row * 13 + 1);
}

class FakeImageFile : public cImageFile {
public:
    explicit FakeImageFile(cRemoteConnection* connection) : cImageFile(connection) {}

    bool open(cClientContext&, bool) override
    {
        const FakePlan& plan = hooks().plan;
        width = plan.width;
        height = plan.height;
        depth = plan.depth;
        samplesPerPixel = plan.samplesPerPixel;
        rgb24 = true;
        captureType = plan.captureType;
        description = plan.description.c_str();
        const int n = static_cast<int>(plan.downsamples.size());
        std::vector<std::pair<int, int>> spans = plan.layers;
        if (spans.empty())
            spans.emplace_back(0, 1);
        layerCount = static_cast<int>(spans.size());
        levelStride = 1;
        levelOrigin = 0;
        levelEntryCount = n * layerCount;
        for (int l = 0; l < layerCount; ++l) {
            layers[l] = cImageLayer{spans[l].first, spans[l].second, l * n, n};
            levelsPerLayer[l] = n;
            for (int k = 0; k < n; ++k) {
                const double ds = plan.downsamples[k];
                cImageLevel& level = levels[l * n + k];
                level.width = static_cast<int>(plan.width / ds);
                level.height = static_cast<int>(plan.height / ds);
                level.tileWidth = plan.tileWidth;
                level.tileHeight = plan.tileHeight;
                level.tilesAcross = (level.width + plan.tileWidth - 1) / plan.tileWidth;
                level.tilesDown = (level.height + plan.tileHeight - 1) / plan.tileHeight;
                level.zoom = ds;
                level.bitsPerSample = 8;
                level.samplesPerPixel = plan.samplesPerPixel;
            }
        }
        if (plan.thumbnailWidth > 0) {
            thumbnail.present = 1;
            thumbnail.width = plan.thumbnailWidth;
            thumbnail.height = plan.thumbnailHeight;
            thumbnail.zoom = plan.thumbnailZoom;
            if (plan.thumbnailPixels) {
                const size_t bytes = static_cast<size_t>(plan.thumbnailWidth) * plan.thumbnailHeight * 3;
                thumbnail.pixels.reset(new uint8_t[bytes]);
                std::memset(thumbnail.pixels.get(), 90, bytes);
            }
        }
        return true;
    }
    bool reopen(cClientContext&, cImageFile&) override { return false; }
    bool remove(cClientContext&) override
    {
        ++hooks().removes;
        return true;
    }
    bool rename(cClientContext&, const char* newPath) override
    {
        return hooks().rename && hooks().rename(*this, newPath);
    }
    bool getInfo(cClientContext&, int* w, int* h, int*, int* tw, int* th, float*, int*, int*,
                 cString*, bool*, bool*, bool*, cString*, cString*) override
    {
        if (w) *w = hooks().plan.width;
        if (h) *h = hooks().plan.height;
        if (tw) *tw = hooks().plan.tileWidth;
        if (th) *th = hooks().plan.tileHeight;
        return true;
    }
    bool getThumbnail(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getMacro(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getLabel(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getBlock(cClientContext&, int entry, int column, int row, std::unique_ptr<uint8_t[]>& pixels,
                  int& size) override
    {
        FakeHooks& h = hooks();
        if (h.beforeRead)
            h.beforeRead();
        ++h.reads;
        int left = h.failuresLeft.load();
        while (left > 0) {
            if (h.failuresLeft.compare_exchange_weak(left, left - 1))
                return false;
        }
        const size_t bytes = static_cast<size_t>(h.plan.tileWidth) * h.plan.tileHeight * 3;
        pixels.reset(new uint8_t[bytes]);
        std::memset(pixels.get(), fakeTileValue(entry, column, row), bytes);
        size = static_cast<int>(bytes);
        return true;
    }
    int getCompInfo(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int) override { return 0; }
    int getPrescan(cClientContext&, std::unique_ptr<uint8_t[]>&) override { return 0; }
    int getRawBlock(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int, int, int) override { return 0; }
};

// Makes the client's cache open every path as a FakeImageFile.
inline void useFakeFiles(cKov& client)
{
    client.GetCache()->setFileFactory([](cRemoteConnection* connection) {
        return std::unique_ptr<cImageFile>(new FakeImageFile(connection));
    });
}

// Resets the fake's plan and hooks for one test and gives it a path to open.
class FakeFileTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        FakeHooks& h = hooks();
        h.plan = FakePlan{};
        h.reads = 0;
        h.failuresLeft = 0;
        h.removes = 0;
        h.beforeRead = nullptr;
        h.rename = nullptr;
        slidePath = env.path("fake.kvd").string();
        ASSERT_TRUE(fixture::writeFile(slidePath, "fake"));
    }
    void TearDown() override
    {
        hooks().beforeRead = nullptr;
        hooks().rename = nullptr;
    }
    FakePlan& plan() { return hooks().plan; }
    // A client with a cache of its own that opens fakes.
    static std::unique_ptr<cKov> makeClient()
    {
        auto client = std::make_unique<cKov>(0, 64LL << 20);
        useFakeFiles(*client);
        return client;
    }

    std::string slidePath;
};

// Collects the lines a client logs.
struct LogLines {
    std::vector<std::string> lines;
    bool contains(const std::string& text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The messenger passes the format "%s" and one text.
    static void collect(void* self, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const char* text = va_arg(args, const char*);
        va_end(args);
        std::lock_guard<std::mutex> guard(static_cast<LogLines*>(self)->lock);
        static_cast<LogLines*>(self)->lines.emplace_back(text ? text : "");
    }
    std::mutex lock;
};

} // namespace kovtest
