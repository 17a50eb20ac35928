#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "client/cMemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Strips of one RGB row: each pixel is (strip index, row, 7).
uint8_t* makeStrip(int index, int width, int rows)
{
    auto* pixels = new uint8_t[static_cast<size_t>(width) * rows * 3];
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels + (static_cast<size_t>(r) * width + x) * 3;
            p[0] = static_cast<uint8_t>(index);
            p[1] = static_cast<uint8_t>(r);
            p[2] = 7;
        }
    return pixels;
}

struct Releases {
    static void routine(void* owner, uint8_t* pixels)
    {
        static_cast<std::atomic<int>*>(owner)->fetch_add(1);
        delete[] pixels;
    }
};

TEST(MemoryStream, RingRefusesTheThousandthPendingStripUntilOneIsReleased)
{
    // The counters outlive the ring, whose destructor releases the strips it still holds.
    std::vector<std::atomic<int>> released(1000);
    cMemoryStream ring(100000, 100000, 1, 0, 0, 1, false, false, 3, 8);
    ring.setReleaseRoutine(&Releases::routine);
    for (int i = 0; i < 999; ++i)
        ASSERT_EQ(ring.write(&released[i], makeStrip(i, 10, 1), 10 * (i % 100), i / 100, 0, 10, 1, 30), 1) << i;
    uint8_t* extra = makeStrip(0, 10, 1);
    EXPECT_EQ(ring.write(&released[999], extra, 0, 10, 0, 10, 1, 30), 0);
    // A reader two rows further on lets the first row of strips go.
    ring.regionHint(0, 0, 2, 1000, 1);
    EXPECT_EQ(released[0], 1);
    EXPECT_EQ(released[99], 1);
    EXPECT_EQ(released[100], 0);
    EXPECT_EQ(ring.write(&released[999], extra, 0, 10, 0, 10, 1, 30), 1);
}

TEST(MemoryStream, ABlockClippedAtTheBottomReleasesNoStripTheRowAboveStillReads)
{
    // Strips of 200 rows, blocks of 256: the last block row of a 600-row image is 88 rows high.
    std::vector<std::atomic<int>> released(3);
    cMemoryStream ring(100, 600, 1, 0, 0, 1, false, false, 3, 8);
    ring.setReleaseRoutine(&Releases::routine);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ring.write(&released[i], makeStrip(i, 100, 200), 0, 200 * i, 0, 100, 200, 300), 1);
    ring.regionHint(0, 0, 256, 100, 256);
    ring.regionHint(0, 0, 512, 100, 88);
    // Rows 256 to 511 may still be being read: only the strip above row 256 goes.
    EXPECT_EQ(released[0], 1);
    EXPECT_EQ(released[1], 0);
    EXPECT_EQ(released[2], 0);
    uint8_t pixel[3] = {};
    ring.readRegion(pixel, 0, 0, 300, 1, 1);
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel[1], 100);
}

TEST(MemoryStream, ReadersThatReleaseByProgressLetGoOnlyOfWhatTheyAreDoneWith)
{
    // Readers several block rows ahead of the writing must not free strips a block still being
    // read needs: only what the writing has passed goes, in either band direction.
    for (const bool rowFirst : {false, true}) {
        SCOPED_TRACE(rowFirst ? "column bands" : "row bands");
        std::vector<std::atomic<int>> released(4);
        cMemoryStream ring(800, 800, 1, 0, 0, 1, rowFirst, false, 3, 8);
        ring.setReleaseRoutine(&Releases::routine);
        ring.setReleaseByProgress(true);
        for (int i = 0; i < 4; ++i) {
            const int x = rowFirst ? 200 * i : 0, y = rowFirst ? 0 : 200 * i;
            const int width = rowFirst ? 200 : 800, rows = rowFirst ? 800 : 200;
            ASSERT_EQ(ring.write(&released[i], makeStrip(i, width, rows), x, y, 0, width, rows, width * 3), 1);
        }
        ring.regionHint(0, 0, 0, 800, 800);
        ring.regionHint(0, rowFirst ? 768 : 0, rowFirst ? 0 : 768, 32, 32);
        EXPECT_EQ(ring.pendingCount(), 4);
        ring.releaseBefore(0, 399);
        EXPECT_EQ(released[0], 1);
        EXPECT_EQ(released[1], 0);
        ring.releaseBefore(0, 400);
        EXPECT_EQ(released[1], 1);
        EXPECT_EQ(released[2], 0);
        uint8_t pixel[3] = {};
        ring.readRegion(pixel, 0, rowFirst ? 450 : 0, rowFirst ? 0 : 450, 1, 1);
        EXPECT_EQ(pixel[0], 2);
    }
}

TEST(MemoryStream, OverlappingStripsAndBands)
{
    cMemoryStream ring(2000, 1000, 1, 26, 26, 1, false, false, 3, 8);
    EXPECT_EQ(ring.marginAcross(), 28);
    EXPECT_EQ(ring.marginDown(), 28);
    ring.write(nullptr, makeStrip(0, 500, 100), 0, 0, 0, 500, 100, 1500);
    ring.write(nullptr, makeStrip(1, 500, 100), 400, 0, 0, 500, 100, 1500);
    // The newer strip's pixels win where the two overlap.
    EXPECT_EQ(ring.pendingStrips()[0].width, 400);
    EXPECT_EQ(ring.finalColumn(0), 400 + 500 - 28);
    ring.write(nullptr, makeStrip(2, 500, 100), 800, 0, 0, 500, 100, 1500);
    // A strip left of the last one starts the next row band: rows above it are final.
    ring.write(nullptr, makeStrip(3, 500, 100), 0, 90, 0, 500, 100, 1500);
    EXPECT_EQ(ring.finalRow(0), 90 - 28);
    EXPECT_EQ(ring.pendingStrips()[0].rows, 90); // the band below overlaps it
    uint8_t pixel[3] = {};
    ring.readRegion(pixel, 0, 450, 10, 1, 1);
    EXPECT_EQ(pixel[0], 1);
    ring.readRegion(pixel, 0, 10, 95, 1, 1);
    EXPECT_EQ(pixel[0], 3);
    EXPECT_EQ(pixel[1], 5);
    // Rows above the band are final; those the band still covers are not.
    EXPECT_TRUE(ring.waitForRegion(0, 0, 0, 2000, 62, nullptr, 0ms));
    EXPECT_FALSE(ring.waitForRegion(0, 0, 0, 2000, 100, nullptr, 0ms));
    // Without a release routine the ring frees what is still pending (checked by ASan).
}

TEST(MemoryStream, ANarrowColumnAndABandThatReachesTheEdgeAreFinalWithoutTheNextBand)
{
    // One column 11 wide, narrower than its margin (10 + 2): each strip below the last one
    // starts a new band, and a strip reaching the image's right edge ends its band there.
    cMemoryStream column(11, 3000, 1, 10, 10, 1, false, false, 3, 8);
    column.write(nullptr, makeStrip(0, 21, 1010), 0, 0, 0, 21, 1010, 63);
    EXPECT_TRUE(column.waitForRegion(0, 0, 0, 11, 998, nullptr, 0ms));
    EXPECT_FALSE(column.waitForRegion(0, 0, 0, 11, 1000, nullptr, 0ms));
    column.write(nullptr, makeStrip(1, 21, 1010), 0, 1000, 0, 21, 1010, 63);
    EXPECT_EQ(column.finalRow(0), 1000 - 12);
    EXPECT_TRUE(column.waitForRegion(0, 0, 768, 11, 256, nullptr, 0ms));
    // Three views across a 600-wide band: the band's last view makes its tiles final up to the
    // edge, also those the margin would have kept back.
    cMemoryStream band(600, 600, 1, 0, 0, 1, false, false, 3, 8);
    band.write(nullptr, makeStrip(0, 200, 200), 0, 0, 0, 200, 200, 600);
    band.write(nullptr, makeStrip(1, 200, 200), 200, 0, 0, 200, 200, 600);
    EXPECT_FALSE(band.waitForRegion(0, 256, 0, 256, 188, nullptr, 0ms));
    band.write(nullptr, makeStrip(2, 200, 200), 400, 0, 0, 200, 200, 600);
    EXPECT_EQ(band.finalColumn(0), 600);
    EXPECT_TRUE(band.waitForRegion(0, 512, 0, 88, 188, nullptr, 0ms));
    // Rows the next band will overlap (within the margin of 2) are not final yet.
    EXPECT_FALSE(band.waitForRegion(0, 0, 0, 256, 199, nullptr, 0ms));
}

TEST(MemoryStream, EndOfDataCompletesEveryLayerAndWakesReaders)
{
    cMemoryStream ring(500, 500, 3, 0, 0, 3, false, true, 1, 8);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        done = ring.waitForRegion(2, 0, 0, 500, 500, nullptr, 10s);
    });
    ring.write(nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ring.ended());
    EXPECT_EQ(ring.pendingCount(), 0);
}

TEST(MemoryImage, ClientsShareTheImageAndEveryStripComesBackOnce)
{
    constexpr int kWidth = 2000, kHeight = 2000, kStripWidth = 500, kRows = 100;
    constexpr int kStrips = (kWidth / kStripWidth) * (kHeight / kRows);
    cKov producer(0, 0);
    ASSERT_EQ(producer.memopen(kWidth, kHeight, 0, 0, false, 3, 8), 1);
    EXPECT_TRUE(producer.IsMemoryImage());
    producer.SetMemoryReleaseCallback(&Releases::routine);
    std::vector<std::atomic<int>> released(kStrips);

    // Eight readers, each through a copy of the producer, read every row band in order.
    std::atomic<bool> stop{false};
    std::atomic<int> readerFailures{0};
    std::vector<std::unique_ptr<cKov>> copies;
    for (int i = 0; i < 8; ++i) {
        copies.push_back(std::make_unique<cKov>(producer));
        ASSERT_TRUE(copies.back()->IsMemoryImage());
    }
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&, client = copies[i].get()] {
            std::vector<uint8_t> band(static_cast<size_t>(kWidth) * kRows * 3);
            for (int y = 0; y < kHeight; y += kRows)
                if (!client->ReadMemory(band.data(), 0, 0, y, kWidth, kRows, &stop, 20s))
                    ++readerFailures;
        });
    }
    std::mt19937 random(7);
    for (int s = 0; s < kStrips; ++s) {
        const int x = (s % (kWidth / kStripWidth)) * kStripWidth;
        const int y = (s / (kWidth / kStripWidth)) * kRows;
        ASSERT_EQ(producer.WriteMemory(&released[s], makeStrip(s, kStripWidth, kRows), x, y, kStripWidth, kRows,
                                       kStripWidth * 3),
                  1);
        if (random() % 8 == 0)
            std::this_thread::sleep_for(1ms);
    }
    producer.WriteMemory(nullptr, nullptr, 0, 0, 0, 0, 0);
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(readerFailures, 0);
    copies.clear();
    producer.CloseFile();
    for (int s = 0; s < kStrips; ++s)
        ASSERT_EQ(released[s], 1) << s;
}

TEST(MemoryImage, ReaderSeesTheProducersPixels)
{
    cKov producer(0, 0);
    ASSERT_EQ(producer.memopen(1000, 200, 0, 0, false, 3, 8), 1);
    cKov reader(producer);
    for (int s = 0; s < 4; ++s)
        producer.WriteMemory(nullptr, makeStrip(s, 500, 100), (s % 2) * 500, (s / 2) * 100, 500, 100, 1500);
    producer.WriteMemory(nullptr, nullptr, 0, 0, 0, 0, 0);
    std::vector<uint8_t> pixels(1000 * 200 * 3);
    ASSERT_TRUE(reader.ReadMemory(pixels.data(), 0, 0, 0, 1000, 200, nullptr, 1s));
    EXPECT_EQ(pixels[(150 * 1000 + 750) * 3], 3);
    EXPECT_EQ(pixels[(150 * 1000 + 750) * 3 + 1], 50);
    // No image in memory: nothing is written.
    cKov plain(0, 0);
    EXPECT_EQ(plain.WriteMemory(nullptr, pixels.data(), 0, 0, 1, 1, 3), 0);
    EXPECT_FALSE(plain.IsMemoryImage());
}

// An image opened in memory is the client's open image: its sizes, one tile of the whole
// image, the RGB output off and the view at the corner; a copy takes that state over.
TEST(MemoryImage, AnImageInMemoryIsTheClientsOpenImage)
{
    cKov client(0, 0);
    std::vector<int> events;
    client.SetEventCallback(&events, [](void* data, int code) { static_cast<std::vector<int>*>(data)->push_back(code); });
    ASSERT_EQ(client.memopen(640, 480, 3, 0, 0, 1, false, false, 3, 8), 1);
    EXPECT_EQ(client.GetImageWidth(), 640);
    EXPECT_EQ(client.GetImageHeight(), 480);
    EXPECT_EQ(client.GetTileWidth(), 640);
    EXPECT_EQ(client.GetTileHeight(), 480);
    EXPECT_EQ(client.GetInputWidth(), 640);
    EXPECT_EQ(client.GetInputHeight(), 480);
    EXPECT_EQ(client.GetRGBOutput(), 0);
    int x = -1, y = -1, w = 0, h = 0, code = 0;
    double zx = 0, zy = 0, f = 0;
    client.GetViewRegion(&x, &y, &w, &h, &zx, &zy, &f, &code);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(zx, 1.0);
    EXPECT_EQ(zy, 1.0);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(client.GetPrefetch());
    EXPECT_EQ(events, std::vector<int>{0});
    // The switch is the image's: set, it is told once.
    client.SetRGBOutput(1);
    client.SetRGBOutput(1);
    EXPECT_EQ(client.GetRGBOutput(), 1);
    EXPECT_EQ(events, (std::vector<int>{0, 4}));

    cKov copy(client);
    ASSERT_TRUE(copy.IsMemoryImage());
    EXPECT_EQ(copy.GetImageWidth(), 640);
    EXPECT_EQ(copy.GetTileHeight(), 480);
    EXPECT_EQ(copy.GetRGBOutput(), 1);
    copy.GetViewRegion(&x, &y, &w, &h, &zx, &zy, &f, &code);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(code, 3);
    client.CloseFile();
    EXPECT_EQ(client.GetImageWidth(), 0);
    EXPECT_EQ(client.GetRGBOutput(), 1);
}

} // namespace

namespace {

std::vector<std::string> gLogged;

void keepLine(void*, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gLogged.emplace_back(text);
}

} // namespace

// Framework messages: formatted and cut to the log channel's length, nothing
// while logging is off; the client names its numeric locale and the thread's own.
TEST(FrameworkClient, LogMessageAndLocales)
{
    cKov client(0, 0);
    gLogged.clear();
    client.LogMessage("silent %d", 1);
    EXPECT_TRUE(gLogged.empty());
    client.Init(nullptr, &keepLine);
    gLogged.clear();
    client.LogMessage("block %d of %s", 7, "markup");
    client.LogMessage("%s", std::string(3000, 'x').c_str());
    client.LogMessage(nullptr);
    ASSERT_EQ(gLogged.size(), 3u);
    EXPECT_NE(gLogged[0].find("block 7 of markup"), std::string::npos);
    // Cut to the channel's 2048 bytes (its prefix included).
    const auto kept = std::count(gLogged[1].begin(), gLogged[1].end(), 'x');
    EXPECT_LE(kept, 2047);
    EXPECT_GT(kept, 2000);
    // Numbers are written with a full stop whatever the thread's locale says.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (!std::setlocale(LC_NUMERIC, name))
            continue;
        client.LogMessage("zoom %.2f", 0.5);
        std::setlocale(LC_NUMERIC, "C");
        EXPECT_NE(gLogged.back().find("zoom 0.50"), std::string::npos) << name;
        break;
    }
    EXPECT_STREQ(client.GetLocale(), "English_United States.1252");
    ASSERT_EQ(client.memopen(64, 64, 0, 0, false, 3, 8), 1);
    EXPECT_STREQ(client.GetSavedLocale(), std::setlocale(LC_NUMERIC, nullptr));
}
