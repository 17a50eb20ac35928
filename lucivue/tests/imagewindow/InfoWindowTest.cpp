// The image information window: the rows of its table, the merged cells, the picture tabs,
// Ctrl+Tab, and the flag other code closes it by.
#include <algorithm>

#include <set>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "imagewindow/InfoWindow.h"
#include "platform/ui/VbConvert.h"
#include "shell/LocaleNumbers.h"
#include "tests/FrameFixture.h"

namespace {

using imagewindow::BuildInfoTable;
using imagewindow::ImageInfo;
using imagewindow::InfoRow;
using imagewindow::InfoWindow;

// The locale decides both separators: English prints 40,000 and 0.4990, German prints 40.000 and
// 0,4990. Tests name their locale outright, so the expected texts do not depend on the machine's
// settings.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// A tiled three-level slide of 40000 x 30000 with a thumbnail.
ImageInfo tiledInfo()
{
    ImageInfo info;
    info.ImagePath = QStringLiteral("/data/slides/case1.svs");
    info.ImageCompTypeDesc = QStringLiteral("Aperio SVS");
    info.ImageCompType = 3;
    info.ImageCompCodec = QStringLiteral("JPEG");
    info.ImageCompQuality = 70;
    // Three decimals, so the table has to round: the ratio row shows 12.35.
    info.ImageCompRatio = 12.345;
    info.ImageFileSize = 123456789.0;
    info.ImageWidth = 40000;
    info.ImageHeight = 30000;
    info.ImageDepth = 1;
    info.ImageChannels = 3;
    info.ImageBitDepth = 8;
    info.TileWidth = 256;
    // Different from the tile width, so that a mix-up of the two rows would show in the expected
    // texts.
    info.TileHeight = 240;
    info.ThumbWidth = 1024;
    info.ThumbHeight = 768;
    info.Thumbnail = {true, QImage(64, 48, QImage::Format_RGB32), 1024, 768};
    // The reduced levels run from large to small, without the base. The first becomes "Level 1",
    // with a ratio of 40000 / 10000 = 4.
    info.levels = {{10000, 7500}, {2500, 1875}, {625, 468}};
    return info;
}

// The four cell texts of each row.
std::vector<std::array<QString, 4>> texts(const std::vector<InfoRow>& rows)
{
    // Keeps the texts and drops colours, alignment and the merge flag, so that a whole block of
    // rows can be compared in one expectation.
    std::vector<std::array<QString, 4>> result;
    for (const InfoRow& row : rows)
        result.push_back({row.cells[0].text, row.cells[1].text, row.cells[2].text, row.cells[3].text});
    return result;
}

// The first row captioned `caption`, or nullptr.
const InfoRow* rowOf(const std::vector<InfoRow>& rows, const QString& caption)
{
    // The result points into `rows` and is valid while that vector is alive and unchanged. A
    // second row with the same caption goes unnoticed here.
    for (const InfoRow& row : rows) {
        if (row.cells[0].text == caption)
            return &row;
    }
    return nullptr;
}

// The position of the first row with that caption, or -1. An expected position therefore also
// proves that the row exists.
qsizetype indexOf(const std::vector<InfoRow>& rows, const QString& caption)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].cells[0].text == caption)
            return qsizetype(i);
    }
    return -1;
}

// A missing row is recorded as a failure and gives four empty texts, so callers may index the
// result without a null check and the test goes on to its other rows.
std::array<QString, 4> cellsOf(const std::vector<InfoRow>& rows, const char* caption)
{
    const InfoRow* row = rowOf(rows, QString::fromUtf8(caption));
    // An ASSERT would not compile here: it returns without a value, and this function returns an
    // array.
    EXPECT_NE(row, nullptr) << caption;
    if (!row)
        return {};
    return {row->cells[0].text, row->cells[1].text, row->cells[2].text, row->cells[3].text};
}

// Builds an expected row in the same type as cellsOf, so that one comparison covers all four
// columns.
std::array<QString, 4> cells(const char* a, const char* b, const char* c, const char* d)
{
    return {QString::fromUtf8(a), QString::fromUtf8(b), QString::fromUtf8(c), QString::fromUtf8(d)};
}

TEST(InfoWindowTable, InformationRowsShiftValuesAndUnits)
{
    const shell::VBLocale locale(kEnglish);
    const auto rows = BuildInfoTable(tiledInfo(), locale);

    // Equal texts in neighbouring cells are what the grid later merges. The path fills columns 1
    // to 3 and becomes one wide cell; a width fills columns 1 and 2 and leaves column 3 to its
    // unit.
    EXPECT_EQ(cellsOf(rows, "Image Path"), cells("Image Path", "/data/slides/case1.svs", "/data/slides/case1.svs",
                                                  "/data/slides/case1.svs"));
    // An empty description is shown as one blank in each value cell, whereas a row without a unit
    // has an empty text in the last cell.
    EXPECT_EQ(cellsOf(rows, "Description"), cells("Description", " ", " ", " "));
    // The type's number takes the place of a unit, which is why it differs from the name beside it
    // and stays a cell of its own.
    EXPECT_EQ(cellsOf(rows, "Image Type"), cells("Image Type", "Aperio SVS", "Aperio SVS", "3"));
    EXPECT_EQ(cellsOf(rows, "Image Width"), cells("Image Width", "40,000", "40,000", "pixels"));
    EXPECT_EQ(cellsOf(rows, "Image Depth")[3], QStringLiteral("pixels"));
    EXPECT_EQ(cellsOf(rows, "Image Channels"), cells("Image Channels", "3", "3", ""));
    EXPECT_EQ(cellsOf(rows, "Image Bit Depth"), cells("Image Bit Depth", "8", "8", "bits"));
    EXPECT_EQ(cellsOf(rows, "File Size"), cells("File Size", "123,456,789", "123,456,789", "bytes"));
    EXPECT_EQ(cellsOf(rows, "Compression Type"), cells("Compression Type", "JPEG", "JPEG", ""));
    // The quality is printed with a leading blank, unlike the widths and the channel count.
    EXPECT_EQ(cellsOf(rows, "Compression Quality"), cells("Compression Quality", " 70", " 70", ""));
    EXPECT_EQ(cellsOf(rows, "Compression Ratio"), cells("Compression Ratio", "12.35", "12.35", ""));
    EXPECT_EQ(cellsOf(rows, "Organization"), cells("Organization", "tiled", "tiled", ""));
    EXPECT_EQ(cellsOf(rows, "Tile Width"), cells("Tile Width", "256", "256", "pixels"));
    EXPECT_EQ(cellsOf(rows, "Tile Height"), cells("Tile Height", "240", "240", "pixels"));
    // The sample has neither a tag nor a source profile, so these two optional rows are left out
    // instead of being shown empty.
    EXPECT_EQ(rowOf(rows, QStringLiteral("Image ID")), nullptr);
    EXPECT_EQ(rowOf(rows, QStringLiteral("ICC Profile")), nullptr);

    // Information rows are merged, right and top aligned in columns 0 and 1; the first two
    // values stand out, left aligned.
    const InfoRow& path = rows[0];
    EXPECT_TRUE(path.merge);
    // A row's height is a number of text lines plus a small extra in twips. The window turns both
    // into pixels, which the grid test below checks against the default row height.
    EXPECT_EQ(path.heightLines, 2);
    EXPECT_EQ(path.extraHeightTwips, 10);
    EXPECT_EQ(path.cells[1].background, QColor(255, 255, 192));
    EXPECT_EQ(path.cells[1].alignment, Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(rows[1].cells[1].alignment, Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(rows[1].heightLines, 4);
    EXPECT_EQ(rows[1].extraHeightTwips, 60);
    const InfoRow* width = rowOf(rows, QStringLiteral("Image Width"));
    EXPECT_EQ(width->cells[0].alignment, Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(width->cells[1].alignment, Qt::AlignRight | Qt::AlignTop);
    // An invalid colour means that the row asks for no background of its own.
    EXPECT_FALSE(width->cells[1].background.isValid());
}

TEST(InfoWindowTable, MissingSizesQualityAndTypeNumber)
{
    ImageInfo info = tiledInfo();
    // Zero stands for "not known" in all three fields, but with different results: the size row
    // disappears, the quality reads "unknown", and the type keeps its name and loses its number.
    info.ImageFileSize = 0;
    info.ImageCompQuality = 0;
    info.ImageCompType = 0;
    const auto rows = BuildInfoTable(info, shell::VBLocale(kEnglish));

    EXPECT_EQ(rowOf(rows, QStringLiteral("File Size")), nullptr);
    // The ratio is still 12.345 in this sample, so a set ratio is not enough to give the row.
    EXPECT_EQ(rowOf(rows, QStringLiteral("Compression Ratio")), nullptr);
    EXPECT_EQ(cellsOf(rows, "Compression Quality")[1], QStringLiteral("unknown"));
    EXPECT_EQ(cellsOf(rows, "Image Type"), cells("Image Type", "Aperio SVS", "Aperio SVS", ""));
}

TEST(InfoWindowTable, StrippedImage)
{
    ImageInfo info = tiledInfo();
    // A tile width of zero marks a stripped image. The tile height is then read as the lines in a
    // strip: 64 gives "Strip Size 64 lines", and both tile rows go.
    info.TileWidth = 0;
    info.TileHeight = 64;
    const auto rows = BuildInfoTable(info, shell::VBLocale(kEnglish));

    EXPECT_EQ(cellsOf(rows, "Organization")[1], QStringLiteral("stripped"));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Tile Width")), nullptr);
    EXPECT_EQ(rowOf(rows, QStringLiteral("Tile Height")), nullptr);
    EXPECT_EQ(cellsOf(rows, "Strip Size"), cells("Strip Size", "64", "64", "lines"));
}

TEST(InfoWindowTable, DescriptionFieldsInTheUsersNumberForm)
{
    ImageInfo info = tiledInfo();
    // The text is cut at the bars: "Head" is the description itself, and the "key = value" parts
    // become rows. Blanks around "=" are part of key and value, which is why the MPP row is
    // captioned "MPP " with a blank at its end.
    info.ImageDescription = QStringLiteral("Head|AppMag = 20|MPP = 0.4990|Acquisition Bit Depth = 12|Empty=");
    const auto rows = BuildInfoTable(info, shell::VBLocale(kGerman));

    EXPECT_EQ(cellsOf(rows, "Description"), cells("Description", "Head", "Head", "Head"));
    // This key is the exception: "AppMag " is shown under a longer caption, and its value 20 loses
    // the blank and gains an X.
    EXPECT_EQ(cellsOf(rows, "Apparent Magnification"),
              cells("Apparent Magnification", "20X", "20X", "20X"));
    // The key keeps its blank; the value keeps its blank and takes the decimal comma.
    EXPECT_EQ(cellsOf(rows, "MPP "), cells("MPP ", " 0,4990", " 0,4990", " 0,4990"));
    // A field with no value still gets its row, with a blank in each value cell.
    EXPECT_EQ(cellsOf(rows, "Empty"), cells("Empty", " ", " ", " "));
    // The acquisition depth adds no field row: "Empty" follows "MPP " directly.
    EXPECT_EQ(indexOf(rows, QStringLiteral("Empty")), 4);
    const InfoRow* mpp = rowOf(rows, QStringLiteral("MPP "));
    // Description fields have a paler background than the path and description rows, whose blue
    // part is 192.
    EXPECT_EQ(mpp->cells[1].background, QColor(255, 255, 216));

    // Fields follow the description; the acquisition depth follows "Image Bit Depth".
    EXPECT_EQ(indexOf(rows, QStringLiteral("Apparent Magnification")), 2);
    EXPECT_EQ(indexOf(rows, QStringLiteral("MPP ")), 3);
    EXPECT_EQ(indexOf(rows, QStringLiteral("Acquisition Bit Depth")),
              indexOf(rows, QStringLiteral("Image Bit Depth")) + 1);
    // The value was written " 12" in the description; this row shows it without the blank, unlike
    // the MPP row.
    EXPECT_EQ(cellsOf(rows, "Acquisition Bit Depth"), cells("Acquisition Bit Depth", "12", "12", "bits"));
    // Numbers of the user's locale elsewhere too.
    EXPECT_EQ(cellsOf(rows, "Image Width")[1], QStringLiteral("40.000"));
}

TEST(InfoWindowTable, DescriptionSplitting)
{
    const shell::VBLocale locale(kEnglish);
    struct Case {
        const char* description;
        const char* head;
        std::vector<std::pair<QString, QString>> fields;
    } cases[] = {
        {"no fields here", "no fields here", {}},
        {"", "", {}},
        {"H|a=1|b=x y", "H", {{"a", "1"}, {"b", "x y"}}},
        // A field without "=" joins the next key; text after the last "=" field adds nothing.
        {"H|loose|k=v|tail", "H", {{"loose|k", "v"}}},
        {"H|k=v|", "H", {{"k", "v"}}},
        {"H|k=v|rest", "H", {{"k", "v"}}},
        {"H|a=|b= 2", "H", {{"a", ""}, {"b", " 2"}}},
        {"H|", "H", {}},
    };
    for (const Case& c : cases) {
        // Tests the splitting on its own, before any row is made. "H|a=|b= 2" gives an empty value
        // for a and " 2" for b, so the blank shown for an empty field is added later, by
        // BuildInfoTable.
        const auto parts = imagewindow::SplitImageDescription(QString::fromUtf8(c.description), locale);
        EXPECT_EQ(parts.head, QString::fromUtf8(c.head)) << c.description;
        // The fields are copied into pairs so that the whole list, with its order and length, is
        // compared at once.
        std::vector<std::pair<QString, QString>> fields;
        for (const auto& field : parts.fields)
            fields.emplace_back(field.key, field.value);
        EXPECT_EQ(fields, c.fields) << c.description;
    }
}

TEST(InfoWindowTable, AcquisitionDepthLastWinsAndEmptyAddsNoRow)
{
    ImageInfo info = tiledInfo();
    // Both keys count as the acquisition depth, although one is in capitals and the other has a
    // suffix. The later value, 14, replaces 10.
    info.ImageDescription = QStringLiteral("H|ACQUISITION BIT DEPTH=10|Acquisition Bit Depth (camera)=14");
    auto rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    EXPECT_EQ(cellsOf(rows, "Acquisition Bit Depth")[1], QStringLiteral("14"));
    // With no field rows, the image type comes straight after the path (0) and the description
    // (1).
    EXPECT_EQ(indexOf(rows, QStringLiteral("Image Type")), 2); // no field rows

    // An ordinary field without a value keeps a blank row; the acquisition depth without a value
    // gives none.
    info.ImageDescription = QStringLiteral("H|Acquisition Bit Depth=");
    rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Acquisition Bit Depth")), nullptr);
}

TEST(InfoWindowTable, IccProfileRowUnlessTheDescriptionNamesOne)
{
    ImageInfo info = tiledInfo();
    // The profile's name fills all three value cells, so the row is merged like the path.
    info.SourceProfileName = QStringLiteral("sRGB IEC61966-2.1");
    auto rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    EXPECT_EQ(cellsOf(rows, "ICC Profile"),
              cells("ICC Profile", "sRGB IEC61966-2.1", "sRGB IEC61966-2.1", "sRGB IEC61966-2.1"));

    info.ImageDescription = QStringLiteral("Scanner|ICC Profile=AT2");
    rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    EXPECT_EQ(indexOf(rows, QStringLiteral("ICC Profile")), 2); // the description's field only
    // rowOf and indexOf stop at the first match, so counting is what shows that the source profile
    // did not add a second row further down.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const InfoRow& row) { return row.cells[0].text == QLatin1String("ICC Profile"); }),
              1);

    // Lower case in the description does not hold back the source profile's row.
    info.ImageDescription = QStringLiteral("icc profile inside");
    rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    EXPECT_NE(rowOf(rows, QStringLiteral("ICC Profile")), nullptr); // the test is case-sensitive
}

TEST(InfoWindowTable, DisplayedPath)
{
    // Sixty characters without a blank: the displayed path gets a blank after the 40th, which
    // gives the cell a place to wrap. The cases below show the limits: exactly 40 characters stay
    // whole, and so does a path of 60 that already has a blank after its 32nd.
    const QString sixty = QString(60, u'a');
    struct Case {
        QString imagePath;
        QString tag;
        QString shown;
        QString imageId;
    } cases[] = {
        {sixty, {}, QString(40, u'a') + u' ' + QString(20, u'a'), {}},
        {QString(32, u'a') + u' ' + QString(27, u'b'), {}, QString(32, u'a') + u' ' + QString(27, u'b'), {}},
        {QString(40, u'a'), {}, QString(40, u'a'), {}},
        {QStringLiteral("/local/slide.tif"), {}, QStringLiteral("/local/slide.tif"), {}},
        {{}, QStringLiteral("/from/tag.tif"), QStringLiteral("/from/tag.tif"), {}},
        {QStringLiteral("//host:80/@@Vkt12/folder/slide.svs"), QStringLiteral("//host:80/@@Vkt12/folder/slide.svs/@1234"),
         QStringLiteral("folder/slide.svs"), QStringLiteral("@1234")},
        {QStringLiteral("//host:80/@@Vkt12"), QStringLiteral("//host:80/@@Vkt12"), QStringLiteral("/host:80"), {}},
        {QStringLiteral("//host:80/@@Vkt12/folder/slide"), QStringLiteral("//host:80/x/@@Vkt12"),
         QStringLiteral("folder/slide"), {}},
        // Without a token there is never an image id.
        {QStringLiteral("//host:80/folder/slide"), QStringLiteral("//host:80/folder/slide/@99"),
         QStringLiteral("/host:80/folder/slide"), {}},
    };
    for (const Case& c : cases) {
        // Starts with a wrong value, so that the cases without an id prove that the function
        // empties the string instead of leaving it alone.
        QString id = QStringLiteral("stale");
        // For a server path, the part up to and including the "@@" token is dropped:
        // "//host:80/@@Vkt12/folder/slide.svs" is shown as "folder/slide.svs". The id is the last
        // part of the tag, "@1234" with its sign. Without a token the path merely loses one of its
        // two leading slashes.
        EXPECT_EQ(imagewindow::InfoDisplayedPath(c.imagePath, c.tag, &id), c.shown) << c.imagePath.toStdString();
        EXPECT_EQ(id, c.imageId) << c.imagePath.toStdString();
    }
}

TEST(InfoWindowTable, ImageIdRowIsColouredLikeTheFields)
{
    ImageInfo info = tiledInfo();
    info.ImagePath = QStringLiteral("//h/@@tok/f/s");
    info.Tag = QStringLiteral("//h/@@tok/f/s/@77");
    const auto rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    // The id comes right after the path and the description. ASSERT is needed because the next
    // lines index row 2 directly.
    ASSERT_EQ(indexOf(rows, QStringLiteral("Image ID")), 2);
    EXPECT_EQ(rows[2].cells[1].text, QStringLiteral("@77"));
    EXPECT_EQ(rows[2].cells[1].background, QColor(255, 255, 216));
    EXPECT_EQ(rows[0].cells[1].text, QStringLiteral("f/s"));
}

TEST(InfoWindowTable, PyramidFromThumbnailToBase)
{
    const auto rows = BuildInfoTable(tiledInfo(), shell::VBLocale(kEnglish));
    EXPECT_EQ(rowOf(rows, QStringLiteral("Layers")), nullptr);
    const qsizetype heading = indexOf(rows, QStringLiteral("Pyramid"));
    // Also rejects -1, which would put the start of the copied range before the vector's
    // beginning.
    ASSERT_GT(heading, 0);
    const std::vector<std::array<QString, 4>> all = texts(rows);
    const std::vector<std::array<QString, 4>> pyramid(all.begin() + heading, all.end());
    // The rows run from the smallest picture to the base, so the levels come in reverse order. A
    // ratio is the base width over the row's width: 40000 / 1024 = 39.06 gives 39:1, and 40000 /
    // 625 gives 64:1. The base itself has none.
    EXPECT_EQ(pyramid, (std::vector<std::array<QString, 4>>{
                           cells("Pyramid", "Width", "Height", "Ratio"),
                           cells("Thumbnail", "1,024", "768", "39:1"),
                           cells("Level 3", "625", "468", "64:1"),
                           cells("Level 2", "2,500", "1,875", "16:1"),
                           cells("Level 1", "10,000", "7,500", "4:1"),
                           cells("Base", "40,000", "30,000", ""),
                       }));
    // A level as wide as it is high has equal texts in two neighbouring cells. The cleared flag
    // keeps the grid from joining them into one.
    for (size_t r = size_t(heading); r < rows.size(); ++r)
        EXPECT_FALSE(rows[r].merge);
    EXPECT_EQ(rows[size_t(heading)].cells[2].background, QColor(255, 255, 192));
    EXPECT_EQ(rows[size_t(heading)].cells[2].alignment, Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_EQ(rows.back().cells[3].alignment, Qt::AlignRight | Qt::AlignTop);
}

TEST(InfoWindowTable, LayersTableForZStacks)
{
    ImageInfo info = tiledInfo();
    info.ImageDepth = 3;
    info.ImageCompType = 13;
    // The first number of a layer is its offset. For type 13 it is shown divided by 1000 with one
    // decimal: -1500 becomes -1.5, and 1250 becomes 1.25, rounded to 1.3.
    info.layers = {{-1500, 1, 2}, {0, 1, 2}, {1250, 1, 2}};
    auto rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    qsizetype heading = indexOf(rows, QStringLiteral("Layers"));
    ASSERT_GT(heading, 0);
    const std::vector<std::array<QString, 4>> all = texts(rows);
    EXPECT_EQ(all[size_t(heading)], cells("Layers", "Z-Offset", "Depth", "Levels"));
    EXPECT_EQ(all[size_t(heading) + 1], cells("0", "-1.5", "1", "4"));
    EXPECT_EQ(all[size_t(heading) + 3], cells("2", "1.3", "1", "4"));
    // Three layer rows follow the heading, so the pyramid starts at the fourth row after it.
    EXPECT_EQ(all[size_t(heading) + 4][0], QStringLiteral("Pyramid"));

    // With another type the offset is shown undivided, as -1,500. The thumbnail goes at the same
    // time, and the level count shown falls from 4 to 3.
    info.ImageCompType = 3;
    info.Thumbnail = {};
    rows = BuildInfoTable(info, shell::VBLocale(kEnglish));
    heading = indexOf(rows, QStringLiteral("Layers"));
    EXPECT_EQ(texts(rows)[size_t(heading) + 1], cells("0", "-1,500", "1", "3"));
}

TEST(InfoWindowTable, PictureFit)
{
    // Picture size, box size and the expected place. A 200 x 100 picture in a box of 100 x 100
    // takes the full width, a height of 100 * 100 / 200 = 50, and a top margin of (100 - 50) / 2 =
    // 25. Small pictures are enlarged too: 50 x 50 grows to 80 x 80 in a box of 100 x 80.
    struct Case {
        int pw, ph, bw, bh;
        QRect fitted;
    } cases[] = {
        {200, 100, 100, 100, QRect(0, 25, 100, 50)}, // wider: full width
        {100, 200, 100, 100, QRect(25, 0, 50, 100)}, // taller: full height
        {50, 50, 100, 80, QRect(10, 0, 80, 80)},
        {100, 100, 100, 100, QRect(0, 0, 100, 100)},
        {0, 100, 100, 80, QRect(0, 0, 100, 80)}, // no size: the whole box
    };
    for (const Case& c : cases)
        EXPECT_EQ(imagewindow::FitPicture(c.pw, c.ph, c.bw, c.bh), c.fitted) << c.pw << "x" << c.ph;
}

// ---- The window ----

class InfoWindowTest : public fixture::FrameTest {
protected:
    // The window is built but not shown, which is enough for its tabs, grid and geometry. Tests
    // that depend on visibility call show themselves.
    std::unique_ptr<InfoWindow> makeWindow(const ImageInfo& info)
    {
        return std::make_unique<InfoWindow>(nullptr, shell, info, locale);
    }
    static QStringList tabKeys(const InfoWindow& window)
    {
        QStringList keys;
        // Reads the key stored with each tab, which is not its caption: the key "LabelImage"
        // belongs to the tab "Label Image".
        for (int i = 0; i < window.tabImageInfo->count(); ++i)
            keys << window.tabImageInfo->tabData(i).toString();
        return keys;
    }
    static QString visiblePart(const InfoWindow& window)
    {
        QStringList shown;
        for (const QWidget* part : {static_cast<QWidget*>(window.flexImageInfo), window.picThumbnail,
                                    window.picLabelImage, window.picMacroImage}) {
            // isHidden reports whether the part itself was hidden. isVisible would be false for
            // all four parts as long as the window is not on screen.
            if (!part->isHidden())
                shown << part->objectName();
        }
        return shown.join(u',');
    }
    shell::VBLocale locale{kEnglish};
};

TEST_F(InfoWindowTest, GridMergesEqualNeighboursOfInformationRowsOnly)
{
    auto window = makeWindow(tiledInfo());
    QTableWidget& grid = *window->flexImageInfo;
    EXPECT_EQ(window->objectName(), QStringLiteral("frmInfo"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Image Information"));
    ASSERT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.columnWidth(0), 120);
    EXPECT_EQ(grid.columnWidth(3), 50);
    // Columns 1 and 2 share equally what the grid has left after 190 pixels; the tolerance of one
    // allows for an odd remainder.
    EXPECT_NEAR(grid.columnWidth(1), (grid.width() - 190) / 2.0, 1.0);
    EXPECT_EQ(grid.columnWidth(1), grid.columnWidth(2));

    // Path: value across columns 1 to 3.
    EXPECT_EQ(grid.columnSpan(0, 1), 3);
    EXPECT_EQ(grid.item(0, 1)->background().color(), QColor(255, 255, 192));
    // Two text lines plus the extra height, so the row must be taller than two default rows, and
    // the description row below taller than four.
    EXPECT_GT(grid.rowHeight(0), grid.verticalHeader()->defaultSectionSize() * 2);
    EXPECT_GT(grid.rowHeight(1), grid.verticalHeader()->defaultSectionSize() * 4);

    // The rows are found by caption because their positions depend on which optional rows the
    // image has. -1 makes the ASSERTs below stop the test before a bad row is used.
    int widthRow = -1;
    int levelRow = -1;
    for (int r = 0; r < grid.rowCount(); ++r) {
        if (grid.item(r, 0)->text() == QLatin1String("Image Width"))
            widthRow = r;
        if (grid.item(r, 0)->text() == QLatin1String("Level 1"))
            levelRow = r;
    }
    ASSERT_GE(widthRow, 0);
    // "40,000" stands in columns 1 and 2 and is merged; "pixels" differs and keeps its own cell.
    EXPECT_EQ(grid.columnSpan(widthRow, 1), 2);
    EXPECT_EQ(grid.item(widthRow, 1)->text(), QStringLiteral("40,000"));
    EXPECT_EQ(grid.columnSpan(widthRow, 3), 1);
    EXPECT_EQ(grid.item(widthRow, 3)->text(), QStringLiteral("pixels"));
    EXPECT_EQ(grid.item(widthRow, 0)->textAlignment(), int(Qt::AlignRight | Qt::AlignTop));
    // Table rows are never merged.
    ASSERT_GE(levelRow, 0);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(grid.columnSpan(levelRow, c), 1);
    EXPECT_EQ(grid.item(levelRow, 3)->textAlignment(), int(Qt::AlignRight | Qt::AlignTop));
}

TEST_F(InfoWindowTest, MissingPicturesRemoveTheirTabs)
{
    ImageInfo info = tiledInfo();
    // A label but no macro image: the macro tab must go, and the label tab is then the third,
    // index 2.
    info.Label = {true, QImage(40, 20, QImage::Format_RGB32), 400, 200};
    auto window = makeWindow(info);
    EXPECT_EQ(tabKeys(*window), (QStringList{"Information", "Thumbnail", "LabelImage"}));
    EXPECT_EQ(window->tabImageInfo->tabText(2), QStringLiteral("Label Image"));
    EXPECT_EQ(visiblePart(*window), QStringLiteral("flexImageInfo"));

    // Each box lies over the grid; its picture keeps the aspect, centred.
    EXPECT_EQ(window->picLabelImage->geometry(), window->flexImageInfo->geometry());
    const QRect box = window->picLabelImage->rect();
    // The expected place is worked out from the box's real size, so the check holds whatever size
    // the layout gives the box.
    EXPECT_EQ(window->imgLabelImage->geometry(), imagewindow::FitPicture(400, 200, box.width(), box.height()));
    EXPECT_FALSE(window->imgLabelImage->isHidden());
    EXPECT_FALSE(window->imgLabelImage->pixmap().isNull());

    window->tabImageInfo->setCurrentIndex(2);
    EXPECT_EQ(visiblePart(*window), QStringLiteral("picLabelImage"));
    window->tabImageInfo->setCurrentIndex(1);
    EXPECT_EQ(visiblePart(*window), QStringLiteral("picThumbnail"));
}

TEST_F(InfoWindowTest, CtrlTabCyclesFromAnyControl)
{
    ImageInfo info = tiledInfo();
    info.Label = {true, QImage(4, 2, QImage::Format_RGB32), 4, 2};
    info.Macro = {true, QImage(4, 2, QImage::Format_RGB32), 4, 2};
    auto window = makeWindow(info);
    ASSERT_EQ(window->tabImageInfo->count(), 4);

    // Keys reach the window first, whichever control has them.
    QTest::keyClick(window->flexImageInfo, Qt::Key_Tab, Qt::ControlModifier);
    // A table normally uses Tab to move between its cells, so this shows that the window takes the
    // key before the grid does.
    EXPECT_EQ(window->tabImageInfo->currentIndex(), 1);
    QTest::keyClick(window->cmdOK, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    // Two presses since the last check, from 1 by way of 2 to 3, the last tab. The next press
    // wraps round to 0.
    EXPECT_EQ(window->tabImageInfo->currentIndex(), 3);
    EXPECT_EQ(visiblePart(*window), QStringLiteral("picMacroImage"));
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->tabImageInfo->currentIndex(), 0);
    EXPECT_EQ(visiblePart(*window), QStringLiteral("flexImageInfo"));

    // Ctrl+Shift+Tab does nothing.
    QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Qt usually reports Shift+Tab as Key_Backtab, but the same keys can arrive as Key_Tab with
    // Shift set. Both forms must leave the tab alone.
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->tabImageInfo->currentIndex(), 0);
}

TEST_F(InfoWindowTest, CtrlTabWithOnlyTheInformationTabStays)
{
    ImageInfo info = tiledInfo();
    info.Thumbnail = {};
    auto window = makeWindow(info);
    EXPECT_EQ(tabKeys(*window), QStringList{"Information"});
    // With a single tab the step wraps round to the tab it started from, and the grid must stay
    // visible.
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->tabImageInfo->currentIndex(), 0);
    EXPECT_EQ(visiblePart(*window), QStringLiteral("flexImageInfo"));
}

TEST_F(InfoWindowTest, LoadedFlagFollowsTheWindow)
{
    // The three ways for a user to leave the window: the OK button, Escape, and closing it. Each
    // must clear the flag.
    for (int way = 0; way < 3; ++way) {
        auto window = makeWindow(tiledInfo());
        // The flag is set by the constructor, before the window is shown.
        EXPECT_TRUE(shell.InfoWindowOpen);
        window->show();
        if (way == 0)
            window->cmdOK->click();
        else if (way == 1)
            QTest::keyClick(window.get(), Qt::Key_Escape);
        else
            window->close();
        EXPECT_FALSE(window->isVisible()) << way;
        EXPECT_FALSE(shell.InfoWindowOpen) << way;
    }
    auto window = makeWindow(tiledInfo());
    // Destroying a window that was never shown or closed must clear the flag too, or other code
    // would go on believing that it is open.
    window.reset();
    EXPECT_FALSE(shell.InfoWindowOpen);
}

TEST_F(InfoWindowTest, CloseInfoWindowPressesOk)
{
    auto window = makeWindow(tiledInfo());
    window->show();
    imagewindow::CloseInfoWindow(shell);
    EXPECT_FALSE(window->isVisible());
    // Tells a press of OK from a plain close, which would leave the dialog rejected.
    EXPECT_EQ(window->result(), int(QDialog::Accepted));
    EXPECT_FALSE(shell.InfoWindowOpen);
}

TEST_F(InfoWindowTest, MenuShowsTheActiveSlideAndAnOpeningClosesIt)
{
    lockMissingCommands = false;
    makeFrame();
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 1536;
    plan.levels = 3;
    plan.description = "Test slide|AppMag = 20|MPP = 0.5";
    plan.thumbnail = fixture::PicturePlan{128, 96};
    plan.label = fixture::PicturePlan{64, 32};
    imagewindow::ImageWindow* window = openSlide("info.tif", plan);
    ASSERT_NE(window, nullptr);
    QAction* item = frame->menuItem(QStringLiteral("mnuImageInformation"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());

    QStringList firstColumn;
    QStringList keys;
    bool openWhileShown = false;
    bool closedByOpening = false;
    // Queued before the menu item is triggered, because the dialog is modal: the callback runs
    // while trigger() is still waiting. What it sees is copied into the locals above and checked
    // after the dialog has gone.
    dialogs.queueDialog([&](QDialog& dialog) {
        auto& info = dynamic_cast<InfoWindow&>(dialog);
        openWhileShown = shell.InfoWindowOpen;
        keys = tabKeys(info);
        for (int r = 0; r < info.flexImageInfo->rowCount(); ++r)
            firstColumn << info.flexImageInfo->item(r, 0)->text() + u'=' + info.flexImageInfo->item(r, 1)->text();
        // Opening another slide closes the window first.
        openSlide("other.tif");
        // Read inside the callback, while `dialog` still exists. Afterwards the window would be
        // closed in any case, and the check would prove nothing about the opening.
        closedByOpening = !dialog.isVisible() && !shell.InfoWindowOpen;
    });
    item->trigger();

    EXPECT_EQ(dialogs.dialogsShown(), std::vector<QString>{QStringLiteral("Image Information")});
    EXPECT_TRUE(openWhileShown);
    EXPECT_TRUE(closedByOpening);
    EXPECT_EQ(keys, (QStringList{"Information", "Thumbnail", "LabelImage"}));
    // The slide's path may be longer than 40 characters, so the expected text goes through the
    // same function that puts in the blank. The id is not needed here, hence the null pointer.
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("Image Path=") + imagewindow::InfoDisplayedPath(window->ImagePath, {}, nullptr)))
        << firstColumn.join(u'\n').toStdString();
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("Description=Test slide")));
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("Apparent Magnification=20X")));
    // A window opened from the menu uses the user's number format, so the expected width is built
    // with those symbols rather than written as "2,048".
    const vb::FormatSymbols symbols = vb::FormatSymbols::fromLocale(shell::localeNumbers().control().userDefault());
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("Image Width=") + vb::FormatNumber(2048, u"###,##0", symbols)));
    // Level 2 is a quarter of the base width: 2048 / 4 = 512. It has no thousands separator, so
    // the text is the same in every locale.
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("Level 2=512")));
    EXPECT_EQ(firstColumn.back().section(u'=', 0, 0), QStringLiteral("Base"));
    EXPECT_FALSE(shell.InfoWindowOpen);
}

TEST_F(InfoWindowTest, ShownPathIsAbsoluteAndCentredAndUnitsStandBesideTheirValues)
{
    lockMissingCommands = false;
    makeFrame();
    fixture::SlidePlan plan;
    plan.width = 2048;
    plan.height = 1536;
    plan.description = "Test slide|AppMag = 20|MPP = 0.5";
    plan.thumbnail = fixture::PicturePlan{128, 96};
    imagewindow::ImageWindow* window = openSlide("s.tif", plan);
    ASSERT_NE(window, nullptr);
    // Stays false if the dialog never appears or if an ASSERT leaves the callback early; the last
    // line of the test turns that into a failure.
    bool checked = false;
    dialogs.queueDialog([&](QDialog& dialog) {
        auto& info = dynamic_cast<InfoWindow&>(dialog);
        QTableWidget& grid = *info.flexImageInfo;
        // Item rectangles and the scroll range are measured below, so the window must really be on
        // screen and laid out first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        QTableWidgetItem* path = grid.item(0, 1);
        ASSERT_NE(path, nullptr);
        EXPECT_TRUE(path->text().startsWith(u'/')) << path->text().toStdString();
        // Takes out the blank that the displayed path gets after its 40th character, at index 40,
        // so that the rest can be compared with the full path.
        QString joined = path->text();
        if (joined.size() > 41 && joined[40] == u' ')
            joined.remove(40, 1);
        EXPECT_EQ(joined, window->ImagePath);
        // One line of path in a row of two stands in the row's middle.
        EXPECT_EQ(path->textAlignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
        // The caption cell in column 0 has the height of the row, so equal centres show that the
        // path cell stands in the middle of it.
        EXPECT_EQ(grid.visualItemRect(path).center().y(), grid.visualRect(grid.model()->index(0, 0)).center().y());

        int unitRows = 0;
        std::set<std::string> units;
        for (int r = 0; r < grid.rowCount(); ++r) {
            QTableWidgetItem* value = grid.item(r, 1);
            QTableWidgetItem* unit = grid.item(r, 3);
            // Keeps the rows whose value spans columns 1 and 2 and which have a unit. The path
            // spans three columns and the pyramid rows are not merged, so both are skipped.
            if (!value || !unit || unit->text().isEmpty() || grid.columnSpan(r, 1) != 2)
                continue;
            ++unitRows;
            const std::string row = grid.item(r, 0)->text().toStdString();
            // Value and unit on one line: both at the top of the row, the unit within its column.
            EXPECT_EQ(value->textAlignment() & Qt::AlignVertical_Mask, Qt::AlignTop) << row;
            EXPECT_EQ(unit->textAlignment() & Qt::AlignVertical_Mask, Qt::AlignTop) << row;
            EXPECT_LE(grid.fontMetrics().horizontalAdvance(unit->text()), grid.columnWidth(3)) << row;
            // The type's number stands in the unit column, the type's name across the value columns.
            if (row == "Image Type")
                EXPECT_EQ(unit->text(), QString::number(window->control().ImageCompType())) << row;
            else
                EXPECT_NE(unit->text().toStdString(), std::string("1")) << row; // no bare numbers as units
            if (row == "Image Depth")
                EXPECT_EQ(unit->text(), QStringLiteral("pixels"));
            units.insert(row);
        }
        // Without a minimum the loop could skip every row and still pass.
        EXPECT_GE(unitRows, 4);
        EXPECT_EQ(units.count("Image Depth"), 1u);
        // Type 0 has no number to show, so its unit cell is empty and the loop has passed over the
        // row.
        if (window->control().ImageCompType() != 0)
            EXPECT_EQ(units.count("Image Type"), 1u);

        // Dragging the scroll bar's thumb moves the table and it stays there.
        QScrollBar* bar = grid.verticalScrollBar();
        // If all rows fitted, there would be nothing to drag and the checks below would have no
        // meaning.
        ASSERT_GT(bar->maximum(), 0);
        // The style needs the bar's range, position and page size to work out where the thumb is.
        // They are filled in by hand because the bar's own method for this is protected.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb.center());
        // The drag is made in two steps of 30 pixels with the button held, as a real mouse would
        // send several moves.
        QTest::mouseMove(bar, thumb.center() + QPoint(0, 30));
        QTest::mouseMove(bar, thumb.center() + QPoint(0, 60));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumb.center() + QPoint(0, 60));
        // Lets pending events run, so that a table that jumps back after the release would be
        // caught.
        QTest::qWait(50);
        EXPECT_GT(bar->value(), 0);
        // The first row must have moved up by exactly the bar's value in pixels, which shows that
        // the table followed the thumb and not just the bar.
        EXPECT_EQ(grid.visualItemRect(grid.item(0, 0)).top(), -bar->value());
        checked = true;
    });
    frame->menuItem(QStringLiteral("mnuImageInformation"))->trigger();
    EXPECT_TRUE(checked);
}

} // namespace
