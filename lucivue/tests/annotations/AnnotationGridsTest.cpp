// The annotation window's grid models, layer-tree texts and import numbering, over annotation
// objects built in memory.
#include <gtest/gtest.h>

#include <QBrush>
#include <QLocale>

#include "annotations/AnnotationGrids.h"
#include "annotations/AnnotationImport.h"
#include "annotations/LayerTree.h"
#include "shell/LocaleNumbers.h"
#include "testing/QtApp.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using namespace annotationwindows;
using fixture::qtApp;
using annotations::CAnnotation;
using annotations::CAnnotations;
using annotations::CRegion;

// Puts a user locale in force for one test and goes back to English afterwards.
class LocaleScope {
public:
    // The separators are shared program state, not part of any model, so number texts made or
    // parsed anywhere in the program follow the given locale until this scope ends.
    explicit LocaleScope(const QLocale& locale) { shell::InitLocaleSeparators(locale); }
    // Goes back to US English and not to the locale found at the start. An inner scope that ends
    // inside an outer one would therefore leave English in force, so scopes are used one at a
    // time.
    ~LocaleScope() { shell::InitLocaleSeparators(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Adds a layer and then overwrites the id the collection gave it, so a test can have ids that are
// negative, zero or out of order. The tree tests show what the type does: "3" reads as a Result,
// "7" as a Track and "8" as a Report Image, while the default "4" reads as a plain Layer. An input
// of 0 means the layer depends on no other.
com::Ptr<CAnnotation> addLayer(CAnnotations& anns, int32_t id, const QString& type = QStringLiteral("4"),
                               int32_t input = 0)
{
    com::Ptr<CAnnotation> layer = anns.AddNew().value;
    layer->setAnnotationId(id);
    layer->setType(type);
    layer->setInputAnnotationId(input);
    return layer;
}

// The corners are added in order around the outline, in image pixels. A crossed order would give
// another shape, and the area checks count on width times height: the box from (100, 100) to (300,
// 150) must measure 200 x 50 px.
com::Ptr<CRegion> addBox(CAnnotation& layer, int x0, int y0, int x1, int y1)
{
    com::Ptr<CRegion> region = layer.Regions()->AddNew().value;
    region->AddVertex(x0, y0);
    region->AddVertex(x1, y0);
    region->AddVertex(x1, y1);
    region->AddVertex(x0, y1);
    return region;
}

// Negative ids mark layers not yet saved. They are shown with numbers that go on from the highest
// id of any layer, results and tracks included: here that is 17, so -1 reads "18 Layer" and -2
// reads "19 Layer". Nodes keep the order of the collection.
TEST(LayerTreeTest, NumbersNewLayersOnFromTheHighestIdAndHangsResultsUnderTheirInput)
{
    qtApp();
    const com::Ptr<CAnnotations> anns = com::make<CAnnotations>();
    addLayer(*anns, 3);
    addLayer(*anns, 7);
    addLayer(*anns, -1);
    addLayer(*anns, -2);
    addLayer(*anns, 12, QStringLiteral("3"), 3); // result of layer 3
    addLayer(*anns, 13, QStringLiteral("3"), 99); // its input is gone
    // This track is the one handed to BuildLayerNodes, which marks it with a star; the other track
    // gets a plus sign.
    const com::Ptr<CAnnotation> track = addLayer(*anns, 14, QStringLiteral("7"));
    addLayer(*anns, 15, QStringLiteral("7"));
    addLayer(*anns, 16, QStringLiteral("8"));
    const com::Ptr<CAnnotation> named = addLayer(*anns, 17);
    // A name takes the place of both the number and the kind, so this node reads "Tumour" without
    // the 17.
    named->setName(QStringLiteral("Tumour"));

    const std::vector<LayerNode> nodes = BuildLayerNodes(*anns, track.get(), true);
    ASSERT_EQ(nodes.size(), 10u);
    const char* texts[] = {"3 Layer",  "7 Layer",   "18 Layer", "19 Layer",     "12 Result",
                           "13 Result", "*14 Track", "+15 Track", "Report Image", "Tumour"};
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i].text, QString::fromLatin1(texts[i])) << i;
    // A parent is a node's position counted from 1, with 0 for the top level. Layer 12 has input
    // 3, which is nodes[0], so its parent is 1.
    EXPECT_EQ(nodes[4].parent, 1); // under "3 Layer"
    // Input 99 matches no layer, so the result is kept and put at the top level instead of being
    // dropped.
    EXPECT_EQ(nodes[5].parent, 0);
    EXPECT_EQ(nodes[0].parent, 0);

    // Without an active image window the new layers count from 0.
    EXPECT_EQ(BuildLayerNodes(*anns, nullptr, false)[2].text, QStringLiteral("0 Layer"));
}

// The new numbers follow the position in the tree and not the negative ids: -5 comes first and
// becomes 8, -3 comes next and becomes 9, although -3 is the greater of the two.
TEST(LayerTreeTest, UnsavedLayersAfterSavedOnesAreNumberedInTreeOrder)
{
    qtApp();
    const com::Ptr<CAnnotations> anns = com::make<CAnnotations>();
    addLayer(*anns, 3);
    addLayer(*anns, 7);
    addLayer(*anns, -5);
    addLayer(*anns, -3);
    const std::vector<LayerNode> nodes = BuildLayerNodes(*anns, nullptr, true);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].text, QStringLiteral("3 Layer"));
    EXPECT_EQ(nodes[1].text, QStringLiteral("7 Layer"));
    EXPECT_EQ(nodes[2].text, QStringLiteral("8 Layer"));
    EXPECT_EQ(nodes[3].text, QStringLiteral("9 Layer"));
}

// The number of decimals is chosen from the value before rounding. 999.96 is below 1000, so it
// gets one decimal and rounds up to "1000.0", while 1000 itself is printed without decimals.
// Shorter numbers are padded in front with spaces.
TEST(AnnotationGridsTest, NumberFormatsFollowTheUnroundedValue)
{
    qtApp();
    struct Case {
        bool area;
        double value;
        double mpp;
        const char* text;
    };
    // The third number is microns per pixel; 0 and -1 both leave the value in pixels. A length is
    // multiplied by it once, so 20 at 0.5 gives 10.00. An area is multiplied twice, so 400 gives
    // 100, and 0.3 gives 0.075, which is below 0.1 and shows as a dash.
    const Case cases[] = {
        {false, 999.96, 0, "1000.0"}, {false, 1000, 0, "1000"},   {false, 99.5, 0, " 99.50"},
        {false, 5, 0, "  5.000"},     {false, 20, 0.5, " 10.00"}, {false, 3000, -1, "3000"},
        {true, 0.0, 0, "-"},          {true, 0.09, 0, "-"},        {true, 0.1, 0, "  0.1"},
        {true, 99.9, 0, " 99.9"},     {true, 100, 0, "100"},       {true, 400, 0.5, "100"},
        {true, 0.3, 0.5, "-"},
    };
    for (const Case& c : cases) {
        const QString text = c.area ? AreaText(c.value, c.mpp) : LengthText(c.value, c.mpp);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.value << (c.area ? " area" : " length");
    }
}

// Colours are held with blue in the high byte and red in the low one, so 0xFF0000 is blue.
// Swapping the bytes would still pass for black and white, which is why blue and yellow are
// checked too.
TEST(AnnotationGridsTest, BestFontColorIsWhiteOnDarkAndBlackOnLight)
{
    EXPECT_EQ(BestFontColor(0xFF0000), 0x00FFFFFF); // pure blue
    EXPECT_EQ(BestFontColor(0x00FFFF), 0);          // pure yellow
    EXPECT_EQ(BestFontColor(0), 0x00FFFFFF);
    EXPECT_EQ(BestFontColor(0xFFFFFF), 0);
    // Luminance 139.1 is light; 138.5 counts as dark (its integer part is 138).
    EXPECT_EQ(BestFontColor(0x00ED00), 0);
    EXPECT_EQ(BestFontColor(0x00EC00), 0x00FFFFFF); // 0.587 * 236 = 138.5
}

// The next id is one more than the highest id outside the built-in range. 9001, 9998 and 9999 are
// passed over, so "1", "2", "9001" gives 3. An id is read up to its first character that is no
// digit, after leading spaces: "  4x" counts as 4 and gives 5, and "abc" counts as nothing.
TEST(AnnotationGridsTest, NewRegionAttributeIdsSkipTheBuiltInRange)
{
    qtApp();
    struct Case {
        std::vector<const char*> ids;
        const char* next;
    };
    const Case cases[] = {
        {{"1", "2", "9001"}, "3"},
        {{"abc"}, "1"},
        {{}, "1"},
        {{"9999", "9998"}, "1"},
        {{"  4x", "2"}, "5"},
    };
    for (const Case& c : cases) {
        const com::Ptr<CAnnotations> anns = com::make<CAnnotations>();
        const com::Ptr<CAnnotation> layer = addLayer(*anns, 1);
        // Starts from no headers, so that the ids of the case alone decide the result.
        layer->Regions()->AttributeHeaders()->Clear();
        // Ids put afterwards: adding numbers them on from the collection's own counter.
        for (const char* id : c.ids)
            layer->Regions()->AttributeHeaders()->AddNew(QStringLiteral("1"), QStringLiteral("x")).value->setID(
                QString::fromLatin1(id));
        EXPECT_EQ(NextRegionAttributeId(*layer), QString::fromLatin1(c.next));
    }
}

// Looks a column up by its field and not by its caption, since captions change with units and
// padding. An attribute column's field is its header id without surrounding spaces. -1 means there
// is no such column.
int columnOf(const RegionGridModel& model, const char* field)
{
    for (size_t c = 0; c < model.columns().size(); ++c) {
        if (model.columns()[c].field == QLatin1String(field))
            return int(c);
    }
    return -1;
}

class RegionGridTest : public ::testing::Test {
protected:
    // The built-in headers go in before "Grade", which makes Grade column 4 behind Region, Text,
    // Length and Area; several tests use that 4 directly. Its id is given as " 5 " so that the
    // tests also cover the trimming to "5". Neither region has an attribute yet.
    void SetUp() override
    {
        qtApp();
        anns = com::make<CAnnotations>();
        layer = addLayer(*anns, 1);
        layer->Select();
        headers = layer->Regions()->AttributeHeaders();
        headers->Clear();
        layer->Regions()->DefaultHeaders();
        headers->AddNew(QStringLiteral(" 5 "), QStringLiteral("Grade"));
        first = addBox(*layer, 0, 0, 10, 10);
        second = addBox(*layer, 100, 100, 300, 150);
    }

    com::Ptr<CAnnotations> anns;
    com::Ptr<CAnnotation> layer;
    com::Ptr<annotations::CAttributeHeaders> headers;
    com::Ptr<CRegion> first;
    com::Ptr<CRegion> second;
};

// The flag after the layer tells whether its attributes may be edited, and the number is microns
// per pixel. Measured columns and the region number stay fixed even in an editable layer, because
// they are derived from the region and not typed.
TEST_F(RegionGridTest, ColumnsComeFromTheHeadersWithUnitsOnlyWhenCalibrated)
{
    RegionGridModel model;
    model.setLayer(layer, true, 0.0, true);
    ASSERT_EQ(model.columnCount(), 5);
    ASSERT_EQ(model.rowCount(), 2);
    const int region = columnOf(model, "Region");
    const int text = columnOf(model, "Text");
    const int length = columnOf(model, "Length");
    const int area = columnOf(model, "Area");
    const int grade = columnOf(model, "5");
    ASSERT_EQ(grade, 4);
    const std::pair<int, const char*> uncalibrated[] = {
        {region, "Region"}, {text, "Text"}, {length, "Length"}, {area, "Area"}, {grade, "        Grade"}};
    for (const auto& [c, caption] : uncalibrated)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(caption));
    EXPECT_TRUE(model.flags(model.index(0, text)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, length)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, region)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, grade)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.data(model.index(0, region), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));

    model.setLayer(layer, true, 0.25, true);
    EXPECT_EQ(model.headerData(length, Qt::Horizontal).toString(), QStringLiteral("Length (um)"));
    EXPECT_EQ(model.headerData(area, Qt::Horizontal).toString(), QStringLiteral("Area (um2)"));
    // 200 x 50 px at 0.25 um/px: 625 square microns.
    EXPECT_EQ(model.cellText(1, area), QStringLiteral("625"));

    // A read-only layer's attribute columns cannot be edited.
    model.setLayer(layer, false, 0.25, true);
    EXPECT_FALSE(model.flags(model.index(0, grade)) & Qt::ItemIsEditable);
}

// A display id of -1 means none was given, so the region id 42 is shown; a display id that was
// given wins over the region id.
TEST_F(RegionGridTest, RegionNumberFallsBackToTheRegionIdAndMissingAttributesShowEmpty)
{
    first->setDisplayId(-1);
    first->setRegionId(42);
    second->setDisplayId(7);
    RegionGridModel model;
    model.setLayer(layer, true, 0.0, true);
    EXPECT_EQ(model.cellText(0, columnOf(model, "Region")), QStringLiteral("42"));
    EXPECT_EQ(model.cellText(1, columnOf(model, "Region")), QStringLiteral("7"));
    EXPECT_EQ(model.cellText(0, columnOf(model, "5")), QString());
}

// An attribute value that reads as a number is a number in the grid: shown in the form a
// number takes, whatever form a plug-in wrote it in; an edit starts from the value as stored.
TEST_F(RegionGridTest, AttributeNumbersShowAsNumbersInTheUsersForm)
{
    // Plain numbers lose trailing zeros and a bare point, and a small exponent is written out,
    // while 1.5e-07 keeps its exponent with a capital E. A text that is not a number as a whole,
    // such as "grade 2" or a lone dash, passes through untouched in both locales.
    const struct {
        const char* stored;
        const char* english;
        const char* german;
    } cases[] = {
        {"4489648.", "4489648", "4489648"},
        {"1.72858e-002", "0.0172858", "0,0172858"},
        {"2.500", "2.5", "2,5"},
        {"-3", "-3", "-3"},
        {"1.5e-07", "1.5E-07", "1,5E-07"},
        {"grade 2", "grade 2", "grade 2"},
        {"-", "-", "-"},
        {"", "", ""},
    };
    RegionGridModel model;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Without this the attributes of earlier cases, which have the same id 5, would still be
        // there beside the new one.
        first->Attributes()->Clear();
        first->Attributes()->AddNew(QStringLiteral("5"), QString::fromLatin1(c.stored));
        model.setLayer(layer, true, 0.0, true);
        const QModelIndex cell = model.index(0, columnOf(model, "5"));
        EXPECT_EQ(model.data(cell).toString().toStdString(), c.english);
        EXPECT_EQ(model.data(cell, Qt::EditRole).toString().toStdString(), c.stored);
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        // The layer is set again after the switch, so the German text comes from a model filled
        // under the German separators. The scope ends with the loop round, and the next case
        // starts in English.
        model.setLayer(layer, true, 0.0, true);
        EXPECT_EQ(model.data(cell).toString().toStdString(), c.german);
    }
}

// Stored values must not depend on the user's locale, or a file written under one would be misread
// under another. "2,25" is therefore stored as "2.25" and turned back to a comma for display. The
// conversion applies to whole numbers only: the comma in "grade 2, focal" stays.
TEST_F(RegionGridTest, TypedValuesAreStoredInEnglishFormUnderAGermanLocale)
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    second->Attributes()->AddNew(QStringLiteral("5"), QStringLiteral("1.5"));
    RegionGridModel model;
    model.setLayer(layer, true, 0.0, true);
    EXPECT_EQ(model.cellText(1, 4), QStringLiteral("1,5"));

    // Typed into the empty cell of the first region: the attribute is added to it alone.
    EXPECT_TRUE(model.setData(model.index(0, 4), QStringLiteral("2,25")));
    // The first region had no attribute 5, so the edit creates one with the trimmed header id.
    // Items are counted from 1.
    ASSERT_EQ(first->Attributes()->Count(), 1);
    EXPECT_EQ(first->Attributes()->Item(1).value->ID(), QStringLiteral("5"));
    EXPECT_EQ(first->Attributes()->Item(1).value->Value(), QStringLiteral("2.25"));
    EXPECT_EQ(second->Attributes()->Count(), 1);
    EXPECT_EQ(model.cellText(0, 4), QStringLiteral("2,25"));

    // Free text is stored as typed; so is the region text.
    EXPECT_TRUE(model.setData(model.index(1, 4), QStringLiteral("grade 2, focal")));
    EXPECT_EQ(second->Attributes()->Item(1).value->Value(), QStringLiteral("grade 2, focal"));
    EXPECT_TRUE(model.setData(model.index(1, columnOf(model, "Text")), QStringLiteral("Herd 3,5")));
    EXPECT_EQ(second->Text(), QStringLiteral("Herd 3,5"));

    // Lengths are shown with the decimal comma.
    const QString length = model.cellText(1, columnOf(model, "Length"));
    // The outline is at most 500 px long. Below 1000 a length has decimals, so there is a
    // separator to look for; from 1000 on there would be none.
    EXPECT_TRUE(length.contains(u',')) << length.toStdString();
    EXPECT_FALSE(length.contains(u'.')) << length.toStdString();
}

// Column 0 holds the name and column 1 the value. A read-only name locks column 0 alone, and the
// display colour paints the value cell alone. 0xFF0000 is a dark blue, so the value's text turns
// white, as BestFontColor decides.
TEST(AttributeGridTest, ShowsAndStoresLocaleFreeValuesAndHonoursReadOnlyParts)
{
    qtApp();
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    const com::Ptr<CAnnotations> anns = com::make<CAnnotations>();
    const com::Ptr<CAnnotation> layer = addLayer(*anns, 1);
    const com::Ptr<annotations::CAttribute> score = layer->Attributes()->AddNew(QStringLiteral("Score"), QStringLiteral("1.5")).value;
    const com::Ptr<annotations::CAttribute> fixed = layer->Attributes()->AddNew(QStringLiteral("Fixed"), QStringLiteral("x")).value;
    fixed->setNameReadOnly(1);
    fixed->setDisplayColor(0xFF0000);

    AttributeGridModel model;
    model.setLayer(layer, true);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("1,5"));
    EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("2,25")));
    EXPECT_EQ(score->Value(), QStringLiteral("2.25"));

    EXPECT_FALSE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::BackgroundRole).isValid());

    // An edit that ends after the layer became read-only changes nothing.
    layer->setReadOnly(1);
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("9")));
    EXPECT_EQ(score->Value(), QStringLiteral("2.25"));
}

// ---- Import numbering ----

struct ImportFixture {
    com::Ptr<CAnnotations> anns = com::make<CAnnotations>();
    com::Ptr<CAnnotation> input;
    com::Ptr<CAnnotation> result;
    com::Ptr<CAnnotation> unnumbered;
    com::Ptr<CRegion> inputRegion;
    com::Ptr<CRegion> resultRegion;

    // Builds one chain and one loose layer: layer 5 holds region 50, result 6 points to layer 5
    // and its region 60 points to region 50, and the last layer has id 0, which means not numbered
    // yet. The image paths are there to show which kind of import clears them.
    ImportFixture()
    {
        input = addLayer(*anns, 5);
        input->setMarkupImagePath(QStringLiteral("@server/markup.png"));
        inputRegion = addBox(*input, 0, 0, 10, 10);
        inputRegion->setRegionId(50);
        inputRegion->setImageLocation(QStringLiteral("@r.png"));
        result = addLayer(*anns, 6, QStringLiteral("3"), 5);
        resultRegion = addBox(*result, 0, 0, 10, 10);
        resultRegion->setRegionId(60);
        resultRegion->setInputRegionId(50);
        unnumbered = addLayer(*anns, 0);
    }
};

TEST(AnnotationImportTest, LocalImageKeepsIdsNumbersOnlyZeroAndClearsRegionInputs)
{
    qtApp();
    ImportFixture f;
    // The callback counts upwards, so the ids found afterwards also tell in which order they were
    // asked for.
    int32_t next = 100;
    RenumberImportedAnnotations(*f.anns, false, [&] { return next++; });
    EXPECT_EQ(f.input->AnnotationId(), 5);
    EXPECT_EQ(f.result->AnnotationId(), 6);
    EXPECT_EQ(f.unnumbered->AnnotationId(), 100);
    EXPECT_EQ(f.result->InputAnnotationId(), 5);
    EXPECT_EQ(f.inputRegion->RegionId(), 50);
    EXPECT_EQ(f.resultRegion->InputRegionId(), 0);
    EXPECT_EQ(f.input->MarkupImagePath(), QStringLiteral("@server/markup.png"));
}

// Layer 0 takes 1000 first and is then renumbered with the others to 1003, so 1000 ends up unused.
// The result's input follows its layer from 5 to 1001. The local markup and region image paths are
// dropped.
TEST(AnnotationImportTest, ServerImageRenumbersEverythingAndCarriesLayerInputs)
{
    qtApp();
    ImportFixture f;
    int32_t next = 1000;
    RenumberImportedAnnotations(*f.anns, true, [&] { return next++; });
    // 1000 for the unnumbered layer, then the three layers, then the two regions.
    EXPECT_EQ(f.input->AnnotationId(), 1001);
    EXPECT_EQ(f.result->AnnotationId(), 1002);
    EXPECT_EQ(f.unnumbered->AnnotationId(), 1003);
    EXPECT_EQ(f.result->InputAnnotationId(), 1001);
    EXPECT_EQ(f.inputRegion->RegionId(), 1004);
    EXPECT_EQ(f.resultRegion->RegionId(), 1005);
    EXPECT_EQ(f.input->MarkupImagePath(), QString());
    EXPECT_EQ(f.inputRegion->ImageLocation(), QString());
    // The carried region link is positive, so the last step clears it.
    EXPECT_EQ(f.resultRegion->InputRegionId(), 0);
}

// A server that numbers new layers and regions downwards hands out negative ids: they are ids
// like any other, and a carried region link to one survives the clearing of positive links.
TEST(AnnotationImportTest, ServerImageTakesNegativeIdsAsTheyCome)
{
    qtApp();
    ImportFixture f;
    int32_t next = -1;
    RenumberImportedAnnotations(*f.anns, true, [&] { return next--; });
    EXPECT_EQ(f.input->AnnotationId(), -2);
    EXPECT_EQ(f.result->AnnotationId(), -3);
    EXPECT_EQ(f.unnumbered->AnnotationId(), -4);
    EXPECT_EQ(f.result->InputAnnotationId(), -2);
    EXPECT_EQ(f.inputRegion->RegionId(), -5);
    EXPECT_EQ(f.resultRegion->RegionId(), -6);
    // The link went from region 50 to that region's new id -5. The last step clears positive
    // links, so this one stays.
    EXPECT_EQ(f.resultRegion->InputRegionId(), -5);
}

// A read-only input layer still gets a new id, but its results are not pointed to it: the result
// keeps the 5 it came with.
TEST(AnnotationImportTest, ReadOnlyInputLayerKeepsItsOldIdInItsResults)
{
    qtApp();
    ImportFixture f;
    f.input->setReadOnly(1);
    int32_t next = 1000;
    RenumberImportedAnnotations(*f.anns, true, [&] { return next++; });
    EXPECT_EQ(f.input->AnnotationId(), 1001);
    EXPECT_EQ(f.result->InputAnnotationId(), 5);
}

} // namespace
