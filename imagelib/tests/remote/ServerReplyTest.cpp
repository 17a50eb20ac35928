/*
 * Checks how server replies, texts whose fields are divided by '|', become numbers, texts and
 * records. The first two tests move cServerReply along a reply field by field; the later ones hand
 * a whole reply to a parse function and look at what it fills or returns. Several tests fill one
 * record twice, so a value left over from the first reply would show. The last test damages good
 * replies and checks only the caps on layers and levels.
 */
#include "remote/cServerReply.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(ServerReplyTest, FieldsAreReadFromTheLeft)
{
    cServerReply reply("12|3.5|text|");
    int number = 0;
    double value = 0;
    std::string text;
    ASSERT_TRUE(reply.nextInt(number));
    EXPECT_EQ(number, 12);
    EXPECT_EQ(reply.rest(), "3.5|text|");
    ASSERT_TRUE(reply.nextFloat(value));
    EXPECT_DOUBLE_EQ(value, 3.5);
    ASSERT_TRUE(reply.nextText(text));
    EXPECT_EQ(text, "text");
    // The bar after "text" opens one more field, which is empty but still read with success; the
    // read after it fails.
    ASSERT_TRUE(reply.nextText(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(reply.atEnd());
    EXPECT_FALSE(reply.nextText(text));
}

TEST(ServerReplyTest, ReplyIsReadUpToItsFirstZeroByte)
{
    // The length 6 keeps the zero byte and the "|3" behind it in the string. Without it the text
    // would end at "1|2" and the third read would prove nothing.
    const std::string text("1|2\0|3", 6);
    cServerReply reply(text);
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(reply.nextInt(a));
    EXPECT_TRUE(reply.nextInt(b));
    EXPECT_FALSE(reply.nextInt(c));
    EXPECT_EQ(b, 2);
}

TEST(ServerReplyTest, FileInfo)
{
    cFileInfoReply info;
    ASSERT_TRUE(parseFileInfo("123456|8|75|JPEG using libjpeg\r\n", info));
    EXPECT_EQ(info.fileSize, "123456");
    EXPECT_EQ(info.compressionType, "8");
    EXPECT_EQ(info.compressionQuality, "75");
    EXPECT_EQ(info.compressionCodec, "JPEG using libjpeg");
    EXPECT_FALSE(parseFileInfo("123456|8|75", info));
}

TEST(ServerReplyTest, ImageInfoWithAndWithoutDepth)
{
    cImageInfoReply info;
    ASSERT_TRUE(parseImageInfo("4000|3000|256|240|Case 1|Scanner|AppMag = 20\r\n", false, info));
    EXPECT_EQ(info.width, "4000");
    EXPECT_EQ(info.height, "3000");
    EXPECT_EQ(info.depth, "1");
    EXPECT_EQ(info.tileWidth, "256");
    EXPECT_EQ(info.tileHeight, "240");
    EXPECT_EQ(info.title, "Case 1");
    EXPECT_EQ(info.description, "Scanner|AppMag = 20");

    // The record is filled a second time, so the empty description checks that the earlier
    // "Scanner|AppMag = 20" is gone.
    ASSERT_TRUE(parseImageInfo("4000|3000|5|256|256|T\r\n", true, info));
    EXPECT_EQ(info.depth, "5");
    EXPECT_EQ(info.title, "T");
    EXPECT_EQ(info.description, "");

    EXPECT_FALSE(parseImageInfo("4000|3000|5", true, info));
}

TEST(ServerReplyTest, LayerInfo)
{
    cLayerInfoReply info;
    // The count 2 is followed by a pair for each layer, Z offset then depth: 0 and 1, then -1500
    // and 3.
    ASSERT_TRUE(parseLayerInfo("2|0|1|-1500|3", info));
    ASSERT_EQ(info.layers.size(), 2u);
    EXPECT_EQ(info.layers[1].zOffset, "-1500");
    EXPECT_EQ(info.layers[1].depth, "3");
}

TEST(ServerReplyTest, LevelInfoMarksOldSidePicturesInLayerZero)
{
    cLevelInfoReply info;
    // After the count come width, height and zoom of each entry. Past the second entry a zoom near
    // 1 is no real level here: 1.01 gives the macro and 1.0 the label, while 8.0 stays a level.
    ASSERT_TRUE(parseLevelInfo("5|1000|800|1.0|500|400|2.0|300|100|1.01|200|80|1.0|125|100|8.0", 0, info));
    ASSERT_EQ(info.levels.size(), 5u);
    EXPECT_EQ(info.levels[0].kind, cLevelInfoReply::kLevel); // zoom 1.0 before the third level
    EXPECT_EQ(info.levels[2].kind, cLevelInfoReply::kMacro);
    EXPECT_EQ(info.levels[3].kind, cLevelInfoReply::kLabel);
    EXPECT_EQ(info.levels[4].kind, cLevelInfoReply::kLevel);
    EXPECT_DOUBLE_EQ(info.levels[4].zoom, 8.0);

    ASSERT_TRUE(parseLevelInfo("3|1000|800|1.0|500|400|2.0|300|100|1.01", 1, info));
    EXPECT_EQ(info.levels[2].kind, cLevelInfoReply::kLevel); // only layer 0 holds side pictures
}

class MalformedInfo : public ::testing::TestWithParam<const char*> {};

// Each text goes to both parsers, so it must be wrong for both: "3|1|2" announces three entries
// but holds one layer pair, or two of a level's three values.
TEST_P(MalformedInfo, IsRefused)
{
    cLayerInfoReply layers;
    cLevelInfoReply levels;
    EXPECT_FALSE(parseLayerInfo(GetParam(), layers));
    EXPECT_FALSE(parseLevelInfo(GetParam(), 0, levels));
}

INSTANTIATE_TEST_SUITE_P(Replies, MalformedInfo,
                         ::testing::Values("", "garbage", "0", "-3|1|2", "101|0|1", "2147483647|1|1", "3|1|2",
                                           "<html>Internal error</html>"));

TEST(ServerReplyTest, AnnouncedCountsAreCapped)
{
    cLevelInfoReply levels;
    // The loop appends as many entries as are announced, one above the cap, so the refusal comes
    // from the cap and not from a short reply.
    std::string reply = std::to_string(kMaxServerLevels + 1);
    for (int i = 0; i <= kMaxServerLevels; ++i)
        reply += "|1|1|1";
    EXPECT_FALSE(parseLevelInfo(reply, 1, levels));
    cLayerInfoReply layers;
    std::string layerReply = std::to_string(kMaxServerLayers);
    for (int i = 0; i < kMaxServerLayers; ++i)
        layerReply += "|0|1";
    EXPECT_TRUE(parseLayerInfo(layerReply, layers));
    EXPECT_EQ(layers.layers.size(), static_cast<size_t>(kMaxServerLayers));
}

TEST(ServerReplyTest, JobNumber)
{
    // The first number in brackets counts, and 0 stands for no job found.
    EXPECT_EQ(parseJobNumber("Job started (42)"), 42);
    EXPECT_EQ(parseJobNumber("queued (7) (9)"), 7);
    EXPECT_EQ(parseJobNumber("no job"), 0);
    EXPECT_EQ(parseJobNumber("("), 0);
}

TEST(ServerReplyTest, AlgorithmStatus)
{
    cAlgorithmStatusReply status;
    ASSERT_TRUE(parseAlgorithmStatus("1|50|3", status));
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.progress, 50);
    EXPECT_EQ(status.outputLayer, 3);
    // The output layer may be missing and then becomes 0, not the 3 left from the reply before.
    ASSERT_TRUE(parseAlgorithmStatus("-2|100", status));
    EXPECT_EQ(status.status, -2);
    EXPECT_EQ(status.outputLayer, 0);
    for (const char* bad : {"", "1", "busy|50|3", "1|", "<html>error</html>"})
        EXPECT_FALSE(parseAlgorithmStatus(bad, status)) << bad;
}

TEST(ServerReplyTest, FolderTitle)
{
    // Four fields are skipped; the title is the rest up to the line end, with later bars kept.
    EXPECT_EQ(parseFolderTitle("a|b|c|d|My cases\r\nrest"), "My cases");
    EXPECT_EQ(parseFolderTitle("a|b|c|d|Title|more"), "Title|more");
    EXPECT_EQ(parseFolderTitle("a|b|c"), "");
}

TEST(ServerReplyTest, DecimalReply)
{
    int value = 0;
    EXPECT_TRUE(parseDecimalReply("1234\r\n", value));
    EXPECT_EQ(value, 1234);
    EXPECT_TRUE(parseDecimalReply(" -7", value));
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(parseDecimalReply("Error", value));
    EXPECT_FALSE(parseDecimalReply("", value));
}

// Damaged replies of every kind are read without crashing.
TEST(ServerReplyTest, MutatedRepliesNeverCrash)
{
    const std::string seeds[] = {"5|1000|800|1.0|500|400|2.0|300|100|1.01|200|80|1.0|125|100|8.0",
                                 "2|0|1|-1500|3", "4000|3000|5|256|256|T|D\r\n", "1|50|3", "a|b|c|d|Title\r\n"};
    // The fixed seed gives the same damage in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round) {
        std::string reply = seeds[round % 5];
        // Cuts the reply to between 0 and its full length. The loop below must check for empty,
        // since a remainder by 0 is undefined.
        reply.resize(random() % (reply.size() + 1));
        for (int i = 0; i < 3 && !reply.empty(); ++i)
            reply[random() % reply.size()] = static_cast<char>(random() % 256);
        cLevelInfoReply levels;
        cLayerInfoReply layers;
        cImageInfoReply image;
        cFileInfoReply file;
        cAlgorithmStatusReply status;
        int value = 0;
        parseLevelInfo(reply, 0, levels);
        parseLayerInfo(reply, layers);
        parseImageInfo(reply, true, image);
        parseFileInfo(reply, file);
        parseAlgorithmStatus(reply, status);
        parseFolderTitle(reply);
        parseJobNumber(reply);
        parseDecimalReply(reply, value);
        EXPECT_LE(levels.levels.size(), static_cast<size_t>(kMaxServerLevels));
        EXPECT_LE(layers.layers.size(), static_cast<size_t>(kMaxServerLayers));
    }
}

} // namespace
