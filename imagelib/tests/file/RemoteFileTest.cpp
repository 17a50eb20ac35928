/*
 * Runs the remote image file classes against a fake server inside the test process and checks both
 * the results and the requests sent to get them. RemoteFileTest writes a real slide to a temporary
 * folder and serves it, so decoded tiles can be compared with what libtiff reads from the same
 * file. A test parses a location into a connection and a file, may open it, and then calls the
 * file. Faults, versions and replaced replies set on the server steer the client into its
 * fallbacks and errors. WebSlideTest serves a folder of JPEG frames instead, and the last tests
 * cover fused sets and the factory, whose hooks are static and have to be reset afterwards.
 */
#include "RemoteFileTestSupport.h"

#include "base/cXmlDomNode.h"
#include "file/PtmFolder.h"
#include "remote/cServerCommand.h"

#include "testing/PictureWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using fixture::FakeImageServer;
using remotefiletest::LoggingContext;
using remotefiletest::RemoteSlide;
using remotefiletest::lastError;

namespace {

// The path the server knows the slide by. It is separate from the file's place on disk, and
// addSlide joins the two.
constexpr const char* kSlidePath = "/slides/a.kvd";

class RemoteFileTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since env.path is used below. A failed ASSERT in SetUp keeps
        // the test body from running, so the tests can rely on a served slide.
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.ok());
        plan = remotefiletest::slidePlan();
        tiff = env.path("a.kvd");
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(tiff, plan, &error)) << error;
        ASSERT_TRUE(server.addSlide(kSlidePath, tiff, &error)) << error;
        // Follows from the plan alone. The tests take from it where each level lies in the file
        // when they read tiles directly.
        layout = fixture::slideLayout(plan);
    }

    // parse sets up slide.connection and slide.file without sending anything; open makes the first
    // request. Passing false means that the path must not be a folder. Tests of calls that need no
    // open image use parse alone.
    bool openSlide(const std::string& path = kSlidePath)
    {
        return slide.parse(log.context, server, path) && slide.file->open(log.context, false);
    }

    // The tile as getBlock hands it out.
    std::string block(int entry, int column, int row)
    {
        // A failed read gives an empty string, so a test can check for failure with empty() and
        // compare whole tiles with ==.
        std::unique_ptr<uint8_t[]> pixels;
        int size = 0;
        if (!slide.file->getBlock(log.context, entry, column, row, pixels, size))
            return {};
        return std::string(reinterpret_cast<const char*>(pixels.get()), static_cast<size_t>(size));
    }

    // Declared first and so destroyed last: the slide and its connection are gone before the
    // server they talk to.
    FakeImageServer server;
    fixture::SlidePlan plan;
    fixture::SlideLayout layout;
    std::filesystem::path tiff;
    LoggingContext log;
    RemoteSlide slide;
};

// ---------------------------------------------------------------------------------------------
// An image server that answers XINFO

TEST_F(RemoteFileTest, OpensFromXinfoWithTheLevelsOfTheSlide)
{
    ASSERT_TRUE(openSlide()) << lastError(log.context);
    cImageFile& file = *slide.file;
    EXPECT_EQ(file.width, 1024);
    EXPECT_EQ(file.height, 768);
    ASSERT_EQ(file.levelEntryCount, 3);
    EXPECT_EQ(file.levels[0].zoom, 1.0);
    EXPECT_EQ(file.levels[1].zoom, 2.0);
    EXPECT_EQ(file.levels[2].zoom, 4.0);
    // The base tiles are 256 x 256, so 1024 x 768 needs 4 across and 3 down.
    EXPECT_EQ(file.levels[0].tilesAcross, 4);
    EXPECT_EQ(file.levels[0].tilesDown, 3);
    EXPECT_EQ(file.compType, 2);
    EXPECT_EQ(file.appMag, 20);
    EXPECT_TRUE(log.logged("--- Remote XINFO: \"/slides/a.kvd\""));
    // One request describes the whole slide, with the pictures and the profile asked for.
    ASSERT_EQ(server.commands().size(), 1u);
    EXPECT_EQ(server.commands()[0], cServerCommand::kXinfoWithSideImages);
}

TEST_F(RemoteFileTest, TilesEqualWhatLibtiffDecodesFromTheFile)
{
    ASSERT_TRUE(openSlide()) << lastError(log.context);
    // Drops the request made by opening, so the list starts with the first tile.
    server.clearRequests();

    const std::string base = block(0, 2, 1);
    // After the word come column, row and level. The call has the level first, the command has it
    // third, as "BLOCK+1+1+1+0" for level 1 below.
    EXPECT_EQ(server.commands(), std::vector<std::string>{"BLOCK+2+1+0+0"});
    ASSERT_EQ(base.size(), 256u * 256u * 3u);
    // libtiff counts tiles row by row: row 1 x 4 across + column 2 = 6. EXPECT_TRUE with == keeps
    // a mismatch from printing two tiles of 196608 bytes.
    EXPECT_TRUE(base == remotefiletest::libtiffTile(tiff, layout.levels[0], 1 * 4 + 2));

    // Level 1 is 384 rows high: its bottom tiles hold 128 rows of the image, and zeroes below.
    const std::string level1 = block(1, 1, 1);
    ASSERT_EQ(level1.size(), 256u * 256u * 3u);
    std::string expected = remotefiletest::libtiffTile(tiff, layout.levels[1], 1 * 2 + 1);
    ASSERT_EQ(expected.size(), level1.size());
    // 384 rows are one full tile of 256 and 128 rows more. The file's tile also holds data below
    // the image's edge, while getBlock returns zeroes there, so the expected bytes are cleared
    // from 128 x 256 x 3 = 98304 on.
    std::fill(expected.begin() + 128 * 256 * 3, expected.end(), '\0');
    EXPECT_TRUE(level1 == expected);
    EXPECT_EQ(server.commands().back(), "BLOCK+1+1+1+0");
}

TEST_F(RemoteFileTest, PicturesMatchTheFilesPicturesAndTheEncipheredOnesAreDeciphered)
{
    ASSERT_TRUE(openSlide()) << lastError(log.context);
    const cImageFile& file = *slide.file;
    // The picture is held by reference, so the table reads the open file's own members and must
    // not outlive it.
    struct Case {
        const char* name;
        const cAuxImage& picture;
        fixture::Image expected;
    } cases[] = {
        {"thumbnail", file.thumbnail, fixture::expectedThumbnail(plan)},
        {"label", file.label, fixture::expectedLabel(plan)},
        {"macro", file.macro, fixture::expectedMacro(plan)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.picture.pixels);
        ASSERT_EQ(c.picture.width, c.expected.width);
        ASSERT_EQ(c.picture.height, c.expected.height);
        // The server sends JPEG pictures.
        EXPECT_LE(fixture::maxDifference(remotefiletest::asImage(c.picture.pixels.get(), c.picture.width,
                                                                 c.picture.height),
                                         c.expected),
                  12);
    }
    // The base is 1024 wide and the thumbnail 256, which makes 4.
    EXPECT_DOUBLE_EQ(file.thumbnail.zoom, 4.0);
}

TEST_F(RemoteFileTest, PictureRequestsBringTheSizeIntoRange)
{
    // No open is needed: the slide is parsed, and each call below sends its one picture request.
    slide.parse(log.context, server, kSlidePath);
    // A width of 5 is replaced by 250, yet 128 is kept, so 250 stands in for a width that is too
    // small and is not itself the lower limit. 3000 is lowered to 2000; the height of 5000 is then
    // sent as 0 and comes back in proportion, 2000 x 768 / 1024 = 1500.
    struct Case {
        int width, height;
        const char* command;
        int outWidth, outHeight;
    } cases[] = {
        {5, 0, "0+0+250+0+-1+50", 250, 187}, // 192 x 250 / 256, cut
        {3000, 5000, "0+0+2000+0+-1+50", 2000, 1500},
        {128, 96, "0+0+128+96+-1+50", 128, 96},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        std::unique_ptr<uint8_t[]> pixels;
        // Width and height go in as the wish and come back as the size of the delivered picture,
        // so each case needs its own copies.
        int width = c.width;
        int height = c.height;
        ASSERT_TRUE(slide.file->getThumbnail(log.context, pixels, width, height)) << lastError(log.context);
        EXPECT_EQ(server.commands(), std::vector<std::string>{c.command});
        EXPECT_EQ(width, c.outWidth);
        EXPECT_EQ(height, c.outHeight);
        ASSERT_TRUE(pixels);
    }
    // The macro and the label ask with their own codes.
    server.clearRequests();
    std::unique_ptr<uint8_t[]> pixels;
    int width = 100, height = 40;
    ASSERT_TRUE(slide.file->getMacro(log.context, pixels, width, height));
    width = 100, height = 50;
    ASSERT_TRUE(slide.file->getLabel(log.context, pixels, width, height));
    // The fifth field selects the picture: -1 the thumbnail, -2 the label, -3 the macro. Both
    // sizes were given and are sent as they are.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"0+0+100+40+-3+50", "0+0+100+50+-2+50"}));
}

TEST_F(RemoteFileTest, BadBlockRequestsSendNothing)
{
    ASSERT_TRUE(openSlide());
    server.clearRequests();
    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    // The slide has levels 0 to 2 and base columns 0 to 3. The calls try one below the range, the
    // first value past it, one far past it, and the first column outside.
    EXPECT_FALSE(slide.file->getBlock(log.context, -1, 0, 0, pixels, size));
    EXPECT_FALSE(slide.file->getBlock(log.context, 3, 0, 0, pixels, size));
    EXPECT_FALSE(slide.file->getBlock(log.context, 1000, 0, 0, pixels, size));
    EXPECT_FALSE(slide.file->getBlock(log.context, 0, 4, 0, pixels, size));
    EXPECT_TRUE(server.commands().empty());
    EXPECT_TRUE(log.logged("!!! remote block file number failure, file -1 at 0,0"));

    std::unique_ptr<uint8_t[]> raw;
    // The order is layer, level, column, row. A refused raw read gives -1 instead of a length.
    EXPECT_EQ(slide.file->getRawBlock(log.context, raw, 1, 0, 0, 0), -1); // layer == layer count
    EXPECT_EQ(slide.file->getRawBlock(log.context, raw, 0, 3, 0, 0), -1);
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(RemoteFileTest, RawBlocksAndTablesArriveAsStored)
{
    ASSERT_TRUE(openSlide());
    std::unique_ptr<uint8_t[]> raw;
    // Layer 0, level 0, column 2, row 1, which is tile 1 x 4 + 2 = 6 in the file. The returned
    // length is that of the compressed data, which must match the file byte for byte.
    const int length = slide.file->getRawBlock(log.context, raw, 0, 0, 2, 1);
    const auto stored = fixture::readRawTile(tiff, layout.levels[0], 1 * 4 + 2);
    ASSERT_TRUE(stored);
    ASSERT_EQ(length, static_cast<int>(stored->size()));
    EXPECT_EQ(std::memcmp(raw.get(), stored->data(), stored->size()), 0);

    std::unique_ptr<uint8_t[]> tables;
    EXPECT_GT(slide.file->getCompInfo(log.context, tables, 0, 1), 0);
    // The call takes the layer and then the level, but the command puts the level first: layer 0,
    // level 1 becomes "CINFO+1+0".
    EXPECT_EQ(server.commands().back(), "CINFO+1+0");
}

// ---------------------------------------------------------------------------------------------
// An older server without XINFO

TEST_F(RemoteFileTest, VersionFiveServerIsDescribedByTheOlderCommands)
{
    // Both settings must be made before the open, which is when the client finds out what the
    // server can do.
    server.setVersion(5, 0);
    server.setXinfoSupported(false);
    ASSERT_TRUE(openSlide()) << lastError(log.context);

    const auto commands = server.commands();
    // XINFO is tried first, and its failure starts the older sequence: the slide as a whole, the
    // compression tables once for each of the three levels, the three pictures, and the profile.
    // The order is part of the check.
    const std::vector<std::string> expected = {
        cServerCommand::kXinfoWithSideImages,
        "FINFO",
        "INFO",
        "PINFO",
        "CINFO+0+0",
        "CINFO+1+0",
        "CINFO+2+0",
        "0+0+256+192+-1+50", // the thumbnail: the smallest level
        "0+0+300+120+-3+50", // the macro: zoom 1.01
        "0+0+200+100+-2+50", // the label: zoom 1.0
        "PROFILE",
    };
    EXPECT_EQ(commands, expected);

    const cImageFile& file = *slide.file;
    ASSERT_EQ(file.levelEntryCount, 3);
    EXPECT_EQ(file.layerCount, 1);
    EXPECT_EQ(file.levels[2].zoom, 4.0);
    EXPECT_EQ(file.thumbnail.width, 256);
    EXPECT_EQ(file.macro.width, 300);
    EXPECT_EQ(file.macro.height, 120);
    EXPECT_EQ(file.label.width, 200);
    EXPECT_TRUE(file.label.pixels);
    // The replies of the older commands are gathered into the same info tree that an XINFO reply
    // would fill, so the level count can be read from it.
    EXPECT_EQ(file.info.getChild("layer")->getChildText("levels"), std::string("3"));
    // The failed XINFO must not stay behind as the last error of an open that succeeded.
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 0);

    // The tiles decode with the tables CINFO gave.
    EXPECT_TRUE(block(0, 2, 1) == remotefiletest::libtiffTile(tiff, layout.levels[0], 1 * 4 + 2));
}

TEST_F(RemoteFileTest, VersionSixServerIsAskedPerLayer)
{
    server.setVersion(6, 2);
    server.setXinfoSupported(false);
    ASSERT_TRUE(openSlide()) << lastError(log.context);
    const auto commands = server.commands();
    // Guards the indexing below. Entries 0 and 1 are the failed XINFO and FINFO, so the commands
    // that differ from version 5 start at 2.
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands[2], "INFO3");
    EXPECT_EQ(commands[3], "LINFO");
    // The layer number is part of the command here, where version 5 was asked with a bare "PINFO".
    EXPECT_EQ(commands[4], "PINFO+0");
}

// ---------------------------------------------------------------------------------------------
// Malformed replies

struct BadReplyCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* command; // the reply to requests beginning with this is replaced
    std::string reply;
    int code;
};

class BadReply : public RemoteFileTest, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(BadReply, GivesAnErrorAndNoPixels)
{
    const BadReplyCase& c = GetParam();
    // PINFO belongs to the older commands, so the server has to be one without XINFO for the bad
    // reply to be asked for at all.
    const bool older = std::string(c.command) == "PINFO";
    if (older) {
        server.setVersion(5, 0);
        server.setXinfoSupported(false);
    }
    // XINFO and PINFO are part of opening, so their bad reply has to be in place before it. The
    // other cases open a good slide first and break a later request.
    const bool atOpen = older || std::string(c.command) == "XINFO";
    if (!atOpen) {
        ASSERT_TRUE(openSlide());
    }
    // The case is captured by value, so the handler keeps its own copy. Matching the beginning
    // lets "BLOCK" cover "BLOCK+1+1+0+0", and "0+0+" cover the picture requests. An empty result
    // leaves other commands to the server's normal answer.
    server.setCommandHandler([c](const fixture::FakeRequest& request) -> std::optional<fixture::HttpReply> {
        if (request.command.rfind(c.command, 0) == 0)
            return fixture::HttpReply::ok(c.reply);
        return std::nullopt;
    });
    if (atOpen) {
        EXPECT_FALSE(openSlide());
    } else if (std::string(c.command) == "BLOCK") {
        EXPECT_TRUE(block(0, 1, 1).empty());
    } else {
        std::unique_ptr<uint8_t[]> pixels;
        int width = 100, height = 0;
        EXPECT_FALSE(slide.file->getThumbnail(log.context, pixels, width, height));
        // On failure the caller's pointer must stay empty, not hold a part of a picture.
        EXPECT_FALSE(pixels);
    }
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), c.code) << lastError(log.context);
}

// A valid JPEG of 1024 x 1024, sixteen times the pixels of a 256 x 256 tile. It would decode, so
// it has to be refused for its size.
std::string largeJpeg()
{
    return fixture::encodeJpeg(fixture::Image::generate(1024, 1024, fixture::labelPixel), 50);
}

// An XINFO reply that arrives but makes no sense ends the open with its own code, 133 for text
// that is not XML and 135 for tiles of width 0. That differs from a failed XINFO request, after
// which the older commands are tried. For a block, bad data and a wrong size share code 206.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadReply,
    ::testing::Values(
        BadReplyCase{"XinfoNotXml", "XINFO", "width=1000", 133},
        BadReplyCase{"XinfoZeroTiles", "XINFO",
                     "<xinfo><width>10</width><height>10</height><depth>1</depth><tilewidth>0</tilewidth>"
                     "<tileheight>8</tileheight><compquality>0</compquality><comptype>0</comptype>"
                     "<filesize>0</filesize><layers>1</layers></xinfo>",
                     135},
        BadReplyCase{"LevelInfoWithoutNumbers", "PINFO", "abc", 224},
        BadReplyCase{"BlockNotJpeg", "BLOCK", "garbage", 206},
        BadReplyCase{"BlockLargerThanItsTile", "BLOCK", largeJpeg(), 206},
        BadReplyCase{"PictureNotJpeg", "0+0+", std::string(300, 'x'), 125}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Credentials and broken connections

TEST_F(RemoteFileTest, CredentialsAreCheckedAndWrongOnesGive121)
{
    server.requireCredentials("ann", "s3cret");
    // The last argument of makeAuthorization chooses between the two forms, and the server accepts
    // both for the right password. A wrong password and no authorization at all must end the same
    // way.
    struct Case {
        const char* name;
        cString authorization;
        bool opens;
    } cases[] = {
        {"Basic", cRemoteConnection::makeAuthorization("ann", "s3cret", false), true},
        {"Vkt", cRemoteConnection::makeAuthorization("ann", "s3cret", true), true},
        {"WrongPassword", cRemoteConnection::makeAuthorization("ann", "guess", false), false},
        {"None", cString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own context, so neither the authorization nor the error of one reaches
        // the next.
        LoggingContext context;
        context.context.authorization = c.authorization;
        RemoteSlide remote;
        // Succeeds even with wrong credentials, because parsing sends nothing. The refusal shows
        // up in open.
        ASSERT_TRUE(remote.parse(context.context, server, kSlidePath));
        EXPECT_EQ(remote.file->open(context.context, false), c.opens);
        if (!c.opens) {
            EXPECT_EQ(context.context.messenger.getLastErrorCode(), 121);
            // Asked the older way as well, and refused there too.
            EXPECT_EQ(server.commands().back(), "FINFO");
        }
        // The authorization value never reaches a log line.
        for (const auto& line : context.lines)
            EXPECT_EQ(line.find("Basic "), std::string::npos) << line;
    }
}

// However XINFO fails, the older commands may still describe the slide.
struct FailedXinfoCase {
    const char* name;
    FakeImageServer::Fault::Kind kind;
    int status;
    // How many requests the fault spoils, which is also how many XINFO attempts are expected
    // before the first older command.
    int times;
};

class FailedXinfo : public RemoteFileTest, public ::testing::WithParamInterface<FailedXinfoCase> {};

TEST_P(FailedXinfo, IsFollowedByTheOlderCommands)
{
    const FailedXinfoCase& c = GetParam();
    FakeImageServer::Fault fault;
    fault.kind = c.kind;
    fault.status = c.status;
    fault.command = "XINFO";
    fault.times = c.times;
    server.addFault(fault);
    ASSERT_TRUE(openSlide()) << lastError(log.context);
    EXPECT_EQ(slide.file->width, 1024);
    EXPECT_EQ(slide.file->levelEntryCount, 3);
    EXPECT_TRUE(log.logged("--- Remote FINFO: \"/slides/a.kvd\""));
    const auto commands = server.commands();
    // Each attempt is recorded by the server, so the entry at index c.times is the first one after
    // the failures: index 1 after a status reply, which is not repeated, and index 3 after a
    // connection closed without one, which is tried three times.
    ASSERT_GT(commands.size(), size_t(c.times));
    EXPECT_EQ(commands[size_t(c.times)], "FINFO");
    // The open succeeded in the end, so the error of the failed XINFO has to be gone.
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 0) << lastError(log.context);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedXinfo,
    ::testing::Values(FailedXinfoCase{"ServerError", FakeImageServer::Fault::Status, 500, 1},
                      FailedXinfoCase{"RefusedCredentials", FakeImageServer::Fault::Status, 401, 1},
                      // Every attempt of the exchange: no reply at all.
                      FailedXinfoCase{"NoReply", FakeImageServer::Fault::Close, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteFileTest, RefusedCredentialsStayTheReasonWhenTheOlderCommandsFailOtherwise)
{
    // Two different failures are lined up, 401 for the first command and 404 for the one that
    // follows. The caller has to hear of the first, since a login would help and the 404 says
    // nothing of it.
    FakeImageServer::Fault refused;
    refused.kind = FakeImageServer::Fault::Status;
    refused.status = 401;
    refused.body = "login please";
    refused.command = "XINFO";
    server.addFault(refused);
    FakeImageServer::Fault missing;
    missing.kind = FakeImageServer::Fault::Status;
    missing.status = 404;
    missing.command = "FINFO";
    server.addFault(missing);
    EXPECT_FALSE(openSlide());
    // The older way was still tried after the refusal; the error reported afterwards is the one
    // kept from before.
    EXPECT_EQ(server.commands().back(), "FINFO");
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 121);
    // The text is the body of the 401 reply behind the messenger's prefix, not the text of the
    // 404.
    EXPECT_EQ(lastError(log.context), std::string(log.context.messenger.prefix()) + "login please");
}

TEST_F(RemoteFileTest, AServerThatCannotBeReachedIsNotWaitedForAgainTheOlderWay)
{
    // What one request costs against a server that is gone.
    server.stop();
    // Measured with a context and connection of its own, so the comparison holds however many
    // attempts the transport makes for one request.
    LoggingContext lone;
    RemoteSlide probe;
    ASSERT_TRUE(probe.parse(lone.context, server, kSlidePath));
    std::string body;
    EXPECT_FALSE(probe.connection.request(lone.context, cServerCommand::kXinfoWithSideImages, body));
    // The log lines are guarded by the context's mutex, so the count takes the lock.
    const auto connects = [](LoggingContext& context) {
        std::lock_guard<std::mutex> hold(context.mutex);
        return std::count_if(context.lines.begin(), context.lines.end(),
                             [](const std::string& line) { return line.find("--- Connecting to") != std::string::npos; });
    };
    // Without a logged attempt the comparison at the end would hold as 0 == 0 and prove nothing.
    ASSERT_GT(connects(lone), 0);

    EXPECT_FALSE(openSlide());
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 9) << lastError(log.context);
    // Equal counts mean that the open gave up after XINFO. Going on to the older commands would
    // have added attempts and made the caller wait again.
    EXPECT_EQ(connects(log), connects(lone));
}

TEST_F(RemoteFileTest, AReplyCutInEveryAttemptFailsAndTheNextRequestSucceeds)
{
    ASSERT_TRUE(openSlide());
    FakeImageServer::Fault cut;
    cut.kind = FakeImageServer::Fault::Cut;
    cut.command = "BLOCK";
    cut.cutAfter = 300; // inside the body
    // As many cuts as one exchange has attempts. With fewer, the transport would repair the read
    // and no error would appear.
    cut.times = 3;
    server.addFault(cut);

    EXPECT_TRUE(block(0, 1, 1).empty());
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 117);
    // One XINFO from the open and three attempts at the same block.
    EXPECT_EQ(server.commands().size(), 1u + 3u);

    // The fault is used up by now, so the same tile loads over the same connection object: a
    // failed exchange leaves it usable. The tile is at 1 x 4 + 1 = 5.
    EXPECT_TRUE(block(0, 1, 1) == remotefiletest::libtiffTile(tiff, layout.levels[0], 1 * 4 + 1));

    // A single cut is repaired by the transport without the caller seeing it.
    cut.times = 1;
    cut.kind = FakeImageServer::Fault::Close;
    // One failure leaves attempts over, so the read succeeds. The connection is closed this time
    // rather than cut within the reply.
    server.addFault(cut);
    EXPECT_FALSE(block(0, 0, 0).empty());
}

// ---------------------------------------------------------------------------------------------
// Side data on the server

TEST_F(RemoteFileTest, AnnotationsTravelAsUtf8AndComeBackAsLatin1)
{
    slide.parse(log.context, server, kSlidePath);
    // The byte e4 is the Latin-1 form of the umlaut. On the server it must be found as the two
    // UTF-8 bytes c3 a4, and after reading as e4 again.
    const std::string latin1 = "<Annotations><Annotation Name=\"K\xe4se\"/></Annotations>";
    ASSERT_TRUE(slide.file->putAnnotations(log.context, latin1.c_str())) << lastError(log.context);
    const auto stored = server.annotations(kSlidePath);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("K\xc3\xa4se"), std::string::npos) << *stored;
    EXPECT_EQ(server.requests().back().method, "POST");

    const auto read = slide.file->getAnnotations(log.context);
    ASSERT_TRUE(read);
    EXPECT_NE(read->find("K\xe4se"), std::string::npos) << *read;

    // A character without a Latin-1 form does not cut the document short.
    server.setAnnotations(kSlidePath, "<Annotations><Annotation Name=\"\xe2\x82\xac\"/><Annotation Name=\"b\"/></Annotations>");
    const auto withEuro = slide.file->getAnnotations(log.context);
    ASSERT_TRUE(withEuro);
    // Checks the annotation after the euro sign, which would be lost if the conversion stopped
    // there. What takes the sign's place is left open.
    EXPECT_NE(withEuro->find("Name=\"b\""), std::string::npos) << *withEuro;
}

TEST_F(RemoteFileTest, AnnotationFailuresFollowTheirKind)
{
    slide.parse(log.context, server, kSlidePath);
    // Not a document with the right root: an error and no result.
    server.setAnnotations(kSlidePath, "<annotation/>");
    // The XML is well formed, but its root is "annotation" and not "Annotations". The request
    // itself worked, so this counts as bad data and gives no result.
    EXPECT_FALSE(slide.file->getAnnotations(log.context));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 223);

    // A failed request: an empty document.
    FakeImageServer::Fault missing;
    missing.kind = FakeImageServer::Fault::Status;
    missing.status = 404;
    missing.command = "GETANNOTATIONS";
    server.addFault(missing);
    const auto empty = slide.file->getAnnotations(log.context);
    // The optional is filled even though the request failed: the caller gets a document whose root
    // Annotations has no children, and can add to it without a special case.
    ASSERT_TRUE(empty);
    cXmlDomNode document = cXmlDomNode::parseString(empty->c_str());
    ASSERT_FALSE(document.isEmpty());
    EXPECT_STREQ(document.getName(), "Annotations");
    EXPECT_EQ(document.childCount(), 0);

    // A document to send must have the root Annotations; nothing goes out otherwise.
    server.clearRequests();
    // The root's name is compared with its case, so lower-case "annotations" is refused with 228
    // before a request is made.
    EXPECT_FALSE(slide.file->putAnnotations(log.context, "<annotations/>"));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 228);
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(RemoteFileTest, ViewSettingsRoundTrip)
{
    slide.parse(log.context, server, kSlidePath);
    ASSERT_TRUE(slide.file->putViewSettings(log.context, "<ViewSettings><Gamma>1.2</Gamma></ViewSettings>"));
    const auto read = slide.file->getViewSettings(log.context);
    ASSERT_TRUE(read);
    EXPECT_NE(read->find("<Gamma>1.2</Gamma>"), std::string::npos);
    // The same rule as for annotations, with the root ViewSettings and the same code.
    EXPECT_FALSE(slide.file->putViewSettings(log.context, "<Other/>"));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 228);
}

TEST_F(RemoteFileTest, ServerSideRunsAndServices)
{
    // Each entry is a status, a progress and an output layer, and 42 is the job number handed out.
    // One entry is used up per status request, so the first query sees 1 and 40 and the second
    // sees layer 7.
    server.setAlgorithmStatuses({{1, 40, 0}, {2, 100, 7}}, 42);
    // Echoes method and input, so the result shows that both arrived.
    server.setDbCallHandler([](const std::string& method, const std::string& input) {
        return method + ":" + input;
    });
    server.setUserRights("SaveAnnotations=0");
    slide.parse(log.context, server, kSlidePath);
    cImageFile& file = *slide.file;

    int job = 0;
    ASSERT_TRUE(file.runAlgorithm(log.context, "Count Nuclei", 3, 1, job, nullptr, 0, 0));
    EXPECT_EQ(job, 42);
    // The space in the name is percent-encoded because a command's fields are separated by plus
    // signs. The layer 3 goes out as "@3".
    EXPECT_EQ(server.commands().back(), "RUNALGORITHM+Count%20Nuclei+@3+1");
    int16_t status = 0, progress = 0;
    int outputLayer = 0;
    ASSERT_TRUE(file.getAlgorithmStatus(log.context, job, status, progress, outputLayer));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(progress, 40);
    ASSERT_TRUE(file.getAlgorithmStatus(log.context, job, status, progress, outputLayer));
    EXPECT_EQ(outputLayer, 7);
    EXPECT_EQ(server.commands().back(), "ALGORITHMSTATUS+42");

    EXPECT_EQ(file.doDBCall(log.context, "GetCase", "<In/>"), std::optional<std::string>("GetCase:<In/>"));
    EXPECT_EQ(file.getUserRights(log.context), std::optional<std::string>("SaveAnnotations=0"));

    // A version 9 server that does not know GETACCESSLEVEL grants nothing.
    EXPECT_FALSE(file.getAccessLevel(log.context));

    FakeImageServer::Fault failing;
    failing.kind = FakeImageServer::Fault::Status;
    failing.status = 500;
    failing.body = "database down";
    failing.command = "DODBCALL";
    server.addFault(failing);
    // A failed call does not give an empty optional: it returns the text "Error: " with the body
    // of the server's reply, so a caller has to look at the text to notice it.
    EXPECT_EQ(file.doDBCall(log.context, "GetCase", "<In/>"), std::optional<std::string>("Error: database down"));

    // The title travels as UTF-8; the log names the slide it was set for.
    ASSERT_TRUE(file.setTitle(log.context, "K\xe4se"));
    // Converted first and percent-encoded after: Latin-1 e4 becomes c3 a4, which is sent as
    // %C3%A4.
    EXPECT_EQ(server.commands().back(), "TITLE+K%C3%A4se");
    EXPECT_TRUE(log.logged("--- Remote title updated: \"/slides/a.kvd\"")) << log.lines.back();
}

TEST_F(RemoteFileTest, RightsFallBackWhenAnOlderServerFailsTheCommand)
{
    // No rights are set on the server here, so GETUSERRIGHTS fails, and the version is set before
    // the call because the answer to that failure depends on it.
    server.setVersion(9, 5);
    slide.parse(log.context, server, kSlidePath);
    // Failed by this server: the full rights of servers before the command existed.
    EXPECT_EQ(slide.file->getUserRights(log.context),
              std::optional<std::string>("SaveAnnotations=1 SaveMacro=1 RunAnalysis=1 ViewLabel=1"));
    // A refused login grants nothing.
    FakeImageServer::Fault refused;
    // The version is unchanged and the command is the same; what differs is the kind of failure. A
    // 401 must not take the way that ends in the four rights above.
    refused.kind = FakeImageServer::Fault::Status;
    refused.status = 401;
    refused.command = "GETUSERRIGHTS";
    server.addFault(refused);
    EXPECT_FALSE(slide.file->getUserRights(log.context));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 121);
}

TEST_F(RemoteFileTest, ReopenTakesTheOtherInstancesDescriptionWithoutTraffic)
{
    ASSERT_TRUE(openSlide());
    // Clears what the first open sent. The second slide's parse and reopen must then leave the
    // list empty, its levels and width coming from the open file passed in.
    server.clearRequests();
    RemoteSlide second;
    ASSERT_TRUE(second.parse(log.context, server, kSlidePath));
    ASSERT_TRUE(second.file->reopen(log.context, *slide.file)) << lastError(log.context);
    EXPECT_TRUE(server.commands().empty());
    EXPECT_EQ(second.file->levelEntryCount, 3);
    EXPECT_EQ(second.file->width, 1024);
}

TEST_F(RemoteFileTest, InfoWithoutOpeningAsksForTheShortRecord)
{
    slide.parse(log.context, server, kSlidePath);
    // Starts at -1, so a type that was not filled in cannot pass for a real one. Null can be
    // passed for each value the caller does not want, as the call below does.
    int width = 0, tileWidth = 0, compType = -1;
    bool hasThumbnail = false, hasLabel = false;
    cString description;
    ASSERT_TRUE(slide.file->getInfo(log.context, &width, nullptr, nullptr, &tileWidth, nullptr, nullptr, &compType,
                                    nullptr, nullptr, &hasThumbnail, nullptr, &hasLabel, nullptr, &description));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(tileWidth, 256);
    EXPECT_EQ(compType, 2);
    EXPECT_TRUE(hasThumbnail);
    EXPECT_TRUE(hasLabel);
    EXPECT_NE(description.str().find("|AppMag = 20"), std::string::npos);
    // One request in all, and the short form without the pictures that open asks for. hasThumbnail
    // and hasLabel are therefore known without fetching them.
    EXPECT_EQ(server.commands(), std::vector<std::string>{cServerCommand::kXinfoPlain});
}

TEST_F(RemoteFileTest, ImageNumbersResolveThroughGeturi)
{
    server.setImageNumber(77, kSlidePath);
    slide.parse(log.context, server, "/@77");
    // The path holds an image number, so getPath asks the server for the real one with GETURI.
    EXPECT_STREQ(slide.file->getPath(log.context), kSlidePath);
    EXPECT_EQ(server.commands().back(), "GETURI");
}

// ---------------------------------------------------------------------------------------------
// A web-slide folder on a plain web server

class WebSlideTest : public ::testing::Test {
protected:
    // Four 752 x 480 frames in two rows and two columns: stage steps 1000 x 800 from the
    // reference (10000, 10000).
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        // From here on it acts as a plain web server that hands out files, so everything must be
        // known before slide.parse below.
        server.setWebServer();
        // The lines end in CR LF, unlike the INI texts of the folder tests, so the reader has to
        // cope with both.
        std::string ini = "[Header]\r\nlXStageRef=10000\r\nlYStageRef=10000\r\nlXStepSize=1000\r\nlYStepSize=800\r\n"
                          "tOndrelTitle=Web slide\r\niSlideImageQuality=85\r\n";
        // The column is (10000 - x) / 1000 and the row (10000 - y) / 800, so frame 3 at (9000,
        // 9200) lies at column 1, row 1.
        const int positions[4][2] = {{10000, 10000}, {9000, 10000}, {10000, 9200}, {9000, 9200}};
        for (int f = 0; f < 4; ++f) {
            ini += "[Ss" + std::to_string(f) + "]\r\nx=" + std::to_string(positions[f][0]) +
                   "\r\ny=" + std::to_string(positions[f][1]) + "\r\n";
            // Red starts 40 higher in each frame, far above the tolerance used when comparing, so
            // a swapped frame shows. The highest value, 120 + 751 / 8 = 213, stays within a byte.
            frames[f] = fixture::Image::generate(752, 480, [f](int x, int y) {
                return fixture::Rgb{static_cast<uint8_t>(40 * f + x / 8), static_cast<uint8_t>(y / 4), 90};
            });
            // The encoded form is kept, because a tile can be compared exactly enough with the
            // decoded JPEG but not with the picture before compression.
            frameJpegs[f] = fixture::encodeJpeg(frames[f], 90);
            server.addFile("/web/scan/Ss" + std::to_string(f) + ".jpg", frameJpegs[f]);
        }
        server.addFile("/web/scan/SlideScan.ini", ini);
        // SlideMacro.jpg is left out on purpose, so that reading the macro has to use this second
        // name.
        server.addFile("/web/scan/Macro.jpg", fixture::encodeJpeg(fixture::Image::generate(120, 60, fixture::macroPixel)));
        server.addFile("/web/scan/SlideLabel.jpg", fixture::encodeJpeg(fixture::Image::generate(80, 40, fixture::labelPixel)));
        // The trailing slash marks the path as a folder. After the open, connection.path no longer
        // has it.
        ASSERT_TRUE(slide.parse(log.context, server, "/web/scan/"));
    }

    FakeImageServer server;
    LoggingContext log;
    RemoteSlide slide;
    fixture::Image frames[4];
    std::string frameJpegs[4];
};

TEST_F(WebSlideTest, OpensAsAPtmFolderAndReadsFramesAsTiles)
{
    // With true the path may be a folder, and the INI file in it is read in place of an XINFO
    // reply.
    ASSERT_TRUE(slide.file->open(log.context, true)) << lastError(log.context);
    cImageFile& file = *slide.file;
    EXPECT_TRUE(slide.connection.webServer);
    EXPECT_EQ(slide.connection.path, "/web/scan");
    EXPECT_TRUE(file.isPtmFolder);
    ASSERT_EQ(file.levelEntryCount, 1);
    EXPECT_EQ(file.levels[0].width, 1504);
    EXPECT_EQ(file.levels[0].height, 960);
    EXPECT_EQ(file.levels[0].tileWidth, 752);
    EXPECT_EQ(file.levels[0].tileHeight, 480);
    // Comes from iSlideImageQuality in the INI.
    EXPECT_EQ(file.compQuality, 85);
    EXPECT_NE(file.description.str().find("|Ondrel Files=4"), std::string::npos);
    EXPECT_EQ(file.title, "Web slide");
    // Only "Macro.jpg" exists of the two macro names.
    EXPECT_EQ(file.macro.width, 120);
    EXPECT_EQ(file.label.width, 80);

    server.clearRequests();
    std::unique_ptr<uint8_t[]> pixels;
    int size = 0;
    // Column 1, row 1 of a 2 x 2 level is frame 3. One tile costs one request, for that frame's
    // file.
    ASSERT_TRUE(file.getBlock(log.context, 0, 1, 1, pixels, size)) << lastError(log.context);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/web/scan/Ss3.jpg");
    ASSERT_EQ(size, 752 * 480 * 3);
    const auto expected = fixture::decodeJpeg(frameJpegs[3]);
    ASSERT_TRUE(expected);
    // Both sides decode the same JPEG bytes, so a difference of 1 is enough to allow for rounding.
    EXPECT_LE(fixture::maxDifference(remotefiletest::asImage(pixels.get(), 752, 480), *expected), 1);
}

TEST_F(WebSlideTest, AFileThatMustNotBeAFolderIsNotFound)
{
    // The same folder that opens with true is refused with 177 when the caller rules folders out.
    EXPECT_FALSE(slide.file->open(log.context, false));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 177);
}

TEST_F(WebSlideTest, MacroFallsBackToMacroJpg)
{
    ASSERT_TRUE(slide.file->open(log.context, true));
    // "SlideMacro.jpg" missing, then there but no picture: either way "Macro.jpg" serves.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        // In the first round the file is missing, in the second it is there but cannot be decoded.
        // Both rounds must make the same two requests, SlideMacro.jpg before Macro.jpg.
        if (broken)
            server.addFile("/web/scan/SlideMacro.jpg", "not a JPEG picture");
        server.clearRequests();
        std::unique_ptr<uint8_t[]> pixels;
        // The height of 0 asks for one in proportion: the macro is 120 x 60, so a width of 60
        // gives 60 x 60 / 120 = 30.
        int width = 60, height = 0;
        ASSERT_TRUE(slide.file->getMacro(log.context, pixels, width, height)) << lastError(log.context);
        EXPECT_EQ(width, 60);
        EXPECT_EQ(height, 30);
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(server.requests()[0].path, "/web/scan/SlideMacro.jpg");
        EXPECT_EQ(server.requests()[1].path, "/web/scan/Macro.jpg");
    }
}

struct RefusalCase {
    const char* name;
    // Brings calls with different results to one bool. Where the method returns an optional, the
    // case turns it into one with has_value.
    std::function<bool(cImageFile&, cClientContext&)> call;
    int code;
};

class WebServerRefusal : public WebSlideTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WebServerRefusal, IsRefusedWithoutARequest)
{
    // Opened first, so the refusal is due to the kind of server and not to a file that was not
    // open. Clearing the list then proves that the command itself sent nothing.
    ASSERT_TRUE(slide.file->open(log.context, true));
    server.clearRequests();
    EXPECT_FALSE(GetParam().call(*slide.file, log.context));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), GetParam().code);
    EXPECT_TRUE(server.requests().empty());
}

// Each command has its own code. The documents to send have the right roots, Annotations and
// ViewSettings, so these cases are not the wrong-root error 228.
INSTANTIATE_TEST_SUITE_P(
    Commands, WebServerRefusal,
    ::testing::Values(
        RefusalCase{"Rename", [](cImageFile& f, cClientContext& c) { return f.rename(c, "b"); }, 180},
        RefusalCase{"Remove", [](cImageFile& f, cClientContext& c) { return f.remove(c); }, 181},
        RefusalCase{"Title", [](cImageFile& f, cClientContext& c) { return f.setTitle(c, "t"); }, 182},
        RefusalCase{"PutAnnotations",
                    [](cImageFile& f, cClientContext& c) { return f.putAnnotations(c, "<Annotations/>"); }, 183},
        RefusalCase{"RunAlgorithm",
                    [](cImageFile& f, cClientContext& c) {
                        int job = 0;
                        return f.runAlgorithm(c, "m", 1, 0, job, nullptr, 0, 0);
                    },
                    184},
        RefusalCase{"PutViewSettings",
                    [](cImageFile& f, cClientContext& c) { return f.putViewSettings(c, "<ViewSettings/>"); }, 188},
        RefusalCase{"AccessLevel", [](cImageFile& f, cClientContext& c) { return f.getAccessLevel(c).has_value(); },
                    276}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Remote fused sets, with stand-ins for the client library's members

struct FusedStandIns {
    // Static, because the services are plain function pointers that carry no object with them. The
    // lists keep their contents from one use to the next, so install has to clear them.
    static inline std::vector<std::string> locations;
    static inline std::vector<std::string> tokens;
    static inline int deleted = 0;

    static cKov* open(cImageFileCache*, int, int64_t, const char* token, const char*, const char* location,
                      cString& imagePath, int)
    {
        // Added before the path is built, so the size is this member's number: the first call
        // gives "/members/m1.kvd?0+0+10+10".
        locations.emplace_back(location);
        tokens.emplace_back(token);
        imagePath = (std::string("/members/m") + std::to_string(locations.size()) + ".kvd?0+0+10+10").c_str();
        // The pointer is a mere handle to an int and must not be used as a cKov. It is owned by
        // the file that asked for the member until remove gets it back.
        return reinterpret_cast<cKov*>(new int(static_cast<int>(locations.size())));
    }
    static void remove(cKov* client)
    {
        // Cast back first, so that the delete matches the new int in open.
        delete reinterpret_cast<int*>(client);
        ++deleted;
    }
    // Makes the stand-ins the members' services, with nothing opened yet.
    static void install()
    {
        locations.clear();
        tokens.clear();
        deleted = 0;
        cImageFileRemote::FusedMemberServices services;
        services.openMember = &FusedStandIns::open;
        services.deleteClient = &FusedStandIns::remove;
        // Replaces the services for the whole class, not for one file. The tests put back empty
        // ones when they are done.
        cImageFileRemote::setFusedMemberServices(services);
    }
};

TEST(RemoteFusedTest, MembersOpenWithTheTokenOfThePathUpToTwelve)
{
    // The twelfth member ends the list, whether more images follow or not.
    for (const int images : {15, 12}) {
        // With 15 images the list is cut short, with 12 it ends just at the limit. Both have to
        // give the same count and the same log line.
        SCOPED_TRACE(images);
        FakeImageServer server;
        ASSERT_TRUE(server.ok());
        // The first image's ID has no number after an @ sign. It is logged as url #0 and skipped
        // without using up one of the twelve places.
        std::string record = "<xinfo><width>100</width><height>80</height><depth>1</depth><tilewidth>64</tilewidth>"
                             "<tileheight>64</tileheight><compquality>0</compquality><comptype>17</comptype>"
                             "<filesize>0</filesize><layers>1</layers><filexml><ImageList>"
                             "<Image><ID>no-number</ID></Image>";
        for (int i = 0; i < images; ++i)
            record += "<Image><ID>srv@" + std::to_string(100 + i) + "</ID></Image>";
        record += "</ImageList></filexml></xinfo>";
        // The record is filed under the whole path, token included, since that is what the client
        // asks for.
        server.setXinfoReply("/@@tok123/@5", record);
        server.acceptToken("tok123");

        FusedStandIns::install();

        LoggingContext log;
        {
            // The inner scope destroys the slide before the deletions are counted, while the log
            // it was opened with still exists.
            RemoteSlide slide;
            ASSERT_TRUE(slide.parse(log.context, server, "/@@tok123/@5"));
            // The token in the path is the set's authorization.
            ASSERT_TRUE(slide.file->open(log.context, false)) << lastError(log.context);
            EXPECT_TRUE(slide.file->isFused);
            EXPECT_EQ(slide.file->memberCount, 12);
            EXPECT_EQ(log.context.authorization, "tok123");
            ASSERT_EQ(FusedStandIns::locations.size(), 12u);
            // The member's location is made from the set's token, the number behind the @ in its
            // ID, and a region of the set's own size, 100 x 80.
            EXPECT_EQ(FusedStandIns::locations[0], server.location("/@@tok123/@100?0+0+100+80"));
            EXPECT_EQ(FusedStandIns::tokens[0], "tok123");
            EXPECT_EQ(slide.file->fusedMembers[0].imageId, 100);
            // The stored path has neither the token nor the "srv" in front of the number.
            EXPECT_EQ(slide.file->fusedMembers[0].path, "@100?0+0+100+80");
            EXPECT_EQ(slide.file->fusedMembers[0].name, "m1.kvd");
            EXPECT_TRUE(log.logged("Fused image xml reached limit of 12 files"));
            EXPECT_TRUE(log.logged("Fused image xml: could not open url #0"));
        }
        // One deletion for each opened member: the file gives all twelve handles back when it is
        // destroyed.
        EXPECT_EQ(FusedStandIns::deleted, 12);
        cImageFileRemote::setFusedMemberServices({});
    }
}

TEST(RemoteFusedTest, ASetWithoutTokenIsRefused)
{
    FakeImageServer server;
    ASSERT_TRUE(server.ok());
    // The same compression type and list element as in the set above, but a path without "@@" and
    // a token. The open is refused although the record itself can be read.
    server.setXinfoReply("/sets/a.kzq", "<xinfo><width>10</width><height>10</height><depth>1</depth>"
                                        "<tilewidth>8</tilewidth><tileheight>8</tileheight><compquality>0</compquality>"
                                        "<comptype>17</comptype><filesize>0</filesize><layers>1</layers>"
                                        "<filexml><ImageList/></filexml></xinfo>");
    FusedStandIns::install();
    LoggingContext log;
    RemoteSlide slide;
    ASSERT_TRUE(slide.parse(log.context, server, "/sets/a.kzq"));
    EXPECT_FALSE(slide.file->open(log.context, false));
    EXPECT_EQ(log.context.messenger.getLastErrorCode(), 186);
    EXPECT_EQ(lastError(log.context), "cKov:Invalid remote fused image file token");
    cImageFileRemote::setFusedMemberServices({});
}

TEST(RemoteFactoryTest, InstallMakesTheFactoryCreateRemoteFiles)
{
    // Registers a constructor that cImageFile::create uses when the connection is marked remote,
    // so it has to come before create. No server is needed, as creating the file sends nothing.
    cImageFileRemote::install();
    cRemoteConnection connection;
    connection.remote = true;
    auto file = cImageFile::create(&connection);
    EXPECT_NE(dynamic_cast<cImageFileRemote*>(file.get()), nullptr);
    // The constructor is static, so it is taken out again to keep other tests from depending on
    // this one.
    cImageFile::setRemoteConstructor(nullptr);
}

} // namespace
