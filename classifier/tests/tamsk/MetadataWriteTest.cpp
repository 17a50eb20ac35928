// Metadata records written into generated rasters and read back; items are checked straight
// through GDAL, so the writer is tested apart from the reader.
#include <gdal.h>

#include <gmock/gmock.h>

#include "TamskTestSupport.h"
#include "classifier/tamsk/SRFInfo.h"
#include "classifier/tamsk/STFInfo.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

namespace classifier_test {
namespace {

using Fenwar::Color;
using Tamsk::SRFInfo;
using Tamsk::STFInfo;
using ::testing::ElementsAre;

// An item as GDAL holds it; "<absent>" when there is none.
std::string itemOf(const std::string& path, const char* key)
{
    // The file is opened anew, so a test has to close its own writing handle first to be sure of
    // seeing what it wrote.
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds)
        return "<no file>";
    const char* value = GDALGetMetadataItem(ds, key, nullptr);
    // The string returned by GDAL belongs to the dataset, so it is copied before the dataset is
    // closed.
    std::string text = value ? value : "<absent>";
    GDALClose(ds);
    return text;
}

// Tests write to one target and read it back through a second handle. Items written earlier in a
// test stay in the file until they are replaced.
class MetadataWriteTest : public TamskTest {
protected:
    void SetUp() override
    {
        TamskTest::SetUp();
        if (IsSkipped())
            return;
        target = file("out.tif");
        // The target has a single band, so a band count of 3 found in it later can only come from
        // the record.
        ASSERT_TRUE(writeBaseImage(target, 8, 6, 1));
        ASSERT_TRUE(writeBaseImage(file("four.tif"), 8, 6, 4));
    }

    template <class Record>
    void write(const Record& record)
    {
        // The handle lives only as long as this call, so the items are on disk before itemOf or
        // readBack opens the file.
        Corrig::ImageFile f(target, Corrig::ImageFile::Update);
        record.writeInfo(f);
    }
    template <class Record>
    Record readBack()
    {
        Corrig::ImageFile f(target, Corrig::ImageFile::ReadOnly);
        Record record;
        record.readInfo(f);
        return record;
    }

    std::string target;
};

TEST_P(MetadataWriteTest, TrainingRecordRoundTrip)
{
    STFInfo record;
    record.imageFiles = "+base.tif";
    // A new record already has classes of its own; they are removed so that the lists below hold
    // only these three.
    record.classInfo.clear();
    record.classInfo.setClass("Background", 0, Color(0, 0, 0));
    record.classInfo.setClass("Tumor", 1, Color(255, 0, 0));
    // ID 4 leaves a gap after 1, which shows that CLASSIDS carries the IDs themselves and not
    // positions.
    record.classInfo.setClass("Blue, too", 4, Color(0, 0, 255));
    record.classInfo.setDefaultClass(1);
    record.channelInfo.setDefaults(3);
    // Limits are written with six significant digits: 1234567 becomes 1.23457e+06 and is read back
    // as 1234570.
    record.channelInfo.setContrast({0.125, 0.875, 0.2, 0.8, 0.3, 0.7, 1e-5, 1234567});
    // The depth values 3 and 2 have no place in the item, so this window comes back with zeros
    // there.
    record.truthWindows = {{10, 20, 3, 100, 50, 2}, {0, 0, 0, 5, 5, 0}};
    write(record);

    EXPECT_EQ(itemOf(target, "TAMSKFILE"), "STF");
    EXPECT_EQ(itemOf(target, "VERSION"), "4");
    EXPECT_EQ(itemOf(target, "NCLASSES"), "3");
    EXPECT_EQ(itemOf(target, "CLASSIDS"), "0,1,4");
    EXPECT_EQ(itemOf(target, "CLASSES"), "Background,Tumor,Blue, too");
    EXPECT_EQ(itemOf(target, "COLORS"), "0x000000,0xff0000,0x0000ff");
    EXPECT_EQ(itemOf(target, "DEFCLASS"), "1");
    EXPECT_EQ(itemOf(target, "CHANNELS"), "0,1,2,0");
    EXPECT_EQ(itemOf(target, "CONTRAST"), "0.125:0.875,0.2:0.8,0.3:0.7,1e-05:1.23457e+06");
    EXPECT_EQ(itemOf(target, "NBANDS"), "3");
    EXPECT_EQ(itemOf(target, "TRUTHWIN"), "100x50+10+20,5x5+0+0");

    // The label with a comma splits in two on reading, so the colours no longer pair up.
    EXPECT_EQ(thrownMessage<Fenwar::IOException>([&] { readBack<STFInfo>(); }),
              "SFInfo::readInfo() class colors/labels don't match");
    record.classInfo.setLabel(4, "Blue");
    // Writing again replaces the items in the same file, so the label with the comma is gone.
    write(record);
    const STFInfo back = readBack<STFInfo>();
    EXPECT_EQ(back.classInfo, record.classInfo);
    // The "+" is resolved on reading, so the path is the one field here that does not come back as
    // it was set.
    EXPECT_EQ(back.imageFiles, file("base.tif"));
    EXPECT_THAT(back.channelInfo.getChannels(), ElementsAre(0, 1, 2, 0));
    EXPECT_THAT(back.channelInfo.getContrast(), ElementsAre(0.125, 0.875, 0.2, 0.8, 0.3, 0.7, 1e-5, 1234570));
    EXPECT_EQ(back.channelInfo.bandCount, 3u);
    EXPECT_THAT(back.truthWindows, ElementsAre(Corrig::Window{10, 20, 0, 100, 50, 0}, Corrig::Window{0, 0, 0, 5, 5, 0}));
}

TEST_P(MetadataWriteTest, RecordWithoutClassesOrWindows)
{
    STFInfo record;
    record.classInfo.clear();
    {
        // The handle stays open for the checks in this block, because the empty items can be seen
        // only until the file is closed.
        Corrig::ImageFile f(target, Corrig::ImageFile::Update);
        record.writeInfo(f);
        // Empty items are written; GTiff keeps none of them once the file is closed, and an
        // absent list reads as an empty one.
        for (const char* key : {"CLASSIDS", "CLASSES", "COLORS", "TRUTHWIN", "IMGFILES"}) {
            std::string value = "<absent>";
            EXPECT_TRUE(f.getInfo(key, value)) << key;
            EXPECT_EQ(value, "") << key;
        }
    }
    EXPECT_EQ(itemOf(target, "NCLASSES"), "0");
    EXPECT_EQ(itemOf(target, "CHANNELS"), "0,0,0,0");
    // A new record starts at 0.01 and 0.99, not at the 0 and 1 that the reader fills in for
    // missing pairs.
    EXPECT_EQ(itemOf(target, "CONTRAST"), "0.01:0.99,0.01:0.99,0.01:0.99,0.01:0.99");
    EXPECT_EQ(itemOf(target, "NBANDS"), "1");
    // Such a file has no class to take as the default class.
    ASSERT_TRUE(setItems(target, {{"IMGFILES", "+base.tif"}}));
    // IMGFILES had to be added first, since its absence is refused with a message of its own. With
    // no labels and no colours the lists match, and the read fails at the IDs.
    EXPECT_EQ(thrownMessage<Fenwar::IOException>([&] { readBack<STFInfo>(); }),
              "SFInfo::readInfo() class IDs/labels don't match");
}

TEST_P(MetadataWriteTest, ColoursWithAlphaAndAVersionThreeRecord)
{
    STFInfo record;
    record.classInfo.clear();
    // A colour with alpha is written with eight digits, the alpha first: 0x40010203. The reader
    // keeps the low 24 bits, so 1, 2, 3 comes back without the alpha.
    record.classInfo.setClass("Half", 0, Color(1, 2, 3, 0x40, true));
    record.version = 3;
    record.imageFiles = "base.tif";
    // Bands other than 0 are needed here, or their loss on reading would not show.
    record.channelInfo.setChannels({2, 2, 2, 2});
    write(record);
    EXPECT_EQ(itemOf(target, "COLORS"), "0x40010203");
    EXPECT_EQ(itemOf(target, "VERSION"), "3");
    const STFInfo back = readBack<STFInfo>();
    EXPECT_EQ(back.classInfo.getColor(0), Color(1, 2, 3));
    EXPECT_EQ(back.version, 3);
    // Version 3 takes its bands from the legacy items, which are never written.
    EXPECT_THAT(back.channelInfo.getChannels(), ElementsAre(0, 0, 0, 0));
}

TEST_P(MetadataWriteTest, ResultRecordRoundTrip)
{
    SRFInfo fresh;
    {
        Corrig::ImageFile f(target, Corrig::ImageFile::Update);
        fresh.writeInfo(f);
        std::string bias = "<absent>";
        // Read while the handle is open, as an empty item is not kept in the closed file.
        EXPECT_TRUE(f.getInfo("BIAS", bias));
        EXPECT_EQ(bias, "");
    }
    EXPECT_EQ(itemOf(target, "TAMSKFILE"), "SRF");
    EXPECT_EQ(itemOf(target, "SRFTYPE"), "DISCRETE");

    SRFInfo record;
    record.imageFiles = "base.tif";
    record.classInfo.clear();
    record.classInfo.setClass("A", 0, Color(0, 0, 0));
    record.classInfo.setClass("B", 1, Color(0, 255, 0));
    record.classInfo.setClass("C", 2, Color(0, 0, 255));
    // Switching to REAL gives one bias of 0 for each of the three classes, so the classes have to
    // be set before the type.
    record.setType(SRFInfo::REAL);
    EXPECT_THAT(record.biases, ElementsAre(0.0, 0.0, 0.0));
    // Two values for three classes are stored and written as they are; the third is filled in only
    // on reading.
    record.setBiases({0.25, -0.5});
    CaptureHandler trace;
    {
        // Messages go to the trace during this one write, and the block ends the redirection
        // before the text is checked.
        Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kAllKinds, &trace);
        write(record);
    }
    EXPECT_EQ(itemOf(target, "SRFTYPE"), "REAL");
    EXPECT_EQ(itemOf(target, "BIAS"), "0.25,-0.5");
    EXPECT_THAT(trace.text(), ::testing::HasSubstr("SRFInfo::writeInfo\n w[0]=0.25 w[1]=-0.5\n"));
    // A REAL list comes back at the class count.
    EXPECT_THAT(readBack<SRFInfo>().biases, ElementsAre(0.25, -0.5, 0.0));

    struct Case {
        std::string type;
        std::string bias;
        int32_t expectedType;
        std::vector<double> expected;
    };
    // Only the exact text "DISCRETE" gives that type; "discrete" reads as REAL. A REAL list is cut
    // or filled with 0 to the three classes, so 1,2,3,4 becomes 1,2,3. A DISCRETE list keeps its
    // own length: empty pieces are dropped and "x" counts as 0.
    const Case cases[] = {{"discrete", "0.5", SRFInfo::REAL, {0.5, 0.0, 0.0}},
                          {"REAL", "1,2,3,4", SRFInfo::REAL, {1, 2, 3}},
                          {"DISCRETE", "0.5,0.7", SRFInfo::DISCRETE, {0.5, 0.7}},
                          {"DISCRETE", "0.5,,x,2", SRFInfo::DISCRETE, {0.5, 0.0, 2.0}},
                          {"DISCRETE", ",", SRFInfo::DISCRETE, {}},
                          {"Real", "1e-3", SRFInfo::REAL, {0.001, 0.0, 0.0}},
                          {"DISCRETE", "0x10,inf,nan,2.5e1", SRFInfo::DISCRETE, {0.0, 0.0, 0.0, 25.0}}};
    for (const Case& c : cases) {
        // Only these two items change, so the three classes written above still set the length of
        // a REAL list.
        ASSERT_TRUE(setItems(target, {{"SRFTYPE", c.type}, {"BIAS", c.bias}}));
        const SRFInfo back = readBack<SRFInfo>();
        EXPECT_EQ(back.type, c.expectedType) << c.type;
        EXPECT_EQ(back.biases, c.expected) << c.type << " " << c.bias;
    }
}

TEST_P(MetadataWriteTest, DefaultsFromAnImage)
{
    const Corrig::ImageFile four(file("four.tif"), Corrig::ImageFile::ReadOnly);
    STFInfo record;
    // The extra class and the old version are there to be overwritten: taking defaults starts the
    // record afresh.
    record.classInfo.addClass("Extra");
    record.version = 3;
    record.setDefaultsFromImage("STF", four);
    EXPECT_EQ(record.imageFiles, file("four.tif"));
    EXPECT_EQ(record.version, 4);
    EXPECT_EQ(record.classInfo, Tamsk::ClassInfo());
    // Four bands in an image give 2, 1, 0, 2, whereas setDefaults(3) in the round trip gave 0, 1,
    // 2, 0.
    EXPECT_THAT(record.channelInfo.getChannels(), ElementsAre(2, 1, 0, 2));
    EXPECT_EQ(record.channelInfo.bandCount, 4u);
    EXPECT_TRUE(record.projection.empty());
    EXPECT_TRUE(record.geoTransform.empty());

    const Corrig::ImageFile one(target, Corrig::ImageFile::ReadOnly);
    SRFInfo result;
    result.setType(SRFInfo::REAL);
    result.setDefaultsFromImage(one);
    EXPECT_EQ(result.fileKind, "SRF");
    // The type goes back to DISCRETE and the biases set by REAL are emptied with it.
    EXPECT_EQ(result.type, SRFInfo::DISCRETE);
    EXPECT_TRUE(result.biases.empty());
    EXPECT_EQ(result.channelInfo.grayscale, 1);
    EXPECT_THAT(result.channelInfo.getChannels(), ElementsAre(0, 0, 0, 0));
}

TEST_P(MetadataWriteTest, ProjectionAndGeotransformTravelWithTheRaster)
{
    STFInfo record;
    record.imageFiles = "base.tif";
    record.setProjection("LOCAL_CS[\"slide\"]");
    // GDAL's order: x origin, pixel width, rotation, y origin, rotation, pixel height, which is
    // negative when rows run downwards.
    record.setGeoTransform({100, 0.5, 0, 200, 0, -0.5});
    write(record);
    const STFInfo back = readBack<STFInfo>();
    // GTiff stores a projection in its own form, so the text may come back changed and only the
    // name is looked for.
    EXPECT_THAT(back.projection, ::testing::HasSubstr("slide"));
    EXPECT_THAT(back.geoTransform, ElementsAre(100, 0.5, 0, 200, 0, -0.5));

    // Defaults from an image take its georeferencing.
    STFInfo fromImage;
    const Corrig::ImageFile f(target, Corrig::ImageFile::ReadOnly);
    fromImage.setDefaultsFromImage("STF", f);
    EXPECT_THAT(fromImage.geoTransform, ElementsAre(100, 0.5, 0, 200, 0, -0.5));

    // A raster without projection keeps the record's own.
    STFInfo other;
    other.projection = "kept";
    // The training items are needed for readInfo to accept this raster at all; they add no
    // projection.
    ASSERT_TRUE(setItems(file("four.tif"), trainingItems()));
    const Corrig::ImageFile plain(file("four.tif"), Corrig::ImageFile::ReadOnly);
    other.readInfo(plain);
    EXPECT_EQ(other.projection, "kept");
}

TAMSK_LOCALE_TESTS(MetadataWriteTest);

} // namespace
} // namespace classifier_test
