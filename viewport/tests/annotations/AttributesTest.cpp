/*
 * Checks the attributes that layers and regions carry: the text they write and read, what marks
 * them changed, the temporary ids they get, and how a list is compared with a saved state and
 * takes the ids of a save reply. Tests that need a data server version or an owner start from a
 * RegionTestTree; the others build loose objects with com::make. Two helpers keep the expectations
 * short, one making an attribute with chosen values and one reducing a list to its ids. The last
 * test goes through the late-bound interface, where the order of the table rows matters because
 * they all act on the same objects.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagelib/base/cXmlDomNode.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/DecimalCommaLocale.h"
#include "viewport/tests/annotations/LateBoundCalls.h"
#include "viewport/tests/annotations/RegionTestTree.h"

using namespace annotations;
using annotations::fakes::DecimalCommaLocale;
using annotations::fakes::LateBoundCall;
using annotations::fakes::RegionTestTree;

namespace {

// A null entry comes out as 0, the number a fresh attribute has as well, so a 0 in the result does
// not tell the two apart.
std::vector<int32_t> dbIds(const CAttributes& attributes)
{
    std::vector<int32_t> out;
    for (const auto& a : attributes.attributes())
        out.push_back(a ? a->dbId() : 0);
    return out;
}

// setdbId marks the attribute changed whatever number it is given, so the result is never
// unmarked; a test that watches Dirty has to call setDirty(0) first, as AttributeReader does.
com::Ptr<CAttribute> attribute(const char* id, const char* value, int32_t dbId)
{
    auto a = com::make<CAttribute>();
    a->setID(QString::fromUtf8(id));
    a->setValue(QString::fromUtf8(value));
    a->setdbId(dbId);
    return a;
}

} // namespace

TEST(AttributesTest, AttributeTexts)
{
    DecimalCommaLocale locale;
    // Where no such locale is installed the test stops here instead of passing without having met
    // a decimal comma.
    ASSERT_TRUE(locale.active());
    struct Case {
        const char* what;
        void (*set)(CAttribute&);
        const char* expected;
    };
    // Name, Id and Value are written even when they are empty or 0, while a fresh attribute leaves
    // out the two flags and the colour. Flags 5 and -1 both come out as 1, and colour 0 is written
    // once it has been set, so 0 is not taken for "no colour".
    const Case cases[] = {
        {"fresh", [](CAttribute&) {}, "<Attribute Name=\"\" Id=\"0\" Value=\"\"/>"},
        {"flags are written as 1", [](CAttribute& a) { a.setNameReadOnly(5); a.setValueReadOnly(-1); },
         "<Attribute Name=\"\" Id=\"0\" Value=\"\" NameReadOnly=\"1\" ValueReadOnly=\"1\"/>"},
        {"colour 0 is written", [](CAttribute& a) { a.setDisplayColor(0); },
         "<Attribute Name=\"\" Id=\"0\" Value=\"\" DisplayColor=\"0\"/>"},
        {"everything", [](CAttribute& a) {
             // The property called ID is written as Name and dbId is written as Id: "Area" ends up
             // in Name and -42 in Id.
             a.setID(QStringLiteral("Area"));
             a.setValue(QStringLiteral("12.5"));
             a.setdbId(-42);
             a.setDisplayColor(16711680);
         },
         "<Attribute Name=\"Area\" Id=\"-42\" Value=\"12.5\" DisplayColor=\"16711680\"/>"},
        {"markup characters", [](CAttribute& a) { a.setID(QStringLiteral("a&b<c>d\"e'f")); },
         "<Attribute Name=\"a&amp;b&lt;c&gt;d&quot;e&apos;f\" Id=\"0\" Value=\"\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = com::make<CAttribute>();
        c.set(*a);
        EXPECT_EQ(a->XML().toStdString(), c.expected);
    }
}

TEST(AttributesTest, AttributeRoundTrip)
{
    auto a = com::make<CAttribute>();
    a->setID(QStringLiteral("na&me <x> \"q\" 'a'"));
    // An XML parser turns a plain line break or tab inside an attribute value into a space, so
    // these two survive only if they are written in a form that the reader restores. The last
    // character lies outside ASCII and tests the encoding.
    a->setValue(QStringLiteral("line\nbreak\ttab \xe9"));
    a->setdbId(17);
    a->setNameReadOnly(5);
    a->setDisplayColor(0);
    auto b = com::make<CAttribute>();
    ASSERT_EQ(b->setXML(a->XML()), com::S_OK);
    EXPECT_EQ(b->ID(), a->ID());
    EXPECT_EQ(b->Value(), a->Value());
    EXPECT_EQ(b->dbId(), 17);
    // The text holds 1 where 5 was set: the round trip keeps the flag, not its number.
    // ValueReadOnly was not set, so b ends with 0.
    EXPECT_EQ(b->NameReadOnly(), 1);
    EXPECT_EQ(b->ValueReadOnly(), 0);
    EXPECT_EQ(b->DisplayColor(), 0);
    EXPECT_EQ(b->Dirty(), 1);
}

TEST(AttributesTest, AttributeReader)
{
    struct Case {
        const char* what;
        const char* text;
        com::HResult hr;
        const char* id;
        int32_t dbId;
        int32_t color;
    };
    // Each case starts from name "old", value "v", id 5 and colour 7, so an expectation equal to
    // one of these means the text left that value alone. The search looks below the root and stops
    // at the first match, giving Id 9 and not 10. With Id "abc" the call reports a type mismatch,
    // yet the name before it and the colour 3 after it are both taken.
    const Case cases[] = {
        {"only Name", "<Attribute Name=\"n\"/>", com::S_OK, "n", 5, 7},
        {"first Attribute anywhere", "<A><B/><Attribute Id=\"9\"/><Attribute Id=\"10\"/></A>", com::S_OK, "old", 9, 7},
        {"no Attribute element", "<Other Name=\"n\"/>", com::S_OK, "old", 5, 7},
        {"entities resolved", "<Attribute Name=\"&lt;&amp;&#65;\" DisplayColor=\"-1\"/>", com::S_OK, "<&A", 5, -1},
        {"Id that is no integer", "<Attribute Name=\"n\" Id=\"abc\" DisplayColor=\"3\"/>", com::DISP_E_TYPEMISMATCH, "n",
         5, 3},
        {"malformed", "<Attribute Name=\"n\"", com::S_FALSE, "old", 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = attribute("old", "v", 5);
        a->setDisplayColor(7);
        // Building the attribute marked it changed; the mark is cleared so that the last check
        // shows what the read itself did.
        a->setDirty(0);
        EXPECT_EQ(a->setXML(QString::fromUtf8(c.text)), c.hr);
        EXPECT_EQ(a->ID().toStdString(), c.id);
        EXPECT_EQ(a->Value(), QStringLiteral("v"));
        EXPECT_EQ(a->dbId(), c.dbId);
        EXPECT_EQ(a->DisplayColor(), c.color);
        // Only the malformed text leaves the mark off. Text without an Attribute element and text
        // with an unusable Id set it, although the first changes no value.
        EXPECT_EQ(a->Dirty(), c.hr == com::S_FALSE ? 0 : 1);
    }
}

TEST(AttributesTest, WhatMarksAnAttributeChanged)
{
    auto a = com::make<CAttribute>();
    a->setNameReadOnly(1);
    a->setValueReadOnly(1);
    a->setDisplayColor(3);
    EXPECT_EQ(a->Dirty(), 0);
    // The id of a fresh attribute is 0 already, so storing 0 changes nothing and still sets the
    // mark. The flags and the colour above do not set it even when their values change.
    a->setdbId(0);
    EXPECT_EQ(a->Dirty(), 1);
    // Dirty keeps the number it is given and does not reduce it to 0 or 1.
    a->setDirty(-4);
    EXPECT_EQ(a->Dirty(), -4);
}

TEST(AttributesTest, ItemRemoveAndAdd)
{
    auto list = com::make<CAttributes>();
    list->AddNew(QStringLiteral("a"), QStringLiteral("1"));
    list->AddNew(QStringLiteral("b"), QStringLiteral("2"));
    // Indexes count from 1, so with two entries 0 and 3 are the nearest ones outside on either
    // side.
    for (const int32_t index : {0, 3}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list->Item(index).hr, com::S_FALSE);
        EXPECT_FALSE(list->Item(index).value);
        list->setDirty(0);
        EXPECT_EQ(list->setItem(index, com::make<CAttribute>().get()), com::S_FALSE);
        EXPECT_EQ(list->Dirty(), 0);
        // Unlike the refused put above, removing a missing entry reports S_OK and marks the list
        // changed, though both entries stay. That is why the mark is cleared again on each pass
        // before the put is checked.
        EXPECT_EQ(list->Remove(index), com::S_OK);
        EXPECT_EQ(list->Count(), 2);
        EXPECT_EQ(list->Dirty(), 1);
    }

    // Item put: the new attribute names the collection; the replaced one no longer does.
    const auto old = list->Item(1).value;
    const auto replacement = attribute("c", "3", 0);
    ASSERT_EQ(list->setItem(1, replacement.get()), com::S_OK);
    EXPECT_EQ(replacement->ParentAttributes().get(), list.get());
    EXPECT_FALSE(old->ParentAttributes());

    // Add of an attribute of another collection leaves it in both; it names the last one.
    auto other = com::make<CAttributes>();
    ASSERT_EQ(other->Add(replacement.get()), com::S_OK);
    EXPECT_EQ(list->Item(1).value.get(), replacement.get());
    EXPECT_EQ(other->Item(1).value.get(), replacement.get());
    EXPECT_EQ(replacement->ParentAttributes().get(), other.get());
    EXPECT_EQ(other->Add(nullptr), com::S_FALSE);

    // A collection that goes leaves no back pointer behind.
    other.reset();
    // The back pointer does not keep its collection alive: it reads null once the last reference
    // to the collection is dropped. The attribute itself lives on, held by the first list and by
    // this test.
    EXPECT_FALSE(replacement->ParentAttributes());
    EXPECT_EQ(list->Item(1).value.get(), replacement.get());

    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->XML(), QStringLiteral("<Attributes></Attributes>"));
}

TEST(AttributesTest, TemporaryIdsByVersion)
{
    struct Case {
        int32_t version;
        std::vector<int32_t> expected;
    } cases[] = {
        {10002001, {-1, -2}},
        {10002000, {0, 0}},
        {0, {0, 0}},
    };
    // With 10002001 new attributes count down from -1; with 10002000, one lower, and with 0 they
    // keep id 0. Each case gets a tree of its own because a collection keeps the version it has
    // learnt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RegionTestTree tree(c.version);
        const auto layerAttributes = tree.layer->Attributes();
        layerAttributes->AddNew({}, {});
        layerAttributes->AddNew({}, {});
        EXPECT_EQ(dbIds(*layerAttributes), c.expected);

        // The region's list starts at -1 again although the layer's list has already given out -1
        // and -2, so the count belongs to each collection and such an id is unique only within its
        // own list.
        const auto regionAttributes = tree.regions->AddNew().value->Attributes();
        regionAttributes->AddNew({}, {});
        regionAttributes->AddNew({}, {});
        EXPECT_EQ(dbIds(*regionAttributes), c.expected);
    }

    // Without a parent nothing is asked; a region without a collection is asked again later.
    auto loose = com::make<CAttributes>();
    EXPECT_EQ(loose->AddNew({}, {}).value->dbId(), 0);
    RegionTestTree tree(10002001);
    auto region = com::make<CRegion>();
    // The region stands in no collection yet, so no version can be found and the id is 0. That
    // failed question is not remembered: after the Add below the next attribute gets -1.
    EXPECT_EQ(region->Attributes()->AddNew({}, {}).value->dbId(), 0);
    tree.regions->Add(region.get());
    EXPECT_EQ(region->Attributes()->AddNew({}, {}).value->dbId(), -1);

    // Once learnt, the version is kept.
    RegionTestTree old(10002000);
    const auto attributes = old.layer->Attributes();
    attributes->AddNew({}, {});
    old.root->setDataServerVersion(10002001);
    // The first AddNew learnt 10002000, so this one still gets 0 although the root now says
    // 10002001.
    EXPECT_EQ(attributes->AddNew({}, {}).value->dbId(), 0);
}

TEST(AttributesTest, CollectionReader)
{
    RegionTestTree tree(10002001);
    const auto list = tree.layer->Attributes();
    list->AddNew(QStringLiteral("keep"), {}); // -1

    // Text without an Attributes element keeps everything but marks the collection changed.
    list->setDirty(0);
    ASSERT_EQ(list->setXML(QStringLiteral("<Other/>")), com::S_OK);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Dirty(), 1);

    // Malformed text changes nothing.
    list->setDirty(0);
    EXPECT_EQ(list->setXML(QStringLiteral("<Attributes>")), com::S_FALSE);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Dirty(), 0);

    // Every child node makes an attribute; an Id replaces the temporary one.
    ASSERT_EQ(list->setXML(QStringLiteral("<Doc>\n  <Attributes>\n    <Attribute Name=\"a\" Id=\"7\" Value=\"x\"/>\n"
                                          "    <!-- note -->\n    <Other/>\n    <Attribute Name=\"b\"/>\n  </Attributes>\n"
                                          "</Doc>")),
              com::S_OK);
    EXPECT_EQ(list->Count(), 4);
    // "keep" used up -1. The four child nodes (element, comment, Other, element) then take -2 to
    // -5 in order, and the Id in the text replaces the first of these, giving 7, -3, -4, -5. The
    // white space between the elements makes no attribute.
    EXPECT_EQ(dbIds(*list), (std::vector<int32_t>{7, -3, -4, -5}));
    EXPECT_EQ(list->Item(1).value->Value(), QStringLiteral("x"));
    EXPECT_EQ(list->Item(2).value->ID(), QString());
    EXPECT_EQ(list->Item(4).value->ID(), QStringLiteral("b"));
    EXPECT_EQ(list->Item(4).value->ParentAttributes().get(), list.get());

    // A processing instruction is a child node too.
    ASSERT_EQ(list->setXML(QStringLiteral("<Attributes><?note x?><Attribute Name=\"c\"/></Attributes>")), com::S_OK);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Item(1).value->ID(), QString());
    EXPECT_EQ(list->Item(2).value->ID(), QStringLiteral("c"));

    // An empty element empties the collection.
    ASSERT_EQ(list->setXML(QStringLiteral("<Attributes/>")), com::S_OK);
    EXPECT_EQ(list->Count(), 0);
}

TEST(AttributesTest, DirtyPropagatesOnlyWhenCleared)
{
    auto list = com::make<CAttributes>();
    const auto a = list->AddNew(QStringLiteral("a"), {}).value;
    list->setDirty(0);
    EXPECT_EQ(list->Dirty(), 0);
    a->setValue(QStringLiteral("changed"));
    EXPECT_EQ(list->Dirty(), 1);
    list->setDirty(1);
    EXPECT_EQ(a->Dirty(), 1);
    // The changed attribute makes its list read as changed, so clearing has to reach the
    // attributes too; otherwise the list would go on reading 1.
    list->setDirty(0);
    EXPECT_EQ(a->Dirty(), 0);
    EXPECT_EQ(list->Dirty(), 0);
}

TEST(AttributesTest, SavedState)
{
    auto list = com::make<CAttributes>();
    list->Add(attribute("Name", "v", 42).get());
    list->Add(attribute("Other", "w", 43).get());
    CAttributes::InfoList infos;
    // The infos hold the state that the later calls compare with; edits to the list do not alter
    // them.
    list->MakeInfo(infos);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_TRUE(list->MatchesInfo(infos));

    // The text starts non-empty to show that, with nothing changed or deleted, the writers neither
    // add an empty Attributes element nor clear what is there.
    std::string text = "before";
    list->WriteChangedXML(infos, text);
    list->WriteDeletedXML(infos, text);
    EXPECT_EQ(text, "before");

    // Letter case and the colour alone count as changes.
    list->Item(1).value->setID(QStringLiteral("name"));
    list->Item(2).value->setDisplayColor(5);
    list->Add(attribute("new", "n", -1).get());
    // Id -1 counts as new and is sent. Id 7 is positive but missing from the infos, and such an
    // attribute is left out of the changed text.
    list->Add(attribute("unknown", "u", 7).get());
    text.clear();
    list->WriteChangedXML(infos, text);
    EXPECT_EQ(text, "<Attributes><Attribute Name=\"name\" Id=\"42\" Value=\"v\"/>"
                    "<Attribute Name=\"Other\" Id=\"43\" Value=\"w\" DisplayColor=\"5\"/>"
                    "<Attribute Name=\"new\" Id=\"-1\" Value=\"n\"/></Attributes>");

    list->Remove(1);
    text.clear();
    list->WriteDeletedXML(infos, text);
    // A deleted attribute is named by its id alone. Only 42 is listed: 43 is still in the list,
    // and -1 and 7 were not in the infos.
    EXPECT_EQ(text, "<Attributes><Attribute Id=\"42\" /></Attributes>");

    // Order counts.
    auto swapped = com::make<CAttributes>();
    swapped->Add(attribute("Other", "w", 43).get());
    swapped->Add(attribute("Name", "v", 42).get());
    EXPECT_FALSE(swapped->MatchesInfo(infos));
    EXPECT_TRUE(com::make<CAttributes>()->MatchesInfo({}));
}

TEST(AttributesTest, ApplySavedXml)
{
    auto list = com::make<CAttributes>();
    list->Add(attribute("a", "1", -2).get());
    list->Add(attribute("b", "2", -1).get());
    list->Add(attribute("c", "3", 9).get());
    const cXmlDomNode reply = cXmlDomNode::parseString(
        "<Attributes><attribute Id=\"9\" Name=\"zz\"/><Attribute Name=\"x\"/><Attribute Id=\"50\" Name=\"first\"/>"
        "<Attribute Id=\" +51abc\"/><Attribute Id=\"52\"/></Attributes>");
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_TRUE(list->ApplySavedXML(reply));
    // The usable ids are handed in document order to the attributes with negative ids: -2 becomes
    // 50 and -1 becomes 51. The entry without an Id is passed over, " +51abc" is read as 51, 52
    // finds no attribute left to take it, and 9 stays.
    EXPECT_EQ(dbIds(*list), (std::vector<int32_t>{50, 51, 9}));
    EXPECT_EQ(list->Item(1).value->ID(), QStringLiteral("first"));
    // The name in the reply replaces the old one even when it is absent: the entry for 51 has no
    // Name, so "b" becomes empty.
    EXPECT_EQ(list->Item(2).value->ID(), QString());
    EXPECT_EQ(list->Item(3).value->ID(), QStringLiteral("c"));
}

TEST(AttributesTest, LateBound)
{
    using com::InvokeKind;
    using fakes::equals;
    RegionTestTree tree;
    const auto region = tree.regions->AddNew().value;
    const auto list = region->Attributes();
    const auto a = list->AddNew(QStringLiteral("id"), QStringLiteral("value")).value;
    const QVariant listVar = com::toVariant(com::DispatchPtr(list.get()));
    const QVariant aVar = com::toVariant(com::DispatchPtr(a.get()));
    const QVariant layerVar = com::toVariant(com::DispatchPtr(tree.layer.get()));
    const QVariant regionVar = com::toVariant(com::DispatchPtr(region.get()));

    // Each row runs twice, by id and by name, and the rows run in order, so a put has to stand
    // before the get that expects its value. The XML text sums up the rows before it;
    // ValueReadOnly was put as 0 and is therefore missing from it.
    fakes::runLateBoundCalls(*a, {
        {1, "ID", InvokeKind::PropertyPut, {QStringLiteral("n")}},
        {1, "ID", InvokeKind::PropertyGet, {}, equals(QStringLiteral("n"))},
        {2, "Value", InvokeKind::PropertyPut, {QStringLiteral("v")}},
        {2, "Value", InvokeKind::PropertyGet, {}, equals(QStringLiteral("v"))},
        {3, "ParentAttributes", InvokeKind::PropertyPut, {listVar}},
        {3, "ParentAttributes", InvokeKind::PropertyGet, {}, equals(listVar)},
        {6, "NameReadOnly", InvokeKind::PropertyPut, {1}},
        {6, "NameReadOnly", InvokeKind::PropertyGet, {}, equals(1)},
        {7, "ValueReadOnly", InvokeKind::PropertyPut, {0}},
        {7, "ValueReadOnly", InvokeKind::PropertyGet, {}, equals(0)},
        {8, "DisplayColor", InvokeKind::PropertyPut, {255}},
        {8, "DisplayColor", InvokeKind::PropertyGet, {}, equals(255)},
        {9, "dbId", InvokeKind::PropertyPut, {12}},
        {9, "dbId", InvokeKind::PropertyGet, {}, equals(12)},
        {4, "XML", InvokeKind::PropertyGet, {},
         equals(QStringLiteral("<Attribute Name=\"n\" Id=\"12\" Value=\"v\" NameReadOnly=\"1\" DisplayColor=\"255\"/>"))},
        {4, "XML", InvokeKind::PropertyPut, {QStringLiteral("<Attribute Name=\"m\"/>")}},
        {5, "Dirty", InvokeKind::PropertyPut, {0}},
        {5, "Dirty", InvokeKind::PropertyGet, {}, equals(0)},
    });
    EXPECT_EQ(a->ID(), QStringLiteral("m"));

    // The numbers allow for every call being made twice. The list starts with one entry and AddNew
    // makes it three; the first Remove of 3 takes the last one and the second finds nothing there,
    // which leaves the 2 that Count expects.
    fakes::runLateBoundCalls(*list, {
        {1, "Item", InvokeKind::PropertyGet, {1}, equals(aVar)},
        {1, "Item", InvokeKind::PropertyPut, {1, aVar}},
        {2, "AddNew", InvokeKind::Method, {QStringLiteral("k"), QStringLiteral("v")},
         [](const QVariant& v) { EXPECT_TRUE(dynamic_cast<CAttribute*>(com::toObject(v).get())); }},
        {3, "Remove", InvokeKind::Method, {3}},
        {5, "Count", InvokeKind::PropertyGet, {}, equals(2)},
        {6, "Add", InvokeKind::Method, {com::toVariant(com::DispatchPtr(com::make<CAttribute>().get()))}},
        {7, "ParentAnnotation", InvokeKind::PropertyPut, {layerVar}},
        {7, "ParentAnnotation", InvokeKind::PropertyGet, {}, equals(layerVar)},
        {8, "ParentRegion", InvokeKind::PropertyPut, {regionVar}},
        {8, "ParentRegion", InvokeKind::PropertyGet, {}, equals(regionVar)},
        {9, "XML", InvokeKind::PropertyGet, {}, [](const QVariant& v) { EXPECT_TRUE(v.toString().startsWith("<Attributes>")); }},
        {10, "Dirty", InvokeKind::PropertyPut, {0}},
        {10, "Dirty", InvokeKind::PropertyGet, {}, equals(0)},
        {4, "Clear", InvokeKind::Method},
        {9, "XML", InvokeKind::PropertyPut, {QStringLiteral("<Attributes><Attribute/></Attributes>")}},
    });
    // The XML put ran twice with one attribute in its text, so a count of 1 shows that it replaces
    // the contents and does not append.
    EXPECT_EQ(list->Count(), 1);
}
