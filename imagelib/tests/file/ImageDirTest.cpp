/*
 * Checks folder listings from two sources: local directories read through cImageDirLocal and
 * server folders read through cImageDirRemote. The local tests install StandInSlide as the
 * constructor for local slides, write small text files as slides, call load and then compare
 * names, order and fields of the entries. The remote tests run against a FakeImageServer, whose
 * recorded requests show which commands a listing, a picture or a title change sends. Both
 * constructors are set through static functions on cImageFile, so each fixture installs its own in
 * SetUp and resets it to null in TearDown. Between the two groups, parseListingLine is tested
 * alone, with one line per case and no server.
 */
#include "RemoteFileTestSupport.h"

#include "file/cImageDir.h"
#include "file/cImageDirLocal.h"
#include "file/cImageDirRemote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using fixture::FakeImageServer;
using remotefiletest::LoggingContext;

namespace {

// ---------------------------------------------------------------------------------------------
// Local folders, listed through a stand-in for the local slide class: a "slide" is a text file
// "<width> <height> <has thumbnail> <description>", a file starting with "!" cannot be read, and
// a folder holding "FinalScan.ini" opens as a slide described by that file.

class StandInSlide : public cImageFile {
public:
    // Static because the directory builds the slides itself and the tests hold none of them. The
    // count includes calls of getInfo that fail, and it carries over from test to test, so SetUp
    // has to reset it.
    static inline std::atomic<int> described{0};
    // Paths of the slides whose thumbnail was asked for, in call order. An empty list proves that
    // no slide was asked for a picture. Unlike the counter it has no protection against use from
    // several threads.
    static inline std::vector<std::string> pictures;

    using cImageFile::cImageFile;
    // Closing here, not in the base destructor, means that a virtual call made by close() can
    // still reach this class's overrides.
    ~StandInSlide() override { close(); }

    // Has the signature setLocalConstructor expects. The object comes from new as a bare pointer,
    // so whoever calls this has to delete it.
    static cImageFile* construct(cRemoteConnection* connection) { return new StandInSlide(connection); }

    bool open(cClientContext&, bool) override { return false; }
    bool reopen(cClientContext&, cImageFile&) override { return false; }
    bool getInfo(cClientContext& context, int* w, int* h, int* d, int* tw, int* th, float* size, int* type,
                 int* quality, cString*, bool* thumb, bool* macroPresent, bool* labelPresent, cString* outTitle,
                 cString* outDescription) override
    {
        // Counted before anything can fail, so the number means attempts to describe a slide, not
        // successes.
        ++described;
        std::string path = connection()->path.str();
        // Lets one class serve both kinds of slide. In a folder without FinalScan.ini the stream
        // does not open, the text stays empty and the check below fails, which is how an ordinary
        // folder is told from a slide folder.
        if (std::filesystem::is_directory(path))
            path += "/FinalScan.ini";
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int hasThumb = 0;
        char description[256] = "";
        // Three converted numbers are enough, since the description may be missing. "1000 800 1
        // plain" gives width 1000, height 800, a thumbnail and "plain". The limit of 255
        // characters leaves room in the array for the closing zero. An empty or absent file is
        // refused in the same way as one starting with "!".
        if (text.empty() || text[0] == '!' ||
            std::sscanf(text.c_str(), "%d %d %d %255[^\n]", w, h, &hasThumb, description) < 3) {
            context.messenger.reportError(130, "cannot read %s", path.c_str());
            return false;
        }
        *d = 1;
        *tw = 256;
        *th = 256;
        *size = 1234.0f;
        *type = 2;
        *quality = 80;
        *thumb = hasThumb != 0;
        *macroPresent = false;
        *labelPresent = true;
        *outTitle = "T";
        *outDescription = description;
        return true;
    }
    bool getThumbnail(cClientContext&, std::unique_ptr<uint8_t[]>& pixels, int& width, int& height) override
    {
        // Recording the path shows which entry was opened for its picture. The pixels are a
        // zero-filled 4 by 2 picture with three bytes each, enough for a test that looks only at
        // success.
        pictures.push_back(connection()->path.str());
        width = 4;
        height = 2;
        pixels.reset(new uint8_t[4 * 2 * 3]());
        return true;
    }
    bool getMacro(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getLabel(cClientContext&, std::unique_ptr<uint8_t[]>&, int&, int&) override { return false; }
    bool getBlock(cClientContext&, int, int, int, std::unique_ptr<uint8_t[]>&, int&) override { return false; }
    int getCompInfo(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int) override { return 0; }
    int getPrescan(cClientContext&, std::unique_ptr<uint8_t[]>&) override { return 0; }
    int getRawBlock(cClientContext&, std::unique_ptr<uint8_t[]>&, int, int, int, int) override { return 0; }
};

// Error callback whose first argument is the pointer registered with it, here an int to count in.
// The variable arguments are left unread.
int countError(void* count, int, const char*, ...)
{
    ++*static_cast<int*>(count);
    return 0;
}

// Gives each test an empty folder "slides" in the temporary environment and a directory object for
// it. The directory is built with a pointer to the connection, so the connection must be declared
// first: it is then constructed earlier and destroyed later.
class LocalDirTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because the lines below take paths from env. The static
        // counter and list are cleared here since they outlive the fixture object.
        TempEnvTest::SetUp();
        cImageFile::setLocalConstructor(&StandInSlide::construct);
        StandInSlide::described = 0;
        StandInSlide::pictures.clear();
        folder = env.path("slides");
        std::filesystem::create_directories(folder);
        // The directory was built when this path was still unset. Setting it now works because the
        // directory holds a pointer to the connection, and one test changes the path again in the
        // same way.
        connection.path = folder.c_str();
    }
    // The constructor is shared by the whole process. Left in place, it would make later tests
    // open StandInSlide objects.
    void TearDown() override { cImageFile::setLocalConstructor(nullptr); }

    void slideFile(const std::string& name, const std::string& text) { fixture::writeFile(folder / name, text); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < directory.count(); ++i)
            out.push_back(directory.entry(i)->name.str());
        return out;
    }

    // Returns null when no entry has exactly this name, so EXPECT_TRUE on the result serves as a
    // test of presence. The tests look an entry up anew after each load instead of keeping the
    // pointer.
    const cImageDirEntry* find(const std::string& name) const
    {
        for (int i = 0; i < directory.count(); ++i) {
            if (directory.entry(i)->name == name.c_str())
                return directory.entry(i);
        }
        return nullptr;
    }

    std::filesystem::path folder;
    cRemoteConnection connection;
    cImageDirLocal directory{&connection};
    LoggingContext log;
};

// One folder holds an example for each listing rule, and three loads with different flags show
// what each flag changes. The second argument of load is the update flag, the third brings in
// x.ktc, the fourth brings in offset.kvd and zs.kvd, and the fifth, tested further down, probes
// folders.
TEST_F(LocalDirTest, ListsSlidesAndFoldersByTheRules)
{
    fixture::writeFile(folder / "desc.txt", "Folder title\nsecond line\n");
    std::filesystem::create_directories(folder / "Sub");
    fixture::writeFile(folder / "Sub" / "desc.txt", "Sub title\n");
    slideFile("a.jpg", "1000 800 1 plain");
    // With a.jpg present, at.jpg counts as its thumbnail and gets no entry of its own.
    slideFile("at.jpg", "100 80 0 its thumbnail");
    slideFile("x.ktc", "2000 1000 1 composite");
    slideFile("plain.tif", "500 500 1 tiff");
    slideFile("B.kvd", "4000 3000 1 upper case");
    // This file and small.kvd both say they have no thumbnail. The listing still reports one for
    // 8000 x 6000, which is 48,000,000 pixels, but not for 9000 x 6000, which is 54,000,000, so
    // the limit lies between these two sizes.
    slideFile("big.kvd", "9000 6000 0 too big for its own thumbnail");
    slideFile("small.kvd", "8000 6000 0 small enough");
    slideFile("offset.kvd", "100 100 1 |OffsetX = 5");
    slideFile("zs.kvd", "100 100 1 |ZStack = 3");
    slideFile("bad.kvd", "!unreadable");
    slideFile("notes.txt", "100 100 1 not a slide");
    slideFile("frame.ppm", "100 100 1 a picture the listing does not count");
    slideFile("FRAME2.PPM", "100 100 1 the same in capitals");
    slideFile(".hidden.kvd", "100 100 1 hidden");
    std::filesystem::create_directories(env.path("elsewhere"));
    fixture::writeFile(env.path("elsewhere/target.kvd"), "300 200 1 reached by a shortcut");
    // The shortcut is a symbolic link with ".lnk" added to its name. It is listed as link.kvd,
    // without the suffix, and its description is read from the target outside the folder.
    std::filesystem::create_symlink(env.path("elsewhere/target.kvd"), folder / "link.kvd.lnk");

    // Unreadable files are left out without reaching the host as errors.
    int errors = 0;
    log.context.messenger.setErrorCallback(&errors, &countError);

    ASSERT_TRUE(directory.load(log.context, false, false, false, false)) << remotefiletest::lastError(log.context);
    // Folders come first, then slides without regard to case: in plain byte order B.kvd would
    // stand before a.jpg. Missing are at.jpg, x.ktc, both |OffsetX and |ZStack slides, the
    // unreadable file, the hidden file and the types that are not listed.
    EXPECT_EQ(names(), (std::vector<std::string>{"Sub", "a.jpg", "B.kvd", "big.kvd", "link.kvd", "plain.tif",
                                                 "small.kvd"}));
    EXPECT_EQ(errors, 0);
    // Only the first line of desc.txt becomes the title, and its line feed is kept.
    EXPECT_EQ(directory.title(), "Folder title\n");
    EXPECT_EQ(find("Sub")->type, cImageDirEntry::kFolder);
    EXPECT_EQ(find("Sub")->title, "Sub title\n");
    const cImageDirEntry* a = find("a.jpg");
    EXPECT_EQ(a->type, cImageDirEntry::kSlide);
    EXPECT_EQ(a->width, 1000);
    EXPECT_EQ(a->height, 800);
    EXPECT_EQ(a->size, 1234.0f);
    EXPECT_EQ(a->compressionType, 2);
    EXPECT_EQ(a->description, "plain");
    EXPECT_TRUE(find("small.kvd")->hasThumbnail);
    EXPECT_FALSE(find("big.kvd")->hasThumbnail);
    EXPECT_EQ(find("link.kvd")->description, "reached by a shortcut");
    EXPECT_TRUE(log.logged("--- Local directory loaded, 7 entries"));

    // The third flag does more than add the composite: x.ktc appears and plain.tif goes, so the
    // count stays at seven.
    ASSERT_TRUE(directory.load(log.context, false, true, false, false));
    EXPECT_EQ(names(), (std::vector<std::string>{"Sub", "a.jpg", "B.kvd", "big.kvd", "link.kvd", "small.kvd",
                                                 "x.ktc"}));

    ASSERT_TRUE(directory.load(log.context, false, false, true, false));
    EXPECT_TRUE(find("offset.kvd"));
    EXPECT_TRUE(find("zs.kvd"));
}

// The first load describes two slides. After b.kvd is replaced by c.kvd, the update raises the
// count only from 2 to 3: a.kvd is taken over as it was, c.kvd is opened and b.kvd drops out.
TEST_F(LocalDirTest, AnUpdateReusesKnownEntriesWithoutOpeningThemAgain)
{
    slideFile("a.kvd", "100 100 1 a");
    slideFile("b.kvd", "100 100 1 b");
    ASSERT_TRUE(directory.load(log.context, false, false, false, false));
    EXPECT_EQ(StandInSlide::described, 2);

    std::filesystem::remove(folder / "b.kvd");
    slideFile("c.kvd", "100 100 1 c");
    ASSERT_TRUE(directory.load(log.context, true, false, false, false));
    EXPECT_EQ(StandInSlide::described, 3);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.kvd", "c.kvd"}));
}

TEST_F(LocalDirTest, FoldersThatOpenAsSlidesAreProbedOnRequest)
{
    std::filesystem::create_directories(folder / "scan");
    fixture::writeFile(folder / "scan" / "FinalScan.ini", "1504 960 1 web slide");
    std::filesystem::create_directories(folder / "empty");

    // Without the last flag no folder is opened as a slide, so "scan" stays a plain folder
    // although it holds FinalScan.ini.
    ASSERT_TRUE(directory.load(log.context, false, false, false, false));
    EXPECT_EQ(find("scan")->type, cImageDirEntry::kFolder);

    ASSERT_TRUE(directory.load(log.context, false, false, false, true));
    // Probing calls getInfo on each folder. It succeeds for "scan", whose width of 1504 comes from
    // FinalScan.ini, and fails for "empty", which stays a folder and does not make the load fail.
    EXPECT_EQ(find("scan")->type, cImageDirEntry::kSlideFolder);
    EXPECT_EQ(find("scan")->width, 1504);
    EXPECT_EQ(find("empty")->type, cImageDirEntry::kFolder);
    // A folder that opens as a slide sorts after the plain ones.
    EXPECT_EQ(names(), (std::vector<std::string>{"empty", "scan"}));
}

TEST_F(LocalDirTest, ListsAtMostTenThousandEntries)
{
    // The loop runs up to and including kMaxEntries, so there is one folder too many. The load
    // still succeeds and simply stops at the limit. Folders are used because without probing they
    // need no slide to be opened.
    for (int i = 0; i <= cImageDir::kMaxEntries; ++i)
        std::filesystem::create_directory(folder / ("d" + std::to_string(i)));
    ASSERT_TRUE(directory.load(log.context, false, false, false, false));
    EXPECT_EQ(directory.count(), cImageDir::kMaxEntries);
}

// The title is written to desc.txt exactly as given, with no line feed added, and the object's own
// title changes at once. A null title deletes the file and leaves an empty title. The load in
// between shows that the stored text reads back unchanged.
TEST_F(LocalDirTest, TitleIsKeptInDescTxt)
{
    ASSERT_TRUE(directory.setTitle(log.context, "New title"));
    EXPECT_EQ(fixture::readFile(folder / "desc.txt"), std::optional<std::string>("New title"));
    EXPECT_EQ(directory.title(), "New title");
    EXPECT_TRUE(log.logged("--- Title updated: \"New title\""));
    ASSERT_TRUE(directory.load(log.context, false, false, false, false));
    EXPECT_EQ(directory.title(), "New title");

    ASSERT_TRUE(directory.setTitle(log.context, nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder / "desc.txt"));
    EXPECT_EQ(directory.title(), "");
}

TEST_F(LocalDirTest, AMissingFolderGives118)
{
    connection.path = env.path("absent").c_str();
    EXPECT_FALSE(directory.load(log.context, false, false, false, false));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 118);
    // The message names the path with a slash added at its end, so the expected text has one too.
    EXPECT_NE(remotefiletest::lastError(log.context).find("Directory " + env.path("absent").string() + "/ open failed"),
              std::string::npos);
}

TEST_F(LocalDirTest, EntryPicturesOpenTheEntryOnly)
{
    std::filesystem::create_directories(folder / "Sub");
    slideFile("a.kvd", "100 100 1 a");
    ASSERT_TRUE(directory.load(log.context, false, false, false, false));
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0, height = 0;
    // Folders sort first, so index 0 is "Sub" and index 1 is a.kvd. With two entries, index 2 is
    // the first one out of range. Both calls must be refused before a slide is asked for its
    // picture, which the empty list confirms.
    EXPECT_FALSE(directory.getEntryThumbnail(log.context, 0, pixels, width, height)); // the folder
    EXPECT_FALSE(directory.getEntryThumbnail(log.context, 2, pixels, width, height)); // past the end
    EXPECT_TRUE(StandInSlide::pictures.empty());
    ASSERT_TRUE(directory.getEntryThumbnail(log.context, 1, pixels, width, height));
    EXPECT_EQ(StandInSlide::pictures, std::vector<std::string>{(folder / "a.kvd").string()});
    EXPECT_EQ(connection.path, folder.c_str()); // the folder's path is back
}

// ---------------------------------------------------------------------------------------------
// Folders on the image server

struct LineCase {
    const char* name;
    int version;
    const char* line;
    bool listed;
    // Left empty in rows that are not listed, because the test returns before comparing fields.
    cImageDirEntry expected;
};

// Takes its values nearly in the order in which a version 9 line carries them, which makes a row
// easy to check against its text. The type stands last so that slides can leave it out.
cImageDirEntry slideEntry(const char* name, float size, int w, int h, int depth, int tw, int th, bool thumb,
                          bool macro, bool label, int compression, int quality, const char* title,
                          const char* description, int type = cImageDirEntry::kSlide)
{
    cImageDirEntry e;
    e.type = type;
    e.name = name;
    e.size = size;
    e.width = w;
    e.height = h;
    e.depth = depth;
    e.tileWidth = tw;
    e.tileHeight = th;
    e.hasThumbnail = thumb;
    e.hasMacro = macro;
    e.hasLabel = label;
    e.compressionType = compression;
    e.quality = quality;
    e.title = title;
    e.description = description;
    return e;
}

class ListingLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLine, ParsesAsTheServerVersionWritesIt)
{
    const LineCase& c = GetParam();
    cImageDirEntry entry;
    // A mismatch ends the test here, so no fields are compared for a wrongly accepted or refused
    // line. For a correctly refused line, the contents of entry are left unchecked.
    ASSERT_EQ(cImageDirRemote::parseListingLine(c.line, c.version, entry), c.listed);
    if (!c.listed)
        return;
    const cImageDirEntry& x = c.expected;
    EXPECT_EQ(entry.type, x.type);
    EXPECT_EQ(entry.name, x.name);
    EXPECT_EQ(entry.size, x.size);
    EXPECT_EQ(entry.width, x.width);
    EXPECT_EQ(entry.height, x.height);
    EXPECT_EQ(entry.depth, x.depth);
    EXPECT_EQ(entry.tileWidth, x.tileWidth);
    EXPECT_EQ(entry.tileHeight, x.tileHeight);
    EXPECT_EQ(entry.hasThumbnail, x.hasThumbnail);
    EXPECT_EQ(entry.hasMacro, x.hasMacro);
    EXPECT_EQ(entry.hasLabel, x.hasLabel);
    EXPECT_EQ(entry.compressionType, x.compressionType);
    EXPECT_EQ(entry.quality, x.quality);
    EXPECT_EQ(entry.title, x.title);
    EXPECT_EQ(entry.description, x.description);
}

// Fields missing from older lines get fixed values: below 9 the compression is 2 and the quality
// 30, below 7 all three picture flags are true, and at 5 the depth is 1. The three flag digits
// stand for thumbnail, macro and label, so "101" means no macro. The description takes the rest of
// the line, further bars included, without the final carriage return. A folder that ends after its
// title gets "(directory)".
INSTANTIATE_TEST_SUITE_P(
    Versions, ListingLine,
    ::testing::Values(
        LineCase{"AllFields", 9, "a.kvd|kvd|123.5|1000|800|3|256|240|101|8|75|Title|Desc|with bar\r", true,
                 slideEntry("a.kvd", 123.5f, 1000, 800, 3, 256, 240, true, false, true, 8, 75, "Title",
                            "Desc|with bar")},
        LineCase{"SideFlags", 7, "a.kvd|kvd|1|10|20|2|64|64|010|T|D", true,
                 slideEntry("a.kvd", 1, 10, 20, 2, 64, 64, false, true, false, 2, 30, "T", "D")},
        LineCase{"Depth", 6, "a.kvd|kvd|1|10|20|4|64|64|T|D", true,
                 slideEntry("a.kvd", 1, 10, 20, 4, 64, 64, true, true, true, 2, 30, "T", "D")},
        LineCase{"Older", 5, "a.kvd|kvd|1|10|20|64|64|T|D", true,
                 slideEntry("a.kvd", 1, 10, 20, 1, 64, 64, true, true, true, 2, 30, "T", "D")},
        LineCase{"FolderWithoutDescription", 9, "sub|dir|0|0|0|1|0|0|000|0|0|Sub title\r", true,
                 slideEntry("sub", 0, 0, 0, 1, 0, 0, false, false, false, 0, 0, "Sub title", "(directory)",
                            cImageDirEntry::kFolder)},
        LineCase{"Link", 9, "l|link|0|0|0|1|0|0|000|0|0|T|D", false, {}},
        LineCase{"NoBarAfterSize", 9, "a.kvd|kvd|12", false, {}},
        LineCase{"EndsBeforeTitle", 9, "a.kvd|kvd|12|10|20|1|64|64|111|2|30", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a server with the folder "/slides", holding one real slide file and the subfolder "old".
// The member order matters: env is declared first and so destroyed last, which keeps the slide
// file on disk as long as the server exists.
class RemoteDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env.ok());
        ASSERT_TRUE(server.ok());
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(env.path("a.kvd"), remotefiletest::slidePlan(), &error)) << error;
        ASSERT_TRUE(server.addSlide("/slides/a.kvd", env.path("a.kvd"), &error)) << error;
        server.addFolder("/slides", "Cases of May");
        server.addFolder("/slides/old", "Old cases");
        // With both timeouts set, a reply that does not come should end in a failed test instead
        // of a long wait.
        connection.setReceiveTimeout(3000);
        connection.setConnectTimeout(3000);
        ASSERT_TRUE(connection.parseUrl(log.context, server.location("/slides").c_str()));
        cImageFileRemote::install();
    }
    void TearDown() override { cImageFile::setRemoteConstructor(nullptr); }

    fixture::TempEnv env;
    FakeImageServer server;
    cRemoteConnection connection;
    LoggingContext log;
};

TEST_F(RemoteDirTest, ListsTheFolderWithTheCommandOfTheServersVersion)
{
    // Unlike the local listing, the remote one shows x.ktc although the composite flag is false.
    // The names xl, xm and xt are x with one letter added, like at.jpg beside a.jpg, and they are
    // left out together with the link.
    server.addListingLine("/slides", "x.ktc|ktc|10|100|100|1|64|64|111|2|30|X|composite");
    for (const char* side : {"xl.tif", "xm.tif", "xt.tif"})
        server.addListingLine("/slides", std::string(side) + "|tif|10|100|100|1|64|64|111|2|30|S|side");
    server.addListingLine("/slides", "shortcut|link|0|0|0|1|0|0|000|0|0|L|link");
    auto directory = cImageDir::create(&connection);
    ASSERT_TRUE(dynamic_cast<cImageDirRemote*>(directory.get()));
    ASSERT_TRUE(directory->load(log.context, false, false, false, false)) << remotefiletest::lastError(log.context);
    // INFO is sent first because the server's version decides which listing command follows.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"INFO", "DIR3+I+C"}));
    EXPECT_EQ(directory->title(), "Cases of May");
    ASSERT_EQ(directory->count(), 3);
    EXPECT_EQ(directory->entry(0)->name, "old");
    EXPECT_EQ(directory->entry(0)->title, "Old cases");
    EXPECT_EQ(directory->entry(1)->name, "a.kvd");
    EXPECT_EQ(directory->entry(1)->width, 1024);
    EXPECT_EQ(directory->entry(1)->compressionType, 2);
    EXPECT_TRUE(directory->entry(1)->hasLabel);
    EXPECT_EQ(directory->entry(2)->name, "x.ktc");
}

TEST_F(RemoteDirTest, AVersionFiveServerIsAskedWithTheEmptyCommand)
{
    server.setVersion(5, 3);
    auto directory = cImageDir::create(&connection);
    ASSERT_TRUE(directory->load(log.context, false, false, false, false));
    // This version gets an empty command instead of DIR3. Its lines have no depth, flags,
    // compression or quality, so the checks below expect the same fixed values as the "Older" row
    // of the line table.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"INFO", ""}));
    ASSERT_EQ(directory->count(), 2);
    const cImageDirEntry* slide = directory->entry(1);
    EXPECT_EQ(slide->depth, 1);
    EXPECT_TRUE(slide->hasThumbnail && slide->hasMacro && slide->hasLabel);
    EXPECT_EQ(slide->compressionType, 2);
    EXPECT_EQ(slide->quality, 30);
}

TEST_F(RemoteDirTest, TitleAndEntryPicturesGoToTheServer)
{
    auto directory = cImageDir::create(&connection);
    ASSERT_TRUE(directory->load(log.context, false, false, false, false));
    // Drops the requests made by the load, so that the single request counted below is the one for
    // the picture.
    server.clearRequests();

    std::unique_ptr<uint8_t[]> pixels;
    int width = 0, height = 0;
    EXPECT_FALSE(directory->getEntryThumbnail(log.context, 0, pixels, width, height)); // a folder
    EXPECT_TRUE(server.requests().empty());
    ASSERT_TRUE(directory->getEntryThumbnail(log.context, 1, pixels, width, height))
        << remotefiletest::lastError(log.context);
    ASSERT_EQ(server.requests().size(), 1u);
    // The request goes to the entry's own path, while the connection must be back at "/slides"
    // afterwards. Otherwise the title change below would go to the slide instead of the folder.
    EXPECT_EQ(server.requests()[0].path, "/slides/a.kvd");
    EXPECT_EQ(server.requests()[0].command, "0+0+250+0+-1+50");
    EXPECT_EQ(connection.path, "/slides");

    ASSERT_TRUE(directory->setTitle(log.context, "New title"));
    // The space is percent-encoded in the command. The server has the new title at once, but the
    // loaded object keeps "Cases of May", whereas a local directory changes its own title too.
    EXPECT_EQ(server.commands().back(), "TITLE+New%20title");
    EXPECT_EQ(server.folderTitle("/slides"), "New title");
    EXPECT_EQ(directory->title(), "Cases of May");
}

TEST_F(RemoteDirTest, AFailedListingFailsTheLoad)
{
    FakeImageServer::Fault refused;
    refused.kind = FakeImageServer::Fault::Status;
    refused.status = 401;
    // Restricting the fault to DIR3 lets the INFO request pass, so it is the listing itself that
    // gets status 401. The load must then fail with code 121 and not return an empty folder.
    refused.command = "DIR3";
    server.addFault(refused);
    auto directory = cImageDir::create(&connection);
    EXPECT_FALSE(directory->load(log.context, false, false, false, false));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 121);
}

} // namespace
