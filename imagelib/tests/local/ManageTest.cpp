// Renaming, moving, copying and removing local slides: side files travel with the slide, an
// existing target is never replaced, sets (composites, ".vms" lists, Mirax folders, Ptm
// folders) are handled as a whole, and errors reach the messenger with their codes.
#include "LocalTestSupport.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using localtest::LoggingContext;
using localtest::Slide;

namespace {

namespace fs = std::filesystem;

// Runs rename, move, copy and remove on small files named like slides, then looks at the disk and
// at the error code and text kept in log. The tests lay files out with put under dir, wrap a path
// in a Slide and call the operation with log.context. File contents are mostly short markers, so a
// file that was moved can be told from one that was overwritten. After a successful rename or move
// the tests build a new Slide on the new path. One log serves the whole test, so its line counts
// add up over the operations.
class ManageTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        dir = env.path("s");
        fs::create_directories(dir);
    }
    // Creates the parent folders too, so paths such as "tiles/m2.jp2" need no preparation. A
    // failed ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling
    // test goes on.
    void put(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(fixture::writeFile(path, text));
    }
    // A file that cannot be read yields "<missing>", so a comparison with the expected content
    // fails with a readable value instead of an exception.
    std::string text(const fs::path& path) { return fixture::readFile(path).value_or("<missing>"); }

    // A slide with one side file of every kind.
    void slideWithSideFiles(const std::string& base)
    {
        // The slide holds "image" and each side file its own suffix, for example "side .xml" in
        // "a.xml", so content that lands under the wrong name shows up.
        put(dir / (base + ".kvd"), "image");
        for (const char* side : {".kvd.txt", ".prescan", ".xml", "_ADJ.xml", "M.kvd", "L.jpg", "T.tif"})
            put(dir / (base + side), std::string("side ") + side);
    }

    fs::path dir;
    LoggingContext log;
};

// The same seven suffixes that slideWithSideFiles writes; both lists have to change together. They
// are appended to the base name without its extension: "a" gives "a.kvd.txt", "a_ADJ.xml" and
// "aM.kvd".
const char* const kSides[] = {".kvd.txt", ".prescan", ".xml", "_ADJ.xml", "M.kvd", "L.jpg", "T.tif"};

TEST_F(ManageTest, RenameTakesEverySideFileAlong)
{
    slideWithSideFiles("a");
    Slide slide(dir / "a.kvd");
    ASSERT_TRUE(slide->rename(log.context, (dir / "b.kvd").c_str())) << log.errorText();
    EXPECT_EQ(text(dir / "b.kvd"), "image");
    for (const char* side : kSides) {
        EXPECT_FALSE(fs::exists(dir / (std::string("a") + side))) << side;
        EXPECT_EQ(text(dir / (std::string("b") + side)), std::string("side ") + side);
    }
    // Counted before the next rename, which would add lines of its own to the same log.
    EXPECT_EQ(log.countLines("Macro image file \""), 1);
    EXPECT_EQ(log.countLines("Annotations file \""), 1);
    EXPECT_EQ(log.countLines("Image file \"" + (dir / "a.kvd").string() + "\" renamed to"), 1);

    // A relative name stays in the slide's folder; an existing folder takes the old file name.
    Slide renamed(dir / "b.kvd");
    ASSERT_TRUE(renamed->rename(log.context, "c.kvd")) << log.errorText();
    EXPECT_TRUE(fs::exists(dir / "c.kvd"));
    EXPECT_TRUE(fs::exists(dir / "cT.tif"));
    fs::create_directories(dir / "sub");
    Slide again(dir / "c.kvd");
    ASSERT_TRUE(again->rename(log.context, (dir / "sub").c_str())) << log.errorText();
    EXPECT_TRUE(fs::exists(dir / "sub" / "c.kvd"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "c.xml"));
}

TEST_F(ManageTest, RenameRefusesAnExistingTargetAndLosesNothing)
{
    slideWithSideFiles("a");
    put(dir / "b.kvd", "other slide");
    Slide slide(dir / "a.kvd");
    EXPECT_FALSE(slide->rename(log.context, (dir / "b.kvd").c_str()));
    EXPECT_EQ(log.errorCode(), 258);
    EXPECT_NE(log.errorText().find("Rename error - output file already exists"), std::string::npos);
    EXPECT_EQ(text(dir / "b.kvd"), "other slide");
    EXPECT_EQ(text(dir / "a.kvd"), "image");
    EXPECT_EQ(text(dir / "a.xml"), "side .xml"); // nothing moved before the refusal

    // A side file in the way refuses the same way.
    put(dir / "c.xml", "annotations of c");
    // "c.kvd" itself is free and only "c.xml" is taken, so the refusal has to come from looking at
    // the side file targets. "aM.kvd" still being there shows that this one was not moved ahead of
    // the refusal.
    EXPECT_FALSE(slide->rename(log.context, (dir / "c.kvd").c_str()));
    EXPECT_EQ(log.errorCode(), 258);
    EXPECT_EQ(text(dir / "c.xml"), "annotations of c");
    EXPECT_FALSE(fs::exists(dir / "c.kvd"));
    EXPECT_TRUE(fs::exists(dir / "aM.kvd"));

    EXPECT_FALSE(slide->rename(log.context, (dir / "a.kvd").c_str()));
    EXPECT_NE(log.errorText().find("Can't rename a file to itself"), std::string::npos);

    put(dir / "set.vms", "ImageFile=x.jpg\n");
    Slide vms(dir / "set.vms");
    // The target name is free here. A ".vms" list is refused for its kind, and 261 tells that
    // apart from the 258 of an occupied target.
    EXPECT_FALSE(vms->rename(log.context, "other.vms"));
    EXPECT_EQ(log.errorCode(), 261);

    // The slide is given by a relative path and the target by an absolute one; this pairing has
    // its own code, 257.
    Slide relative("a.kvd");
    EXPECT_FALSE(relative->rename(log.context, "/tmp/x.kvd"));
    EXPECT_EQ(log.errorCode(), 257);
}

// The operations hand the callback a plain integer, so the tests pass the address of a ProgressLog
// through it. The object has to live until the operation returns.
struct ProgressLog {
    std::vector<int> values;
    static void callback(intptr_t self, int32_t value) { reinterpret_cast<ProgressLog*>(self)->values.push_back(value); }
};

TEST_F(ManageTest, MoveCreatesTheFolderChainAndRefusesTargetsInTheWay)
{
    slideWithSideFiles("a");
    ProgressLog progress;
    Slide slide(dir / "a.kvd");
    const fs::path target = env.path("x/y/z");
    ASSERT_TRUE(slide->move(log.context, target.c_str(), reinterpret_cast<intptr_t>(&progress), &ProgressLog::callback))
        << log.errorText();
    EXPECT_EQ(text(target / "a.kvd"), "image");
    for (const char* side : kSides) {
        EXPECT_FALSE(fs::exists(dir / (std::string("a") + side))) << side;
        EXPECT_TRUE(fs::exists(target / (std::string("a") + side))) << side;
    }
    // Stops here when nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.back(), 100);
    // Equal neighbours pass as sorted: progress may repeat a value but not fall back.
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));

    // Back into the first folder, where another a.kvd now lies.
    put(dir / "a.kvd", "newer slide");
    Slide moved(target / "a.kvd");
    // A null callback is accepted: progress reporting is optional.
    EXPECT_FALSE(moved->move(log.context, dir.c_str(), 0, nullptr));
    EXPECT_EQ(log.errorCode(), 283);
    EXPECT_NE(log.errorText().find("Destination file already exists"), std::string::npos);
    EXPECT_EQ(text(dir / "a.kvd"), "newer slide");
    EXPECT_TRUE(fs::exists(target / "a.kvd"));

    // A plain file stands where the target folder would have to be. That gives 284, not the 283 of
    // an occupied file name.
    put(env.path("plain"), "a file");
    EXPECT_FALSE(moved->move(log.context, env.path("plain").c_str(), 0, nullptr));
    EXPECT_EQ(log.errorCode(), 284);
}

TEST_F(ManageTest, CopyStreamsInChunksAndKeepsTheSource)
{
    // At most 131072 bytes go in one chunk, so 300000 bytes split into 131072, 131072 and 37856.
    std::string big(300000, 'x');
    // i * 31 alone repeats every 256 bytes, and chunks of 131072 bytes, a multiple of 256, would
    // then all begin alike. Adding i / 977 breaks the repetition: byte 0 is 0 and byte 131072 is
    // 134 modulo 256, so swapped or repeated chunks fail the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + i / 977);
    put(dir / "a.kvd", big);
    put(dir / "a.xml", "<Annotations/>");
    ProgressLog progress;
    Slide slide(dir / "a.kvd");
    const fs::path target = env.path("copies");
    ASSERT_TRUE(slide->copy(log.context, target.c_str(), reinterpret_cast<intptr_t>(&progress), &ProgressLog::callback))
        << log.errorText();
    EXPECT_EQ(text(target / "a.kvd"), big);
    EXPECT_EQ(text(target / "a.xml"), "<Annotations/>");
    EXPECT_EQ(text(dir / "a.kvd"), big);
    // The annotations in one step, the image in three chunks of at most 128 KiB.
    EXPECT_EQ(progress.values.size(), 4u);
    EXPECT_EQ(progress.values.back(), 100);

    // The folder now holds the copy. The code is the 283 that move gives for an existing target,
    // so only the message tells the two cases apart.
    EXPECT_FALSE(slide->copy(log.context, target.c_str(), 0, nullptr));
    EXPECT_EQ(log.errorCode(), 283);
    EXPECT_NE(log.errorText().find("Can't copy a file to itself"), std::string::npos);
    EXPECT_EQ(text(target / "a.kvd"), big);
}

TEST_F(ManageTest, MoveToAnotherFileSystemCopiesAndDeletesTheSource)
{
    // A plain rename cannot cross file systems, so the copy-and-delete path needs a target on
    // another device. The test is skipped when "/dev/shm" is absent, not writable or on the same
    // device as dir.
    struct stat here {}, there {};
    if (stat(dir.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const fs::path target = fs::path("/dev/shm") / ("lucivue-move-" + std::to_string(getpid()));
    put(dir / "a.kvd", std::string(200000, 'q'));
    put(dir / "aT.tif", "thumb");
    Slide slide(dir / "a.kvd");
    ProgressLog progress;
    // The result is kept and asserted only after the clean-up. The target lies outside the test's
    // own folder, and a failing ASSERT_TRUE here would return and leave it behind.
    const bool moved =
        slide->move(log.context, target.c_str(), reinterpret_cast<intptr_t>(&progress), &ProgressLog::callback);
    // Read before remove_all deletes the copy.
    const std::string copied = text(target / "a.kvd");
    fs::remove_all(target);
    ASSERT_TRUE(moved) << log.errorText();
    EXPECT_EQ(copied, std::string(200000, 'q'));
    EXPECT_FALSE(fs::exists(dir / "a.kvd"));
    EXPECT_FALSE(fs::exists(dir / "aT.tif"));
    EXPECT_EQ(progress.values.back(), 100);
}

TEST_F(ManageTest, RemoveDeletesTheSlideItsSideFilesAndItsSet)
{
    slideWithSideFiles("a");
    Slide slide(dir / "a.kvd");
    ASSERT_TRUE(slide->remove(log.context)) << log.errorText();
    // An empty folder covers the slide and all seven side files in one check.
    EXPECT_TRUE(fs::is_empty(dir));

    // A composite deletes its members; comment, metadata and layer lines name none.
    put(dir / "m1.tif", "1");
    put(dir / "tiles/m2.jp2", "2");
    put(dir / "keep.tif", "3");
    // Only "m1.tif" and "tiles/m2.jp2" are members. "keep.tif" appears in a comment line and as a
    // metadata value, so it would be deleted if either were taken for a member line.
    put(dir / "set.ktc", "# keep.tif 0 0\nm1.tif 0 0\nScanRes = keep.tif\nlayer 1\ntiles/m2.jp2 0 100\n");
    Slide composite(dir / "set.ktc");
    ASSERT_TRUE(composite->remove(log.context)) << log.errorText();
    EXPECT_FALSE(fs::exists(dir / "m1.tif"));
    EXPECT_FALSE(fs::exists(dir / "tiles/m2.jp2"));
    EXPECT_FALSE(fs::exists(dir / "set.ktc"));
    EXPECT_TRUE(fs::exists(dir / "keep.tif"));

    // A member outside the list's folder refuses the whole remove.
    put(env.path("outside.tif"), "not ours");
    // The acceptable member comes first. "keep.tif" surviving therefore shows that the whole list
    // is checked before anything is deleted.
    put(dir / "bad.ktc", "keep.tif 0 0\n../outside.tif 0 0\n");
    Slide bad(dir / "bad.ktc");
    EXPECT_FALSE(bad->remove(log.context));
    EXPECT_EQ(log.errorCode(), 254);
    EXPECT_TRUE(fs::exists(env.path("outside.tif")));
    EXPECT_TRUE(fs::exists(dir / "keep.tif"));
    EXPECT_TRUE(fs::exists(dir / "bad.ktc"));

    // A composite whose list does not exist fails with the same 254 as one with a member outside
    // its folder.
    Slide missing(dir / "gone.ktc");
    EXPECT_FALSE(missing->remove(log.context));
    EXPECT_EQ(log.errorCode(), 254);

    // A fused set takes its adjustment file along.
    put(dir / "Fused.kzq", "<ImageList/>");
    put(dir / "Fused_adj.xml", "<adj/>");
    Slide fused(dir / "Fused.kzq");
    ASSERT_TRUE(fused->remove(log.context)) << log.errorText();
    EXPECT_FALSE(fs::exists(dir / "Fused_adj.xml"));
}

TEST_F(ManageTest, MiraxAndPtmSetsAreHandledAsAWhole)
{
    // A Mirax slide removed through the "Slidedat.ini" inside its folder.
    put(dir / "m.mrxs", "mrxs");
    put(dir / "m/Slidedat.ini", "[GENERAL]\n");
    put(dir / "m/Data0000.dat", "data");
    // The path points inside the set, so the remove has to go up from "m/Slidedat.ini" to the
    // folder "m" and to "m.mrxs" beside it.
    Slide mirax(dir / "m/Slidedat.ini");
    ASSERT_TRUE(mirax->remove(log.context)) << log.errorText();
    EXPECT_FALSE(fs::exists(dir / "m.mrxs"));
    EXPECT_FALSE(fs::exists(dir / "m"));

    // Renamed, its folder follows; moved, both go.
    put(dir / "n.mrxs", "mrxs");
    put(dir / "n/Slidedat.ini", "[GENERAL]\n");
    Slide n(dir / "n.mrxs");
    ASSERT_TRUE(n->rename(log.context, "p.mrxs")) << log.errorText();
    EXPECT_TRUE(fs::exists(dir / "p.mrxs"));
    EXPECT_TRUE(fs::exists(dir / "p/Slidedat.ini"));
    Slide p(dir / "p.mrxs");
    ASSERT_TRUE(p->move(log.context, env.path("elsewhere").c_str(), 0, nullptr)) << log.errorText();
    EXPECT_TRUE(fs::exists(env.path("elsewhere/p.mrxs")));
    EXPECT_TRUE(fs::exists(env.path("elsewhere/p/Slidedat.ini")));
    EXPECT_FALSE(fs::exists(dir / "p"));

    // A Ptm folder is copied file by file, and removed with its files.
    put(dir / "scan/FinalScan.ini", "[Header]\n");
    put(dir / "scan/Da1.jpg", "frame");
    // The slide path is the folder itself, not a file in it, and the copy keeps that folder's
    // name: "copies/scan".
    Slide ptm(dir / "scan");
    ASSERT_TRUE(ptm->copy(log.context, env.path("copies").c_str(), 0, nullptr)) << log.errorText();
    EXPECT_EQ(text(env.path("copies/scan/Da1.jpg")), "frame");
    ASSERT_TRUE(ptm->remove(log.context)) << log.errorText();
    EXPECT_FALSE(fs::exists(dir / "scan"));
}

TEST_F(ManageTest, VmsListsNamingTooManyComponentsAreNotMoved)
{
    std::string list = "[Virtual Microscope Specimen]\n";
    // Eleven components, "f0.jpg" to "f10.jpg", are too many, while the list of two further down
    // passes. The exact limit between them is not pinned here.
    for (int i = 0; i < 11; ++i) {
        list += "ImageFile(" + std::to_string(i) + ")=f" + std::to_string(i) + ".jpg\n";
        put(dir / ("f" + std::to_string(i) + ".jpg"), "jpeg");
    }
    put(dir / "big.vms", list);
    Slide slide(dir / "big.vms");
    EXPECT_FALSE(slide->move(log.context, env.path("out").c_str(), 0, nullptr));
    EXPECT_EQ(log.errorCode(), 282);
    EXPECT_NE(log.errorText().find("contains to many component files"), std::string::npos);
    // The last component is still in place, so the refusal did not leave it moved.
    EXPECT_TRUE(fs::exists(dir / "f10.jpg"));

    // Relies on "f1.jpg" and "f2.jpg" from the loop above, which the refused move left in dir.
    put(dir / "small.vms", "ImageFile=f1.jpg\nMapFile=f2.jpg\n");
    Slide small(dir / "small.vms");
    ASSERT_TRUE(small->copy(log.context, env.path("out").c_str(), 0, nullptr)) << log.errorText();
    EXPECT_TRUE(fs::exists(env.path("out/small.vms")));
    EXPECT_TRUE(fs::exists(env.path("out/f2.jpg")));
    // Deletes "f1.jpg" although "big.vms" names it too: a component shared with another list is
    // not spared.
    ASSERT_TRUE(small->remove(log.context)) << log.errorText();
    EXPECT_FALSE(fs::exists(dir / "f1.jpg"));
    EXPECT_FALSE(fs::exists(dir / "small.vms"));
}

} // namespace
