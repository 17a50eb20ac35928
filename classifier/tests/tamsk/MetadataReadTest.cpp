// The metadata readers on generated rasters whose items are set straight through GDAL.
#include <gmock/gmock.h>

#include "TamskTestSupport.h"
#include "classifier/tamsk/SRFInfo.h"
#include "classifier/tamsk/STFInfo.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

namespace classifier_test {
namespace {

using Fenwar::Color;
using Tamsk::SFInfo;
using Tamsk::STFInfo;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each helper writes a fresh label raster, so a test lists only the items that differ from the
// standard set. By default they all write train.tif, and each call overwrites the file of the call
// before; a test that needs two files at once has to pass a name to trainingFile.
class MetadataReadTest : public TamskTest {
protected:
    void SetUp() override
    {
        TamskTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // derived part would go on to write its image for a test that will not run.
        if (IsSkipped())
            return;
        // The standard items name this image as "+base.tif". Its three bands are also the count
        // that a file without NBANDS falls back on.
        ASSERT_TRUE(writeBaseImage(file("base.tif")));
    }

    // A training file with the standard items, changed by `changes` (an empty value with the
    // key prefixed by "-" removes that key).
    std::string trainingFile(const Items& changes, const std::string& name = "train.tif")
    {
        Items items = trainingItems();
        // The dash alone decides on removal, and the value beside such a key is ignored. A plain
        // key with an empty value sets an empty item, which is not the same as an absent one.
        for (const auto& [key, value] : changes) {
            if (!key.empty() && key[0] == '-')
                items.erase(key.substr(1));
            else
                items[key] = value;
        }
        const std::string path = file(name);
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
        // string. A failed write is recorded here and the path is still handed back.
        EXPECT_TRUE(writeLabelRaster(path, standardLabels(), Layout::StrippedTiff, items));
        return path;
    }

    // Record is the kind that does the reading, so a file can also be read as a result file.
    template <class Record = STFInfo>
    std::string refusal(const Items& changes)
    {
        // The file is written outside the lambda, so that only opening and reading it can supply
        // the message that is compared.
        const std::string path = trainingFile(changes);
        return thrownMessage<Fenwar::IOException>([&] {
            Corrig::ImageFile f(path, Corrig::ImageFile::ReadOnly);
            Record record;
            record.readInfo(f);
        });
    }

    // The file object goes out of scope on return, so the record has to stand on its own and the
    // next call can write train.tif again.
    STFInfo read(const Items& changes)
    {
        STFInfo record;
        const std::string path = trainingFile(changes);
        Corrig::ImageFile f(path, Corrig::ImageFile::ReadOnly);
        record.readInfo(f);
        return record;
    }
};

TEST_P(MetadataReadTest, RefusesWhatIsNoReadableTrainingFile)
{
    EXPECT_EQ(refusal({{"-TAMSKFILE", ""}}), "SFInfo::readInfo() called with non sorvik file");
    EXPECT_EQ(refusal({{"-IMGFILES", ""}}), "Sorvik file contained no IMGFILES metadata");
    // A missing VERSION is treated like one that is too old, hence the same message as for "2"
    // below.
    EXPECT_EQ(refusal({{"-VERSION", ""}}), "Sorry, STF files before version 3 are not currently supported.");
    EXPECT_EQ(refusal({{"VERSION", "2"}}), "Sorry, STF files before version 3 are not currently supported.");
    EXPECT_EQ(refusal({{"TAMSKFILE", "SRF"}}), "Attempt to read training file metadata from non training file");
    // The kind is compared with its case: "stf" is as foreign as "SRF".
    EXPECT_EQ(refusal({{"TAMSKFILE", "stf"}}), "Attempt to read training file metadata from non training file");
    {
        // A training file read as a result file: the kind's refusal is no read error of the
        // file (an Exception, not an IOException), and the record stays as it was.
        const std::string path = trainingFile({});
        Corrig::ImageFile f(path, Corrig::ImageFile::ReadOnly);
        Tamsk::SRFInfo record;
        // A fresh result record has no biases, so a value is set first; otherwise a record that
        // had been reset could not be told from one left alone.
        record.setBiases({0.5});
        bool io = false;
        std::string message;
        try {
            record.readInfo(f);
        } catch (const Fenwar::IOException& e) {
            // The narrower type is caught first. After a handler for Exception this one would not
            // be reached by an IOException derived from it, and io would stay false.
            io = true;
            message = e.message();
        } catch (const Fenwar::Exception& e) {
            message = e.message();
        }
        EXPECT_FALSE(io);
        EXPECT_EQ(message, "Attempt to read results file metadata from non results file");
        EXPECT_NE(record.fileKind, "STF");
        EXPECT_THAT(record.biases, ElementsAre(0.5));
    }
    // The version message speaks of STF files for a result file too, because both kinds share it.
    EXPECT_EQ(refusal<Tamsk::SRFInfo>({{"TAMSKFILE", "SRF"}, {"VERSION", "1"}}),
              "Sorry, STF files before version 3 are not currently supported.");
}

TEST_P(MetadataReadTest, RefusesClassListsThatDoNotPairUp)
{
    // The empty piece between the commas is dropped, which leaves two labels against one colour.
    EXPECT_EQ(refusal({{"CLASSES", "Background,,Tumour"}, {"COLORS", "0"}}),
              "SFInfo::readInfo() class colors/labels don't match");
    // Three labels and three colours pass the colour check, so the refusal comes from the two IDs.
    EXPECT_EQ(refusal({{"CLASSES", "A,B,C"}, {"COLORS", "1,2,3"}, {"CLASSIDS", "0,1"}}),
              "SFInfo::readInfo() class IDs/labels don't match");
    // No labels and no colours do pair up, so a file without any class gets past the colour check
    // and is refused with the message about IDs.
    EXPECT_EQ(refusal({{"-CLASSES", ""}, {"-COLORS", ""}, {"-CLASSIDS", ""}}),
              "SFInfo::readInfo() class IDs/labels don't match");
}

// Class IDs are the bytes of a label raster: a list naming more classes than those is refused,
// with the file and the list named, before it is split or a class made.
TEST_P(MetadataReadTest, RefusesClassListsLongerThanTheClassIDs)
{
    // Joins count copies with commas: names(3, "1") gives "1,1,1".
    const auto names = [](size_t count, const char* name) {
        std::string text = name;
        for (size_t i = 1; i < count; ++i)
            text += std::string(",") + name;
        return text;
    };
    // This has to be the default name in trainingFile, since refusal does not return the path that
    // its message contains.
    const std::string path = file("train.tif");
    for (const char* key : {"CLASSES", "COLORS", "CLASSIDS"}) {
        SCOPED_TRACE(key);
        // 256 is the first count over the limit. The million below gives the same message, so the
        // size of the excess makes no difference.
        EXPECT_EQ(refusal({{key, names(256, "1")}}),
                  "The class list " + std::string(key) + " of " + path + " names more than 255 classes");
        EXPECT_EQ(refusal({{key, names(1000000, "1")}}),
                  "The class list " + std::string(key) + " of " + path + " names more than 255 classes");
    }
    // 255 is the largest count accepted. CLASSIDS is removed so that the IDs come from the
    // positions 0 to 254; equal IDs would fold into one class and spoil the count.
    const STFInfo most = read({{"CLASSES", names(255, "A")}, {"COLORS", names(255, "0")}, {"-CLASSIDS", ""}});
    EXPECT_EQ(most.classInfo.getNumClasses(), 255);
    // Empty pieces are dropped, so delimiters alone name no class.
    const std::string commas(300, ',');
    // Each list holds at least 300 delimiters but only two names, so a limit that counted commas
    // would refuse it.
    const STFInfo sparse = read({{"CLASSES", "Background" + commas + "Tumour" + commas},
                                 {"COLORS", commas + "0" + commas + "0xFF00"},
                                 {"CLASSIDS", "0" + commas + "1"}});
    EXPECT_EQ(sparse.classInfo.getNumClasses(), 2);
    EXPECT_EQ(sparse.classInfo.getLabel(1), "Tumour");
}

TEST_P(MetadataReadTest, ReadsTheClassTable)
{
    // Without CLASSIDS the classes are numbered by position, and without DEFCLASS the default is
    // class 0.
    const STFInfo record = read({{"CLASSES", "Background,Stroma"}, {"COLORS", "0,0xFF00"}, {"-CLASSIDS", ""},
                                 {"-DEFCLASS", ""}});
    EXPECT_THAT(record.classInfo.getClassIds(), ElementsAre(0, 1));
    EXPECT_EQ(record.classInfo.getLabel(0), "Background");
    EXPECT_EQ(record.classInfo.getColor(0), Color(0, 0, 0));
    EXPECT_EQ(record.classInfo.getLabel(1), "Stroma");
    EXPECT_EQ(record.classInfo.getColor(1), Color(0, 255, 0));
    EXPECT_EQ(record.classInfo.getDefaultClass(), 0);

    // Both entries carry ID 3, so the later one replaces the earlier and one class is left. The
    // default class 7 is kept as written although no class has that ID.
    const STFInfo same = read({{"CLASSES", "A,B"}, {"COLORS", "0xff0000,255"}, {"CLASSIDS", "3,3"},
                               {"DEFCLASS", "7"}});
    EXPECT_THAT(same.classInfo.getClassIds(), ElementsAre(3));
    EXPECT_EQ(same.classInfo.getLabel(3), "B");
    EXPECT_EQ(same.classInfo.getColor(3), Color(0, 0, 255));
    EXPECT_EQ(same.classInfo.getDefaultClass(), 7);
}

TEST_P(MetadataReadTest, ColoursReadAsThirtyTwoBitIntegerLiterals)
{
    // The low 24 bits are the colour: 0x1ff0000 loses its top bit and is red, as is 16711680,
    // which is 0xff0000. A leading zero means octal, so 077 is 63 and lands in blue.
    const STFInfo record = read({{"CLASSES", "A,B,C,D,E"},
                                 {"COLORS", "0x1ff0000,16711680,077,0xFFFFFFFFFF, -1"},
                                 {"CLASSIDS", "0,1,2,3,4"}});
    EXPECT_EQ(record.classInfo.getColor(0), Color(255, 0, 0));
    EXPECT_EQ(record.classInfo.getColor(1), Color(255, 0, 0));
    EXPECT_EQ(record.classInfo.getColor(2), Color(0, 0, 63));
    // Beyond the signed 32-bit range the value is its largest, whose colour bits are white.
    EXPECT_EQ(record.classInfo.getColor(3), Color(255, 255, 255));
    EXPECT_EQ(record.classInfo.getColor(4), Color(255, 255, 255));
    // All 32 bits of -1 are set, yet the top byte is not taken as an alpha value.
    EXPECT_FALSE(record.classInfo.getColor(4).alphaUsed);
}

TEST_P(MetadataReadTest, ContrastPairs)
{
    // Blanks and commas both separate pairs. The result has four pairs whatever the item holds,
    // and those not given become 0 and 1.
    EXPECT_THAT(read({{"CONTRAST", "0.1:0.9 0.2:0.8,0.3:0.7"}}).channelInfo.getContrast(),
                ElementsAre(0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.0, 1.0));
    // Reading ends at the first piece that is not a pair: "0.5" has no colon, so the valid 0.2:0.8
    // after it is not used either.
    EXPECT_THAT(read({{"CONTRAST", "0.1:0.9,0.5,0.2:0.8"}}).channelInfo.getContrast(),
                ElementsAre(0.1, 0.9, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0));
    // Two colons do not make a pair, so not even the first two numbers are taken.
    EXPECT_THAT(read({{"CONTRAST", "0.1:0.5:0.9"}}).channelInfo.getContrast(),
                ElementsAre(0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0));
    EXPECT_THAT(read({{"-CONTRAST", ""}}).channelInfo.getContrast(),
                ElementsAre(0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0));
    // Text that is no number reads as 0 but keeps its pair, unlike a missing colon. The fifth
    // pair, 5:6, has no channel and is dropped.
    EXPECT_THAT(read({{"CONTRAST", "1e-2:2.5E1, -0.5:x,1:2,3:4,5:6"}}).channelInfo.getContrast(),
                ElementsAre(0.01, 25.0, -0.5, 0.0, 1.0, 2.0, 3.0, 4.0));
    // Limits are decimal numbers: hexadecimal and the names of values that are not finite read as 0.
    EXPECT_THAT(read({{"CONTRAST", "0x10:inf,nan:0.5,-INF:0x1p3"}}).channelInfo.getContrast(),
                ElementsAre(0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 1.0));
}

TEST_P(MetadataReadTest, ChannelBandsByVersion)
{
    EXPECT_THAT(read({{"-CHANNELS", ""}}).channelInfo.getChannels(), ElementsAre(0, 0, 0, 0));
    // There are four bands in every case: missing ones become 0 and a fifth, as in the next check,
    // is dropped.
    EXPECT_THAT(read({{"CHANNELS", "2,1,0"}}).channelInfo.getChannels(), ElementsAre(2, 1, 0, 0));
    EXPECT_THAT(read({{"CHANNELS", "1, 2, 3, 4, 5"}}).channelInfo.getChannels(), ElementsAre(1, 2, 3, 4));
    // In version 3 the bands come from three separate items, each with the number after a colon,
    // and CHANNELS is ignored. The fourth band has no item and stays 0.
    const STFInfo v3 = read({{"VERSION", "3"}, {"REDBAND", "f:2"}, {"GRNBAND", "f:1"}, {"BLUBAND", "f:0"},
                             {"CHANNELS", "1,1,1,1"}});
    EXPECT_EQ(v3.version, 3);
    EXPECT_THAT(v3.channelInfo.getChannels(), ElementsAre(2, 1, 0, 0));
    // With nothing before the colon the band is 0 even though a 2 follows, and the absent BLUBAND
    // gives 0 as well.
    EXPECT_THAT(read({{"VERSION", "3"}, {"REDBAND", ":2"}, {"GRNBAND", "img:2"}}).channelInfo.getChannels(),
                ElementsAre(0, 2, 0, 0));
    // The other way round, a file not marked as version 3 ignores REDBAND.
    EXPECT_THAT(read({{"REDBAND", "f:2"}, {"CHANNELS", "1,1,1,1"}}).channelInfo.getChannels(),
                ElementsAre(1, 1, 1, 1));
}

TEST_P(MetadataReadTest, BandCountFromTheItemOrTheBaseImage)
{
    // A count of 0 or 1 makes the record grayscale and a larger one does not. That includes "-1",
    // which wraps round to 4294967295. If NBANDS is absent and the base image cannot be opened,
    // the count is 1.
    struct Case {
        Items changes;
        uint32_t bands;
        int32_t grayscale;
    };
    const Case cases[] = {{{{"NBANDS", "1"}}, 1, 1},
                          {{{"NBANDS", "3"}}, 3, 0},
                          {{{"NBANDS", "0"}}, 0, 1},
                          {{{"NBANDS", "many"}}, 0, 1},
                          // Read as atoi reads it and kept as an unsigned count, never refused.
                          {{{"NBANDS", "-1"}}, 4294967295u, 0},
                          {{{"NBANDS", "4000000000"}}, 4000000000u, 0},
                          {{{"NBANDS", "2 bands"}}, 2, 0},
                          {{{"-NBANDS", ""}}, 3, 0},
                          {{{"-NBANDS", ""}, {"IMGFILES", "+missing.tif"}}, 1, 1}};
    for (const Case& c : cases) {
        const STFInfo record = read(c.changes);
        EXPECT_EQ(record.channelInfo.bandCount, c.bands) << c.changes.begin()->second;
        EXPECT_EQ(record.channelInfo.grayscale, c.grayscale) << c.changes.begin()->second;
    }
}

TEST_P(MetadataReadTest, BaseImagePathResolvesBesideTheFile)
{
    // A leading "+" stands for the directory of the training file. Paths without it, relative or
    // absolute, come back as they are.
    EXPECT_EQ(read({}).imageFiles, file("base.tif"));
    EXPECT_EQ(read({{"IMGFILES", "base.tif"}}).imageFiles, "base.tif");
    EXPECT_EQ(read({{"IMGFILES", "/elsewhere/base.tif"}}).imageFiles, "/elsewhere/base.tif");
    // Written by the original platform: "\" separators and another case.
    std::filesystem::create_directories(env.root() / "slides");
    ASSERT_TRUE(writeBaseImage(file("slides/Base2.tif")));
    EXPECT_EQ(read({{"IMGFILES", "+slides\\Base2.tif"}}).imageFiles, file("slides/Base2.tif"));
    // Only the file name is matched without regard to case. The directory SLIDES is not looked up
    // under another spelling, so this path comes back as written with its separators turned, while
    // BASE2.TIF in the existing directory below finds Base2.tif.
    EXPECT_EQ(read({{"IMGFILES", "+SLIDES\\base2.TIF"}}).imageFiles, file("SLIDES/base2.TIF"));
    EXPECT_EQ(read({{"IMGFILES", "+slides\\BASE2.TIF"}}).imageFiles, file("slides/Base2.tif"));
    // A training file given without a directory counts as lying in the current one.
    EXPECT_EQ(Tamsk::resolveImagePath("+base.tif", "train.tif"), "./base.tif");
    EXPECT_EQ(Tamsk::resolveImagePath("", "/x/train.tif"), "");
}

TEST_P(MetadataReadTest, TruthWindows)
{
    // The text gives width x height + x + y, while the window lists its offsets before its sizes:
    // 100x50+10+20 becomes 10, 20, 0 and 100, 50, 0.
    EXPECT_THAT(read({{"TRUTHWIN", "100x50+10+20"}}).truthWindows, ElementsAre(Corrig::Window{10, 20, 0, 100, 50, 0}));
    // Blanks and tabs round a window are skipped, and so is the empty piece between two commas.
    EXPECT_THAT(read({{"TRUTHWIN", " 1x2+3+4 ,,\t5x6+7+8\t"}}).truthWindows,
                ElementsAre(Corrig::Window{3, 4, 0, 1, 2, 0}, Corrig::Window{7, 8, 0, 5, 6, 0}));
    // A capital X or a missing offset makes a piece no window. It is left out without failing the
    // read.
    EXPECT_TRUE(read({{"TRUTHWIN", "100X50+10+20,100x50+10,100x50"}}).truthWindows.empty());
    // A third size and a third offset are accepted but not kept: both depth fields stay 0.
    EXPECT_THAT(read({{"TRUTHWIN", "4x5x6+1+2+3"}}).truthWindows, ElementsAre(Corrig::Window{1, 2, 0, 4, 5, 0}));
    EXPECT_TRUE(read({{"-TRUTHWIN", ""}}).truthWindows.empty());
}

TEST_P(MetadataReadTest, ReadingByPathWrapsOnlyTheOpenError)
{
    const std::string missing = file("missing.tif");
    // The constructor and the method put different names before the message of a failed open.
    EXPECT_THAT(thrownMessage<Fenwar::IOException>([&] { STFInfo record(missing); }),
                HasSubstr("Error in STFInfo::readInfo()\n"));
    EXPECT_THAT(thrownMessage<Fenwar::IOException>([&] { STFInfo().readInfo(missing); }),
                HasSubstr("Error in SFInfo::readInfo()\n"));
    // This file opens, so its refusal must arrive with nothing put before it; hence the exact
    // comparison.
    const std::string old = trainingFile({{"VERSION", "2"}}, "old.tif");
    EXPECT_EQ(thrownMessage<Fenwar::IOException>([&] { STFInfo record(old); }),
              "Sorry, STF files before version 3 are not currently supported.");
    // The failed constructor must not leave a reference to the file behind.
    EXPECT_EQ(Corrig::ImageFile::referenceCount(old), 0);

    // The path form reads the kind's own keys.
    const STFInfo record(trainingFile({{"TRUTHWIN", "5x5+1+1"}}, "ok.tif"));
    EXPECT_EQ(record.truthWindows.size(), 1u);
    STFInfo byPath;
    byPath.readInfo(file("ok.tif"));
    EXPECT_EQ(byPath.truthWindows.size(), 1u);
    EXPECT_EQ(Corrig::ImageFile::referenceCount(file("ok.tif")), 0);
}

TEST_P(MetadataReadTest, AFailedReadLeavesTheRecordAsItWas)
{
    // The windows and labels are set so that a record emptied by a failed read would differ from
    // the copy.
    STFInfo record = read({{"TRUTHWIN", "5x5+1+1"}, {"CLASSES", "A,B"}});
    const STFInfo before = record;
    // The three files fail at different checks: version, kind and class IDs. The last one gets
    // furthest, as its two labels and two colours match and only the single ID does not, so values
    // stored along the way would show up here.
    for (const Items& changes : {Items{{"-VERSION", ""}, {"IMGFILES", "+other.tif"}},
                                 Items{{"TAMSKFILE", "SRF"}, {"CLASSES", "C,D"}},
                                 Items{{"COLORS", "1,2"}, {"CLASSES", "E,F"}, {"CLASSIDS", "5"}}}) {
        const std::string path = trainingFile(changes, "bad.tif");
        const Corrig::ImageFile f(path, Corrig::ImageFile::ReadOnly);
        EXPECT_THROW(record.readInfo(f), Fenwar::IOException);
        EXPECT_EQ(record.imageFiles, before.imageFiles);
        EXPECT_EQ(record.classInfo, before.classInfo);
        EXPECT_EQ(record.truthWindows, before.truthWindows);
        EXPECT_EQ(record.fileKind, "STF");
    }
}

TEST_P(MetadataReadTest, AFreshTrainingRecord)
{
    const STFInfo record;
    EXPECT_EQ(record.fileKind, "STF");
    EXPECT_EQ(record.version, 4);
    EXPECT_TRUE(record.imageFiles.empty());
    EXPECT_TRUE(record.truthWindows.empty());
    EXPECT_EQ(record.classInfo, Tamsk::ClassInfo());
    EXPECT_EQ(record.channelInfo, Tamsk::ChannelInfo());
}

// TEST_P only describes tests. They run once the suite is instantiated with parameters, so a new
// fixture needs such a line of its own.
TAMSK_LOCALE_TESTS(MetadataReadTest);

} // namespace
} // namespace classifier_test
