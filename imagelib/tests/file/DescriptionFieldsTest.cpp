#include "file/DescriptionFields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct FieldCase {
    const char* text;
    const char* name;
    std::optional<std::string> expected;
};

class DescriptionFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DescriptionFieldTest, FindsTheFirstMatchingField)
{
    const FieldCase& c = GetParam();
    EXPECT_EQ(getDescriptionField(c.text, c.name), c.expected) << c.text << " / " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, DescriptionFieldTest,
    ::testing::Values(
        // No "|": no fields at all, even with the name in the first line.
        FieldCase{"AppMag = 20\r\nMPP = 0.5", "AppMag", std::nullopt},
        FieldCase{"Velmora Image Library v11\r\n1000x800|appmag=40", "AppMag", "40"},
        // The value keeps a carriage return before the line feed and stops at the line feed.
        FieldCase{"v1|AppMag = 20\r\n|MPP = 0.5", "AppMag", "20\r"},
        FieldCase{"v1|AppMag = 20\r\n|MPP = 0.5", "MPP", "0.5"},
        FieldCase{"|MPP == 0.25", "MPP", "0.25"},
        FieldCase{"x|MPP", "MPP", ""},
        // Prefix match: a longer field name answers the shorter search.
        FieldCase{"x|AppMagnitude = 3|AppMag = 20", "AppMag", "nitude = 3"},
        FieldCase{"x|MPP = 1|MPP = 2", "MPP", "1"},
        FieldCase{"x |AppMag = 20 |MPP=1", "AppMag", "20 "},
        FieldCase{"x|Dye = DAPI|Exposure Time = 12", "exposure time", "12"},
        FieldCase{"x|Date = 01/02/2012", "Time", std::nullopt}));

TEST(DescriptionFieldTest, NullInputsGiveNothing)
{
    EXPECT_EQ(getDescriptionField(nullptr, "AppMag"), std::nullopt);
    EXPECT_EQ(getDescriptionField("|AppMag=1", nullptr), std::nullopt);
}

struct MagnificationCase {
    const char* description;
    const char* path;
    int magnification;
    float mpp;
};

class MagnificationTest : public ::testing::TestWithParam<MagnificationCase> {};

TEST_P(MagnificationTest, DerivesMagnificationAndMicrons)
{
    const MagnificationCase& c = GetParam();
    int16_t magnification = -1;
    float mpp = -1.0f;
    parseMagnification(c.description, c.path, &magnification, &mpp, nullptr);
    EXPECT_EQ(magnification, c.magnification) << c.description << " " << c.path;
    EXPECT_NEAR(mpp, c.mpp, 0.0001) << c.description << " " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MagnificationTest,
    ::testing::Values(MagnificationCase{"v|MPP = 0.5", "/s/a.tif", 20, 0.5f},
                      MagnificationCase{"v|MPP = 0.25", "/s/a.tif", 40, 0.25f},
                      MagnificationCase{"v|MPP = 10", "/s/a.tif", 1, 10.0f},
                      MagnificationCase{"v|MPP = 0.4967", "/s/a.tif", 20, 0.4967f},
                      MagnificationCase{"v|MPP = 0.1", "/s/a.tif", 100, 0.1f},
                      // 0.001 read as a float lies just above 0.001: it is rounded like any other.
                      MagnificationCase{"v|MPP = 0.001", "/s/a.tif", 10000, 0.001f},
                      // From the file name, with mpp derived from it.
                      MagnificationCase{"v", "C:\\slides\\case_40x.kvd", 40, 14.0f / 60.0f},
                      MagnificationCase{"", "/slides/CASE_60X.tif", 60, 14.0f / 90.0f},
                      MagnificationCase{"", "/slides_40x/scan.tif", 0, 0.0f},
                      MagnificationCase{"", "/slides/scan.tif", 0, 0.0f},
                      MagnificationCase{"", "/slides/scan.KVD", 20, 14.0f / 30.0f},
                      MagnificationCase{"", "scan.jp2", 20, 14.0f / 30.0f},
                      MagnificationCase{"", "@1234", 20, 14.0f / 30.0f},
                      // An AppMag field wins over everything else.
                      MagnificationCase{"v|AppMag = 40", "/s/a_20x.kvd", 40, 14.0f / 60.0f},
                      MagnificationCase{"v|AppMag = 20\r\n|MPP = 0.26", "/s/a.tif", 20, 0.26f},
                      // MPP 100 gives no magnification: the file name decides; mpp stays.
                      MagnificationCase{"v|AppMag = 0|MPP = 100", "/s/b_80x.tif", 80, 100.0f},
                      // No "|": the text has no fields.
                      MagnificationCase{"AppMag = 20", "/s/a.tif", 0, 0.0f}));

TEST(MagnificationTest, AcquisitionBitDepthOnlyWhenPresent)
{
    int bits = 99;
    parseMagnification("v|Acquisition Bit Depth = 12", "", nullptr, nullptr, &bits);
    EXPECT_EQ(bits, 12);
    bits = 99;
    parseMagnification("v|AppMag = 20", "", nullptr, nullptr, &bits);
    EXPECT_EQ(bits, 99);
}

TEST(CaptureTypeTest, DyeOrOneSampleMeansFluorescence)
{
    EXPECT_TRUE(isFluorescence("v|Dye = DAPI", 3));
    EXPECT_TRUE(isFluorescence("v", 1));
    EXPECT_TRUE(isFluorescence(nullptr, 1));
    EXPECT_FALSE(isFluorescence("v|dye = dapi", 3));
    EXPECT_FALSE(isFluorescence(nullptr, 3));
}

} // namespace
