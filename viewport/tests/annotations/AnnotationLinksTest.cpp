/*
 * Tests single links and the collection that holds them: numbering, text form, removal, the dirty
 * flag and the merging of saved ids. The id of a new link depends on the data server version of
 * the root, so wiredLinks ties collection and root together before links are added.
 */
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "base/cXmlDomNode.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"

using namespace annotations;

namespace {

// Returns the root's own collection, so links added to it also show up in the root's XML.
com::Ptr<CAnnotationLinks> wiredLinks(const com::Ptr<CAnnotations>& root)
{
    const auto links = root->AnnotationLinks();
    links->setAnnotationsObj(root.get());
    return links;
}

} // namespace

TEST(AnnotationLinksTest, NumberingOfNewLinks)
{
    // The version decides the sign of ID: 0 gives 1 and 2, while 10002001 gives -1 and -2. LinkId
    // counts 1, 2 in both cases.
    for (const auto& [version, first, second] : {std::tuple{0, 1, 2}, std::tuple{10002001, -1, -2}}) {
        SCOPED_TRACE(version);
        auto root = com::make<CAnnotations>();
        root->setDataServerVersion(version);
        const auto links = wiredLinks(root);
        const auto a = links->AddNew().value;
        const auto b = links->AddNew().value;
        EXPECT_EQ(a->LinkId(), 1);
        EXPECT_EQ(b->LinkId(), 2);
        EXPECT_EQ(a->ID(), first);
        EXPECT_EQ(b->ID(), second);
        // Raising b to 5 makes the next LinkId 6 and not 3, so numbers already in use are taken
        // into account.
        b->setLinkId(5);
        EXPECT_EQ(links->AddNew().value->LinkId(), 6);
    }
}

TEST(AnnotationLinksTest, LinkElement)
{
    auto link = com::make<CAnnotationLink>();
    link->setID(4);
    link->setLinkType(QStringLiteral("a&b"));
    link->setLinkId(2);
    link->setSourceAnnotationId(3);
    link->setTargetRegionId(-4);
    // Of the four source and target ids just the positive 3 is written: -4 and the two unset ones
    // are left out. LinkToId and TargetFilename appear even when they are 0 and empty.
    EXPECT_EQ(link->XML().toStdString(),
              "<Link Id=\"4\" LinkType=\"a&amp;b\" LinkId=\"2\" LinkToId=\"0\"\n TargetFilename=\"\"\n"
              " SourceAnnotationId=\"3\"/>\n");
    link->setSourceRegionId(7);
    link->setTargetAnnotationId(8);
    link->setTargetRegionId(9);
    link->setTargetFilename(QStringLiteral("x&y.xml"));
    EXPECT_EQ(link->XML().toStdString(),
              "<Link Id=\"4\" LinkType=\"a&amp;b\" LinkId=\"2\" LinkToId=\"0\"\n TargetFilename=\"x&amp;y.xml\"\n"
              " SourceAnnotationId=\"3\" SourceRegionId=\"7\"\n TargetAnnotationId=\"8\" TargetRegionId=\"9\"/>\n");

    auto copy = com::make<CAnnotationLink>();
    ASSERT_EQ(copy->setXML(link->XML()), com::S_OK);
    EXPECT_EQ(copy->XML().toStdString(), link->XML().toStdString());
    EXPECT_EQ(copy->Dirty(), 1);
}

TEST(AnnotationLinksTest, CollectionElementRoundTrip)
{
    auto root = com::make<CAnnotations>();
    const auto links = wiredLinks(root);
    // A collection without links writes no element at all, so the text is empty.
    EXPECT_EQ(links->XML(), QString());
    // Four links are in place before the read and three after it, so setXML replaces the content
    // and does not append.
    for (int i = 0; i < 4; ++i)
        links->AddNew().value->setSourceRegionId(i + 1);
    ASSERT_EQ(links->setXML(QStringLiteral("<AnnotationLinks><Link Id=\"10\" LinkId=\"3\"/><Link Id=\"11\"/>"
                                           "<Link SourceRegionId=\"12\"/></AnnotationLinks>")),
              com::S_OK);
    ASSERT_EQ(links->Count(), 3);
    EXPECT_EQ(links->Item(1).value->ID(), 10);
    EXPECT_EQ(links->Item(2).value->ID(), 11);
    // The second element has no LinkId and gets 4, the number after the 3 that was read before it.
    EXPECT_EQ(links->Item(2).value->LinkId(), 4);
    EXPECT_EQ(links->Item(3).value->SourceRegionId(), 12);

    // The links travel inside the root's document.
    const QString text = root->XML();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<Annotations>\n<AnnotationLinks>\n<Link Id=\"10\""))) << text.toStdString();
    auto copy = com::make<CAnnotations>();
    wiredLinks(copy);
    ASSERT_EQ(copy->setXML(text), com::S_OK);
    EXPECT_EQ(copy->XML().toStdString(), text.toStdString());
}

TEST(AnnotationLinksTest, RemovalAndDirty)
{
    auto root = com::make<CAnnotations>();
    const auto links = wiredLinks(root);
    links->AddNew().value->setLinkId(7);
    links->AddNew().value->setLinkId(7);
    links->setDirty(0);
    EXPECT_EQ(links->Dirty(), 0);
    // Both links carry 7, and one call removes one of them.
    EXPECT_EQ(links->FindAndRemove(7), com::S_OK);
    EXPECT_EQ(links->Count(), 1);
    EXPECT_EQ(links->Dirty(), 1);
    links->setDirty(0);
    // Finding nothing still returns S_OK but leaves the dirty flag alone, unlike Remove with an
    // index out of range below.
    EXPECT_EQ(links->FindAndRemove(8), com::S_OK);
    EXPECT_EQ(links->Dirty(), 0);
    EXPECT_EQ(links->Remove(0), com::S_OK);
    EXPECT_EQ(links->Count(), 1);
    EXPECT_EQ(links->Dirty(), 1);
    EXPECT_EQ(links->Item(2).hr, com::S_FALSE);
    // Null is accepted and leaves an empty entry. Item reports S_FALSE for it and the writer skips
    // it, but the enclosing tags are still written.
    EXPECT_EQ(links->setItem(1, nullptr), com::S_OK);
    EXPECT_EQ(links->Item(1).hr, com::S_FALSE);
    EXPECT_EQ(links->XML().toStdString(), "<AnnotationLinks>\n</AnnotationLinks>\n");
}

TEST(AnnotationLinksTest, SavedState)
{
    auto root = com::make<CAnnotations>();
    root->setDataServerVersion(10002001);
    const auto links = wiredLinks(root);
    // The ids are now 4, -2 and -3; the negative ones are still waiting for a saved number.
    links->AddNew().value->setID(4);
    links->AddNew();  // -2
    links->AddNew();  // -3
    CAnnotationLinks::InfoList saved;
    links->MakeInfo(saved);
    EXPECT_TRUE(links->MatchesInfo(saved));

    const cXmlDomNode reply =
        cXmlDomNode::parseString("<AnnotationLinks><link Id=\"15\"/><Link/><Link Id=\"4\"/></AnnotationLinks>");
    ASSERT_FALSE(reply.isEmpty());
    // The reply's 4 already belongs to the first link, so 15 goes to the first negative id, -2.
    // Nothing is left for -3, which stays. The lower-case element is accepted as well.
    links->ApplySavedXML(reply);
    EXPECT_EQ(links->Item(1).value->ID(), 4);
    EXPECT_EQ(links->Item(2).value->ID(), 15);
    EXPECT_EQ(links->Item(3).value->ID(), -3);
    // Applying the same reply again changes nothing, because 4 and 15 are both in use by now.
    links->ApplySavedXML(reply);
    EXPECT_EQ(links->Item(3).value->ID(), -3);
    EXPECT_FALSE(links->MatchesInfo(saved));
    // Texts are not part of the saved state.
    saved.clear();
    links->MakeInfo(saved);
    links->Item(1).value->setLinkType(QStringLiteral("changed"));
    EXPECT_TRUE(links->MatchesInfo(saved));
}
