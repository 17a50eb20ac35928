/*
 * Tests the root of the tree: its document text, files, selection, dirty flag, link numbers and
 * the calls it makes to its owner. Round trips compare complete texts, because a tree that is
 * written, read and written again has to give the same string. Where an owner is needed, a fake
 * one records the calls. It also replaces the stored scale, so the point at which a test attaches
 * it affects the text that is written.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/TempEnv.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/DecimalCommaLocale.h"
#include "viewport/tests/annotations/FakeAnnotationsOwner.h"

using namespace annotations;
using annotations::fakes::DecimalCommaLocale;
using annotations::fakes::FakeAnnotationsOwner;

namespace {

// A new layer has id 0, so the given id is put here. The puts mark the layer, and with it the
// root, as dirty; tests that watch the flag clear it after calling this.
com::Ptr<CAnnotation> addLayer(CAnnotations& root, const QString& name, int32_t id)
{
    com::Ptr<CAnnotation> layer = root.AddNew().value;
    layer->setName(name);
    layer->setAnnotationId(id);
    // Reading a layer puts the default column headers in place; a layer that has them
    // already comes back from a round trip unchanged.
    layer->Regions()->DefaultHeaders();
    return layer;
}

// Opens in binary mode, so line ends are not translated and the bytes can be compared with XML()
// directly. A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that is destroyed at the end of the statement, so the file is flushed
// and closed before the caller goes on.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The starting tree for several tests. It gives two layers, the second with id 99 taken from the
// inner element, and a stored scale of 0.5.
const QString kTwoLayers = QStringLiteral(
    "<Annotations MicronsPerPixel=\"0.5\">\n"
    "<Annotation Id=\"3\" Name=\"first\"><Attributes></Attributes></Annotation>"
    "<annotation Id=\"4\" Name=\"second\"><Annotation Id=\"99\" Name=\"inner\"/></annotation>"
    "</Annotations>");

// A tree with every kind of content: links, layers with attributes, headers, regions of
// several shapes with vertices and attributes, and plots.
com::Ptr<CAnnotations> fullTree()
{
    auto root = com::make<CAnnotations>();
    root->setMicronsPerPixel(0.2461);
    const auto links = root->AnnotationLinks();
    // The collection is tied to the root before the first link is added, since the numbering of
    // links depends on it.
    links->setAnnotationsObj(root.get());
    const auto link = links->AddNew().value;
    link->setSourceAnnotationId(1);
    link->setSourceRegionId(2);
    link->setTargetFilename(QStringLiteral("other slide.xml"));

    const auto first = addLayer(*root, QStringLiteral("Tumour & \"stroma\""), 1);
    first->setLineColor(255);
    first->setInputAnnotationId(7);
    first->Attributes()->AddNew(QStringLiteral("Mean"), QStringLiteral("1.5"));
    // Angle brackets and apostrophes here, and the ampersand and quotes in the layer name, have to
    // be escaped on writing and restored on reading.
    first->Attributes()->AddNew(QStringLiteral("Note"), QStringLiteral("<b>'x'</b>"));
    // The region attributes added below use this header's id, "1", as their name.
    first->Regions()->AttributeHeaders()->AddNew(QStringLiteral("1"), QStringLiteral("Mean"));
    const int16_t shapes[] = {rtPolygon, rtEllipse, rtPolyline, rtArrow, rtRuler};
    for (int16_t shape : shapes) {
        const auto region = first->Regions()->AddNew().value;
        region->setType(shape);
        region->setText(QStringLiteral("region %1").arg(shape));
        region->setZoom(0.5f);
        // Whole and fractional coordinates are mixed because they are written differently: 100
        // stays "100", while 200.5 becomes "200.500000".
        region->AddVertexDbl(100, 200.5);
        region->AddVertexDbl(300.25, 400);
        region->AddVertexDbl(120, 410);
        region->Attributes()->AddNew(QStringLiteral("1"), QStringLiteral("42"));
    }

    const auto second = addLayer(*root, QStringLiteral("Result"), 2);
    second->setType(QStringLiteral("3"));
    second->setMarkupImagePath(QStringLiteral("/data/markup 1.tif"));
    second->setVisible(0);
    // Fills the plots by reading text, so the element must come back out of the writer in the same
    // form.
    second->Plots()->setXML(QStringLiteral(
        "<Plots><Plot><Description>d</Description><Id>1</Id><Title>t</Title><Type>0</Type>"
        "<DimensionCount>1</DimensionCount><DataSeries></DataSeries><Axes></Axes></Plot></Plots>"));
    return root;
}

} // namespace

TEST(AnnotationsTest, RoundTripOfAFullTree)
{
    const auto tree = fullTree();
    const std::string text = tree->XML().toStdString();
    // These pieces are looked for first, because content that the writer drops would be missing
    // from both texts and the comparison below would still hold. The scale 0.2461 comes out with
    // six decimals.
    for (const char* piece : {"<Annotations MicronsPerPixel=\"0.246100\">\n<AnnotationLinks>\n<Link Id=\"1\"",
                              "Name=\"Tumour &amp; &quot;stroma&quot;\"", "<InputAnnotationId>7</InputAnnotationId>",
                              "<AttributeHeader Id=\"1\" Name=\"Mean\"", "<Plot><Description>d</Description>",
                              "X=\"100\" Y=\"200.500000\""}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    }

    auto copy = com::make<CAnnotations>();
    ASSERT_EQ(copy->setXML(QString::fromStdString(text)), com::S_OK);
    EXPECT_EQ(copy->XML().toStdString(), text);
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_EQ(copy->Item(1).value->Regions()->Count(), 5);
    EXPECT_EQ(copy->Item(1).value->Attributes()->Count(), 2);
    EXPECT_EQ(copy->AnnotationLinks()->Count(), 1);

    // The same text comes out under a locale with a decimal comma, and reads back.
    DecimalCommaLocale german;
    // The checks above have already run at this point. GTEST_SKIP returns from the test and leaves
    // out just the part that needs the locale.
    if (!german.active())
        GTEST_SKIP() << "de_DE locale not installed";
    // Builds the tree again, so that the numbers inside the regions and the scale are all
    // formatted under the other locale.
    EXPECT_EQ(fullTree()->XML().toStdString(), text);
    auto again = com::make<CAnnotations>();
    ASSERT_EQ(again->setXML(QString::fromStdString(text)), com::S_OK);
    EXPECT_EQ(again->XML().toStdString(), text);
}

TEST(AnnotationsTest, DocumentTexts)
{
    // A scale of 0 leaves the attribute out, while a negative one is written. Numbers get six
    // decimals and a fraction of zeros is then dropped: 2.0 becomes "2.000000" and then "2".
    struct Case {
        double mpp;
        const char* layerName;
        std::string startTag;
    } cases[] = {
        {0.0, nullptr, "<Annotations>\n"},
        {0.25, nullptr, "<Annotations MicronsPerPixel=\"0.250000\">\n"},
        {2.0, nullptr, "<Annotations MicronsPerPixel=\"2\">\n"},
        {-1.5, nullptr, "<Annotations MicronsPerPixel=\"-1.500000\">\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpp);
        auto root = com::make<CAnnotations>();
        root->setMicronsPerPixel(c.mpp);
        EXPECT_EQ(root->XML().toStdString(), c.startTag + "</Annotations>");
    }
}

// The zeros are removed from the finished document and not from single numbers, so a layer name
// that contains ".000000" loses it as well: "a.000000b" turns into "ab".
TEST(AnnotationsTest, WholeFractionsAreDeletedEverywhere)
{
    auto root = com::make<CAnnotations>();
    addLayer(*root, QStringLiteral("a.000000b"), 1);
    const std::string text = root->XML().toStdString();
    EXPECT_NE(text.find("Name=\"ab\""), std::string::npos) << text;
    EXPECT_EQ(text.find(".000000"), std::string::npos);
    // The layer's own element is not touched; only the document is.
    EXPECT_NE(root->Item(1).value->XML().indexOf(QStringLiteral("a.000000b")), -1);
}

TEST(AnnotationsTest, DocumentIsLocaleFree)
{
    // Created before the tree, so that both writing and reading take place under the locale.
    DecimalCommaLocale german;
    if (!german.active())
        GTEST_SKIP() << "de_DE locale not installed";
    auto root = com::make<CAnnotations>();
    root->setMicronsPerPixel(0.25);
    addLayer(*root, QStringLiteral("L"), 1);
    const QString text = root->XML();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<Annotations MicronsPerPixel=\"0.250000\">\n"))) << text.toStdString();

    auto copy = com::make<CAnnotations>();
    ASSERT_EQ(copy->setXML(text), com::S_OK);
    // Reading must accept the decimal point even though the locale uses a comma; a conversion that
    // followed the locale would stop after the 0.
    EXPECT_EQ(copy->MicronsPerPixel(), 0.25);
    EXPECT_EQ(copy->XML().toStdString(), text.toStdString());
}

TEST(AnnotationsTest, ReadingADocumentAddsLayersQuietly)
{
    FakeAnnotationsOwner owner;
    auto root = com::make<CAnnotations>();
    // The owner is attached before the read, so an event raised by it would be recorded. The
    // checks below expect none, although the root ends up dirty.
    root->setOwner(&owner);
    ASSERT_EQ(root->setXML(kTwoLayers), com::S_OK);
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(root->Item(1).value->AnnotationId(), 3);
    EXPECT_EQ(root->Item(1).value->Name(), QStringLiteral("first"));
    // The second child is matched without regard to case, and the layer reads the first
    // `Annotation` element inside it.
    EXPECT_EQ(root->Item(2).value->AnnotationId(), 99);
    EXPECT_EQ(root->Item(2).value->ParentAnnotations().get(), root.get());
    EXPECT_TRUE(owner.added.empty());
    EXPECT_EQ(owner.changed, 0);
    EXPECT_EQ(root->Dirty(), 1);
    // The owner's scale wins over the document's.
    root->setOwner(nullptr);
    EXPECT_EQ(root->MicronsPerPixel(), 0.5);
}

TEST(AnnotationsTest, DocumentWithoutScaleKeepsTheStoredOne)
{
    auto root = com::make<CAnnotations>();
    root->setMicronsPerPixel(0.7);
    // A document replaces the layers, but a missing scale attribute does not reset the stored
    // value to 0.
    ASSERT_EQ(root->setXML(QStringLiteral("<Annotations></Annotations>")), com::S_OK);
    EXPECT_EQ(root->MicronsPerPixel(), 0.7);
}

TEST(AnnotationsTest, MalformedDocumentLeavesTheTreeAndReportsFailure)
{
    // None of these is well-formed: empty text, plain words, elements left open, a wrong end tag
    // and an attribute value without its closing quote.
    const char* texts[] = {
        "",
        "not xml at all",
        "<Annotations><Annotation Id=\"1\">",
        "<Annotations><Annotation Id=\"1\"></Annotations>",
        "<Annotations MicronsPerPixel=\"0.5></Annotations>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        FakeAnnotationsOwner owner;
        auto root = com::make<CAnnotations>();
        ASSERT_EQ(root->setXML(kTwoLayers), com::S_OK);
        // The first read has marked the root, so the flag is cleared. The owner is attached after
        // that read, so its record starts empty.
        root->setDirty(0);
        root->setOwner(&owner);
        // Taken with the owner attached, because the owner decides the scale that is written. A
        // text from before setOwner would contain 0.5 and never match the one compared below.
        const QString before = root->XML();
        EXPECT_EQ(root->setXML(QString::fromUtf8(text)), com::S_FALSE);
        EXPECT_EQ(root->XML().toStdString(), before.toStdString());
        EXPECT_EQ(root->Count(), 2);
        EXPECT_EQ(root->Dirty(), 0);
        EXPECT_TRUE(owner.invalidated.empty());
    }
}

// The text parses, so the old layers are removed even though no Annotations element is found, and
// the result is S_OK. Malformed text, by contrast, keeps the tree.
TEST(AnnotationsTest, WellFormedTextWithoutRootEmptiesTheTree)
{
    auto root = com::make<CAnnotations>();
    ASSERT_EQ(root->setXML(kTwoLayers), com::S_OK);
    EXPECT_EQ(root->setXML(QStringLiteral("<Other/>")), com::S_OK);
    EXPECT_EQ(root->Count(), 0);
}

TEST(AnnotationsTest, RemoveOutOfRangeStillRedrawsAndMarksDirty)
{
    for (int32_t index : {0, 3, -1}) {
        SCOPED_TRACE(index);
        FakeAnnotationsOwner owner;
        auto root = com::make<CAnnotations>();
        addLayer(*root, QStringLiteral("a"), 1);
        addLayer(*root, QStringLiteral("b"), 2);
        root->setDirty(0);
        // Attached after the layers were added and the flag was cleared, so the one redraw counted
        // below comes from Remove.
        root->setOwner(&owner);
        EXPECT_EQ(root->Remove(index), com::S_OK);
        // Valid indexes are 1 and 2, so nothing is removed, yet the call returns S_OK, marks the
        // root and asks for a redraw with a rectangle of zeros.
        EXPECT_EQ(root->Count(), 2);
        EXPECT_EQ(root->Dirty(), 1);
        ASSERT_EQ(owner.invalidated.size(), 1u);
        EXPECT_EQ(owner.invalidated[0], (FakeAnnotationsOwner::Rect{0, 0, 0, 0}));
    }
}

TEST(AnnotationsTest, ItemOutOfRange)
{
    auto root = com::make<CAnnotations>();
    addLayer(*root, QStringLiteral("a"), 1);
    for (int32_t index : {0, 2, -5}) {
        const auto r = root->Item(index);
        EXPECT_EQ(r.hr, com::S_FALSE);
        EXPECT_FALSE(r.value);
        // A put outside the range is refused with S_FALSE and does not extend the collection, as
        // the unchanged count shows.
        EXPECT_EQ(root->setItem(index, com::make<CAnnotation>().get()), com::S_FALSE);
    }
    EXPECT_EQ(root->Count(), 1);
}

TEST(AnnotationsTest, ItemPutSwapsBackPointers)
{
    auto root = com::make<CAnnotations>();
    // Holds the replaced layer, so that its cleared back pointer can still be checked.
    const auto old = addLayer(*root, QStringLiteral("a"), 1);
    root->setDirty(0);
    auto replacement = com::make<CAnnotation>();
    EXPECT_EQ(root->setItem(1, replacement.get()), com::S_OK);
    EXPECT_FALSE(old->ParentAnnotations());
    EXPECT_EQ(replacement->ParentAnnotations().get(), root.get());
    EXPECT_EQ(root->Dirty(), 1);
    // An empty entry is skipped by the walks.
    EXPECT_EQ(root->setItem(1, nullptr), com::S_OK);
    EXPECT_EQ(root->Item(1).hr, com::S_FALSE);
    EXPECT_EQ(root->XML().toStdString(), "<Annotations>\n</Annotations>");
    EXPECT_EQ(root->setDirty(0), com::S_OK);
    EXPECT_EQ(root->Dirty(), 0);
}

TEST(AnnotationsTest, SelectionFollowsRemoval)
{
    auto root = com::make<CAnnotations>();
    const auto a = addLayer(*root, QStringLiteral("a"), 1);
    const auto b = addLayer(*root, QStringLiteral("b"), 2);
    b->Select();
    EXPECT_EQ(root->SelectedAnnotation().get(), b.get());
    // b is the selected layer, so removing it also clears the root's selection and b's pointer to
    // the root. The layer's own Selected flag is not reset and stays 1.
    root->Remove(2);
    EXPECT_FALSE(root->SelectedAnnotation());
    EXPECT_FALSE(b->ParentAnnotations());
    EXPECT_EQ(b->Selected(), 1);
    a->Select();
    // Clearing the collection has to drop the selection too, or the root would go on naming a
    // layer that it no longer holds.
    root->ClearAnnotations();
    EXPECT_FALSE(root->SelectedAnnotation());
    EXPECT_EQ(root->Count(), 0);
}

TEST(AnnotationsTest, AddNewAndAddRaiseAnnotationAdded)
{
    FakeAnnotationsOwner owner;
    auto root = com::make<CAnnotations>();
    root->setOwner(&owner);
    const auto a = root->AddNew().value;
    auto b = com::make<CAnnotation>();
    EXPECT_EQ(root->Add(b.get()), com::S_OK);
    // Null is turned down with S_FALSE and raises no event, which is why two additions are
    // recorded and not three.
    EXPECT_EQ(root->Add(nullptr), com::S_FALSE);
    ASSERT_EQ(owner.added.size(), 2u);
    EXPECT_EQ(owner.added[0], a.get());
    EXPECT_EQ(owner.added[1], b.get());
    EXPECT_EQ(b->ParentAnnotations().get(), root.get());
    // A new layer keeps its defaults: the root gives it no id.
    EXPECT_EQ(a->AnnotationId(), 0);

    EXPECT_EQ(owner.changed, 0);
    // Adding layers has not counted as a change. Putting a nonzero dirty value reports one, and
    // the explicit call below makes it two.
    root->setDirty(1);
    root->FireAnnotationsChanged();
    EXPECT_EQ(owner.changed, 2);
}

TEST(AnnotationsTest, DirtyPutZeroClearsDownwards)
{
    auto root = com::make<CAnnotations>();
    const auto a = addLayer(*root, QStringLiteral("a"), 1);
    // The marks come from the puts in addLayer. The root answers for its layers, and putting 0 on
    // it clears them as well, so that the next change can be seen.
    EXPECT_EQ(root->Dirty(), 1);
    root->setDirty(0);
    EXPECT_EQ(root->Dirty(), 0);
    EXPECT_EQ(a->Dirty(), 0);
    a->setName(QStringLiteral("changed"));
    EXPECT_EQ(root->Dirty(), 1);
    // Setting the root's flag does not touch the layers.
    root->setDirty(5);
    // The number is kept as given, 5 and not 1.
    EXPECT_EQ(root->Dirty(), 5);
    root->setDirty(0);
    // The link collection counts towards the root's answer in the same way as the layers do.
    root->AnnotationLinks()->AddNew();
    EXPECT_EQ(root->Dirty(), 1);
}

TEST(AnnotationsTest, LinkIdsFollowTheDataServerVersion)
{
    // The change lies between 10002000 and 10002001: up to the first the ids count upwards from 1,
    // from the second on they count downwards from -1. An unknown version, -1, counts upwards like
    // 0. The ids advance with each call, although no link is added.
    struct Case {
        int32_t version;
        int32_t first, second, third;
    } cases[] = {{0, 1, 2, 3}, {-1, 1, 2, 3}, {10002000, 1, 2, 3}, {10002001, -1, -2, -3}, {11001000, -1, -2, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto root = com::make<CAnnotations>();
        root->setDataServerVersion(c.version);
        EXPECT_EQ(root->GetNextAnnotationLinkId(), c.first);
        EXPECT_EQ(root->GetNextAnnotationLinkId(), c.second);
        EXPECT_EQ(root->GetNextAnnotationLinkId(), c.third);
    }
}

TEST(AnnotationsTest, RemoveRegionLinks)
{
    auto root = com::make<CAnnotations>();
    const auto links = root->AnnotationLinks();
    links->setAnnotationsObj(root.get());
    struct Plan {
        int32_t sa, sr, ta, tr;
        const char* file;
        bool kept;
    } plans[] = {
        {3, 7, 1, 1, "", false},        // source is the region
        {1, 1, 3, 7, "", false},        // target in the same annotations
        {1, 1, 3, 7, "other.xml", true}, // target in another file keeps its ids
        {3, 8, 3, 6, "", true},
        {7, 3, 7, 3, "", true},
    };
    // Has to be a reference: the row number below is worked out from the address of s inside the
    // array, which a copy would not have.
    for (const Plan& s : plans) {
        const auto link = links->AddNew().value;
        link->setSourceAnnotationId(s.sa);
        link->setSourceRegionId(s.sr);
        link->setTargetAnnotationId(s.ta);
        link->setTargetRegionId(s.tr);
        link->setTargetFilename(QString::fromUtf8(s.file));
        // Stores the row number in a field that the removal does not look at, so the links that
        // remain can be told apart afterwards.
        link->setLinkToId(static_cast<int32_t>(&s - plans));
    }
    // Rows 0 and 1 name annotation 3 together with region 7 and go. Row 3 shares just the
    // annotation and row 4 has the numbers swapped, so both ids must match at the same end of the
    // link.
    EXPECT_EQ(root->RemoveRegionLinks(3, 7), com::S_OK);
    ASSERT_EQ(links->Count(), 3);
    EXPECT_EQ(links->Item(1).value->LinkToId(), 2);
    EXPECT_EQ(links->Item(2).value->LinkToId(), 3);
    EXPECT_EQ(links->Item(3).value->LinkToId(), 4);
}

TEST(AnnotationsTest, OwnerServices)
{
    FakeAnnotationsOwner owner;
    auto root = com::make<CAnnotations>();
    root->setMicronsPerPixel(0.5);
    double x = 10, y = 20;
    // Without an owner there is no mapping, and the point is left as it was.
    root->TransformPoint(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    root->setOwner(&owner);
    // An owner without an open image has no scale, whatever was put.
    EXPECT_EQ(root->MicronsPerPixel(), 0.0);
    EXPECT_EQ(root->XML().toStdString(), "<Annotations>\n</Annotations>");
    // 0.25 is exact in binary, so the float turns into a double without rounding and an exact
    // comparison works.
    owner.mpp = 0.25f;
    EXPECT_EQ(root->MicronsPerPixel(), 0.25);

    owner.transform = 1;
    root->TransformPoint(x, y);
    EXPECT_EQ(x, 580);
    EXPECT_EQ(y, 10);
    // Both coordinates are mapped in place. Going back from (580, 10) must give the starting point
    // (10, 20).
    root->UnTransformPoint(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    root->InvalidateViewport(1, 2, 3, 4);
    ASSERT_EQ(owner.invalidated.size(), 1u);
    EXPECT_EQ(owner.invalidated[0], (FakeAnnotationsOwner::Rect{1, 2, 3, 4}));
}

TEST(AnnotationsTest, LayersAndLinksForgetADestroyedRoot)
{
    // Declared outside the block, so the layer and the links outlive the root and can show what it
    // leaves behind.
    com::Ptr<CAnnotation> layer;
    com::Ptr<CAnnotationLinks> links;
    {
        auto root = com::make<CAnnotations>();
        layer = addLayer(*root, QStringLiteral("a"), 1);
        links = root->AnnotationLinks();
        links->setAnnotationsObj(root.get());
        links->AddNew();
    }
    EXPECT_FALSE(layer->ParentAnnotations());
    // The version learnt while the root lived stays.
    EXPECT_EQ(layer->DataServerVersion(), 0);
    EXPECT_FALSE(links->AnnotationsObj());
    // The link added above is gone: the collection is emptied along with the root, while the layer
    // object is still usable.
    EXPECT_EQ(links->Count(), 0);
    layer->Select();  // no root to tell
}

TEST(AnnotationsTest, SaveAndLoadFile)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    auto root = com::make<CAnnotations>();
    root->setMicronsPerPixel(0.25);
    const auto a = addLayer(*root, QStringLiteral("one & <two>"), 5);
    a->setMacroId(12);
    addLayer(*root, QStringLiteral("three"), 6);

    const auto path = env.path("slide/annotations.xml");
    const QString qpath = QString::fromStdString(path.string());
    std::filesystem::create_directories(path.parent_path());
    // The file calls return 1 for success and 0 for failure. S_OK is 0, so the result must not be
    // tested as an HResult.
    ASSERT_EQ(root->SaveAnnotationsFile(qpath), 1);
    // The file holds exactly the document text, with nothing added before or after it.
    EXPECT_EQ(readFile(path), root->XML().toStdString());

    auto loaded = com::make<CAnnotations>();
    ASSERT_EQ(loaded->LoadAnnotationsFile(qpath), 1);
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->Item(1).value->Name(), QStringLiteral("one & <two>"));
    // Layers read from a file carry no macro id.
    EXPECT_EQ(loaded->Item(1).value->MacroId(), 0);
    EXPECT_EQ(loaded->MicronsPerPixel(), 0.25);
    // The loaded layers have no macro id, so it is taken off the original before the texts are
    // compared; the element for 12 would otherwise make them differ.
    a->setMacroId(0);
    EXPECT_EQ(loaded->XML().toStdString(), root->XML().toStdString());
}

TEST(AnnotationsTest, LoadFailuresLeaveTheTree)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    const auto broken = env.path("broken.xml");
    writeFile(broken, "<Annotations><Annotation Id=\"1\">");
    const auto folder = env.path("folder.xml");
    std::filesystem::create_directories(folder);

    // Four ways to fail: no such file, text that does not parse, a directory in place of a file
    // and an empty path. Each must return 0 and leave the two layers as they were.
    for (const auto& path : {env.path("missing.xml"), broken, folder, std::filesystem::path()}) {
        SCOPED_TRACE(path.string());
        auto root = com::make<CAnnotations>();
        ASSERT_EQ(root->setXML(kTwoLayers), com::S_OK);
        const QString before = root->XML();
        EXPECT_EQ(root->LoadAnnotationsFile(QString::fromStdString(path.string())), 0);
        EXPECT_EQ(root->XML().toStdString(), before.toStdString());
    }
}

TEST(AnnotationsTest, SaveFailureIsReported)
{
    fixture::TempEnv env;
    ASSERT_TRUE(env.ok()) << env.error();
    const auto blocker = env.path("file");
    writeFile(blocker, "x");
    auto root = com::make<CAnnotations>();
    // A path below a plain file cannot be written.
    EXPECT_EQ(root->SaveAnnotationsFile(QString::fromStdString((blocker / "a.xml").string())), 0);
    EXPECT_EQ(root->SaveAnnotationsFile(QString()), 0);
    // The failed save must not have replaced or emptied the file that stands in the way.
    EXPECT_EQ(readFile(blocker), "x");
}
