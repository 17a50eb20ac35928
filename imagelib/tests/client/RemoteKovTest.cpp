// Remote slides through the image access client: opening by server location against the same
// file opened locally, credentials and where they go, broken replies, server folders, the small
// server requests of the client, and the members of remote fused sets.
#include "RemoteKovTestSupport.h"

#include "file/cImageFile.h"
#include "file/cImageFileRemote.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using fixture::FakeImageServer;
using remotekov::LogLines;
using remotekov::RemoteSlideTest;
using remotekov::kSlidePath;
using remotekov::readTile;

namespace {

using RemoteKovTest = RemoteSlideTest;

// Gives the text as a std::string, so a test can stream it into a failure message or search it for
// a secret. GoogleTest evaluates a streamed message only when its check fails, so the text is read
// right after the call it explains.
std::string lastError(const cKov& client) { return client.GetLastError().str(); }

// Compares from coarse to fine: picture size, then the grid of each level, then the tile bytes,
// then the three associated pictures. The loops run on the local file's numbers, so the remote
// file must be shown to have the same shape first.
TEST_F(RemoteKovTest, OpensByLocationWithTheTilesAndPicturesOfTheLocalFile)
{
    cKov local(0, 64LL << 20);
    cKov remote(0, 64LL << 20);
    ASSERT_TRUE(local.openImage(localPath.c_str())) << lastError(local);
    ASSERT_TRUE(remote.openImage(location().c_str())) << lastError(remote);
    EXPECT_EQ(remote.GetLastErrorCode(), 0);
    EXPECT_STREQ(remote.GetQuenmarName(), "127.0.0.1");
    EXPECT_EQ(remote.GetQuenmarPort(), server.port());

    ASSERT_EQ(remote.GetImageWidth(), local.GetImageWidth());
    ASSERT_EQ(remote.GetImageHeight(), local.GetImageHeight());
    ASSERT_EQ(remote.GetLevels(), local.GetLevels());
    const cImageFile& file = *local.GetImageFile();
    // Must hold before the loop, which indexes the remote file's levels with the local file's
    // entry numbers. ASSERT ends the test here instead of letting the loop read past the remote
    // entries.
    ASSERT_EQ(remote.GetImageFile()->levelEntryCount, file.levelEntryCount);
    int tiles = 0;
    for (int entry = 0; entry < file.levelEntryCount; ++entry) {
        const cImageLevel& level = file.levels[entry];
        ASSERT_EQ(remote.GetImageFile()->levels[entry].tilesAcross, level.tilesAcross);
        ASSERT_EQ(remote.GetImageFile()->levels[entry].tilesDown, level.tilesDown);
        for (int row = 0; row < level.tilesDown; ++row) {
            for (int column = 0; column < level.tilesAcross; ++column) {
                SCOPED_TRACE(testing::Message() << "entry " << entry << " tile " << column << "," << row);
                const std::string expected = readTile(local, entry, column, row);
                const std::string got = readTile(remote, entry, column, row);
                // An empty string is how readTile reports a failed read. Without this check two
                // failed reads would compare equal and the tile would count as a match.
                ASSERT_FALSE(expected.empty()) << lastError(local);
                ASSERT_EQ(got.size(), expected.size()) << lastError(remote);
                // Compared inside EXPECT_TRUE so that a mismatch does not print two binary tiles;
                // the trace above names the tile.
                EXPECT_TRUE(got == expected);
                ++tiles;
            }
        }
    }
    // The finest level is 1024 by 768 pixels in tiles of 256, so 4 columns by 3 rows make 12; the
    // coarser levels add 4 and 1. The sum also proves that the loops ran over real grids and not
    // over empty ones.
    EXPECT_EQ(tiles, 12 + 4 + 1);

    // The server sends its pictures as JPEG: equal within what that costs.
    struct Picture {
        const char* name;
        // One signature for three getters whose last arguments differ, a bool for the thumbnail
        // and an int for the label and the macro, so that the loop below can treat them alike.
        std::function<bool(cKov&, std::unique_ptr<uint8_t[]>&, int&, int&)> get;
    } pictures[] = {
        {"thumbnail", [](cKov& c, auto& p, int& w, int& h) { return c.GetThumbnail(p, w, h, false); }},
        {"label", [](cKov& c, auto& p, int& w, int& h) { return c.GetLabelImage(p, w, h, 0); }},
        {"macro", [](cKov& c, auto& p, int& w, int& h) { return c.GetMacroImage(p, w, h, 0); }},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        std::unique_ptr<uint8_t[]> localPixels, remotePixels;
        // Declared inside the loop so that each getter starts from zero. The sizes are passed by
        // reference, and values left by the previous picture would go into the next call.
        int localWidth = 0, localHeight = 0, remoteWidth = 0, remoteHeight = 0;
        ASSERT_TRUE(picture.get(local, localPixels, localWidth, localHeight)) << lastError(local);
        ASSERT_TRUE(picture.get(remote, remotePixels, remoteWidth, remoteHeight)) << lastError(remote);
        ASSERT_EQ(remoteWidth, localWidth);
        ASSERT_EQ(remoteHeight, localHeight);
        EXPECT_LE(fixture::maxDifference(remotekov::asImage(remotePixels, remoteWidth, remoteHeight),
                                         remotekov::asImage(localPixels, localWidth, localHeight)),
                  12);
    }
}

// A copy of a client on a server image opens the image on the same server (each output
// worker reads through a copy), with the source's credentials.
TEST_F(RemoteKovTest, ACopyReopensAServerImageThroughItsFullAddress)
{
    // Turns credentials on for this server, so the copy can open the image only if it took over
    // the source's login.
    server.requireCredentials("reader", "secret");
    cKov source(0, 64LL << 20);
    source.SetUserid("reader");
    source.SetPassword("secret");
    // The query picks a region, and its third number is the width: 300 of the slide's 1024 pixels.
    // A copy that lost the query would open the whole slide and fail the width check at the end.
    ASSERT_TRUE(source.openImage((location() + "?10+20+300+200").c_str())) << lastError(source);
    cKov copy(source);
    // The copy constructor opens the image itself and has no return value, so IsOpen and the
    // copy's own last error are the way to learn how it went.
    ASSERT_TRUE(copy.IsOpen()) << lastError(copy);
    EXPECT_STREQ(copy.GetQuenmarName(), "127.0.0.1");
    EXPECT_EQ(copy.GetQuenmarPort(), server.port());
    EXPECT_EQ(copy.GetImageWidth(), source.GetImageWidth());
    EXPECT_EQ(copy.GetImageWidth(), 300);
}

// A copy opens its image with the source's User-Agent text, then drops that text.
TEST_F(RemoteKovTest, ACopyOpensWithTheSourcesUserAgentText)
{
    // A cache that opens every image anew, so that the copy's open reaches the server.
    cImageFileCache cache(4, 64LL << 20, true);
    // Both clients work on the cache declared above them. Locals are destroyed in reverse order,
    // so the cache outlives the copy and the source; keep it declared first.
    cKov source(&cache, nullptr);
    source.SetUserAgent("Markup writer");
    ASSERT_TRUE(source.openImage(location().c_str())) << lastError(source);
    // Drops the source's own requests, so that the loop below judges the copy's alone.
    server.clearRequests();
    cKov copy(source);
    ASSERT_TRUE(copy.IsOpen()) << lastError(copy);
    const std::vector<fixture::FakeRequest> requests = server.requests();
    // Had the copy been served without asking the server, the loop below would have nothing to
    // check and would pass for the wrong reason.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(request.userAgent.rfind("Markup writer", 0), 0u) << request.userAgent;
    // Checked on the client and not on the wire: the text was in use while the copy opened and
    // must be gone from it once the constructor has returned.
    EXPECT_EQ(std::string(copy.GetUserAgent()).find("Markup writer"), std::string::npos);
}

// Both queries take a location and answer from the server without leaving an image open in the
// client, which the last check confirms.
TEST_F(RemoteKovTest, AnUnopenedRemotePathAnswersItsAttributesAndLabel)
{
    server.setTitle(kSlidePath, "Case 12");
    cKov client(0, 16LL << 20);
    int width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    // Exactly large enough: "Case 12" has 7 characters and the terminator takes the eighth byte.
    // An answer that cut the text one character early would fail the comparison below.
    char title[8];
    char description[256];
    ASSERT_TRUE(client.ImageAttributes(location().c_str(), &width, &height, &tileWidth, &tileHeight, title,
                                       sizeof title, description, sizeof description))
        << lastError(client);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(tileWidth, 256);
    EXPECT_STREQ(title, "Case 12");
    std::unique_ptr<uint8_t[]> pixels;
    // The sizes go in as a request and come back as the result. A width of 100 with a height of 0
    // leaves the height to be derived, here 50, as the label is twice as wide as it is high.
    int w = 100, h = 0;
    ASSERT_TRUE(client.ImageLabel(location().c_str(), pixels, w, h)) << lastError(client);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_FALSE(client.IsOpen());
}

// A thumbnail query asks the server for the thumbnail and for nothing that opens the image.
TEST_F(RemoteKovTest, AThumbnailQueryDoesNotOpenTheImage)
{
    cKov client(0, 16LL << 20);
    server.clearRequests();
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(client.ImageThumbnail(location().c_str(), pixels, w, h)) << lastError(client);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    ASSERT_TRUE(pixels);
    // The loop below only looks for forbidden commands, so it needs at least one request to say
    // anything.
    ASSERT_FALSE(server.requests().empty());
    // rfind with position 0 matches only at the start of the command. That is why XINFO, FINFO and
    // the others are listed beside INFO: the INFO entry alone would not match them.
    for (const auto& request : server.requests())
        for (const char* opening : {"XINFO", "INFO", "FINFO", "PINFO", "LINFO", "CINFO", "PROFILE"})
            EXPECT_NE(request.command.rfind(opening, 0), 0u) << request.command;
    EXPECT_FALSE(client.IsOpen());
}

// Runs a refused and an accepted login on one client, which shows that a refusal does not spoil
// the client for the next attempt. The log collects both, and is searched at the end for the
// password and for the authorization made from it.
TEST_F(RemoteKovTest, WrongCredentialsGive121AndTheRightOnesOpenWithoutBeingLogged)
{
    server.requireCredentials("alice", "right-pw");
    // Declared before the client, which is given a pointer to it below, so that it is still there
    // while the client is destroyed.
    LogLines log;
    cKov client(0, 16LL << 20);
    client.Init(&log, &LogLines::collect);

    client.SetUserid("alice");
    client.SetPassword("wrong-pw");
    EXPECT_FALSE(client.openImage(location().c_str()));
    EXPECT_EQ(client.GetLastErrorCode(), 121) << lastError(client);
    EXPECT_FALSE(client.IsOpen());

    client.SetUserid("alice");
    client.SetPassword("right-pw");
    // GetPassword does not return the typed password: after SetPassword it holds the authorization
    // text, which starts with "Vkt " and is what the server receives, as the check on the last
    // request shows.
    const std::string authorization = client.GetPassword();
    ASSERT_EQ(authorization.rfind("Vkt ", 0), 0u);
    ASSERT_TRUE(client.openImage(location().c_str())) << lastError(client);
    EXPECT_FALSE(readTile(client, 0, 0, 0).empty()) << lastError(client);
    EXPECT_EQ(server.requests().back().authorization, authorization);

    // Leaves out the 4 characters of "Vkt ", so a log line that shows only the part after the
    // prefix is found as well.
    const std::string secret = authorization.substr(4);
    for (const std::string& line : log.snapshot()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find("right-pw"), std::string::npos) << line;
    }
}

// The two servers run on the same host and differ only in their port, so a client that compared
// host names alone would send the login to the wrong one.
TEST_F(RemoteKovTest, CredentialsGoOnlyToTheServerTheyWereGivenFor)
{
    FakeImageServer other;
    ASSERT_TRUE(other.ok());
    other.addFolder("/data", "Elsewhere");
    cKov client(0, 16LL << 20);
    client.SetUserid("alice");
    client.SetPassword("pw");
    ASSERT_TRUE(client.openImage(location().c_str())) << lastError(client);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_FALSE(server.requests().back().authorization.empty());

    std::string reply;
    ASSERT_TRUE(client.RemoteRequest("127.0.0.1", other.port(), "/data?INFO", reply)) << lastError(client);
    // Ends the test before the index below if nothing arrived, and shows that the raw request
    // reached the other server exactly once.
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_TRUE(other.requests()[0].authorization.empty());

    // The server they belong to still gets them on a raw request.
    server.clearRequests();
    ASSERT_TRUE(client.RemoteRequest("127.0.0.1", server.port(), "/slides/a.kvd?GETID", reply));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].authorization, client.GetPassword());
}

// Each case makes the same call twice on one client: first while the server breaks its replies,
// then with the faults used up. The second call must succeed without reopening the image.
TEST_F(RemoteKovTest, AReplyCutOffFailsWithAnErrorAndTheNextRequestSucceeds)
{
    server.setMacroList("Nuclei\r\nMembrane\r\n");
    struct Case {
        const char* name;
        FakeImageServer::Fault::Kind kind;
        const char* command;
        std::function<bool(cKov&)> call;
    } cases[] = {
        {"tile cut mid-body", FakeImageServer::Fault::Cut, "BLOCK",
         [](cKov& c) { return !readTile(c, 0, 1, 1).empty(); }},
        {"macro list closed", FakeImageServer::Fault::Close, "GETMACROLIST",
         [](cKov& c) {
             // The whole list is compared, so a reply that was cut but still reported as good
             // counts as a failure.
             std::string text;
             return c.GetMacroList(text) && text == "Nuclei\r\nMembrane\r\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cKov client(0, 16LL << 20);
        // A new client for each case starts with no error and without the tile or failures of the
        // case before.
        ASSERT_TRUE(client.openImage(location().c_str())) << lastError(client);
        FakeImageServer::Fault fault;
        fault.kind = c.kind;
        fault.command = c.command;
        fault.cutAfter = 200;
        // One exchange is tried 3 times. With 2 faults the third attempt would get through and the
        // first call would succeed; with 3 the first call uses them all up and the second meets a
        // sound server.
        fault.times = 3; // every attempt of one exchange
        server.addFault(fault);
        EXPECT_FALSE(c.call(client));
        EXPECT_NE(client.GetLastErrorCode(), 0);
        EXPECT_TRUE(c.call(client)) << lastError(client);
    }
}

// Follows the count of given-up tiles through its two ways back to 0: a later read that succeeds,
// and RetryFailedTiles. The failures are arranged so that no fault is left over when the tile is
// to be read well.
TEST_F(RemoteKovTest, ATileThatKeepsFailingIsGivenUpUntilItIsReadOrTheUserRetries)
{
    cKov client(0, 16LL << 20);
    ASSERT_TRUE(client.openImage(location().c_str())) << lastError(client);
    // `reads` failed reads of the tile, each after every attempt of its exchange.
    auto failReads = [&](int column, int reads) {
        FakeImageServer::Fault fault;
        fault.kind = FakeImageServer::Fault::Cut;
        fault.command = "BLOCK";
        fault.cutAfter = 200;
        // Each read uses up 3 faults, one for each attempt, so 2 failed reads need 6. Fewer would
        // let the last read succeed, and more would spill into the reads that follow this helper.
        fault.times = 3 * reads;
        server.addFault(fault);
        for (int i = 0; i < reads; ++i)
            EXPECT_TRUE(readTile(client, 0, column, 1).empty());
    };
    failReads(1, 1);
    EXPECT_EQ(client.GetFailedTileCount(), 0); // once may be a broken connection
    // One failed read of this tile was made above, so the rest bring its total to exactly
    // kReadsBeforeGivingUp. The check before shows that the count does not move earlier.
    failReads(1, cFailedTiles::kReadsBeforeGivingUp - 1);
    EXPECT_EQ(client.GetFailedTileCount(), 1);
    // A caller that waits for the tile asks again; once read, it no longer counts.
    EXPECT_FALSE(readTile(client, 0, 1, 1).empty()) << lastError(client);
    EXPECT_EQ(client.GetFailedTileCount(), 0);

    // Another tile given up: the user's retry forgets it.
    failReads(2, cFailedTiles::kReadsBeforeGivingUp);
    // Only column 2 counts here, as column 1 was taken off when it was read.
    EXPECT_EQ(client.GetFailedTileCount(), 1);
    // The result is the number of tiles forgotten, so a second call right after it has nothing
    // left and returns 0.
    EXPECT_EQ(client.RetryFailedTiles(), 1);
    EXPECT_EQ(client.GetFailedTileCount(), 0);
    EXPECT_EQ(client.RetryFailedTiles(), 0);
}

TEST_F(RemoteKovTest, AFailedRemoteOpenKeepsTheAccessTokenOutOfErrorsAndLogs)
{
    server.requireCredentials("alice", "pw"); // the token is not one the server accepts
    LogLines log;
    cKov client(0, 16LL << 20);
    client.Init(&log, &LogLines::collect);
    ASSERT_TRUE(client.openImage(localPath.c_str()));
    // The token is part of the path itself, so any message or log line that quotes the location as
    // given would show it.
    EXPECT_FALSE(client.openImage(location("/@@secret-token/a.kvd").c_str()));
    EXPECT_FALSE(client.IsOpen()); // the image open before is closed too
    EXPECT_EQ(client.GetLastErrorCode(), 121);
    EXPECT_EQ(lastError(client).find("secret-token"), std::string::npos) << lastError(client);
    // Proves that the log did receive lines about opening; the search below would also pass on an
    // empty log.
    EXPECT_TRUE(log.contains("Opening file"));
    for (const std::string& line : log.snapshot())
        EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

// Walks one client through a folder's life: list, read the entries, fetch a thumbnail, refresh,
// close, and then fail on a folder that is not there.
TEST_F(RemoteKovTest, ListsAServerFolder)
{
    server.addFolder("/slides", "Cases of May");
    server.addFolder("/slides/old", "Old cases");
    LogLines log;
    cKov client(0, 16LL << 20);
    client.Init(&log, &LogLines::collect);
    // The result is the number of entries, here the folder "old" and the slide a.kvd, or -1 on
    // failure as in the last call. A caller must therefore not take any nonzero result for
    // success.
    ASSERT_EQ(client.OpenDirectory(location("/slides").c_str(), false, false, false), 2) << lastError(client);
    // Two requests in this order: the folder's own information first, then its listing.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"INFO", "DIR3+I+C"}));
    EXPECT_STREQ(client.GetDirPath(), "/slides");
    EXPECT_STREQ(client.GetDirServerName(), "127.0.0.1");
    EXPECT_EQ(client.GetDirServerPort(), server.port());
    EXPECT_STREQ(client.GetDirTitle(), "Cases of May");
    // The subfolder comes before the slide, so the slide's details below are at index 1.
    EXPECT_EQ(client.GetDirEntType(0), 0);
    EXPECT_STREQ(client.GetDirEntName(0), "old");
    EXPECT_STREQ(client.GetDirEntName(1), "a.kvd");
    EXPECT_EQ(client.GetDirEntWidth(1), 1024);
    EXPECT_EQ(client.GetDirEntTileWidth(1), 256);
    EXPECT_TRUE(log.contains("Directory /slides loaded (c=0 o=0 s=0), 2 entries"));

    std::unique_ptr<uint8_t[]> pixels;
    // As with the label, a height of 0 is derived from the width: 64 * 768 / 1024 = 48.
    int width = 64, height = 0;
    ASSERT_TRUE(client.GetDirEntThumbnail(1, pixels, width, height)) << lastError(client);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    // Changes the folder on the server only. The client keeps the list it has loaded until
    // UpdateDirectory fetches it again and returns the new count, 2 + 1 = 3.
    server.addListingLine("/slides", "b.kvd|kvd|10|100|100|1|64|64|111|2|30|B|second");
    EXPECT_EQ(client.UpdateDirectory(false, false, false), 3);
    client.CloseDirectory();
    EXPECT_EQ(client.GetDirEntryCount(), 0);

    // A folder the server does not have.
    EXPECT_EQ(client.OpenDirectory(location("/nothing").c_str(), false, false, false), -1);
    EXPECT_NE(client.GetLastErrorCode(), 0);
}

// A copy of a client with a folder listed lists the same folder.
TEST_F(RemoteKovTest, ACopyListsTheSourcesFolder)
{
    server.addFolder("/slides", "Cases of May");
    cKov source(0, 16LL << 20);
    // One entry this time: no subfolder was added, so the slide stands alone at index 0.
    ASSERT_EQ(source.OpenDirectory(location("/slides").c_str(), false, false, false), 1) << lastError(source);
    cKov copy(source);
    EXPECT_STREQ(copy.GetDirPath(), "/slides");
    EXPECT_EQ(copy.GetDirServerPort(), server.port());
    EXPECT_EQ(copy.GetDirEntryCount(), source.GetDirEntryCount());
    EXPECT_STREQ(copy.GetDirEntName(0), "a.kvd");
}

// Covers the raw request in three parts: how the text is split into path and command, how a
// refusal by the server is reported, and which names are turned down with nothing sent. The open
// image must come through unchanged.
TEST_F(RemoteKovTest, RemoteRequestSendsThePathAndTheCommand)
{
    cKov client(0, 16LL << 20);
    // Opened with a region query so that there is something to lose: a raw request that wrote its
    // own path into the client's image would drop the query.
    ASSERT_TRUE(client.openImage((location() + "?10+20+100+50").c_str())) << lastError(client);
    const std::string pathBefore = client.GetImagePath();
    server.clearRequests();

    // What goes in and what the server must see. The text splits at the question mark, so
    // "slides/a.kvd?GETID" gives the command GETID and a path that gains its missing leading
    // slash; without a question mark the command is empty.
    struct Case {
        const char* request;
        const char* path;
        const char* command;
    } cases[] = {
        {"/slides/a.kvd?GETID", "/slides/a.kvd", "GETID"},
        {"slides/a.kvd?GETID", "/slides/a.kvd", "GETID"},
        {"/slides", "/slides", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Cleared for each case, so that element 0 below is the request of this case.
        server.clearRequests();
        std::string reply;
        EXPECT_TRUE(client.RemoteRequest("127.0.0.1", server.port(), c.request, reply)) << lastError(client);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_EQ(server.requests()[0].path, c.path);
        EXPECT_EQ(server.requests()[0].command, c.command);
    }
    // The open image keeps its region query.
    EXPECT_EQ(client.GetImagePath(), pathBefore);

    // A refusal is an error of the raw request.
    std::string reply;
    EXPECT_FALSE(client.RemoteRequest("127.0.0.1", server.port(), "/slides/missing.kvd?GETID", reply));
    EXPECT_EQ(client.GetLastErrorCode(), 114);
    EXPECT_TRUE(reply.empty());
    // The refused request above did reach the server. It is cleared here so that the final check
    // for an empty log speaks only of the names that follow.
    server.clearRequests();

    // Names that would point the request elsewhere are refused before anything is sent.
    for (const char* name : {"", "127.0.0.1/evil", "user@127.0.0.1", "127.0.0.1 x"}) {
        // Port and request are sound, so the name alone decides. Error 105 marks a location turned
        // down by the client, unlike the 114 above, which came after asking the server.
        EXPECT_FALSE(client.RemoteRequest(name, server.port(), "/slides?GETID", reply)) << name;
        EXPECT_EQ(client.GetLastErrorCode(), 105) << name;
    }
    // Here the name is good and the second server is written into the path, so checking the name
    // alone would not be enough.
    EXPECT_FALSE(client.RemoteRequest("127.0.0.1", server.port(), "/a|//127.0.0.2:80/b?GETID", reply));
    EXPECT_EQ(client.GetLastErrorCode(), 105);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RemoteKovTest, MacroListAndIdsComeFromTheImagesServer)
{
    // A macro name beyond Latin-1 does not cut the list.
    const std::string list = "Nuclei\r\nZellkern \xc3\xa9\xe2\x82\xac\r\nMembrane\r\n";
    server.setMacroList(list);
    cKov client(0, 16LL << 20);

    // Filled beforehand to show that a failing call empties the text instead of leaving an old
    // list for the caller.
    std::string text = "stale";
    int id = -1;
    EXPECT_FALSE(client.GetMacroList(text));
    EXPECT_TRUE(text.empty());
    // A local image has no server to ask. The calls return false, but the error code stays 0 and
    // nothing is sent, so a caller cannot tell this case by the error code.
    ASSERT_TRUE(client.openImage(localPath.c_str()));
    EXPECT_FALSE(client.GetId(id));
    EXPECT_FALSE(client.GetNextAnnotationId(id));
    EXPECT_EQ(client.GetLastErrorCode(), 0);
    EXPECT_TRUE(server.requests().empty());

    ASSERT_TRUE(client.openImage(location().c_str())) << lastError(client);
    server.clearRequests();
    ASSERT_TRUE(client.GetMacroList(text)) << lastError(client);
    EXPECT_EQ(text, list);
    // The macro list is asked of the server's root, not of the image, while the id request checked
    // at the end carries the image's path.
    EXPECT_TRUE(server.requests().back().root);
    int first = 0, second = 0;
    ASSERT_TRUE(client.GetId(first)) << lastError(client);
    ASSERT_TRUE(client.GetNextAnnotationId(second)) << lastError(client);
    EXPECT_GT(first, 0);
    // Both calls draw on one sequence of numbers at the server, so an id handed out by one is not
    // repeated by the other.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(server.commands().back(), "GETNEXTANNOTATIONID");
    EXPECT_EQ(server.requests().back().path, kSlidePath);
}

// ---- Remote fused sets ----

int composed = 0;
// Takes the place of the real composition, so the test sees how often a set asks for it without
// drawing anything. It returns true so that the open goes on, and counts in a file-level variable
// because it is handed over as a plain function.
bool composeStandIn(cImageFile&)
{
    ++composed;
    return true;
}

TEST_F(RemoteKovTest, MembersOfARemoteFusedSetOpenAsClientsOfTheirOwn)
{
    // The record describes a 200 by 100 set with three members. The numbers 100 and 101 are given
    // images below and 999 is not, so one member has to be left out.
    std::string record = "<xinfo><width>200</width><height>100</height><depth>1</depth><tilewidth>64</tilewidth>"
                         "<tileheight>64</tileheight><compquality>0</compquality><comptype>17</comptype>"
                         "<filesize>0</filesize><layers>1</layers><filexml><ImageList>"
                         "<Image><ID>srv@100</ID></Image><Image><ID>srv@101</ID></Image>"
                         "<Image><ID>srv@999</ID></Image></ImageList></filexml></xinfo>";
    server.setXinfoReply("/sets/s.kzq", record);
    server.setImageNumber(100, kSlidePath);
    server.setImageNumber(101, kSlidePath);
    server.acceptToken("set-token");

    cClientContext context;
    // The token is given through the context here, so the address needs no token part; the members
    // must take it from the set.
    context.authorization = "set-token";
    cRemoteConnection connection;
    ASSERT_TRUE(connection.parseUrl(context, location("/sets/s.kzq").c_str()));

    {
        // Without the member services the set is refused.
        cKov::installFusedMemberServices(nullptr);
        cImageFileRemote set(&connection);
        EXPECT_FALSE(set.open(context, false));
        EXPECT_EQ(context.messenger.getLastErrorCode(), 230);
    }

    composed = 0;
    // A static call: it holds for sets opened after it, not for one client. The test ends by
    // installing composeFused in its place.
    cKov::installFusedMemberServices(&composeStandIn);
    {
        cImageFileRemote set(&connection);
        ASSERT_TRUE(set.open(context, false)) << context.messenger.getLastErrorText().c_str();
        EXPECT_EQ(composed, 1);
        // A number without an image drops that member and does not fail the set. ASSERT, because
        // the loop below indexes two members.
        ASSERT_EQ(set.memberCount, 2); // @999 names no image
        ASSERT_NE(set.memberCache, nullptr);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const cFusedMember& member = set.fusedMembers[i];
            ASSERT_NE(member.client, nullptr);
            EXPECT_TRUE(member.client->IsOpen());
            // The members share the set's cache instead of each keeping one of its own.
            EXPECT_EQ(member.client->GetCache(), set.memberCache);
            // The order of the record is kept: index 0 is image 100 and index 1 is image 101.
            EXPECT_EQ(member.imageId, 100 + i);
            EXPECT_EQ(member.name, "a.kvd");
            // The member shows the set's region of its image.
            EXPECT_EQ(member.client->GetRegionWidth(), 200);
            EXPECT_EQ(member.client->GetRegionHeight(), 100);
            EXPECT_FALSE(readTile(*member.client, 0, 0, 0).empty());
        }
        // Members carry the set's token.
        for (const auto& request : server.requests()) {
            if (request.path == "/@100") {
                EXPECT_EQ(request.authorization, "set-token");
            }
        }
    }
    // The services every client installs again.
    cKov::installFusedMemberServices([](cImageFile& file) { return file.composeFused(); });
}

// The same kind of set, now opened the way a host does it, with the token in the address and the
// real composition. The checks look at what composing leaves in the set: its reference member,
// description, label and thumbnail.
TEST_F(RemoteKovTest, ARemoteFusedSetOpensThroughAClientAndComposesItself)
{
    // The reply is registered under the full path with its token part, because that is the path
    // the client asks for.
    server.setXinfoReply("/@@set-token/sets/s.kzq",
                         "<xinfo><width>200</width><height>100</height><depth>1</depth><tilewidth>64</tilewidth>"
                         "<tileheight>64</tileheight><compquality>0</compquality><comptype>17</comptype>"
                         "<filesize>0</filesize><layers>1</layers><filexml><ImageList>"
                         "<Image><ID>srv@100</ID></Image><Image><ID>srv@101</ID></Image>"
                         "</ImageList></filexml></xinfo>");
    server.setImageNumber(100, kSlidePath);
    server.setImageNumber(101, kSlidePath);
    server.acceptToken("set-token");

    // The composition every client installs.
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(location("/@@set-token/sets/s.kzq").c_str(), 1)) << lastError(client);
    ASSERT_TRUE(client.IsFused());
    const cImageFile& set = *client.GetImageFile();
    EXPECT_EQ(set.memberCount, 2);
    EXPECT_EQ(set.referenceMember, 0);
    EXPECT_EQ(set.description.str().rfind("Velmora Image Library v", 0), 0u) << set.description.str();
    EXPECT_NE(set.description.str().find("|Fused Image 1 = a.kvd"), std::string::npos);
    EXPECT_TRUE(set.label.isPresent());
    // The set's thumbnail stays with the set and is drawn from the members when it opens.
    ASSERT_TRUE(set.thumbnail.pixels);
    // Three bytes a pixel. The casts make the product a size_t, so it is not computed in int.
    const size_t bytes = size_t(set.thumbnail.width) * 3 * size_t(set.thumbnail.height);
    // any_of over an empty range is false, so without this check a thumbnail of no size would look
    // like one that was left black.
    ASSERT_GT(bytes, 0u);
    // One nonzero byte is enough to show that something was drawn; a buffer that was only
    // allocated and zeroed would fail.
    EXPECT_TRUE(std::any_of(set.thumbnail.pixels.get(), set.thumbnail.pixels.get() + bytes,
                            [](uint8_t b) { return b != 0; }));
}

// The adjustments of a remote set go to its server when it closes and come back when it opens.
TEST_F(RemoteKovTest, ARemoteSetsAdjustmentsAreStoredOnItsServer)
{
    server.setXinfoReply("/@@set-token/sets/s.kzq",
                         "<xinfo><width>200</width><height>100</height><depth>1</depth><tilewidth>64</tilewidth>"
                         "<tileheight>64</tileheight><compquality>0</compquality><comptype>17</comptype>"
                         "<filesize>0</filesize><layers>1</layers><filexml><ImageList>"
                         "<Image><ID>srv@100</ID></Image><Image><ID>srv@101</ID></Image>"
                         "</ImageList></filexml></xinfo>");
    // Members are matched by name: two of them.
    ASSERT_TRUE(server.addSlide("/slides/b.kvd", localPath));
    server.setImageNumber(100, kSlidePath);
    // With both numbers on one slide, as in the tests above, both members would be named a.kvd and
    // their stored values could not be told apart.
    server.setImageNumber(101, "/slides/b.kvd");
    server.acceptToken("set-token");
    const std::string set = location("/@@set-token/sets/s.kzq");
    {
        // The inner block matters: the adjustments are sent when this client closes at its end, so
        // the second client must not be opened before that.
        cKov client(0, 64LL << 20);
        ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << lastError(client);
        bool changed = false;
        // The Image elements go by position: the first sets the brightness of member 0, the second
        // the gamma of member 1. One value for each member shows up any mix-up between them.
        ASSERT_STREQ(client.DoFuseCmd("SetAdjustments",
                                      "<SetAdjustments><Image><Brightness>-40</Brightness></Image>"
                                      "<Image><Gamma>2.5</Gamma></Image></SetAdjustments>",
                                      changed),
                     "PASS");
    }
    cKov client(0, 64LL << 20);
    // A client that has not seen the command, so the values it shows can only have come with the
    // set as it opened.
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << lastError(client);
    const cImageFile& file = *client.GetImageFile();
    EXPECT_EQ(file.fusedMembers[0].brightness, -40);
    EXPECT_DOUBLE_EQ(file.fusedMembers[1].gamma, 2.5);
}

} // namespace
