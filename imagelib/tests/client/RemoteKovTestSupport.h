#pragma once
// Shared by the tests of remote slides through the image access client: the fixture slide, both
// on disk and on the fake image server, a log collector that worker threads may write to, and
// small readers of tiles and pictures.
#include "client/cImageFileCache.h"
#include "client/cKov.h"

#include "testing/EndAfter.h"
#include "testing/FakeImageServer.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace remotekov {

constexpr const char* kSlidePath = "/slides/a.kvd";

// 1024 x 768 in 256-pixel tiles (levels of 4 x 3, 2 x 2 and 1 x 1 tiles), RGB JPEG with shared
// tables as the server sends them, with thumbnail, label and macro.
inline fixture::SlidePlan slidePlan()
{
    fixture::SlidePlan plan;
    plan.width = 1024;
    plan.height = 768;
    plan.levels = 3;
    plan.compression = fixture::TiffCompression::Jpeg;
    plan.jpegYCbCr = false;
    plan.description = "Velmora Image Library v11\r\n1024x768|AppMag = 20|MPP = 0.5";
    plan.thumbnail = fixture::PicturePlan{512, 384}; // large enough that the open reads no tiles
    plan.label = fixture::PicturePlan{200, 100};
    plan.macro = fixture::PicturePlan{300, 120};
    return plan;
}

// Log lines of a client, from any thread.
struct LogLines {
    mutable std::mutex mutex;
    std::vector<std::string> lines;

    static void collect(void* self, const char* format, ...)
    {
        if (!format)
            return;
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        auto* me = static_cast<LogLines*>(self);
        std::lock_guard<std::mutex> guard(me->mutex);
        me->lines.emplace_back(text);
    }
    bool contains(const std::string& part) const { return count(part) > 0; }
    int count(const std::string& part) const
    {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const auto& line : lines)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> snapshot() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
};

// How long a wait for an event lasts before the test calls it lost: far beyond what any event
// of these tests takes on a loaded machine.
inline constexpr int kEventWaitMs = 60000;

// Waits (bounded) until `done` holds; its last answer.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = kEventWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Cuts `server` unless disarmed within `ms`: a wait on it without its own bound then ends, and
// the test can tell (fired).
class ServerWatchdog : public fixture::EndAfter {
public:
    explicit ServerWatchdog(fixture::FakeImageServer& server, int ms = kEventWaitMs)
        : EndAfter(std::chrono::milliseconds(ms), [&server] { server.stop(); })
    {
    }
    void disarm() { dismiss(); }
};

// The decoded tile as the client's tile reader hands it out; empty when it failed.
inline std::string readTile(cKov& client, int entry, int column, int row)
{
    uint8_t* pixels = nullptr;
    int size = 0;
    uint8_t fresh = 0;
    if (!cKov::GetTile(&client, entry, column, row, &pixels, &size, &fresh))
        return {};
    std::string bytes(reinterpret_cast<const char*>(pixels), static_cast<size_t>(size));
    client.GetCache()->unlock();
    return bytes;
}

inline fixture::Image asImage(const std::unique_ptr<uint8_t[]>& pixels, int width, int height)
{
    fixture::Image image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.pixels.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * 3);
    return image;
}

// A test with the fixture slide written to its temporary folder and served at kSlidePath.
class RemoteSlideTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.ok());
        plan = slidePlan();
        localPath = env.path("a.kvd").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(localPath, plan, &error)) << error;
        ASSERT_TRUE(server.addSlide(kSlidePath, localPath, &error)) << error;
    }

    std::string location(const std::string& path = kSlidePath) const { return server.location(path); }

    fixture::FakeImageServer server;
    fixture::SlidePlan plan;
    std::string localPath;
};

} // namespace remotekov
