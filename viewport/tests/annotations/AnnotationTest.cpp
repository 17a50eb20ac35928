/*
 * Tests a single layer: the text it writes, how it reads text back, which puts mark it dirty or
 * redraw, and how it is tied to its root and its collections. The table-driven tests build a fresh
 * layer for each row, so rows cannot influence one another. Redraws are seen through the owner of
 * the root, so the test that counts them places its layer under a CAnnotations with a fake owner.
 */
#include <string>

#include <gtest/gtest.h>

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/FakeAnnotationsOwner.h"

using namespace annotations;
using annotations::fakes::FakeAnnotationsOwner;

namespace {

// The start tag of an untouched layer. It is compared as part of the whole text, so the order of
// the attributes matters as much as their values.
const std::string kNewStartTag =
    "<Annotation Id=\"0\" Name=\"\" ReadOnly=\"0\" NameReadOnly=\"0\" LineColorReadOnly=\"0\" Incremental=\"0\" "
    "Type=\"4\" LineColor=\"2293538\" Visible=\"1\" Selected=\"0\" MarkupImagePath=\"\" MacroName=\"\">";

} // namespace

// A layer that was just made is not dirty and, having no root, reports version -1. Its text has no
// Plots element, because nothing has asked for the plots yet, and its header list is empty,
// because the default headers were not put in.
TEST(AnnotationTest, NewLayer)
{
    auto layer = com::make<CAnnotation>();
    EXPECT_EQ(layer->Type(), QStringLiteral("4"));
    EXPECT_EQ(layer->LineColor(), 2293538);
    EXPECT_EQ(layer->Visible(), 1);
    EXPECT_EQ(layer->Dirty(), 0);
    EXPECT_EQ(layer->DataServerVersion(), -1);
    EXPECT_EQ(layer->Regions()->ParentAnnotation().get(), layer.get());
    EXPECT_EQ(layer->Attributes()->ParentAnnotation().get(), layer.get());
    EXPECT_EQ(layer->XML().toStdString(), kNewStartTag +
                                              "<Attributes></Attributes>"
                                              "<Regions><RegionAttributeHeaders></RegionAttributeHeaders></Regions>"
                                              "</Annotation>");
}

TEST(AnnotationTest, ElementPieces)
{
    // A row makes one change and names a piece of text that must result. The MacroId rows show
    // that 0 and -5 are left out while 9 is written between the start tag and Attributes. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*set)(CAnnotation&);
        const char* present;  // must appear
        const char* absent;   // must not appear (or null)
    } cases[] = {
        {"high-bit colour", [](CAnnotation& l) { l.setLineColor(int32_t(0x80000008u)); },
         "LineColor=\"-2147483640\"", nullptr},
        {"negative input id", [](CAnnotation& l) { l.setInputAnnotationId(-5); },
         "<InputAnnotationId>-5</InputAnnotationId>", nullptr},
        {"macro id 0", [](CAnnotation& l) { l.setMacroId(0); }, "MacroName=\"\">", "<MacroId>"},
        {"negative macro id", [](CAnnotation& l) { l.setMacroId(-5); }, "MacroName=\"\">", "<MacroId>"},
        {"macro id", [](CAnnotation& l) { l.setMacroId(9); },
         "MacroName=\"\"><MacroId>9</MacroId><Attributes>", nullptr},
        {"plots once asked for", [](CAnnotation& l) { l.Plots(); }, "</Regions><Plots></Plots></Annotation>", nullptr},
        {"entities", [](CAnnotation& l) { l.setName(QStringLiteral("a&b<c>\"d'")); },
         "Name=\"a&amp;b&lt;c&gt;&quot;d&apos;\"", nullptr},
        {"host flags are not written",
         [](CAnnotation& l) {
             l.setNewLayer(1);
             l.setExported(1);
         },
         "Id=\"0\"", "Exported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = com::make<CAnnotation>();
        // The copy below gets the default headers while it reads. Without them here, its text
        // would differ from the original and the round trip would fail.
        layer->Regions()->DefaultHeaders();
        c.set(*layer);
        const std::string text = layer->XML().toStdString();
        EXPECT_NE(text.find(c.present), std::string::npos) << text;
        // Rows with nothing to rule out hold null here, and find must not be given a null pointer.
        if (c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }

        // Every written property reads back into a fresh layer.
        auto copy = com::make<CAnnotation>();
        ASSERT_EQ(copy->setXML(layer->XML()), com::S_OK);
        EXPECT_EQ(copy->XML().toStdString(), layer->XML().toStdString());
        EXPECT_EQ(copy->LineColor(), layer->LineColor());
        EXPECT_EQ(copy->Name(), layer->Name());
    }
}

// Text and Name fill the same property, and Name wins in either order. Number conversion is
// tolerant: " 12 " gives 12 and "2.5" gives 2. 99999999999 does not fit into 32 bits and counts as
// a type mismatch.
TEST(AnnotationTest, ReadingAttributes)
{
    struct Case {
        const char* text;
        com::HResult hr;
        int32_t id;
        QString name;
        int32_t readOnly;
    } cases[] = {
        {"<Annotation Text=\"A\"/>", com::S_OK, 0, QStringLiteral("A"), 0},
        {"<Annotation Text=\"A\" Name=\"B\"/>", com::S_OK, 0, QStringLiteral("B"), 0},
        {"<Annotation Name=\"B\" Text=\"A\"/>", com::S_OK, 0, QStringLiteral("B"), 0},
        {"<Annotation Id=\" 12 \" ReadOnly=\"2.5\"/>", com::S_OK, 12, QString(), 2},
        // A number that does not convert ends the read where it stands.
        {"<Annotation Id=\"abc\" Name=\"B\"/>", com::DISP_E_TYPEMISMATCH, 0, QString(), 0},
        {"<Annotation Id=\"7\" Name=\"B\" ReadOnly=\"x\"/>", com::DISP_E_TYPEMISMATCH, 7, QStringLiteral("B"), 0},
        {"<Annotation Id=\"99999999999\"/>", com::DISP_E_TYPEMISMATCH, 0, QString(), 0},
        // A whole document: its first layer.
        {"<Annotations><Annotation Id=\"1\" Name=\"first\"/><Annotation Id=\"2\"/></Annotations>", com::S_OK, 1,
         QStringLiteral("first"), 0},
        // Names are matched exactly.
        {"<annotation Id=\"5\"/>", com::S_OK, 0, QString(), 0},
        {"<Annotation id=\"5\"/>", com::S_OK, 0, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto layer = com::make<CAnnotation>();
        EXPECT_EQ(layer->setXML(QString::fromUtf8(c.text)), c.hr);
        // For rows that fail, these are the values reached before the read stopped: with a bad
        // ReadOnly, the 7 and "B" that came before it stay. A failed read can therefore leave a
        // layer partly changed.
        EXPECT_EQ(layer->AnnotationId(), c.id);
        EXPECT_EQ(layer->Name(), c.name);
        EXPECT_EQ(layer->ReadOnly(), c.readOnly);
        // The final mark is made only when the read got to its end.
        if (c.hr == com::S_OK) {
            EXPECT_EQ(layer->Dirty(), 1);
        }
    }
}

TEST(AnnotationTest, ReadingChildren)
{
    auto layer = com::make<CAnnotation>();
    ASSERT_EQ(layer->setXML(QStringLiteral(
                  "<Annotation><InputAnnotationId>-5</InputAnnotationId><MacroId>8</MacroId><Plots></Plots>"
                  "<Regions><Region Id=\"4\"/></Regions></Annotation>")),
              com::S_OK);
    EXPECT_EQ(layer->InputAnnotationId(), -5);
    EXPECT_EQ(layer->MacroId(), 8);
    // plotsIfAny is used because Plots() makes the collection when asked, so a check through it
    // would hold for a layer without any.
    EXPECT_TRUE(layer->plotsIfAny());
    EXPECT_EQ(layer->Regions()->Count(), 1);

    // No Regions child keeps the regions; an empty one empties them.
    ASSERT_EQ(layer->setXML(QStringLiteral("<Annotation Name=\"x\"/>")), com::S_OK);
    EXPECT_EQ(layer->Regions()->Count(), 1);
    ASSERT_EQ(layer->setXML(QStringLiteral("<Annotation><Regions></Regions></Annotation>")), com::S_OK);
    EXPECT_EQ(layer->Regions()->Count(), 0);

    // The 8 comes from the first read. The two reads in between had no MacroId element and kept
    // it, and a value that does not convert keeps it too.
    EXPECT_EQ(layer->setXML(QStringLiteral("<Annotation><MacroId>x</MacroId></Annotation>")), com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(layer->MacroId(), 8);
}

TEST(AnnotationTest, UnparsableTextChangesNothing)
{
    auto layer = com::make<CAnnotation>();
    layer->setName(QStringLiteral("kept"));
    // setName has marked the layer, so the flag is cleared to make a mark left by the failed read
    // visible.
    layer->setDirty(0);
    // The start tag is never closed, so parsing fails before any property is touched. The result
    // is S_FALSE, not an error code.
    EXPECT_EQ(layer->setXML(QStringLiteral("<Annotation Name=\"x\"")), com::S_FALSE);
    EXPECT_EQ(layer->Name(), QStringLiteral("kept"));
    EXPECT_EQ(layer->Dirty(), 0);
    // Well-formed text without a layer only marks it.
    EXPECT_EQ(layer->setXML(QStringLiteral("<Other/>")), com::S_OK);
    EXPECT_EQ(layer->Dirty(), 1);
}

// Some puts compare first and ignore an equal value, as Name and Visible do. Others mark the layer
// even when nothing changes, such as Type, ReadOnly and the id. The input id, macro id, new layer
// and exported flags do not mark it at all, and Select redraws without marking.
TEST(AnnotationTest, WhichPutsMarkDirtyAndRedraw)
{
    struct Case {
        const char* what;
        void (*put)(CAnnotation&);
        int32_t dirty;
        size_t redraws;
    } cases[] = {
        {"same name", [](CAnnotation& l) { l.setName(QStringLiteral("n")); }, 0, 0},
        {"other name", [](CAnnotation& l) { l.setName(QStringLiteral("m")); }, 1, 0},
        {"text", [](CAnnotation& l) { l.setText(QStringLiteral("m")); }, 1, 0},
        {"same type", [](CAnnotation& l) { l.setType(QStringLiteral("4")); }, 1, 0},
        {"same visible", [](CAnnotation& l) { l.setVisible(1); }, 0, 0},
        {"other visible", [](CAnnotation& l) { l.setVisible(0); }, 1, 1},
        {"read only", [](CAnnotation& l) { l.setReadOnly(0); }, 1, 1},
        {"colour", [](CAnnotation& l) { l.setLineColor(5); }, 1, 0},
        {"same incremental", [](CAnnotation& l) { l.setIncremental(0); }, 0, 0},
        {"same markup path", [](CAnnotation& l) { l.setMarkupImagePath(QString()); }, 0, 0},
        {"same macro name", [](CAnnotation& l) { l.setMacroName(QString()); }, 0, 0},
        {"name read only", [](CAnnotation& l) { l.setNameReadOnly(0); }, 1, 0},
        {"colour read only", [](CAnnotation& l) { l.setLineColorReadOnly(0); }, 1, 0},
        {"id", [](CAnnotation& l) { l.setAnnotationId(0); }, 1, 0},
        {"input id", [](CAnnotation& l) { l.setInputAnnotationId(3); }, 0, 0},
        {"macro id", [](CAnnotation& l) { l.setMacroId(3); }, 0, 0},
        {"new layer", [](CAnnotation& l) { l.setNewLayer(1); }, 0, 0},
        {"exported", [](CAnnotation& l) { l.setExported(1); }, 0, 0},
        {"select", [](CAnnotation& l) { l.Select(); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Outlives the root declared after it, which keeps the owner's address.
        FakeAnnotationsOwner owner;
        auto root = com::make<CAnnotations>();
        root->setOwner(&owner);
        const auto layer = root->AddNew().value;
        // Gives the "same name" and "other name" rows their starting value.
        layer->setName(QStringLiteral("n"));
        // The setup marks the layer and may ask for redraws itself, so the flag and the record are
        // both reset right before the put under test.
        layer->setDirty(0);
        owner.invalidated.clear();
        c.put(*layer);
        EXPECT_EQ(layer->Dirty(), c.dirty);
        EXPECT_EQ(owner.invalidated.size(), c.redraws);
    }
}

// The layer's answer combines its own flag with those of its collections, while a put of 0 clears
// the collections as well.
TEST(AnnotationTest, DirtyFlags)
{
    auto layer = com::make<CAnnotation>();
    // The value is stored as given and not reduced to 0 or 1.
    layer->setDirty(-1);
    EXPECT_EQ(layer->Dirty(), -1);
    layer->setDirty(0);
    // The layer's own flag is 0 here, so the 1 comes from the regions.
    layer->Regions()->AddNew();
    EXPECT_EQ(layer->Dirty(), 1);
    layer->setDirty(1);
    EXPECT_NE(layer->Regions()->Dirty(), 0);
    layer->setDirty(0);
    EXPECT_EQ(layer->Dirty(), 0);
    EXPECT_EQ(layer->Regions()->Dirty(), 0);
    // Plots count too, once they exist.
    layer->Plots()->setDirty(1);
    EXPECT_EQ(layer->Dirty(), 1);
}

TEST(AnnotationTest, Selection)
{
    // Without a root there is no shared selection to update, and the layer just keeps its flag.
    auto lone = com::make<CAnnotation>();
    lone->setSelected(1);
    EXPECT_EQ(lone->Selected(), 1);

    auto root = com::make<CAnnotations>();
    const auto a = root->AddNew().value;
    const auto b = root->AddNew().value;
    a->setSelected(1);
    // Selecting b takes the selection from a, so one layer at a time is selected under a root.
    b->setSelected(1);
    EXPECT_EQ(a->Selected(), 0);
    EXPECT_EQ(b->Selected(), 1);
    EXPECT_EQ(root->SelectedAnnotation().get(), b.get());
    // a is no longer the selected layer, so clearing its flag must not drop the root's selection
    // of b.
    a->setSelected(0);
    EXPECT_EQ(root->SelectedAnnotation().get(), b.get());
    b->setSelected(0);
    EXPECT_FALSE(root->SelectedAnnotation());
}

// -1 stands for a version not yet known and is not kept: the layer goes on to take 11001000 from
// the root. From then on it holds that number, even after the root changes to 5.
TEST(AnnotationTest, DataServerVersionIsLearntOnce)
{
    auto root = com::make<CAnnotations>();
    const auto layer = root->AddNew().value;
    root->setDataServerVersion(-1);
    EXPECT_EQ(layer->DataServerVersion(), -1);
    root->setDataServerVersion(11001000);
    EXPECT_EQ(layer->DataServerVersion(), 11001000);
    root->setDataServerVersion(5);
    EXPECT_EQ(layer->DataServerVersion(), 11001000);
}

TEST(AnnotationTest, CollectionsForgetADestroyedLayer)
{
    // These pointers keep the collections alive past the end of the inner block, where the layer
    // itself is destroyed. A back pointer that was not cleared at that moment would refer to freed
    // memory.
    com::Ptr<CRegions> regions;
    com::Ptr<CAttributes> attributes;
    com::Ptr<CPlots> plots;
    {
        auto layer = com::make<CAnnotation>();
        regions = layer->Regions();
        attributes = layer->Attributes();
        plots = layer->Plots();
    }
    EXPECT_FALSE(regions->ParentAnnotation());
    EXPECT_FALSE(attributes->ParentAnnotation());
    EXPECT_FALSE(plots->ParentAnnotation());
    // With no layer to ask, the collection falls back to -1.
    EXPECT_EQ(regions->DataServerVersion(), -1);
}

TEST(AnnotationTest, CollectionPuts)
{
    auto layer = com::make<CAnnotation>();
    // Keeps the replaced collection alive, so that its cleared back pointer can be checked after
    // the put.
    const auto old = layer->Regions();
    auto regions = com::make<CRegions>();
    EXPECT_EQ(layer->setRegions(regions.get()), com::S_OK);
    EXPECT_EQ(regions->ParentAnnotation().get(), layer.get());
    EXPECT_FALSE(old->ParentAnnotation());
    EXPECT_EQ(layer->Dirty(), 1);
    // Null is refused and the current collection stays, so a layer is not left without regions.
    // This differs from setItem on the root, which accepts null.
    EXPECT_EQ(layer->setRegions(nullptr), com::E_POINTER);
    EXPECT_EQ(layer->Regions().get(), regions.get());

    auto attributes = com::make<CAttributes>();
    EXPECT_EQ(layer->setAttributes(attributes.get()), com::S_OK);
    EXPECT_EQ(layer->Attributes().get(), attributes.get());
    EXPECT_EQ(layer->setAttributes(nullptr), com::E_POINTER);
}
