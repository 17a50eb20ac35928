// Late-bound access to the root, layer, header and link classes: every member of their
// interfaces by DISPID and by name, and calls that go through the dispatcher.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/FakeAnnotationsOwner.h"

using namespace annotations;

namespace {

// The values are bits, so one member can carry two accessors: GetPut is 1 | 2 = 3, and the test
// takes it apart again with a bitwise and.
enum Access : unsigned { Get = 1, Put = 2, Method = 4, GetPut = Get | Put };

struct Member {
    com::DispId id;
    const char* name;
    unsigned access;
};

// Holds a live object, because the dispatch table is reached through an instance. The pointer has
// to outlast the reference to the table that the test takes from it.
struct Interface {
    const char* name;
    com::Ptr<com::Object> object;
    std::vector<Member> members;
};

// The expected interfaces are spelled out as literals and not read from the tables under test, so
// a renamed or renumbered member fails. The ids are not positions: IAnnotation goes from 2 to 4
// and IAnnotationLinks starts at 3. A new member needs a row here, or the entry count in the test
// no longer adds up.
std::vector<Interface> interfaces()
{
    return {
        {"IAnnotations", com::make<CAnnotations>(),
         {{1, "Count", Get},
          {2, "Item", GetPut},
          {3, "AddNew", Method},
          {4, "LoadAnnotationsFile", Method},
          {5, "SaveAnnotationsFile", Method},
          {6, "XML", GetPut},
          {7, "Remove", Method},
          {8, "ClearAnnotations", Method},
          {9, "SelectedAnnotation", GetPut},
          {10, "Add", Method},
          {11, "Dirty", GetPut},
          {12, "AnnotationLinks", GetPut},
          {13, "InvalidateViewport", Method},
          {14, "RemoveRegionLinks", Method},
          {15, "MicronsPerPixel", GetPut},
          {16, "TransformPoint", Method},
          {17, "UnTransformPoint", Method},
          {18, "FireAnnotationsChanged", Method},
          {19, "DataServerVersion", GetPut},
          {20, "GetNextAnnotationLinkId", Method}}},
        {"IAnnotation", com::make<CAnnotation>(),
         {{1, "Regions", GetPut},
          {2, "Attributes", GetPut},
          {4, "Select", Method},
          {5, "LineColor", GetPut},
          {6, "Type", GetPut},
          {7, "ParentAnnotations", GetPut},
          {8, "XML", GetPut},
          {9, "Selected", GetPut},
          {10, "AnnotationId", GetPut},
          {11, "Visible", GetPut},
          {12, "MarkupImagePath", GetPut},
          {13, "NewLayer", GetPut},
          {14, "ReadOnly", GetPut},
          {15, "Dirty", GetPut},
          {16, "InputAnnotationId", GetPut},
          {17, "Text", GetPut},
          {18, "Name", GetPut},
          {19, "Exported", GetPut},
          {20, "NameReadOnly", GetPut},
          {21, "LineColorReadOnly", GetPut},
          {22, "Incremental", GetPut},
          {23, "MacroName", GetPut},
          {24, "MacroId", GetPut},
          {25, "Plots", Get},
          {26, "DataServerVersion", Get}}},
        {"IAttributeHeader", com::make<CAttributeHeader>(),
         {{1, "Name", GetPut},
          {2, "ID", GetPut},
          {3, "ParentAttributeHeaders", GetPut},
          {4, "ColumnWidth", GetPut},
          {5, "XML", GetPut},
          {6, "Dirty", GetPut}}},
        {"IAttributeHeaders", com::make<CAttributeHeaders>(),
         {{1, "Item", GetPut},
          {2, "AddNew", Method},
          {3, "Count", Get},
          {4, "Remove", Method},
          {5, "Clear", Method},
          {6, "Add", Method},
          {7, "ParentRegions", GetPut},
          {8, "XML", GetPut},
          {9, "Dirty", GetPut},
          {10, "AddNew2", Method}}},
        {"IAnnotationLinks", com::make<CAnnotationLinks>(),
         {{3, "Count", Get},
          {5, "Item", GetPut},
          {6, "XML", GetPut},
          {7, "Remove", Method},
          {8, "AddNew", Method},
          {9, "Dirty", GetPut},
          {10, "FindAndRemove", Method},
          {11, "AnnotationsObj", GetPut},
          {12, "RemoveAll", Method}}},
        {"IAnnotationLink", com::make<CAnnotationLink>(),
         {{2, "ID", GetPut},
          {3, "TargetFilename", GetPut},
          {4, "XML", GetPut},
          {5, "LinkType", GetPut},
          {6, "Dirty", GetPut},
          {7, "SourceAnnotationId", GetPut},
          {8, "SourceRegionId", GetPut},
          {9, "TargetAnnotationId", GetPut},
          {10, "TargetRegionId", GetPut},
          {11, "LinkId", GetPut},
          {12, "LinkToId", GetPut}}},
    };
}

// Folds just the letters A to Z and so does not depend on the locale. For 'C' the sum is 67 - 65 +
// 97 = 99, which is 'c'.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

} // namespace

// Looks up the listed members in both directions, from id to entry and from name to id, and then
// compares totals, which also catches a table entry that has no row in the list.
TEST(AnnotationDispatchTest, EveryMemberByDispIdAndName)
{
    for (const Interface& itf : interfaces()) {
        SCOPED_TRACE(itf.name);
        const com::DispatchTable& table = itf.object->dispatchTable();
        EXPECT_EQ(table.problems(), "");
        EXPECT_STREQ(table.interfaceName(), itf.name);
        // Counts accessors, not members: the six GetPut members of IAttributeHeader make 12
        // entries.
        size_t expectedEntries = 0;
        for (const Member& m : itf.members) {
            SCOPED_TRACE(m.name);
            const std::pair<unsigned, com::InvokeKind> kinds[] = {{Get, com::InvokeKind::PropertyGet},
                                                                  {Put, com::InvokeKind::PropertyPut},
                                                                  {Method, com::InvokeKind::Method}};
            // Two outcomes are checked: a listed kind must be found, and a put on a member with
            // Get but no Put must be refused. Other pairings, such as a get on a method, pass
            // without a check.
            for (const auto& [bit, kind] : kinds) {
                // Starts as S_OK, so the refusal code expected below can come only from find.
                com::HResult why = com::S_OK;
                const com::DispatchEntry* e = table.find(m.id, kind, &why);
                if (m.access & bit) {
                    ++expectedEntries;
                    // Stops the test on null, since the entry is dereferenced on the next line.
                    ASSERT_NE(e, nullptr);
                    EXPECT_STREQ(e->name, m.name);
                } else if (kind == com::InvokeKind::PropertyPut && (m.access & Get)) {
                    // A read-only property refuses a put.
                    EXPECT_EQ(e, nullptr);
                    EXPECT_EQ(why, com::CTL_E_SETNOTSUPPORTED);
                }
            }
            EXPECT_EQ(table.idOfName(m.name).value, m.id);
            // The lower-case spelling must lead to the same id, so names are matched without
            // regard to case.
            EXPECT_EQ(com::getIDsOfNames(*itf.object, lower(m.name)).value, m.id);
        }
        EXPECT_EQ(table.entries().size(), expectedEntries);
    }
}

// The steps build on one another: the layer added first is then written, read, fetched by index
// and used to reach its headers. The count at the end shows that the failed calls left the tree
// with that one layer.
TEST(AnnotationDispatchTest, CallsThroughTheDispatcher)
{
    using com::InvokeKind;
    // Declared before the root and so destroyed after it, which keeps the address given to
    // setOwner valid for as long as the root lives.
    fakes::FakeAnnotationsOwner owner;
    owner.transform = 2;
    auto root = com::make<CAnnotations>();
    root->setOwner(&owner);

    std::vector<QVariant> none;
    const auto added = com::invoke(*root, "addnew", InvokeKind::Method, none);
    ASSERT_EQ(added.hr, com::S_OK);
    const com::DispatchPtr layer = com::toObject(added.value);
    ASSERT_TRUE(layer);

    std::vector<QVariant> name{QStringLiteral("late")};
    // 18 is the id of Name. Reading the value back through Text on the next line shows that both
    // members work on one string.
    EXPECT_EQ(com::invoke(*layer, 18, InvokeKind::PropertyPut, name).hr, com::S_OK);
    EXPECT_EQ(com::invoke(*layer, "TEXT", InvokeKind::PropertyGet).value.toString(), QStringLiteral("late"));
    // The colour arrives as text and has to be converted to a signed 32-bit number. -2147483640 is
    // 0x80000008, a colour with the high bit set.
    std::vector<QVariant> color{QStringLiteral("-2147483640")};
    EXPECT_EQ(com::invoke(*layer, "LineColor", InvokeKind::PropertyPut, color).hr, com::S_OK);
    EXPECT_EQ(root->Item(1).value->LineColor(), -2147483640);

    // Indexes start at 1, so this asks for the first layer, and the pointers must be equal: the
    // dispatcher hands out the layer itself and not a copy.
    std::vector<QVariant> index{1};
    const auto item = com::invoke(*root, 2, InvokeKind::PropertyGet, index);
    EXPECT_EQ(com::toObject(item.value).get(), layer.get());
    // With one layer in the tree, 5 is past the end. The answer is S_FALSE, a success code in COM,
    // together with an empty object, so a test for failure alone would not notice the missing
    // layer.
    std::vector<QVariant> outOfRange{5};
    const auto missing = com::invoke(*root, 2, InvokeKind::PropertyGet, outOfRange);
    EXPECT_EQ(missing.hr, com::S_FALSE);
    EXPECT_FALSE(com::toObject(missing.value));

    // By-reference arguments come back mapped.
    std::vector<QVariant> point{10.0, 20.0};
    // The vector is both input and output: the owner's mapping replaces 10 and 20 in place with
    // 990 and 580.
    EXPECT_EQ(com::invoke(*root, "TransformPoint", InvokeKind::Method, point).hr, com::S_OK);
    EXPECT_EQ(point[0].toDouble(), 990.0);
    EXPECT_EQ(point[1].toDouble(), 580.0);

    // The read-only Plots and the refused put.
    EXPECT_TRUE(com::toObject(com::invoke(*layer, "Plots", InvokeKind::PropertyGet).value));
    // A put takes its new value as an argument. The refusal is about the member, so an empty value
    // is enough here.
    std::vector<QVariant> nothing{QVariant()};
    EXPECT_EQ(com::invoke(*layer, "Plots", InvokeKind::PropertyPut, nothing).hr, com::CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(com::invoke(*layer, "NoSuchMember", InvokeKind::PropertyGet).hr, com::DISP_E_UNKNOWNNAME);

    // AddNew2 writes the number back into its second argument.
    root->setDataServerVersion(11001000);
    // Walks from the layer to its Regions and on to AttributeHeaders by name, turning each
    // returned variant into an object before the next call.
    const com::DispatchPtr headers = com::toObject(
        com::invoke(*com::toObject(com::invoke(*layer, "Regions", InvokeKind::PropertyGet).value), "AttributeHeaders",
                    InvokeKind::PropertyGet)
            .value);
    ASSERT_TRUE(headers);
    std::vector<QVariant> args{QStringLiteral("Area"), 0};
    // 10 is the id of AddNew2. The second argument goes in as 0 and holds -3 after the call.
    const auto header = com::invoke(*headers, 10, InvokeKind::Method, args);
    ASSERT_EQ(header.hr, com::S_OK);
    EXPECT_EQ(args[1].toInt(), -3);

    // A wrong object type is refused before the member runs.
    std::vector<QVariant> wrong{1, com::toVariant(headers)};
    // A put on Item takes the index first and the new object second. The headers collection is no
    // layer, so the call ends with a type mismatch and the layer at index 1 stays.
    EXPECT_EQ(com::invoke(*root, 2, InvokeKind::PropertyPut, wrong).hr, com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(root->Count(), 1);
}
