// Renaming the open slide through the client: the readers of every client of the shared file
// are kept out while the rename closes them, and the renaming client shows the slide again
// under its new name.
#include "FakeImageFile.h"

#include "testing/SlideWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using kovtest::FakeFileTest;
using kovtest::hooks;

bool readOneTile(cKov& client, int column, int row)
{
    uint8_t* pixels = nullptr;
    int size = 0;
    uint8_t fresh = 0;
    if (!cKov::GetTile(&client, 0, column, row, &pixels, &size, &fresh))
        return false;
    client.GetCache()->unlock();
    return pixels != nullptr && size > 0;
}

// A second client is inside a block read of the shared file when the first renames it: the
// rename waits until that read is done.
TEST_F(FakeFileTest, RenameWaitsForReadersOfOtherClientsOfTheFile)
{
    plan().width = 4096;
    plan().height = 4096;
    auto first = makeClient();
    cKov second(first->GetCache(), nullptr);
    ASSERT_TRUE(first->OpenFile(slidePath.c_str(), 1));
    ASSERT_TRUE(second.OpenFile(slidePath.c_str(), 1));
    ASSERT_EQ(first->GetImageFile(), second.GetImageFile());

    std::mutex lock;
    std::condition_variable changed;
    bool reading = false, readerIn = false, renameIn = false, overlapped = false;
    hooks().beforeRead = [&] {
        std::unique_lock<std::mutex> hold(lock);
        reading = readerIn = true;
        changed.notify_all();
        // A rename that does not wait comes in now; one that waits cannot, and the read ends.
        changed.wait_for(hold, std::chrono::milliseconds(300), [&] { return renameIn; });
        reading = false;
    };
    const std::string target = env.path("renamed.kvd").string();
    hooks().rename = [&](cImageFile& file, const char* newPath) {
        std::lock_guard<std::mutex> hold(lock);
        renameIn = true;
        overlapped = reading;
        changed.notify_all();
        file.renamedPath = newPath;
        return true;
    };

    std::thread reader([&] { readOneTile(second, 3, 4); });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return readerIn; });
    }
    first->SetView(1000, 900, 200, 100, 1.0, 1.0, 0.0, 0);
    EXPECT_TRUE(first->RenameFile(target.c_str()));
    reader.join();
    EXPECT_TRUE(renameIn);
    EXPECT_FALSE(overlapped) << "the rename closed the readers while another client was reading";
    hooks().beforeRead = nullptr;

    // The renaming client shows the slide again under its new name, where it was.
    ASSERT_TRUE(first->IsOpen());
    EXPECT_STREQ(first->GetImagePath(), target.c_str());
    EXPECT_EQ(first->GetViewX(), 1000);
    EXPECT_EQ(first->GetViewY(), 900);
    EXPECT_TRUE(readOneTile(*first, 1, 1));
}

class KovRenameSlideTest : public fixture::TempEnvTest {};

// On real files: the slide is renamed with its side file while another client of the same file
// keeps reading it, and the renaming client reads the slide under its new name afterwards.
TEST_F(KovRenameSlideTest, ASharedSlideIsRenamedAndReopensUnderItsNewName)
{
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 2048;
    plan.levels = 2;
    plan.tileWidth = 256;
    plan.tileHeight = 256;
    plan.compression = fixture::TiffCompression::Lzw;
    std::string error;
    const auto slide = env.path("a.tif");
    ASSERT_TRUE(fixture::writeSlide(slide, plan, &error)) << error;
    ASSERT_TRUE(fixture::writeFile(env.path("a.xml"), "<Annotations/>"));

    cKov first(0, 64LL << 20);
    cKov second(first.GetCache(), nullptr);
    ASSERT_TRUE(first.OpenFile(slide.c_str(), 1));
    ASSERT_TRUE(second.OpenFile(slide.c_str(), 1));
    first.SetProgressiveRendering(true);

    std::atomic<bool> stop{false};
    std::thread reader([&] {
        for (int i = 0; !stop; ++i)
            readOneTile(second, i % 8, (i / 8) % 8); // fails once the readers are closed
    });
    const auto target = env.path("b.tif");
    const bool renamed = first.RenameFile(target.c_str());
    stop = true;
    reader.join();
    ASSERT_TRUE(renamed) << first.GetLastError().c_str();
    EXPECT_FALSE(std::filesystem::exists(slide));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(env.path("b.xml")));
    ASSERT_TRUE(first.IsOpen());
    EXPECT_STREQ(first.GetImagePath(), target.c_str());
    EXPECT_TRUE(readOneTile(first, 2, 3));
}

} // namespace
