// The folder listing over real slide files: every kind the listing counts is listed, with the
// size each reports; files that do not open, and pictures of kinds it does not count, are left out.
#include "LocalTestSupport.h"

#include "file/cImageDirLocal.h"
#include "testing/MiraxWriter.h"
#include "testing/NdpiWriter.h"
#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"
#include "vendor/OpenSlideLibrary.h"

#include <gtest/gtest.h>

using localtest::LoggingContext;

namespace {

// Loads a folder of generated slides and pictures through one cImageDirLocal and looks its entries
// up by name. Each test writes its files first and calls directory.load afterwards, then reads the
// result through names and find. The directory object reaches the folder through connection, whose
// path SetUp fills in. Messages from the load collect in log, whose text is printed when the load
// fails.
class ListingTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        cImageFileLocal::install();
        folder = env.path("slides");
        std::filesystem::create_directories(folder);
        // folder is a member, so the characters behind c_str() stay valid until the test ends,
        // provided nothing reassigns it.
        connection.path = folder.c_str();
    }

    fixture::Image pattern(int w, int h)
    {
        return fixture::Image::generate(w, h, [](int x, int y) { return fixture::patternAt(x, y); });
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < directory.count(); ++i)
            out.push_back(directory.entry(i)->name.str());
        return out;
    }

    // Gives null for a name that is not listed. Tests use that to assert absence, and have to
    // assert presence before they dereference.
    const cImageDirEntry* find(const std::string& name) const
    {
        for (int i = 0; i < directory.count(); ++i)
            if (directory.entry(i)->name == name.c_str())
                return directory.entry(i);
        return nullptr;
    }

    std::filesystem::path folder;
    cRemoteConnection connection;
    // Has to stay below connection: members are built in order and destroyed in reverse, so the
    // connection exists for as long as the directory points to it.
    cImageDirLocal directory{&connection};
    LoggingContext log;
};

TEST_F(ListingTest, EveryCountedKindThatOpensIsListed)
{
    ASSERT_TRUE(fixture::writeJpeg(folder / "photo.jpg", pattern(320, 200)));
    ASSERT_TRUE(fixture::writeJpeg(folder / "photot.jpg", pattern(32, 20))); // its thumbnail
    ASSERT_TRUE(fixture::writePpm(folder / "frame.ppm", pattern(300, 100)));
    fixture::SlidePlan plan;
    plan.width = 600;
    plan.height = 400;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(folder / "scan.tif", plan, &error)) << error;
    ASSERT_TRUE(fixture::writeFile(folder / "broken.jpg", "not a picture"));
    // A complete header for 4 x 4 RGB pixels, with none of the 4 * 4 * 3 = 48 sample bytes behind
    // it.
    ASSERT_TRUE(fixture::writeFile(folder / "broken.ppm", "P6\n4 4\n255\n"));
    ASSERT_TRUE(fixture::writeFile(folder / "notes.txt", "100 100"));

    ASSERT_TRUE(directory.load(log.context, false, false, false, false)) << log.errorText();
    // A PPM picture opens as a slide, but the listing does not count its kind.
    EXPECT_EQ(names(), (std::vector<std::string>{"photo.jpg", "scan.tif"}));
    ASSERT_TRUE(find("photo.jpg"));
    EXPECT_EQ(find("photo.jpg")->width, 320);
    EXPECT_EQ(find("photo.jpg")->height, 200);
    EXPECT_TRUE(find("photo.jpg")->hasThumbnail);
    EXPECT_FALSE(find("frame.ppm"));
    EXPECT_FALSE(find("broken.ppm"));
}

TEST_F(ListingTest, NanoZoomerAndMiraxSlidesAreListedWithTheirSizes)
{
    if (!OpenSlideLibrary::api())
        GTEST_SKIP() << "OpenSlide is not installed";
    std::string error;
    ASSERT_TRUE(fixture::writeNdpi(folder / "scan.ndpi", fixture::NdpiPlan{}, &error)) << error;
    ASSERT_TRUE(fixture::writeMirax(folder / "scan.mrxs", fixture::MiraxPlan{}, &error)) << error;
    // Three bytes of a little-endian TIFF signature; even the 8-byte file header is incomplete.
    ASSERT_TRUE(fixture::writeFile(folder / "broken.ndpi", "II*"));

    ASSERT_TRUE(directory.load(log.context, false, false, false, false)) << log.errorText();
    EXPECT_FALSE(find("broken.ndpi"));
    const struct {
        const char* name;
        int width, height, compressionType;
    } cases[] = {{"scan.ndpi", 1000, 760, 13}, {"scan.mrxs", 2048, 1024, 16}};
    for (const auto& c : cases) {
        const cImageDirEntry* entry = find(c.name);
        // Leaves the test at once, because the checks below dereference entry; a missing first
        // slide therefore hides the result for the second.
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->width, c.width) << c.name;
        EXPECT_EQ(entry->height, c.height) << c.name;
        EXPECT_EQ(entry->compressionType, c.compressionType) << c.name;
        EXPECT_TRUE(entry->hasThumbnail) << c.name;
    }
}

} // namespace
