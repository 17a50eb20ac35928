// The class scan of a row of cells of a training file.
#include <gdal.h>

#include <gmock/gmock.h>

#include "TamskTestSupport.h"
#include "classifier/tamsk/TrainingData.h"

namespace classifier_test {
namespace {

using Tamsk::CellClasses;
using Tamsk::TrainingData;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CellScanTest : public TamskTest {
protected:
    // Training data with the classes {0, 1, 2} (and no tiles) and cells of `cellSize` pixels.
    std::unique_ptr<TrainingData> threeClasses(int32_t cellSize)
    {
        EXPECT_TRUE(writeBaseImage(file("base.tif"), 16, 16));
        Items items = trainingItems();
        items["CLASSES"] = "A,B,C";
        items["COLORS"] = "1,2,3";
        items["CLASSIDS"] = "0,1,2";
        EXPECT_TRUE(writeLabelRaster(file("train.tif"), Labels(16, 16), Layout::StrippedTiff, items));
        return std::make_unique<TrainingData>(std::vector<std::string>{file("train.tif")}, Fenwar::ProgressRange(),
                                              false, cellSize);
    }

    std::vector<std::set<int32_t>> scan(const TrainingData& data, const Labels& labels, size_t cells,
                                        Layout layout = Layout::StrippedTiff, int32_t y0 = 0)
    {
        const std::string path = file("cells-" + std::to_string(++written) + ".tif");
        EXPECT_TRUE(writeLabelRaster(path, labels, layout, {}));
        const Corrig::ImageFile f(path, Corrig::ImageFile::ReadOnly);
        std::vector<CellClasses> row(cells);
        for (CellClasses& c : row) {
            c.taken = true;
            c.classes = {99};
        }
        data.scanCellRow(f, 0, y0, row);
        std::vector<std::set<int32_t>> classes;
        for (const CellClasses& c : row) {
            EXPECT_FALSE(c.taken);
            classes.push_back(c.classes);
        }
        return classes;
    }

    int written = 0;
};

TEST_P(CellScanTest, FindsTheClassIdsOfEachCell)
{
    const auto data = threeClasses(4);
    Labels labels(16, 4);
    labels.at(0, 0) = 0;
    labels.at(3, 3) = 2; // cell 0: 0, 255 and 2
    labels.at(4, 0) = 7;
    labels.at(7, 2) = 1; // cell 1: 7 is no class
    labels.fillRect(8, 0, 4, 4, 1);
    labels.at(8, 0) = 0; // cell 2: 0 and 1 in its first two pixels
    for (Layout layout : {Layout::StrippedTiff, Layout::TiledTiff, Layout::Png})
        EXPECT_THAT(scan(*data, labels, 4, layout),
                    ElementsAre(std::set<int32_t>{0, 2}, std::set<int32_t>{1}, std::set<int32_t>{0, 1}, IsEmpty()))
            << layoutName(layout);
}

TEST_P(CellScanTest, CellsAtTheRightEdgeKeepTheirPartInsideTheFile)
{
    const auto data = threeClasses(16);
    Labels labels(40, 20);
    labels.at(20, 0) = 1;
    labels.at(39, 15) = 0;  // last column of the narrow third cell
    labels.at(39, 16) = 2;  // below the row of cells
    EXPECT_THAT(scan(*data, labels, 3),
                ElementsAre(IsEmpty(), std::set<int32_t>{1}, std::set<int32_t>{0}));
    // The lower row is cut at the file's bottom edge.
    EXPECT_THAT(scan(*data, labels, 3, Layout::StrippedTiff, 16),
                ElementsAre(IsEmpty(), IsEmpty(), std::set<int32_t>{2}));
}

TEST_P(CellScanTest, OnlyTheFirstBandCounts)
{
    const auto data = threeClasses(4);
    const std::string path = file("two-bands.tif");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 4, 4, 2, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    std::vector<uint8_t> first(16, 255);
    std::vector<uint8_t> second(16, 2);
    first[5] = 1;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 4, 4, first.data(), 4, 4, GDT_Byte, 0, 0), CE_None);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 2), GF_Write, 0, 0, 4, 4, second.data(), 4, 4, GDT_Byte, 0, 0), CE_None);
    GDALClose(ds);
    const Corrig::ImageFile f(path, Corrig::ImageFile::ReadOnly);
    std::vector<CellClasses> row(1);
    data->scanCellRow(f, 0, 0, row);
    EXPECT_THAT(row[0].classes, ElementsAre(1));
}

TEST_P(CellScanTest, ClassIdsNoLabelByteCanHoldAreNeverFound)
{
    EXPECT_TRUE(writeBaseImage(file("base.tif"), 16, 16));
    Items items = trainingItems();
    items["CLASSES"] = "A,B,C,D";
    items["COLORS"] = "1,2,3,4";
    items["CLASSIDS"] = "0,255,300,-4";
    Labels labels(16, 16);
    labels.fillRect(0, 0, 16, 8, 255);
    labels.fillRect(0, 8, 16, 8, 0);
    ASSERT_TRUE(writeLabelRaster(file("train.tif"), labels, Layout::StrippedTiff, items));
    TrainingData data({file("train.tif")}, Fenwar::ProgressRange(), false, 8);
    ASSERT_EQ(data.getNumTiles(), 1);
    EXPECT_THAT(data.getTileClasses(0), ElementsAre(0));
    std::vector<int32_t> missing;
    EXPECT_FALSE(data.hasTilesForAllClasses(missing));
    EXPECT_THAT(missing, ElementsAre(-4, 255, 300));
}

TAMSK_LOCALE_TESTS(CellScanTest);

} // namespace
} // namespace classifier_test
