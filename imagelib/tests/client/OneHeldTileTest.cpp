// One tile of the first picture of a server slide is held by the image server: every other tile
// is asked for and drawn meanwhile, by the decode threads on connections of their own, and when
// the server then goes away only the held tile is missing from the picture.
#include "HeldRead.h"
#include "RemoteKovTestSupport.h"

#include "client/cDecodePool.h"
#include "client/cImageFileCache.h"
#include "testing/EndAfter.h"
#include "file/cImageFile.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using remotekov::waitFor;

namespace {

constexpr const char* kSlide = "/slides/a.tif";

struct Picture {
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
};

Picture thumbnailOf(cKov& client)
{
    Picture picture;
    client.GetThumbnail(picture.pixels, picture.width, picture.height, false);
    return picture;
}

// BLOCK+<column>+<row>+<level>+<layer>
struct TileAddress {
    int column = -1, row = -1, level = -1, layer = -1;
};

TileAddress addressOf(const std::string& command)
{
    TileAddress tile;
    std::string rest = command.substr(command.find('+') + 1);
    for (char& c : rest)
        c = c == '+' ? ' ' : c;
    std::istringstream(rest) >> tile.column >> tile.row >> tile.level >> tile.layer;
    return tile;
}

class OneHeldTileTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.ok());
        // No stored thumbnail: the open draws its picture from the base level, 7 x 5 tiles.
        fixture::SlidePlan plan;
        plan.width = 1600;
        plan.height = 1200;
        plan.levels = 3;
        plan.compression = fixture::TiffCompression::Lzw;
        localPath = env.path("a.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(localPath, plan, &error)) << error;
        ASSERT_TRUE(server.addSlide(kSlide, localPath, &error)) << error;
        server.setRequestObserver([this](const fixture::FakeRequest& request) {
            if (request.command.rfind("BLOCK+", 0) != 0)
                return;
            std::lock_guard<std::mutex> hold(lock);
            if (held.empty())
                held = request.command; // the gated one: the first that comes
            asked.insert(request.command);
        });
    }
    void TearDown() override
    {
        server.setRequestObserver({});
        TempEnvTest::TearDown();
    }

    std::set<std::string> askedSoFar()
    {
        std::lock_guard<std::mutex> hold(lock);
        return asked;
    }
    std::string heldTile()
    {
        std::lock_guard<std::mutex> hold(lock);
        return held;
    }

    fixture::FakeImageServer server;
    std::string localPath;
    std::mutex lock;
    std::string held;
    std::set<std::string> asked;
};

TEST_F(OneHeldTileTest, EveryOtherTileOfTheOpensPictureIsAskedForAndDrawnWhileOneIsHeld)
{
    const std::string location = server.location(kSlide);
    // What the open asks for and shows when the server answers everything at once.
    Picture expected;
    std::set<std::string> wanted;
    {
        cKov clean(0, 64LL << 20);
        clean.SetPrefetch(false);
        ASSERT_TRUE(clean.openImage(location.c_str())) << clean.GetLastError().str();
        wanted = askedSoFar();
        expected = thumbnailOf(clean);
    }
    ASSERT_GE(wanted.size(), 20u);
    ASSERT_GT(expected.width, 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        asked.clear();
        held.clear();
    }

    // A second user of the client's open file, which sees what its reads store.
    cImageFileCache cache(0, 64LL << 20, false);
    cClientContext watcher;
    cRemoteConnection* connection = nullptr;
    cImageFile* file = nullptr;
    const int watching = cache.openFile(watcher, location.c_str(), 1, &connection, &file);
    ASSERT_GE(watching, 0) << watcher.messenger.getLastErrorText().c_str();

    // The first tile asked for is held until the server goes, whichever thread asks for it:
    // the view's own thread through the open file, or a decode thread through its own.
    auto gate = std::make_shared<fixture::ReplyGate>();
    fixture::FakeImageServer::Fault hold;
    hold.kind = fixture::FakeImageServer::Fault::Gated;
    hold.command = "BLOCK+";
    hold.gate = gate;
    server.addFault(hold);
    auto others = [&] {
        std::set<std::string> rest = wanted;
        rest.erase(heldTile());
        return rest;
    };
    auto stored = [&](const std::string& command) {
        const TileAddress tile = addressOf(command);
        uint8_t* data = nullptr;
        int bytes = 0;
        return cache.getTile(watching, file->levelEntry(tile.layer, tile.level), tile.column, tile.row, &data,
                             &bytes, false) &&
               bytes > 2;
    };

    cKov client(&cache, nullptr);
    client.SetPrefetch(false);
    std::atomic<bool> askedAll{false};
    std::atomic<bool> drawnAll{false};
    std::thread away([&] {
        askedAll = waitFor([&] {
            const std::set<std::string> now = askedSoFar();
            if (heldTile().empty())
                return false;
            for (const std::string& tile : others())
                if (!now.count(tile))
                    return false;
            return true;
        });
        drawnAll = askedAll && waitFor([&] {
            for (const std::string& tile : others())
                if (!stored(tile))
                    return false;
            return true;
        });
        server.stop(); // the held request is cut, and nothing more is answered
    });
    const bool opened = client.openImage(location.c_str());
    away.join();
    const std::string heldCommand = heldTile();
    EXPECT_TRUE(askedAll) << "only " << askedSoFar().size() << " of " << wanted.size()
                          << " tiles were asked for while " << heldCommand << " was held";
    EXPECT_TRUE(drawnAll) << "not every other tile was read while " << heldCommand << " was held";
    ASSERT_TRUE(opened) << client.GetLastError().str();

    // Only the held tile's part of the picture is missing.
    const Picture got = thumbnailOf(client);
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    const TileAddress tile = addressOf(heldCommand);
    const int entry = file->levelEntry(tile.layer, tile.level);
    ASSERT_GE(entry, 0);
    const cImageLevel& level = file->levels[static_cast<size_t>(entry)];
    const double k = level.zoom / file->thumbnail.zoom; // level pixels to picture pixels
    const int left = static_cast<int>(tile.column * level.tileWidth * k) - 1;
    const int top = static_cast<int>(tile.row * level.tileHeight * k) - 1;
    const int right = static_cast<int>((tile.column + 1) * level.tileWidth * k) + 1;
    const int bottom = static_cast<int>((tile.row + 1) * level.tileHeight * k) + 1;
    int64_t outside = 0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (x >= left && x < right && y >= top && y < bottom)
                continue;
            const size_t at = (static_cast<size_t>(y) * got.width + x) * 3;
            outside += std::memcmp(got.pixels.get() + at, expected.pixels.get() + at, 3) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0) << "pixels missing beside the held tile " << heldCommand;
    cache.closeFile(watching, nullptr, nullptr);
}

TEST_F(OneHeldTileTest, ASecondWindowOfTheSlideDrawsItsViewWhileATileOfTheFirstIsHeld)
{
    // A view of the base level away from its first tile, as a window shows it.
    auto view = [](cKov& client, std::unique_ptr<uint8_t[]>& pixels) {
        client.SetView(768, 512, 768, 512, 1.0, 1.0, 0.0, 0);
        return client.GetViewBitmap(pixels, 0, 0, 768, 512, false, true);
    };
    const std::string heldCommand = "BLOCK+0+0+0+0";
    struct Case {
        const char* name;
        bool remote;
    };
    for (const Case& c : {Case{"server slide, a tile the server holds", true},
                          Case{"local slide, a read the disk holds up", false}}) {
        SCOPED_TRACE(c.name);
        const std::string location = c.remote ? server.location(kSlide) : localPath;
        std::unique_ptr<uint8_t[]> expected;
        {
            cKov clean(0, 64LL << 20);
            clean.SetPrefetch(false);
            ASSERT_TRUE(clean.openImage(location.c_str())) << clean.GetLastError().str();
            ASSERT_TRUE(view(clean, expected));
        }

        // Two windows of the slide on one cache, whose open file of the local slide has its read
        // of the first tile held up, as the server holds it for the server slide.
        heldread::HeldRead held;
        held.arm(false); // the opens read the first tile too, on some machines through the open file
        cImageFileCache cache(0, 64LL << 20, false);
        cache.setFileFactory([&held](cRemoteConnection* at) -> std::unique_ptr<cImageFile> {
            if (at->remote)
                return cImageFile::create(at);
            return std::make_unique<heldread::HeldLocalFile>(at, held, 0, 0, 0);
        });
        cKov first(&cache, nullptr);
        cKov second(&cache, nullptr);
        for (cKov* client : {&first, &second}) {
            client->SetPrefetch(false);
            ASSERT_TRUE(client->openImage(location.c_str())) << client->GetLastError().str();
        }
        cache.clearBlockCache();
        held.arm(true);
        auto gate = std::make_shared<fixture::ReplyGate>();
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Gated;
        hold.command = heldCommand;
        hold.gate = gate;
        server.clearFaults();
        server.addFault(hold);
        server.setRequestObserver([&held, heldCommand](const fixture::FakeRequest& request) {
            if (request.command == heldCommand)
                held.enter(false);
        });

        // The first window reads the first tile through the open file, and it is held there.
        std::string firstTile;
        std::thread reading(
            [&] { firstTile = remotekov::readTile(first, first.GetImageFile()->levelEntry(0, 0), 0, 0); });
        fixture::EndAfter letGo(heldread::kEventWait, [&] {
            held.release();
            gate->open();
        });
        const bool entered = held.waitEntered();

        std::unique_ptr<uint8_t[]> shown;
        const bool drawn = entered && view(second, shown);
        const bool stillHeld = !letGo.fired();
        held.release();
        gate->open();
        reading.join();
        letGo.dismiss();
        server.setRequestObserver({});
        ASSERT_TRUE(entered) << "the first window's read was never held";
        EXPECT_TRUE(stillHeld) << "the second window waited for the first window's held tile";
        ASSERT_TRUE(drawn) << second.GetLastError().str();
        EXPECT_EQ(std::memcmp(shown.get(), expected.get(), static_cast<size_t>(768) * 512 * 3), 0);
        EXPECT_FALSE(firstTile.empty()) << first.GetLastError().str();
    }
}

} // namespace
