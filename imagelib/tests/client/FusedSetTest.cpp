// Fused image sets on real files: a local ".kzq" of single-channel members opens through the
// client with its members as clients of their own, composes its description, reference and
// colour view from them, answers the fused-image commands, keeps to the member limit and sends
// no credentials to a member on another server; a remote set opens with the composition every
// client installs.
#include "FakeImageFile.h"

#include "client/cImageFileCache.h"
#include "client/cKov.h"
#include "file/cImageFile.h"
#include "testing/FakeImageServer.h"
#include "testing/SlideWriter.h"
#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Pixels = std::vector<uint8_t>;

class FusedSetTest : public fixture::TempEnvTest {
protected:
    // A grey member of 512 x 384 pixels with a thumbnail, its display colour and microns per
    // pixel in its description.
    std::string writeMember(const std::string& name, int patternX, const char* dye, long color, const char* mpp)
    {
        fixture::SlidePlan plan;
        plan.width = 512;
        plan.height = 384;
        plan.levels = 2;
        plan.tileWidth = 128;
        plan.tileHeight = 128;
        plan.samplesPerPixel = 1;
        plan.compression = fixture::TiffCompression::Lzw;
        plan.patternX = patternX;
        plan.thumbnail = fixture::PicturePlan{128, 96};
        plan.description = std::string("Member|MPP = ") + mpp + "|Dye = " + dye +
                           "|DisplayColor = " + std::to_string(color);
        std::string error;
        const auto path = env.path(name);
        EXPECT_TRUE(fixture::writeSlide(path, plan, &error)) << error;
        return path.string();
    }

    std::string writeSet(const std::string& name, const std::vector<std::string>& paths)
    {
        std::string xml = "<ImageList>";
        for (const std::string& p : paths)
            xml += "<Image><Path>" + p + "</Path></Image>";
        xml += "</ImageList>";
        const auto path = env.path(name);
        EXPECT_TRUE(fixture::writeFile(path, xml));
        return path.string();
    }

    void writeThreeMembers()
    {
        writeMember("dapi.tif", 0, "DAPI", 0x0000FF, "0.5");
        writeMember("fitc.tif", 3000, "FITC", 0x00FF00, "0.25");
        writeMember("cy5.tif", 6000, "Cy5", 0xFF0000, "0.5");
    }

    static Pixels view(cKov& client, int w, int h)
    {
        std::unique_ptr<uint8_t[]> pixels;
        if (!client.GetViewBitmap(pixels, 0, 0, w, h, false, true) || !pixels)
            return {};
        return Pixels(pixels.get(), pixels.get() + size_t(w) * h * 3);
    }
};

TEST_F(FusedSetTest, ThreeSingleChannelMembersComposeTheColourView)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "./fitc.tif", "cy5.tif"});
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    ASSERT_TRUE(client.IsFused());
    cImageFile& file = *client.GetImageFile();
    ASSERT_EQ(file.memberCount, 3);
    // FITC has the smallest area in microns: the reference, the others at scale 2.
    EXPECT_EQ(file.referenceMember, 1);
    EXPECT_DOUBLE_EQ(file.fusedMembers[0].scale, 2.0);
    EXPECT_DOUBLE_EQ(file.fusedMembers[1].scale, 1.0);
    EXPECT_EQ(file.fusedMembers[0].name, "dapi.tif");
    EXPECT_EQ(file.fusedMembers[1].name, "fitc.tif");
    EXPECT_EQ(file.fusedMembers[2].dye, "Cy5");
    EXPECT_EQ(file.samplesPerPixel, 3);
    EXPECT_EQ(file.compType, 17);
    EXPECT_EQ(file.width, 512);
    const std::string description = file.description.str();
    EXPECT_EQ(description.rfind("Velmora Image Library v", 0), 0u) << description;
    EXPECT_NE(description.find("|Fused Image 0 = dapi.tif\r\n  |   Dye=DAPI"), std::string::npos) << description;
    EXPECT_NE(description.find("|Fused Image 2 = cy5.tif"), std::string::npos);

    // The fused view is the saturating sum of the members' own (false-coloured) views.
    client.SetView(40, 30, 96, 64, 1.0, 1.0, 0.0, 0);
    const Pixels fused = view(client, 96, 64);
    ASSERT_EQ(fused.size(), 96u * 64 * 3);
    Pixels want(fused.size(), 0);
    for (int i = 0; i < 3; ++i) {
        cKov member(0, 64LL << 20);
        const std::string path = env.path(i == 0 ? "dapi.tif" : i == 1 ? "fitc.tif" : "cy5.tif").string();
        ASSERT_TRUE(member.OpenFile(path.c_str(), 1));
        const double zoom = file.fusedMembers[i].scale;
        member.SetView(40, 30, 96, 64, zoom, zoom, 0.0, 0);
        const Pixels own = view(member, 96, 64);
        ASSERT_EQ(own.size(), want.size());
        for (size_t b = 0; b < want.size(); ++b)
            want[b] = static_cast<uint8_t>(std::min(255, want[b] + own[b]));
    }
    EXPECT_TRUE(fused == want);
    // Each member brings its own colour: the sum is not grey.
    int coloured = 0;
    for (size_t p = 0; p < fused.size(); p += 3)
        coloured += fused[p] != fused[p + 1] || fused[p + 1] != fused[p + 2];
    EXPECT_GT(coloured, 96 * 64 / 2);
}

// The fused level takes the reference's tiles as its client reports them: a reference read in
// strips reports no tile width, so the fused level is one tile of the whole image.
TEST_F(FusedSetTest, AReferenceReadInStripsMakesTheFusedLevelOneTile)
{
    fixture::SlidePlan plan;
    plan.width = 512;
    plan.height = 384;
    plan.levels = 1;
    plan.tiled = false;
    plan.rowsPerStrip = 16;
    plan.samplesPerPixel = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    plan.description = "Member|MPP = 0.25|Dye = FITC";
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(env.path("strips.tif"), plan, &error)) << error;
    writeMember("dapi.tif", 0, "DAPI", 0x0000FF, "0.5");
    const std::string set = writeSet("strips.kzq", {"dapi.tif", "strips.tif"});

    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    const cImageFile& file = *client.GetImageFile();
    ASSERT_EQ(file.referenceMember, 1);
    EXPECT_EQ(file.fusedMembers[1].client->GetTileWidth(), 0);
    const cImageLevel& level = file.levels[0];
    EXPECT_EQ(level.width, 512);
    EXPECT_EQ(level.height, 384);
    EXPECT_EQ(level.tileWidth, 512);
    EXPECT_EQ(level.tileHeight, file.fusedMembers[1].client->GetTileHeight());
    EXPECT_EQ(level.tilesAcross, 1);
    EXPECT_EQ(level.tilesDown, 1);
    client.SetView(0, 0, 64, 48, 1.0, 1.0, 0.0, 0);
    EXPECT_EQ(view(client, 64, 48).size(), 64u * 48 * 3);
}

// A set opened on a region passes it to every member; the fused image then has the size of
// the region that the reference's client shows, from the region's origin.
TEST_F(FusedSetTest, ASetOpenedOnARegionHasTheRegionsSize)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile((set + "?100+50+256+192").c_str(), 1)) << client.GetLastError().c_str();
    const cImageFile& file = *client.GetImageFile();
    ASSERT_EQ(file.referenceMember, 1);
    EXPECT_EQ(file.left, 100);
    EXPECT_EQ(file.top, 50);
    EXPECT_EQ(file.width, 256);
    EXPECT_EQ(file.height, 192);
    EXPECT_EQ(file.levels[0].width, 256);
    EXPECT_EQ(file.levels[0].height, 192);
    EXPECT_NE(file.description.str().find("\r\n[256x192]  "), std::string::npos) << file.description.str();
}

struct CommandCase {
    const char* command;
    const char* input;
    const char* replyStart; // the reply begins with this
    bool changed;
    int items; // "<gam>" or "<bin>" items in the reply
};

// The open chooses the set's background and passes it to every member, whatever the member
// chose at its own open (a single-channel member black, a colour one white).
TEST_F(FusedSetTest, TheOpenGivesEveryMemberTheBackgroundOfTheSet)
{
    writeMember("dapi.tif", 0, "DAPI", 0x0000FF, "0.5");
    fixture::SlidePlan colour;
    colour.width = 512;
    colour.height = 384;
    colour.levels = 2;
    colour.tileWidth = 128;
    colour.tileHeight = 128;
    colour.compression = fixture::TiffCompression::Lzw;
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(env.path("he.tif"), colour, &error)) << error;
    const std::string set = writeSet("mixed.kzq", {"dapi.tif", "he.tif"});
    kovtest::LogLines log; // outlives the client, which logs as it goes
    cKov client(0, 64LL << 20);
    client.Init(&log, &kovtest::LogLines::collect);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    const cImageFile& file = *client.GetImageFile();
    ASSERT_EQ(file.memberCount, 2);
    ASSERT_EQ(file.captureType, 2); // members of mixed kinds
    EXPECT_EQ(client.GetBackgroundColor(), 0xFFFFFFu);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(file.fusedMembers[k].client->GetBackgroundColor(), 0xFFFFFFu) << "member " << k;
    EXPECT_TRUE(log.contains("cKov:Background color set: 255/255/255"));
}

TEST_F(FusedSetTest, AViewWithAHiddenMemberIsReportedComplete)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    bool changed = false;
    const std::string hide = "<SetAdjustments><Image><Visible>1</Visible></Image><Image><Visible>0</Visible></Image>"
                             "<Image><Visible>1</Visible></Image></SetAdjustments>";
    ASSERT_STREQ(client.DoFuseCmd("SetAdjustments", hide.c_str(), changed), "PASS");
    std::vector<int> reported;
    client.SetProgressCallback(&reported, [](void* data, int percent) {
        static_cast<std::vector<int>*>(data)->push_back(percent);
    });
    client.SetView(0, 0, 96, 64, 1.0, 1.0, 0.0, 0);
    ASSERT_FALSE(view(client, 96, 64).empty());
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
    EXPECT_EQ(client.GetImageFile()->fuseProgress, 100);
}

TEST_F(FusedSetTest, FuseCommandTable)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    client.SetView(0, 0, 128, 96, 0.25, 0.25, 0.0, 0);
    const char* decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const std::string setBcg = std::string(decl) + "<SetBCG>\n<Image>1</Image>";
    const std::string getGamma = std::string(decl) + "<GetGamma>\n<Image>2</Image>";
    const std::string getHisto = std::string(decl) + "<GetHisto>\n<Image>0</Image>";
    const CommandCase cases[] = {
        {"SetBCG", "<In><Image>1</Image><Brightness>200</Brightness></In>", setBcg.c_str(), true, 256},
        {"GetGamma", "<In><Image>2</Image></In>", getGamma.c_str(), false, 256},
        {"GetHisto", "<In><Image>0</Image></In>", getHisto.c_str(), false, 256},
        {"SetBCG", "<In><Image>3</Image></In>", "FAIL", false, 0},
        {"SetBCG", "not xml", "FAIL", false, 0},
        {"Whatever", "<In><Image>0</Image></In>", "FAIL", false, 0},
        {"MakeKzq", "<ImageList/>", "FAIL", false, 0},
        {"SetAdjustments", "<ViewSet><Image><Visible>0</Visible></Image></ViewSet>", "PASS", true, 0},
        {"ThumbAutoCon", "<In><AutoConThumb>1</AutoConThumb></In>", "PASS", true, 0},
        {"GetMembers", "", "<GetMembers>", false, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input);
        bool changed = !c.changed;
        const std::string reply = client.DoFuseCmd(c.command, c.input, changed);
        EXPECT_EQ(reply.rfind(c.replyStart, 0), 0u) << reply.substr(0, 120);
        EXPECT_EQ(changed, c.changed);
        size_t items = 0;
        for (size_t at = 0; (at = reply.find(c.command[3] == 'H' ? "<bin>" : "<gam>", at)) != std::string::npos; ++at)
            ++items;
        EXPECT_EQ(static_cast<int>(items), c.items);
    }
    const cImageFile& file = *client.GetImageFile();
    EXPECT_EQ(file.fusedMembers[1].brightness, 127);
    EXPECT_FALSE(file.fusedMembers[0].visible);
    EXPECT_TRUE(client.GetAutoConThumb());

    // A plain slide passes every command but MakeKzq.
    cKov plain(0, 64LL << 20);
    ASSERT_TRUE(plain.OpenFile(env.path("dapi.tif").c_str(), 1));
    bool changed = true;
    EXPECT_STREQ(plain.DoFuseCmd("SetBCG", "<In/>", changed), "PASS");
    EXPECT_FALSE(changed);
    // The make in either spelling: refused for a local image, not passed over as unknown.
    for (const char* make : {"MakeKzq", "MakeKZQ"})
        EXPECT_STREQ(plain.DoFuseCmd(make, "<ImageList/>", changed), "FAIL") << make;
}

// The settings an analysis reads a set with: every member shown, neutral tables, one-channel
// members in their own false colour; the replaced settings come back whole.
TEST_F(FusedSetTest, ViewSetIsResetForAnalysisAndRestoredAfterIt)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1));
    EXPECT_EQ(client.GetFusedMember(-1), nullptr);
    EXPECT_EQ(client.GetFusedMember(3), nullptr);
    ASSERT_NE(client.GetFusedMember(2), nullptr);
    EXPECT_EQ(client.GetFusedMember(2)->GetImageChannels(), 1);
    bool changed = false;
    ASSERT_STREQ(client.DoFuseCmd("SetAdjustments",
                                  "<A><Image><Visible>0</Visible><FalseColor>0</FalseColor><MakeGray>1</MakeGray>"
                                  "<Brightness>30</Brightness><OffsetX>7</OffsetX></Image>"
                                  "<Image><Gamma>2</Gamma><HighClip>200</HighClip><OffsetY>-4</OffsetY></Image></A>",
                                  changed),
                 "PASS");
    ASSERT_STREQ(client.DoFuseCmd("ThumbAutoCon", "<In><AutoConThumb>1</AutoConThumb></In>", changed), "PASS");
    const std::string before = *client.GetAdjustments(nullptr);
    const cImageFile& file = *client.GetImageFile();

    for (const bool keepOffsets : {false, true}) {
        SCOPED_TRACE(keepOffsets);
        const auto replaced = client.ResetViewSet(keepOffsets);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(*replaced, before);
        EXPECT_FALSE(client.GetAutoConThumb());
        for (int k = 0; k < 3; ++k) {
            const cFusedMember& m = file.fusedMembers[k];
            EXPECT_TRUE(m.visible);
            EXPECT_EQ(m.brightness, 0);
            EXPECT_EQ(m.gamma, 1.0);
            EXPECT_EQ(m.highClip, 256);
            EXPECT_TRUE(m.client->GetFalseColor());
            EXPECT_EQ(m.client->GetFalseHue(), m.falseHue);
            EXPECT_FALSE(m.client->GetMakeGray());
            EXPECT_FALSE(m.client->GetGammaEnabled());
        }
        EXPECT_EQ(file.fusedMembers[0].offsetX, keepOffsets ? 7 : 0);
        EXPECT_EQ(file.fusedMembers[1].offsetY, keepOffsets ? -4 : 0);
        EXPECT_EQ(client.RestoreViewSet(replaced->c_str()), 1);
        EXPECT_EQ(*client.GetAdjustments(nullptr), before);
        EXPECT_TRUE(file.fusedMembers[1].client->GetGammaEnabled());
    }

    cKov plain(0, 64LL << 20);
    ASSERT_TRUE(plain.OpenFile(env.path("dapi.tif").c_str(), 1));
    EXPECT_FALSE(plain.ResetViewSet(false));
    EXPECT_EQ(plain.RestoreViewSet("<ViewSet/>"), 0);
    EXPECT_EQ(plain.GetFusedMember(0), nullptr);
}

// A copy shows what its source shows: gamma, filter, orientation and a fused set's member
// adjustments.
TEST_F(FusedSetTest, ACopyKeepsTheDisplaySettingsOfItsSource)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    cKov source(0, 64LL << 20);
    ASSERT_TRUE(source.OpenFile(set.c_str(), 1));
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(255 - i);
    source.SetGamma(table, table, table);
    source.SetFilter(true);
    source.SetFilterType(3);
    source.SetTransform(2);
    bool changed = false;
    ASSERT_STREQ(source.DoFuseCmd("SetAdjustments", "<A><Image/><Image><Visible>0</Visible><Brightness>25</Brightness>"
                                                    "</Image></A>",
                                  changed),
                 "PASS");
    cKov copy(source);
    ASSERT_TRUE(copy.IsFused());
    EXPECT_TRUE(copy.GetGammaEnabled());
    EXPECT_EQ(copy.GetGamma(10), 245);
    EXPECT_TRUE(copy.GetFilter());
    EXPECT_EQ(copy.GetFilterType(), 3);
    EXPECT_EQ(copy.GetTransform(), 2);
    EXPECT_FALSE(copy.GetImageFile()->fusedMembers[1].visible);
    EXPECT_EQ(copy.GetImageFile()->fusedMembers[1].brightness, 25);
}

TEST_F(FusedSetTest, TheSetOpensTwelveMembersAtMost)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 13; ++i) {
        const std::string name = "m" + std::to_string(i) + ".tif";
        writeMember(name, i * 100, "X", 0xFFFFFF, "0.5");
        paths.push_back(name);
    }
    paths.insert(paths.begin() + 1, "");        // an empty path is skipped
    paths.insert(paths.begin() + 2, "gone.tif"); // a member that does not open is skipped
    const std::string set = writeSet("many.kzq", paths);
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    EXPECT_EQ(client.GetImageFile()->memberCount, 12);

    const std::string none = writeSet("none.kzq", {"gone.tif"});
    cKov empty(0, 64LL << 20);
    EXPECT_FALSE(empty.OpenFile(none.c_str(), 1));
    EXPECT_EQ(empty.GetLastErrorCode(), 186);
    ASSERT_TRUE(fixture::writeFile(env.path("bad.kzq"), "<ImageList><Image>"));
    EXPECT_FALSE(empty.OpenFile(env.path("bad.kzq").c_str(), 1));
    EXPECT_EQ(empty.GetLastErrorCode(), 186);
}

TEST_F(FusedSetTest, AMemberOnAnotherServerGetsNoCredentials)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    fixture::SlidePlan plan;
    plan.width = 256;
    plan.height = 256;
    plan.levels = 1;
    plan.compression = fixture::TiffCompression::Lzw;
    std::string error;
    ASSERT_TRUE(fixture::writeSlide(env.path("remote.tif"), plan, &error)) << error;
    server.addSlide("/slides/remote.tif", env.path("remote.tif"));
    writeMember("local.tif", 0, "DAPI", 0x0000FF, "0.5");
    const std::string set = writeSet("mixed.kzq", {"local.tif", server.location("/slides/remote.tif")});

    cKov client(0, 64LL << 20);
    // Credentials given for another server.
    client.SetAuthtok("secret-token");
    client.GetContext().bindCredentials("127.0.0.1", 1);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    EXPECT_EQ(client.GetImageFile()->memberCount, 2);
    ASSERT_FALSE(server.requests().empty());
    for (const auto& request : server.requests())
        EXPECT_EQ(request.authorization.find("secret-token"), std::string::npos) << request.command;
}

} // namespace

namespace {

// A set that names itself, or a cycle of sets, is refused at the fixed nesting depth with one
// clear error, and the refusal stops the walk at once: twelve members naming the set again must
// not open twelve to the power of the depth clients.
TEST_F(FusedSetTest, ASetThatNamesItselfOrACycleIsRefusedAtAFixedDepth)
{
    writeMember("dapi.tif", 0, "DAPI", 0x0000FF, "0.5");
    std::vector<std::string> self(12, "self.kzq");
    self.insert(self.begin(), "dapi.tif");
    writeSet("self.kzq", self);
    writeSet("a.kzq", {"dapi.tif", "b.kzq"});
    writeSet("b.kzq", {"dapi.tif", "a.kzq"});
    for (const char* name : {"self.kzq", "a.kzq"}) {
        SCOPED_TRACE(name);
        cKov client(0, 64LL << 20);
        EXPECT_FALSE(client.OpenFile(env.path(name).c_str(), 1));
        EXPECT_EQ(client.GetLastErrorCode(), cImageFile::kFusedTooDeep);
        EXPECT_EQ(client.GetLastError().str(),
                  "cKov:Fused image file " + env.path(name).string() + " nests fused images more than 8 deep");
        EXPECT_FALSE(client.IsOpen());
    }
    // Sets of sets within the depth still open.
    writeSet("inner.kzq", {"dapi.tif"});
    writeSet("outer.kzq", {"inner.kzq"});
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(env.path("outer.kzq").c_str(), 1)) << client.GetLastError().c_str();
    EXPECT_EQ(client.GetImageFile()->memberCount, 1);
}

// The same through an image server whose set lists itself as a member.
TEST_F(FusedSetTest, ARemoteSetListingItselfIsRefusedAtTheSameDepth)
{
    fixture::FakeImageServer server;
    ASSERT_TRUE(server.ok());
    server.setXinfoReply("/@@tok/@7", "<xinfo><width>200</width><height>100</height><depth>1</depth>"
                                      "<tilewidth>64</tilewidth><tileheight>64</tileheight><compquality>0"
                                      "</compquality><comptype>17</comptype><filesize>0</filesize><layers>1"
                                      "</layers><filexml><ImageList><Image><ID>srv@7</ID></Image><Image><ID>"
                                      "srv@7</ID></Image></ImageList></filexml></xinfo>");
    server.acceptToken("tok");
    cKov client(0, 64LL << 20);
    EXPECT_FALSE(client.OpenFile(server.location("/@@tok/@7").c_str(), 1));
    EXPECT_EQ(client.GetLastErrorCode(), cImageFile::kFusedTooDeep);
    EXPECT_NE(client.GetLastError().str().find("nests fused images more than 8 deep"), std::string::npos)
        << client.GetLastError().c_str();
    // One record asked for per level: the walk ended at the first refusal.
    int records = 0;
    for (const auto& request : server.requests())
        records += request.command.rfind("XINFO", 0) == 0;
    EXPECT_LE(records, cImageFile::kMaxFusedNesting + 1);
}

} // namespace

namespace {

bool allZero(const cAuxImage& picture)
{
    if (!picture.pixels)
        return true;
    const size_t bytes = size_t(picture.width) * 3 * size_t(picture.height);
    return std::all_of(picture.pixels.get(), picture.pixels.get() + bytes, [](uint8_t b) { return b == 0; });
}

// The adjustments made while a set is shown are stored when it closes and applied when it opens
// again: the reopened view is the adjusted one, and the fused thumbnail is drawn at open.
TEST_F(FusedSetTest, AdjustmentsAreKeptFromCloseToTheNextOpen)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    Pixels plain, adjusted;
    {
        cKov client(0, 64LL << 20);
        ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
        const cAuxImage& thumbnail = client.GetImageFile()->thumbnail;
        ASSERT_GT(thumbnail.width, 0);
        EXPECT_FALSE(allZero(thumbnail)) << "the fused thumbnail is drawn when the set opens";
        client.SetView(40, 30, 96, 64, 1.0, 1.0, 0.0, 0);
        plain = view(client, 96, 64);
        bool changed = false;
        ASSERT_STREQ(client.DoFuseCmd("SetAdjustments",
                                      "<SetAdjustments><Image><Brightness>60</Brightness><Contrast>20</Contrast>"
                                      "</Image><Image><Visible>0</Visible></Image></SetAdjustments>",
                                      changed),
                     "PASS");
        adjusted = view(client, 96, 64);
        ASSERT_FALSE(adjusted.empty());
        ASSERT_TRUE(adjusted != plain);
        client.CloseFile();
    }
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    const cImageFile& file = *client.GetImageFile();
    EXPECT_EQ(file.fusedMembers[0].brightness, 60);
    EXPECT_FALSE(file.fusedMembers[1].visible);
    client.SetView(40, 30, 96, 64, 1.0, 1.0, 0.0, 0);
    EXPECT_TRUE(view(client, 96, 64) == adjusted);
    EXPECT_FALSE(allZero(file.thumbnail));
}

// A delete that other users of the set keep from removing it still closes as a close does:
// the adjustments changed through this client are stored with the set.
TEST_F(FusedSetTest, ADeleteHeldByAnotherUserStoresTheChangedAdjustments)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    cImageFileCache cache(0, 64LL << 20, 0);
    cKov holder(&cache, nullptr);
    cKov deleter(&cache, nullptr);
    ASSERT_TRUE(holder.OpenFile(set.c_str(), 1)) << holder.GetLastError().c_str();
    ASSERT_TRUE(deleter.OpenFile(set.c_str(), 1)) << deleter.GetLastError().c_str();
    bool changed = false;
    ASSERT_STREQ(deleter.DoFuseCmd("SetAdjustments",
                                   "<SetAdjustments><Image><Brightness>60</Brightness></Image></SetAdjustments>",
                                   changed),
                 "PASS");
    EXPECT_FALSE(deleter.DeleteFile());
    EXPECT_FALSE(deleter.IsOpen());

    cKov reader(0, 64LL << 20);
    ASSERT_TRUE(reader.OpenFile(set.c_str(), 1)) << reader.GetLastError().c_str();
    EXPECT_EQ(reader.GetImageFile()->fusedMembers[0].brightness, 60);
}

// The fused thumbnail takes each member's picture upright and, with the contrast stretch,
// without its gamma: switched for the picture alone, without the members' setters logging
// changes that nobody made.
TEST_F(FusedSetTest, RebuildingTheThumbnailLeavesTheMembersSettingsAlone)
{
    writeThreeMembers();
    const std::string set = writeSet("set.kzq", {"dapi.tif", "fitc.tif", "cy5.tif"});
    kovtest::LogLines log; // outlives the client, which logs as it goes
    cKov client(0, 64LL << 20);
    ASSERT_TRUE(client.OpenFile(set.c_str(), 1)) << client.GetLastError().c_str();
    client.Init(&log, &kovtest::LogLines::collect);
    client.SetTransform(1);
    const cImageFile& file = *client.GetImageFile();
    file.fusedMembers[0].client->SetGammaEnabled(true);
    log.lines.clear();
    bool changed = false;
    ASSERT_STREQ(client.DoFuseCmd("ThumbAutoCon", "<In><AutoConThumb>1</AutoConThumb></In>", changed), "PASS");
    ASSERT_TRUE(changed);
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("Transformation set"), std::string::npos) << line;
        EXPECT_EQ(line.find("Gamma adjustment"), std::string::npos) << line;
    }
    EXPECT_EQ(file.fusedMembers[1].client->GetTransform(), 1);
    EXPECT_TRUE(file.fusedMembers[0].client->GetGammaEnabled());
    EXPECT_FALSE(file.fusedMembers[1].client->GetGammaEnabled());
}

} // namespace
