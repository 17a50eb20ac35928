/*
 * Checks CRegions, the 1-based collection of the regions of a layer: how it numbers regions, puts
 * them in and takes them out, and writes, reads and saves them. A RegionTestTree supplies the
 * root, the layer with id 3 and the fake owner that records invalidated areas. The data server
 * version given to the tree decides between the two ways of numbering, counting up from 1 or
 * counting down from -1. The helpers turn the collection into plain lists, so one comparison
 * covers order, count and values. Saving is tested as a cycle: take a snapshot, change something,
 * write the difference and apply a reply.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagelib/base/cXmlDomNode.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/tests/annotations/LateBoundCalls.h"
#include "viewport/tests/annotations/RegionTestTree.h"

using namespace annotations;
using annotations::fakes::LateBoundCall;
using annotations::fakes::RegionTestTree;

namespace {

// An empty position shows up as 0 and is not skipped, so the list has as many entries as the
// collection has positions.
std::vector<int32_t> ids(const CRegions& regions)
{
    std::vector<int32_t> out;
    for (const auto& r : regions.regions())
        out.push_back(r ? r->RegionId() : 0);
    return out;
}

std::vector<int32_t> displayIds(const CRegions& regions)
{
    std::vector<int32_t> out;
    for (const auto& r : regions.regions())
        out.push_back(r ? r->DisplayId() : 0);
    return out;
}

std::vector<std::string> headerNames(const CAttributeHeaders& headers)
{
    std::vector<std::string> out;
    for (const auto& h : headers.headers())
        out.push_back(h->Name().toStdString());
    return out;
}

// The target is fixed at 99/99, which matches no layer or region of these tests. A link can
// therefore be dropped only because of its source.
com::Ptr<CAnnotationLink> addLink(CAnnotations& root, int32_t layer, int32_t region)
{
    com::Ptr<CAnnotationLink> link = root.AnnotationLinks()->AddNew().value;
    link->setSourceAnnotationId(layer);
    link->setSourceRegionId(region);
    link->setTargetAnnotationId(99);
    link->setTargetRegionId(99);
    return link;
}

std::vector<int32_t> linkedRegions(CAnnotations& root)
{
    std::vector<int32_t> out;
    const auto links = root.AnnotationLinks();
    for (int32_t i = 1; i <= links->Count(); ++i)
        out.push_back(links->Item(i).value->SourceRegionId());
    return out;
}

} // namespace

// Version 0, the unknown version -1 and 10002000 itself all count up from 1.
TEST(RegionsTest, NumberingUpToVersion10002000)
{
    for (const int32_t version : {0, -1, 10002000}) {
        SCOPED_TRACE(version);
        RegionTestTree tree(version);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(tree.regions->AddNew().hr, com::S_OK);
        EXPECT_EQ(ids(*tree.regions), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(displayIds(*tree.regions), (std::vector<int32_t>{1, 2, 3}));
        // Ids 1 and 3 remain, so the next one is 3 + 1 = 4. The 2 that became free is not used
        // again.
        tree.regions->Remove(2);
        const auto r = tree.regions->AddNew().value;
        EXPECT_EQ(r->RegionId(), 4);
        EXPECT_EQ(r->DisplayId(), 4);
        // The largest id counts, not the count: lowering it frees the number again.
        r->setRegionId(0);
        EXPECT_EQ(tree.regions->GetNextRegionId(), 4);
        // The ids are now 1, -7 and 0. Negative ids do not count towards the largest, so the next
        // one is 1 + 1 = 2.
        tree.regions->Item(2).value->setRegionId(-7);
        EXPECT_EQ(tree.regions->GetNextRegionId(), 2);
    }
}

TEST(RegionsTest, TemporaryIdsFromVersion10002001)
{
    RegionTestTree tree(10002001);
    for (int i = 0; i < 3; ++i)
        tree.regions->AddNew();
    // Ids count down here, which keeps them apart from the positive ids that a reply hands out
    // later.
    EXPECT_EQ(ids(*tree.regions), (std::vector<int32_t>{-1, -2, -3}));

    // Reading two regions uses up -4 and -5; their Id attributes replace them.
    ASSERT_EQ(tree.regions->setXML(QStringLiteral("<Regions><Region Id=\"40\"/><Region/></Regions>")), com::S_OK);
    EXPECT_EQ(ids(*tree.regions), (std::vector<int32_t>{40, -5}));
    // Numbering runs on across setXML(): the first three regions are gone, but their numbers are
    // not given out again.
    EXPECT_EQ(tree.regions->AddNew().value->RegionId(), -6);
}

TEST(RegionsTest, VersionIsLearntOnce)
{
    RegionTestTree tree(0);
    EXPECT_EQ(tree.regions->DataServerVersion(), 0);
    // The collection was asked for its version before this line and keeps the 0 it found, so the
    // next region gets 1 and not -1. The version has to be on the root before the regions are
    // first used.
    tree.root->setDataServerVersion(10002001);
    EXPECT_EQ(tree.regions->DataServerVersion(), 0);
    EXPECT_EQ(tree.regions->AddNew().value->RegionId(), 1);

    // Without a root the version is -1, which numbers like the older versions.
    auto loose = com::make<CRegions>();
    EXPECT_EQ(loose->DataServerVersion(), -1);
    EXPECT_EQ(loose->GetNextRegionId(), 1);
}

TEST(RegionsTest, AddKeepsIdsAndFollowsTheLastDisplayNumber)
{
    RegionTestTree tree;
    tree.regions->AddNew().value->setDisplayId(12);
    auto r = com::make<CRegion>();
    r->setRegionId(7);
    ASSERT_EQ(tree.regions->Add(r.get()), com::S_OK);
    EXPECT_EQ(r->RegionId(), 7);
    // The region came without a display number and gets the last one plus one, 12 + 1 = 13.
    EXPECT_EQ(r->DisplayId(), 13);
    EXPECT_EQ(r->ParentRegions().get(), tree.regions.get());

    // The opposite case: the id is missing and becomes 7 + 1 = 8, while the display number 5 is
    // kept. The two numbers are filled in independently, each only where it is 0.
    auto unnumbered = com::make<CRegion>();
    unnumbered->setDisplayId(5);
    tree.regions->Add(unnumbered.get());
    EXPECT_EQ(unnumbered->RegionId(), 8);
    EXPECT_EQ(unnumbered->DisplayId(), 5);

    // Nothing is appended for null, so the count stays at the three regions added above.
    EXPECT_EQ(tree.regions->Add(nullptr), com::S_FALSE);
    EXPECT_EQ(tree.regions->Count(), 3);
}

TEST(RegionsTest, ItemGetAndPut)
{
    RegionTestTree tree;
    const auto a = tree.regions->AddNew().value;
    const auto b = tree.regions->AddNew().value;
    // With two regions these are the positions just before, just past and well outside the range.
    // A refused put leaves the dirty flag alone.
    for (const int32_t index : {0, 3, -1}) {
        SCOPED_TRACE(index);
        const auto got = tree.regions->Item(index);
        EXPECT_EQ(got.hr, com::S_FALSE);
        EXPECT_FALSE(got.value);
        tree.regions->setDirty(0);
        EXPECT_EQ(tree.regions->setItem(index, a.get()), com::S_FALSE);
        EXPECT_EQ(tree.regions->Dirty(), 0);
    }

    // The region already in place stays, attached, with its ids.
    tree.regions->setDirty(0);
    // The old and the new region are the same object here. If the old one were detached after the
    // new one is attached, the region would end up in the collection without a parent.
    EXPECT_EQ(tree.regions->setItem(2, b.get()), com::S_OK);
    EXPECT_EQ(tree.regions->Item(2).value.get(), b.get());
    EXPECT_EQ(b->ParentRegions().get(), tree.regions.get());
    EXPECT_EQ(b->RegionId(), 2);
    EXPECT_EQ(tree.regions->Dirty(), 1);

    // A new region replaces the old one, which is detached; the new one is numbered.
    auto c = com::make<CRegion>();
    tree.regions->setItem(1, c.get());
    EXPECT_FALSE(a->ParentRegions());
    EXPECT_EQ(c->RegionId(), 3);
    // Unlike Add(), a put fills in the missing id but no display number.
    EXPECT_EQ(c->DisplayId(), 0);

    // None leaves an empty position that every walk skips.
    tree.regions->setItem(1, nullptr);
    EXPECT_EQ(tree.regions->Count(), 2);
    EXPECT_EQ(tree.regions->Item(1).hr, com::S_FALSE);
    // The blank after "<Region" keeps the enclosing "<Regions>" tag out of the count.
    EXPECT_EQ(tree.regions->XML().count(QStringLiteral("<Region ")), 1);
    EXPECT_EQ(tree.regions->AddNew().value->DisplayId(), 3);
}

TEST(RegionsTest, RemovingTheSelectedRegion)
{
    RegionTestTree tree;
    tree.regions->AddNew();
    const auto r = tree.regions->AddNew().value;
    r->Select();
    // Cleared so that the count below holds the invalidation of Remove() alone.
    tree.owner.invalidated.clear();
    EXPECT_EQ(tree.regions->Remove(2), com::S_OK);
    EXPECT_FALSE(tree.regions->SelectedRegion());
    // The collection forgets its selected region, but the flag of the removed region itself stays
    // set.
    EXPECT_EQ(r->Selected(), 1);
    EXPECT_FALSE(r->ParentRegions());
    EXPECT_EQ(tree.regions->Count(), 1);
    EXPECT_EQ(tree.owner.invalidated.size(), 1u);

    // One region is left, so both positions are out of range. Remove() still returns S_OK, marks
    // the collection dirty and invalidates once, although it takes nothing out; setItem() answers
    // such an index with S_FALSE.
    for (const int32_t index : {0, 2}) {
        tree.regions->setDirty(0);
        tree.owner.invalidated.clear();
        EXPECT_EQ(tree.regions->Remove(index), com::S_OK);
        EXPECT_EQ(tree.regions->Count(), 1);
        EXPECT_EQ(tree.regions->Dirty(), 1);
        EXPECT_EQ(tree.owner.invalidated.size(), 1u);
    }
}

TEST(RegionsTest, RemoveDropsTheRegionsLinks)
{
    RegionTestTree tree;
    tree.add(rtPolygon, {});
    tree.add(rtPolygon, {});
    addLink(*tree.root, 3, 1);
    addLink(*tree.root, 3, 2);
    // The same region id under another layer. This link must survive, which shows that layer and
    // region are compared together.
    addLink(*tree.root, 4, 1);
    tree.regions->Remove(1);
    EXPECT_EQ(linkedRegions(*tree.root), (std::vector<int32_t>{2, 1}));
}

TEST(RegionsTest, RereadingKeepsTheLinksOfRegionsThatComeBack)
{
    RegionTestTree tree;
    tree.add(rtPolygon, {});
    tree.add(rtPolygon, {});
    addLink(*tree.root, 3, 1);
    addLink(*tree.root, 3, 2);
    // Both old regions are replaced, but an id 1 is present again after reading, so its link
    // stays, and the link of region 2 goes. Dropping links while the old regions are taken out
    // would lose both.
    ASSERT_EQ(tree.regions->setXML(QStringLiteral("<Regions><Region Id=\"1\"/></Regions>")), com::S_OK);
    EXPECT_EQ(ids(*tree.regions), (std::vector<int32_t>{1}));
    EXPECT_EQ(linkedRegions(*tree.root), (std::vector<int32_t>{1}));
}

TEST(RegionsTest, XmlOfAnEmptyCollection)
{
    RegionTestTree tree;
    // The headers are written even when there is no region, so the text of an empty collection is
    // not just a pair of tags.
    const QString headers = tree.regions->AttributeHeaders()->XML();
    EXPECT_EQ(tree.regions->XML(), QStringLiteral("<Regions>") + headers + QStringLiteral("</Regions>"));
}

TEST(RegionsTest, MalformedTextLeavesTheRegions)
{
    RegionTestTree tree;
    tree.add(rtPolygon, {{1, 2}});
    tree.regions->setDirty(0);
    const QString before = tree.regions->XML();
    // The second text starts out correctly but is never closed. It must fail as a whole, before
    // the existing region is given up.
    for (const char* text : {"not xml", "<Regions><Region>"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tree.regions->setXML(QString::fromUtf8(text)), com::S_FALSE);
        EXPECT_EQ(tree.regions->XML(), before);
        EXPECT_EQ(tree.regions->Dirty(), 0);
    }
}

TEST(RegionsTest, ReadingReplacesRegionsAndKeepsHeadersWithoutAnElement)
{
    RegionTestTree tree;
    tree.add(rtPolygon, {{1, 2}});
    // Fills the headers, so that the comparison after reading can show that they were kept.
    tree.regions->DefaultHeaders();
    const QString headers = tree.regions->AttributeHeaders()->XML();
    ASSERT_EQ(tree.regions->setXML(QStringLiteral(
                  "<Doc><Regions><!-- note --><Region Id=\"9\" Selected=\"1\"/>text<Other/><Region Id=\"2\"/></Regions>"
                  "<Regions><Region/></Regions></Doc>")),
              com::S_OK);
    // The first Regions element is used wherever it stands, and the second one is ignored. Inside
    // it the comment, the text and the element with another name are passed over. A missing
    // DisplayId is filled in by counting from 1 again.
    EXPECT_EQ(ids(*tree.regions), (std::vector<int32_t>{9, 2}));
    EXPECT_EQ(displayIds(*tree.regions), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(tree.regions->SelectedRegion().get(), tree.regions->Item(1).value.get());
    EXPECT_EQ(tree.regions->AttributeHeaders()->XML(), headers);
    EXPECT_EQ(tree.regions->Dirty(), 1);

    // A document without a Regions element empties the collection.
    ASSERT_EQ(tree.regions->setXML(QStringLiteral("<Other/>")), com::S_OK);
    EXPECT_EQ(tree.regions->Count(), 0);
    EXPECT_FALSE(tree.regions->SelectedRegion());
}

TEST(RegionsTest, DefaultHeadersGoFirst)
{
    RegionTestTree tree;
    auto headers = com::make<CAttributeHeaders>();
    headers->AddNew(QStringLiteral("5"), QStringLiteral("Mine"));
    // Cleared after adding the header, so that the check below shows that DefaultHeaders() puts in
    // four more without marking the list dirty.
    headers->setDirty(0);
    tree.regions->setAttributeHeaders(headers.get());
    ASSERT_EQ(tree.regions->DefaultHeaders(), com::S_OK);
    // The defaults go in front of a header that is already there, in a fixed order that does not
    // follow their ids: 9999, 9997, 9996, 9998.
    EXPECT_EQ(headerNames(*headers), (std::vector<std::string>{"Region", "Length", "Area", "Text", "Mine"}));
    std::vector<std::string> headerIds;
    for (const auto& h : headers->headers())
        headerIds.push_back(h->ID().toStdString());
    EXPECT_EQ(headerIds, (std::vector<std::string>{"9999", "9997", "9996", "9998", "5"}));
    EXPECT_EQ(headers->Dirty(), 0);

    // Nothing moves once they are in place.
    tree.regions->DefaultHeaders();
    EXPECT_EQ(headers->Count(), 5);
}

TEST(RegionsTest, DirtyPropagation)
{
    RegionTestTree tree;
    const auto a = tree.add(rtPolygon, {{1, 1}});
    const auto b = tree.add(rtPolygon, {{1, 1}});
    tree.regions->setDirty(0);
    EXPECT_EQ(tree.regions->Dirty(), 0);
    // The change is made two levels down, on the attributes of one region, and must still be
    // visible on the collection.
    b->Attributes()->AddNew(QStringLiteral("9999"), QStringLiteral("x"));
    EXPECT_EQ(tree.regions->Dirty(), 1);
    // The value is kept as given and not turned into 1.
    tree.regions->setDirty(-1);
    EXPECT_EQ(tree.regions->Dirty(), -1);
    tree.regions->setDirty(0);
    EXPECT_EQ(tree.regions->Dirty(), 0);
    // Clearing works downwards: both regions and the headers are reset along with the collection.
    EXPECT_EQ(a->Dirty(), 0);
    EXPECT_EQ(b->Dirty(), 0);
    EXPECT_EQ(tree.regions->AttributeHeaders()->Dirty(), 0);
}

TEST(RegionsTest, SavedState)
{
    RegionTestTree tree(10002001);
    const auto kept = tree.add(rtPolygon, {{0, 0}, {10, 0}, {0, 10}});
    const auto gone = tree.add(rtPolygon, {{5, 5}});
    // Positive ids make the two regions look like saved ones; the -1 and -2 they were created with
    // would mark them as new.
    kept->setRegionId(5);
    gone->setRegionId(6);
    kept->Attributes()->AddNew(QStringLiteral("9999"), QStringLiteral("a")).value->setdbId(42);

    CRegions::Info info;
    tree.regions->MakeInfo(info);
    EXPECT_TRUE(tree.regions->MatchesInfo(info));
    // The write calls append, so these strings have to be cleared before they are used again once
    // they hold something.
    std::string deleted, changed;
    tree.regions->WriteDeletedXML(info, deleted);
    tree.regions->WriteChangedXML(info, changed);
    EXPECT_EQ(deleted, "");
    EXPECT_EQ(changed, "");

    tree.regions->Remove(2);
    // Takes the next temporary id, which is what marks it as new for WriteChangedXML().
    const auto fresh = tree.add(rtPolyline, {});
    EXPECT_FALSE(tree.regions->MatchesInfo(info));
    tree.regions->WriteDeletedXML(info, deleted);
    EXPECT_EQ(deleted, "<Regions><Region Id=\"6\" /></Regions>");

    // A new region (temporary id) goes out whole; the unchanged one not at all.
    tree.regions->WriteChangedXML(info, changed);
    EXPECT_EQ(changed, "<Regions>" + fresh->XML().toStdString() + "</Regions>");

    // Only an attribute of the kept region changed: its id, the attributes, no vertices.
    tree.regions->Remove(2);
    // The new region has been removed again, so the kept one is the one difference left to write.
    kept->Attributes()->Item(1).value->setValue(QStringLiteral("b"));
    changed.clear();
    tree.regions->WriteChangedXML(info, changed);
    EXPECT_EQ(changed, "<Regions><Region Id=\"5\"><Attributes>" + kept->Attributes()->Item(1).value->XML().toStdString() +
                           "</Attributes></Region></Regions>");

    // A removed attribute of a kept region.
    kept->Attributes()->Remove(1);
    deleted.clear();
    tree.regions->WriteDeletedXML(info, deleted);
    // The attribute is named by its dbId, 42. Region 6 is listed again because writing does not
    // alter the snapshot, and it is still missing compared with that.
    EXPECT_EQ(deleted, "<Regions><Region Id=\"5\"><Attributes><Attribute Id=\"42\" /></Attributes></Region>"
                       "<Region Id=\"6\" /></Regions>");
}

TEST(RegionsTest, ApplySavedXmlNumbersNewRegionsInOrder)
{
    RegionTestTree tree(10002001);
    const auto a = tree.add(rtPolygon, {});
    const auto b = tree.add(rtPolygon, {});
    const auto c = tree.add(rtPolygon, {});
    // Gives the first region a saved id, so that the reply can be matched to it by number while
    // the other two wait for theirs.
    a->setRegionId(5);
    EXPECT_EQ(ids(*tree.regions), (std::vector<int32_t>{5, -2, -3}));
    cXmlDomResult parsed;
    // The reply is matched in mixed letter case. Id 5 finds its region, the element without an Id
    // is skipped, and 40 and 41 go to the temporary regions -2 and -3 in order. 42 is left over
    // and has no effect.
    const cXmlDomNode reply = cXmlDomNode::parseString(
        "<regions><REGION Id=\"5\" InputRegionId=\"17\"/><Region/><Region Id=\"40\"/><Region Id=\"41\"/>"
        "<Region Id=\"42\"/></regions>",
        nullptr, &parsed);
    ASSERT_EQ(parsed.code, 0);
    EXPECT_TRUE(tree.regions->ApplySavedXML(reply));
    EXPECT_EQ(ids(*tree.regions), (std::vector<int32_t>{5, 40, 41}));
    EXPECT_EQ(a->InputRegionId(), 17);
    // Applying the reply does not clear the dirty flag.
    EXPECT_EQ(b->Dirty(), 1);
}

TEST(RegionsTest, ManyRegions)
{
    // A layer of an analysis can hold 100000 regions: numbering, writing and reading them must
    // not walk the collection once per region.
    constexpr int kCount = 100000;
    RegionTestTree tree;
    for (int i = 0; i < kCount; ++i)
        tree.regions->AddNew().value->AddVertex(i, i);
    // A walk over the collection for each new region would add up to about five billion steps by
    // this point.
    EXPECT_EQ(tree.regions->Item(kCount).value->RegionId(), kCount);
    const QString text = tree.regions->XML();

    const auto other = tree.root->AddNew().value->Regions();
    ASSERT_EQ(other->setXML(text), com::S_OK);
    ASSERT_EQ(other->Count(), kCount);
    EXPECT_EQ(other->Item(kCount).value->RegionId(), kCount);
    EXPECT_EQ(other->Item(kCount).value->DisplayId(), kCount);
    EXPECT_EQ(other->GetNextRegionId(), kCount + 1);
    while (other->Count() > kCount - 10)
        other->Remove(other->Count());
    // Ten regions were taken off the end, so the largest id is 99990 and the next one 99991. The
    // largest id has to be kept right when its region is removed.
    EXPECT_EQ(other->GetNextRegionId(), kCount - 9);
}

TEST(RegionsTest, LateBound)
{
    using com::InvokeKind;
    using fakes::equals;
    RegionTestTree tree;
    const auto first = tree.add(rtPolygon, {{1, 1}});
    const auto obj = com::toVariant(com::DispatchPtr(first.get()));
    const auto headers = com::toVariant(com::DispatchPtr(tree.regions->AttributeHeaders().get()));
    const auto layer = com::toVariant(com::DispatchPtr(tree.layer.get()));
    const auto root = com::toVariant(com::DispatchPtr(tree.root.get()));
    const auto isRegion = [](const QVariant& v) { EXPECT_TRUE(dynamic_cast<CRegion*>(com::toObject(v).get())); };
    // The calls share one collection, so their order matters. AddNew provides the second region
    // that Count expects and Remove(2) takes out, puts come before the gets that check them, and
    // the XML put, which replaces the regions, follows the checks on the first region.
    fakes::runLateBoundCalls(*tree.regions, {
        {1, "Item", InvokeKind::PropertyGet, {1}, equals(obj)},
        {1, "Item", InvokeKind::PropertyPut, {1, obj}},
        {2, "AddNew", InvokeKind::Method, {}, isRegion},
        {3, "Count", InvokeKind::PropertyGet, {}, [](const QVariant& v) { EXPECT_GE(v.toInt(), 2); }},
        {4, "Remove", InvokeKind::Method, {2}},
        {5, "SelectedRegion", InvokeKind::PropertyPut, {obj}},
        {5, "SelectedRegion", InvokeKind::PropertyGet, {}, equals(obj)},
        {6, "AttributeHeaders", InvokeKind::PropertyPut, {headers}},
        {6, "AttributeHeaders", InvokeKind::PropertyGet, {}, equals(headers)},
        {7, "ParentAnnotation", InvokeKind::PropertyPut, {layer}},
        {7, "ParentAnnotation", InvokeKind::PropertyGet, {}, equals(layer)},
        {8, "Add", InvokeKind::Method, {com::toVariant(com::DispatchPtr(com::make<CRegion>().get()))}},
        {9, "XML", InvokeKind::PropertyGet, {}, [](const QVariant& v) { EXPECT_TRUE(v.toString().startsWith("<Regions>")); }},
        {9, "XML", InvokeKind::PropertyPut, {QStringLiteral("<Regions><Region/></Regions>")}},
        {10, "Dirty", InvokeKind::PropertyPut, {0}},
        {10, "Dirty", InvokeKind::PropertyGet, {}, equals(0)},
        {11, "AnnotationsObj", InvokeKind::PropertyPut, {root}},
        {11, "AnnotationsObj", InvokeKind::PropertyGet, {}, equals(root)},
        {12, "GetNextRegionId", InvokeKind::Method, {}, [](const QVariant& v) { EXPECT_GT(v.toInt(), 0); }},
        {13, "DefaultHeaders", InvokeKind::Method},
        {14, "DataServerVersion", InvokeKind::PropertyGet, {}, equals(0)},
    });
    // Read-only members refuse a put; unknown members are reported.
    QVariant value(5);
    // 3 is the number of Count, as in the table above.
    EXPECT_EQ(com::invoke(*tree.regions, 3, InvokeKind::PropertyPut, std::span<QVariant>(&value, 1)).hr,
              com::CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(com::getIDsOfNames(*tree.regions, "NoSuchMember").hr, com::DISP_E_UNKNOWNNAME);
}

TEST(RegionsTest, BackPointersNeverOutliveTheirTarget)
{
    // Scripts may point a region or an attribute list at any object; once that object is gone
    // the back pointer reads as none instead of leading to freed memory.
    auto region = com::make<CRegion>();
    auto regions = com::make<CRegions>();
    region->setParentRegions(regions.get());
    // The region was not added to the collection; setting the parent is enough to give it the next
    // id.
    EXPECT_EQ(region->RegionId(), 1);
    // Drops the last reference, so the collection goes away although the region still points to
    // it. The back pointer must not keep its target alive.
    regions.reset();
    EXPECT_FALSE(region->ParentRegions());
    // Selecting and writing have to work without a parent. With no owner to ask for the microns
    // per pixel, the micron attributes are left out.
    EXPECT_EQ(region->Select(), com::S_OK);
    EXPECT_EQ(region->XML().count(QStringLiteral("LengthMicrons")), 0);

    auto attributes = com::make<CAttributes>();
    auto owner = com::make<CRegion>();
    attributes->setParentRegion(owner.get());
    owner.reset();
    EXPECT_FALSE(attributes->ParentRegion());
    // A list whose region is gone still accepts new attributes, and they get the dbId 0.
    EXPECT_EQ(attributes->AddNew({}, {}).value->dbId(), 0);

    auto attribute = com::make<CAttribute>();
    auto list = com::make<CAttributes>();
    attribute->setParentAttributes(list.get());
    list.reset();
    EXPECT_FALSE(attribute->ParentAttributes());
}
