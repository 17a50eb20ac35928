/*
 * Checks how a scan folder's INI description becomes an image of levels and tiles, with no frame
 * files read. Most tests write INI text, parse it into a cXmlNode tree and pass that to
 * ptmInfoFromIni, whose result in file.info is then turned into levels, layers and tile maps by
 * parseInfo. The tile maps link the parts: getPtmTileName reads them to name a frame's file, and
 * addPtmOutline reads them to trace the scanned area. The naming and outline tests skip the INI
 * and fill in the level fields by hand, so they depend on no parsing.
 */
#include "FileTestSupport.h"

#include "base/cXmlDomNode.h"
#include "file/PtmFolder.h"
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using filetest::ModelFile;

// An INI tree as the web and folder readers build it.
std::unique_ptr<cXmlNode> iniTree(const char* name, const std::string& text)
{
    // The function returns a value, so it can use EXPECT but not ASSERT: a failed parse is
    // reported and the tree is still returned. The name matters to the reader, since the tests get
    // "Ss" frames from SlideScan.ini and "Da" frames from FinalScan.ini.
    auto tree = std::make_unique<cXmlNode>();
    EXPECT_TRUE(tree->parseIni(text.c_str()));
    tree->setName(name);
    return tree;
}

// Four frames two by two, stage steps 1000 x 800 from the reference (0, 0).
std::string fourFrames(const std::string& header = {})
{
    // The extra header text lands inside [Header], before the first frame section, so it must be
    // whole key lines, each ending in a newline. Stage coordinates fall as the columns and rows
    // rise: x=-1000, y=-800 is one step from the reference both ways, which puts Ss3 at column 1,
    // row 1.
    return "[Header]\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1000\nlYStepSize=800\n" + header +
           "[Ss0]\nx=0\ny=0\n[Ss1]\nx=-1000\ny=0\n[Ss2]\nx=0\ny=-800\n[Ss3]\nx=-1000\ny=-800\n";
}

class PtmFolderTest : public ::testing::Test {
protected:
    // Both steps must succeed, and parseInfo is not reached when the INI is refused. Either way
    // the reason is left in log.context.messenger.
    bool build(const cXmlNode& tree) { return ptmInfoFromIni(file, log.context, tree) && file.parseInfo(log.context, file.info); }

    // Declared before file, which is built from its raw pointer: members are destroyed in reverse
    // order, so the connection outlives the model.
    std::unique_ptr<cRemoteConnection> connection = filetest::localConnection("/slides/scan");
    ModelFile file{connection.get()};
    filetest::LoggingContext log;
};

TEST_F(PtmFolderTest, AnOverviewScanOfFourFramesIsOneLevelOfFourTiles)
{
    auto tree = iniTree("SlideScan.ini", fourFrames());
    ASSERT_TRUE(build(*tree)) << log.context.messenger.getLastErrorText().str();
    ASSERT_EQ(file.levelEntryCount, 1);
    // The INI gives no frame size, so 752 x 480 is supplied by the code under test. Two columns
    // and two rows then make 2 x 752 = 1504 by 2 x 480 = 960.
    EXPECT_EQ(file.width, 1504);
    EXPECT_EQ(file.height, 960);
    EXPECT_EQ(file.levels[0].tileWidth, 752);
    EXPECT_EQ(file.levels[0].tileHeight, 480);
    EXPECT_TRUE(file.isPtmFolder);
    EXPECT_EQ(file.compQuality, 75);
    ASSERT_TRUE(file.tileMaps[0]);
    // A map entry is the frame number plus one, row by row, which leaves 0 free to mean a place
    // without a frame.
    EXPECT_EQ((std::vector<int32_t>(file.tileMaps[0].get(), file.tileMaps[0].get() + 4)),
              (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_NE(file.description.str().find("|Ondrel Files=4"), std::string::npos);
    cString name;
    // The numbers are layer, level, column and row. Column 1, row 1 is map index 1 x 2 + 1 = 3,
    // whose entry 4 stands for frame 3. Column 2 below is outside the two columns and gives no
    // name.
    ASSERT_TRUE(getPtmTileName(file, 0, 0, 1, 1, name));
    EXPECT_EQ(name, "Ss3.jpg");
    EXPECT_FALSE(getPtmTileName(file, 0, 0, 2, 0, name));
}

TEST_F(PtmFolderTest, HeaderFieldsJoinTheDescriptionOnlyWhenItLacksThem)
{
    // A null text skips that half of the check. In the first case the description already has a
    // User, written with spaces around the equals sign, so the operator Jones is not added. In the
    // last, 40.7 is cut to 40 and the resolution is printed with six decimals.
    struct Case {
        const char* header;
        const char* present;
        const char* absent;
    } cases[] = {
        {"tDescription=Scan|User = Smith\ntOperatorID=Jones\n", "|User = Smith", "Jones"},
        {"tTimeOfScan=5/14/2012 16:05\n", "|Date=5/14/2012|Time=16:05", nullptr},
        {"tTimeOfScan=yesterday\n", nullptr, "|Date="},
        {"dMagnification=40.7\ntMPP=0.25\n", "|AppMag=40|MPP=0.250000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Each case rebuilds the same file, so the third one also shows that the date set by the
        // second does not linger.
        auto tree = iniTree("SlideScan.ini", fourFrames(c.header));
        ASSERT_TRUE(build(*tree));
        const std::string description = file.description.str();
        if (c.present) {
            EXPECT_NE(description.find(c.present), std::string::npos) << description;
        }
        if (c.absent) {
            EXPECT_EQ(description.find(c.absent), std::string::npos) << description;
        }
    }
}

TEST_F(PtmFolderTest, MissingKeysAreReportedWith175)
{
    // Each text lacks one thing the reader needs, and the message names it. With a DORN key,
    // FinalScan.ini must also give iLevels, and iLevels=2 in turn calls for a section Level1.
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"SlideScan.ini", "[Other]\nx=1\n", "cKov:Ptm INI file invalid: no Header"},
        {"SlideScan.ini", "[Header]\nlXStageRef=0\nlYStageRef=0\nlYStepSize=800\n",
         "cKov:Ptm INI file invalid: lXStepSize"},
        {"FinalScan.ini", "[Header]\nDORN=9.1.0\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1\nlYStepSize=1\n",
         "cKov:Ptm INI file invalid: iLevels"},
        {"FinalScan.ini",
         "[Header]\nDORN=9.1.0\niLevels=2\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1\nlYStepSize=1\n",
         "cKov:Ptm INI file invalid: Level1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto tree = iniTree(c.name, c.text);
        // The reader is called on its own, without parseInfo, so the refusal has to come from
        // reading the INI. The code is 175 in each case, and the text tells them apart.
        EXPECT_FALSE(ptmInfoFromIni(file, log.context, *tree));
        EXPECT_EQ(log.context.messenger.getLastErrorCode(), 175);
        EXPECT_EQ(log.context.messenger.getLastErrorText(), c.message);
    }
}

// The focal-plane step of a frame ("s") sets every layer's offset and the image's depth: a step
// those cannot hold is refused, one they can is kept.
TEST_F(PtmFolderTest, AFocalStepTheDepthCannotHoldIsRefused)
{
    // The accepted and refused steps lie on either side of the 32-bit limit once taken for three
    // layers: 3 x 700000000 = 2100000000 is below 2147483647, 3 x 800000000 = 2400000000 is above
    // it. The last value is the largest 64-bit number, so the check must not overflow itself.
    const struct {
        const char* step;
        bool ok;
    } cases[] = {{"5", true}, {"700000000", true}, {"800000000", false}, {"9223372036854775807", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // The frames disagree on s, and the expected depth follows the first one.
        const std::string frames = std::string("[Header]\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1000\n"
                                               "lYStepSize=800\n[Ss0]\nx=0\ny=0\nt=3\ns=") +
                                   c.step + "\n[Ss1]\nx=-1000\ny=0\nt=3\ns=1\n";
        auto tree = iniTree("SlideScan.ini", frames);
        // A new model and log for each case keep an earlier depth or error out of the later
        // checks.
        ModelFile model{connection.get()};
        filetest::LoggingContext context;
        const bool built = ptmInfoFromIni(model, context.context, *tree) && model.parseInfo(context.context, model.info);
        EXPECT_EQ(built, c.ok) << context.context.messenger.getLastErrorText().str();
        if (c.ok) {
            EXPECT_EQ(model.layerCount, 3);
            // Three layers have two gaps between them, so a step of 5 gives 2 x 5 + 1 = 11.
            EXPECT_EQ(model.depth, 2 * platform::cAtoi(c.step) + 1);
        } else {
            EXPECT_EQ(context.context.messenger.getLastErrorCode(), 175);
            EXPECT_EQ(context.context.messenger.getLastErrorText().str(), "cKov:Ptm INI file invalid: s");
        }
    }
}

TEST_F(PtmFolderTest, AnOlderFullScanAddsTheOverviewAsSecondLevel)
{
    std::string base = "[Header]\nlXStageRef=0\nlYStageRef=0\nlXStepSize=1000\nlYStepSize=800\n";
    // The column is f % 2 and the row f / 2, so frame 3 gets x=-1000, y=-800, the same grid as
    // fourFrames. The header has neither DORN nor iLevels, and the older form is accepted without
    // them.
    for (int f = 0; f < 4; ++f)
        base += "[Da" + std::to_string(f) + "]\nx=" + std::to_string(-1000 * (f % 2)) + "\ny=" +
                std::to_string(-800 * (f / 2)) + "\n";
    auto tree = iniTree("FinalScan.ini", base);
    // The overview hangs below the base tree as a child named after its own INI file.
    cXmlNode* overview = tree->addChild("SlideScan.ini");
    ASSERT_TRUE(overview->parseIni(fourFrames().c_str()));
    overview->setName("SlideScan.ini");
    // The overview keeps its own steps: 16 times the base's.
    cXmlNode* header = overview->getChild("Header");
    // A level's zoom is its stage step over the base's: 16000 / 1000 = 16 across and 12800 / 800 =
    // 16 down.
    header->getChild("lXStepSize")->setText("16000");
    header->getChild("lYStepSize")->setText("12800");
    ASSERT_TRUE(build(*tree)) << log.context.messenger.getLastErrorText().str();
    ASSERT_EQ(file.levelEntryCount, 2);
    EXPECT_EQ(file.levels[0].zoom, 1.0);
    EXPECT_EQ(file.levels[1].zoom, 16.0);
    EXPECT_EQ(file.levels[0].width, 1504);
    cString name;
    // The level picks the prefix: the same kind of request gives a "Da" frame on level 0 and an
    // "Ss" frame on level 1.
    ASSERT_TRUE(getPtmTileName(file, 0, 0, 1, 0, name));
    EXPECT_EQ(name, "Da1.jpg");
    ASSERT_TRUE(getPtmTileName(file, 0, 1, 0, 0, name));
    EXPECT_EQ(name, "Ss0.jpg");
}

TEST_F(PtmFolderTest, FrameNamesFollowLevelAndLayer)
{
    // Five layers (the middle one is 2) of four levels; frame 17 lies at tile (3, 2).
    file.layerCount = 5;
    file.levelEntryCount = 4;
    file.layers[0].levelCount = 4;
    for (int u = 0; u < 5; ++u)
        file.levelsPerLayer[u] = 4;
    for (int n = 0; n < 4; ++n) {
        file.levels[n].tilesAcross = 4;
        file.levels[n].tilesDown = 3;
        // The trailing parentheses zero the array, so each place starts without a frame. The entry
        // set next is at row 2 x 4 + column 3 = 11, the last of the twelve, and holds 17 + 1.
        file.tileMaps[n].reset(new int32_t[12]());
        file.tileMaps[n][2 * 4 + 3] = 18;
    }
    // Level 0 is "Da", the last level "Ss", and one between them "Dx" with its number, so level 2
    // gives "Dx2" followed by 17. The middle layer has no suffix. The others add their distance
    // from it, "_u" below index 2 and "_d" above, so layer 0 is "_u2" and layer 4 "_d2".
    struct Case {
        int layer, level;
        const char* name;
    } cases[] = {
        {2, 2, "Dx217.jpg"}, {2, 0, "Da17.jpg"}, {0, 0, "Da17_u2.jpg"}, {4, 0, "Da17_d2.jpg"}, {2, 3, "Ss17.jpg"},
    };
    for (const Case& c : cases) {
        cString name;
        ASSERT_TRUE(getPtmTileName(file, c.layer, c.level, 3, 2, name));
        EXPECT_EQ(name, c.name);
    }
    cString name;
    EXPECT_FALSE(getPtmTileName(file, 2, 0, 0, 0, name)); // no frame there
    EXPECT_FALSE(getPtmTileName(file, 2, 0, 4, 0, name)); // outside the level
}

// Returns the corners in document order as attribute text rather than numbers, so a comparison
// also fixes the six decimals.
std::vector<std::pair<std::string, std::string>> outline(const cXmlDomNode& document)
{
    std::vector<std::pair<std::string, std::string>> vertices;
    cXmlDomNode annotation = document.getChildNode("Annotation", -1);
    cXmlDomNode list = annotation.getChildNode("Regions").getChildNode("Region").getChildNode("Vertices");
    for (int i = 0; i < list.childCount(); ++i) {
        cXmlDomNode vertex = list.getChildNode(i);
        vertices.emplace_back(vertex.getAttribute("X"), vertex.getAttribute("Y"));
    }
    return vertices;
}

TEST_F(PtmFolderTest, OutlineFollowsTheOccupiedTiles)
{
    file.levelEntryCount = 1;
    file.width = 400;
    file.height = 400;
    cImageLevel& base = file.levels[0];
    base.xoff = 100;
    base.yoff = 10;
    base.tileWidth = 100;
    base.tileHeight = 50;
    base.tilesAcross = 2;
    base.tilesDown = 2;
    // An L of three tiles.
    file.tileMaps[0].reset(new int32_t[4]{1, 2, 3, 0});
    cXmlDomNode document = cXmlDomNode::parseString("<Annotations><Annotation Type=\"6\"/></Annotations>");
    ASSERT_TRUE(addPtmOutline(file, document));
    EXPECT_EQ(document.childCount(), 1); // the old outline is replaced
    // The path starts at the top left tile's corner and runs clockwise, with a point at each tile
    // corner even along a straight side, such as (200, 10). (200, 60) is the inner corner of the
    // L. Eight tile edges give nine points, since the first is repeated to close the path.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"100.000000", "10.000000"}, {"200.000000", "10.000000"},  {"300.000000", "10.000000"},
        {"300.000000", "60.000000"}, {"200.000000", "60.000000"},  {"200.000000", "110.000000"},
        {"100.000000", "110.000000"}, {"100.000000", "60.000000"}, {"100.000000", "10.000000"},
    };
    EXPECT_EQ(outline(document), expected);

    // A single tile is its closed square.
    file.tileMaps[0].reset(new int32_t[4]{0, 0, 0, 5});
    ASSERT_TRUE(addPtmOutline(file, document));
    EXPECT_EQ(outline(document).size(), 5u);
    // The tile at column 1, row 1 begins at 100 + 1 x 100 = 200 and 10 + 1 x 50 = 60.
    EXPECT_EQ(outline(document).front(), (std::pair<std::string, std::string>{"200.000000", "60.000000"}));

    // A base level without offset gets no outline.
    base.xoff = 0;
    base.yoff = 0;
    cXmlDomNode empty;
    // Refusal must also leave the document untouched, so an empty one stays empty.
    EXPECT_FALSE(addPtmOutline(file, empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(PtmFolderTest, OutlineZoomAndRectangleTakeTheBaseLevelsSize)
{
    // The overview reaches farther than the base scan: the image's extent is not the base's.
    file.levelEntryCount = 1;
    file.width = 4000;
    file.height = 3000;
    cImageLevel& base = file.levels[0];
    base.xoff = 100;
    base.yoff = 50;
    base.width = 1000;
    base.height = 800;
    cXmlDomNode document;
    ASSERT_TRUE(addPtmOutline(file, document)); // no tile map: the rectangle
    cXmlDomNode region = document.getChildNode("Annotation", -1).getChildNode("Regions").getChildNode("Region");
    EXPECT_STREQ(region.getAttribute("Zoom"), "0.500000"); // 500 / 1000, then 800 x 0.5 fits
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"100.000000", "50.000000"},  {"1100.000000", "50.000000"}, {"1100.000000", "850.000000"},
        {"100.000000", "850.000000"}, {"100.000000", "50.000000"},
    };
    // The corners are the offset plus the base level's size, 100 + 1000 and 50 + 800, not the
    // image's 4000 x 3000.
    EXPECT_EQ(outline(document), expected);

    // A tall base: its height sets the zoom.
    base.width = 600;
    // The width would allow 500 / 600, but the height allows no more than 500 / 2000 = 0.25, and
    // the smaller value is used.
    base.height = 2000;
    cXmlDomNode tall;
    ASSERT_TRUE(addPtmOutline(file, tall));
    EXPECT_STREQ(tall.getChildNode("Annotation", -1).getChildNode("Regions").getChildNode("Region").getAttribute("Zoom"),
                 "0.250000");
}

} // namespace
