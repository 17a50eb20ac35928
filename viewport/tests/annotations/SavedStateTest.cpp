// The saved state of the layers and of the root: the comparison with the tree, the deleted and
// changed texts of the incremental save, and the merge of the data server's reply.
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/cXmlDomNode.h"
#include "testing/TempEnv.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

using namespace annotations;

namespace {

// Lowest server version at which loading a file leaves the saved state as it was.
// FileLoadOnARecentServerKeepsThePreviousSavedState runs with this value and with one less to pin
// down both sides of the limit.
constexpr int32_t kIncrementalServer = 11001000;

// The id decides how a save treats the layer: the tests pass a negative id for a layer the server
// has not numbered yet and a positive one for a numbered layer. Type "7" makes a track, which
// skipTracks can leave out.
com::Ptr<CAnnotation> addLayer(CAnnotations& root, int32_t id, const char* type = "4")
{
    com::Ptr<CAnnotation> layer = root.AddNew().value;
    layer->setAnnotationId(id);
    layer->setType(QString::fromLatin1(type));
    return layer;
}

// writeHead leaves the element open, so callers append "</Annotation>" themselves to get the
// expected text of a layer whose own fields changed.
std::string headOf(const CAnnotation& layer)
{
    std::string head;
    layer.writeHead(head);
    return head;
}

// Hands over the saved state even when it is null. NoSavedStateUntilTaken relies on that and
// expects an empty text, because without a record nothing can be known to be deleted.
std::string deletedText(const CAnnotations& root, bool skipTracks = false)
{
    std::string out;
    root.WriteDeletedXML(root.GetSavedState(), out, skipTracks);
    return out;
}

// Like deletedText, this may run without a saved state. Layers with a negative id are then still
// written whole, while numbered ones are left out.
std::string changedText(const CAnnotations& root, bool skipTracks = false)
{
    std::string out;
    root.WriteChangedXML(root.GetSavedState(), out, skipTracks);
    return out;
}

// Parses a reply's `Annotations` element and merges it into the root.
void applyReply(CAnnotations& root, const char* annotations)
{
    const cXmlDomNode node = cXmlDomNode::parseString(annotations);
    // A failed ASSERT returns from this helper but not from the calling test, which goes on with
    // an unmerged root. The macro also requires the helper to return void.
    ASSERT_FALSE(node.isEmpty()) << annotations;
    EXPECT_TRUE(root.ApplySavedXML(node));
}

// Dereferences the saved state, so the root must have one first, through TakeSavedState or a
// successful setXML. The result is 1 or 0 rather than a bool, hence the comparisons with
// EXPECT_EQ.
int32_t matches(const CAnnotations& root, bool skipTracks = false)
{
    return root.MatchesSavedState(*root.GetSavedState(), skipTracks);
}

// ---- One layer ----

class LayerSavedStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root->setDataServerVersion(kIncrementalServer);
        layer = addLayer(*root, 5);
        layer->setName(QStringLiteral("Tumour"));
        // The database id is what the server knows the attribute by. It comes back as Attribute
        // Id="42" in the deleted text once the attribute is gone.
        layer->Attributes()->AddNew(QStringLiteral("Area"), QStringLiteral("12")).value->setdbId(42);
        region = layer->Regions()->AddNew().value;
        region->setRegionId(8);
        region->AddVertexDbl(10, 20);
        // Must stay the last step: whatever is set after it would count as a change, and
        // FreshRecordMatchesAndWritesNothing would fail.
        layer->MakeInfo(info);
    }

    // Compares the live layer with the fixture's own record instead of the root's saved state, so
    // these tests see one layer's element without the enclosing root element.
    std::string deleted() const
    {
        std::string out;
        layer->WriteDeletedXML(info, out);
        return out;
    }
    std::string changed() const
    {
        std::string out;
        layer->WriteChangedXML(info, out);
        return out;
    }

    com::Ptr<CAnnotations> root = com::make<CAnnotations>();
    com::Ptr<CAnnotation> layer;
    com::Ptr<CRegion> region;
    // Filled once in SetUp and held by value. The tests change the live layer and compare it with
    // this record.
    CAnnotation::Info info;
};

TEST_F(LayerSavedStateTest, FreshRecordMatchesAndWritesNothing)
{
    EXPECT_TRUE(layer->MatchesInfo(info));
    EXPECT_EQ(deleted(), "");
    EXPECT_EQ(changed(), "");
    // Neither the dirty flag nor plots take part.
    layer->setDirty(0);
    // The returned plots are dropped on purpose. The point is that asking for them leaves the
    // record matching and the changed text empty.
    layer->Plots();
    EXPECT_TRUE(layer->MatchesInfo(info));
    EXPECT_EQ(changed(), "");
}

TEST_F(LayerSavedStateTest, OwnChangeWritesTheFullStartTagOnly)
{
    // Two fields change, yet the expected text carries every attribute of the start tag, since a
    // changed head is sent as a whole. InputAnnotationId travels as a child element, and the
    // unchanged attribute and region are absent.
    layer->setVisible(0);
    layer->setInputAnnotationId(9);
    EXPECT_FALSE(layer->OwnStateMatchesInfo(info));
    EXPECT_FALSE(layer->MatchesInfo(info));
    // LineColor, MacroName and others are not set by the fixture, so the literal also fixes the
    // values a new layer starts with. Changing such a default means changing this text.
    EXPECT_EQ(changed(), "<Annotation Id=\"5\" Name=\"Tumour\" ReadOnly=\"0\" NameReadOnly=\"0\" LineColorReadOnly=\"0\" "
                         "Incremental=\"0\" Type=\"4\" LineColor=\"2293538\" Visible=\"0\" Selected=\"0\" "
                         "MarkupImagePath=\"\" MacroName=\"\"><InputAnnotationId>9</InputAnnotationId></Annotation>");
    EXPECT_EQ(deleted(), "");
}

// The name becomes part of the generated test name, so it must be unique in the list and consist
// of letters, digits or underscores.
struct OwnChange {
    const char* name;
    std::function<void(CAnnotation&)> change;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages.
// Without it the struct would be shown as raw bytes.
void PrintTo(const OwnChange& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface is added to the existing fixture because that fixture already derives from
// testing::Test. TestWithParam would bring in a second Test base.
class LayerOwnChangeTest : public LayerSavedStateTest, public ::testing::WithParamInterface<OwnChange> {};

TEST_P(LayerOwnChangeTest, IsSeenAndSentWithTheNewValues)
{
    GetParam().change(*layer);
    EXPECT_FALSE(layer->MatchesInfo(info));
    // The expected head is written after the change, so it holds the new value. The closing tag
    // right behind it proves that the unchanged attribute and region are not sent along.
    EXPECT_EQ(changed(), headOf(*layer) + "</Annotation>");
}

// Each case touches one field of the head. NameLetterCase goes from "Tumour" to "tumour", which a
// comparison that ignores case would miss.
INSTANTIATE_TEST_SUITE_P(
    Fields, LayerOwnChangeTest,
    ::testing::Values(OwnChange{"Name", [](CAnnotation& l) { l.setName(QStringLiteral("Stroma")); }},
                      OwnChange{"NameLetterCase", [](CAnnotation& l) { l.setName(QStringLiteral("tumour")); }},
                      OwnChange{"Type", [](CAnnotation& l) { l.setType(QStringLiteral("7")); }},
                      OwnChange{"LineColor", [](CAnnotation& l) { l.setLineColor(255); }},
                      OwnChange{"MacroId", [](CAnnotation& l) { l.setMacroId(3); }},
                      OwnChange{"MarkupImagePath", [](CAnnotation& l) { l.setMarkupImagePath(QStringLiteral("m")); }},
                      OwnChange{"Incremental", [](CAnnotation& l) { l.setIncremental(1); }}),
    [](const ::testing::TestParamInfo<OwnChange>& p) { return std::string(p.param.name); });

TEST_F(LayerSavedStateTest, RegionChangeIsSentUnderTheBareStartTag)
{
    // The layer's own fields stay equal and just a child differs. OwnStateMatchesInfo therefore
    // holds while MatchesInfo fails, and the start tag shrinks to the id the server needs to find
    // the layer.
    region->setSelected(1);
    EXPECT_TRUE(layer->OwnStateMatchesInfo(info));
    EXPECT_FALSE(layer->MatchesInfo(info));
    // The inner text comes from the region collection's own writer, so this test fixes the nesting
    // and not the format of a region.
    std::string regions;
    layer->Regions()->WriteChangedXML(*info.regions, regions);
    // Guards against a hollow pass: with an empty region text the comparison below would accept a
    // layer element with nothing in it.
    ASSERT_FALSE(regions.empty());
    EXPECT_EQ(changed(), "<Annotation Id=\"5\">" + regions + "</Annotation>");
}

TEST_F(LayerSavedStateTest, RecordIsACopyThatLaterChangesDoNotReach)
{
    // Both edits go to the live objects. If the record shared them, it would change too, the
    // comparison would find no difference and the edits would never be sent.
    layer->Attributes()->Item(1).value->setValue(QStringLiteral("13"));
    region->AddVertexDbl(30, 40);
    // The recorded children are optional, so their presence is asserted before they are
    // dereferenced, and their size before index 0 is used.
    ASSERT_TRUE(info.attributes.has_value());
    ASSERT_EQ(info.attributes->size(), 1u);
    ASSERT_TRUE(info.regions.has_value());
    ASSERT_EQ(info.regions->regions.size(), 1u);
    // The live region has two vertices by now, while the record still has the single one from
    // SetUp.
    EXPECT_EQ(info.regions->regions[0].vertices.size(), 1u);
    EXPECT_FALSE(layer->MatchesInfo(info));
    // Changed attribute and changed region, no head.
    const std::string text = changed();
    // rfind with start position 0 can match at the very beginning only, so this is a prefix test.
    // It shows the bare start tag and that attributes come before regions.
    EXPECT_EQ(text.rfind("<Annotation Id=\"5\"><Attributes>", 0), 0u) << text;
    EXPECT_NE(text.find("<Regions>"), std::string::npos) << text;
}

TEST_F(LayerSavedStateTest, DeletedAttributeAndRegionAreListedUnderTheLayer)
{
    // Collections count from 1. After both removals the ids 42 and 8 can be found in the record
    // but no longer in the layer's collections, so the deleted text has to take them from there.
    layer->Attributes()->Remove(1);
    layer->Regions()->Remove(1);
    EXPECT_EQ(deleted(), "<Annotation Id=\"5\"><Attributes><Attribute Id=\"42\" /></Attributes>"
                         "<Regions><Region Id=\"8\" /></Regions></Annotation>");
}

// inputAnnotationId is the value expected after the merge into a layer that starts with 7.
struct ReplyCase {
    const char* name;
    const char* element;
    int32_t inputAnnotationId;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no root: ApplySavedXML works here on a layer that belongs to no collection.
class LayerReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LayerReplyTest, InputAnnotationIdFollowsTheReplyText)
{
    auto layer = com::make<CAnnotation>();
    // Starting from 7 keeps three outcomes apart: a number taken from the reply, 0 for text that
    // is no number, and 7 for a value left alone.
    layer->setInputAnnotationId(7);
    const cXmlDomNode node = cXmlDomNode::parseString(GetParam().element);
    ASSERT_FALSE(node.isEmpty());
    EXPECT_TRUE(layer->ApplySavedXML(node));
    EXPECT_EQ(layer->InputAnnotationId(), GetParam().inputAnnotationId);
    // None of the replies has a Plots element, so the merge must not create plots.
    EXPECT_EQ(layer->plotsIfAny(), nullptr);
}

// Element names match without regard to case, and the number is read from the front of the text: "
// -4x" skips the blank, stops at the x and gives -4. Text without digits gives 0, whereas an empty
// or missing element keeps the old 7.
INSTANTIATE_TEST_SUITE_P(
    Replies, LayerReplyTest,
    ::testing::Values(ReplyCase{"Number", "<Annotation Id=\"1\"><InputAnnotationId>12</InputAnnotationId></Annotation>", 12},
                      ReplyCase{"LetterCase", "<Annotation><inputannotationid> -4x</inputannotationid></Annotation>", -4},
                      ReplyCase{"NotANumber", "<Annotation><InputAnnotationId>x</InputAnnotationId></Annotation>", 0},
                      ReplyCase{"NoText", "<Annotation><InputAnnotationId/></Annotation>", 7},
                      ReplyCase{"NoChild", "<Annotation Id=\"3\"/>", 7}),
    [](const ::testing::TestParamInfo<ReplyCase>& p) { return std::string(p.param.name); });

TEST(LayerReply, NumbersNewRegionsAndGivesPlots)
{
    auto root = com::make<CAnnotations>();
    root->setDataServerVersion(kIncrementalServer);
    const com::Ptr<CAnnotation> layer = addLayer(*root, 4);
    const com::Ptr<CRegion> region = layer->Regions()->AddNew().value;
    // A new region carries a negative id until the server numbers it. The test is meaningful only
    // from that state, since the reply's 77 must land on an unnumbered region.
    ASSERT_LT(region->RegionId(), 0);
    const cXmlDomNode node = cXmlDomNode::parseString(
        "<Annotation Id=\"4\"><Regions><Region Id=\"77\"/></Regions><Plots/></Annotation>");
    ASSERT_FALSE(node.isEmpty());
    layer->ApplySavedXML(node);
    EXPECT_EQ(region->RegionId(), 77);
    // Even an empty Plots element in the reply is enough for the layer to have plots afterwards.
    EXPECT_NE(layer->plotsIfAny(), nullptr);
}

// ---- The root ----

class RootSavedStateTest : public ::testing::Test {
protected:
    void SetUp() override { root->setDataServerVersion(kIncrementalServer); }

    com::Ptr<CAnnotations> root = com::make<CAnnotations>();
};

TEST_F(RootSavedStateTest, NoSavedStateUntilTaken)
{
    // Null here means that no state was taken, which differs from a state of an empty tree.
    EXPECT_EQ(root->GetSavedState(), nullptr);
    const com::Ptr<CAnnotation> fresh = addLayer(*root, -1);
    addLayer(*root, 6);
    // Without a saved state new layers go out whole and numbered ones not at all.
    EXPECT_EQ(deletedText(*root), "");
    EXPECT_EQ(changedText(*root), "<Annotations>" + fresh->XML().toStdString() + "</Annotations>");
    root->TakeSavedState();
    ASSERT_NE(root->GetSavedState(), nullptr);
    EXPECT_EQ(matches(*root), 1);
}

TEST_F(RootSavedStateTest, DocumentPutTakesTheSavedState)
{
    ASSERT_EQ(root->setXML(QStringLiteral("<Annotations><Annotation Id=\"5\" Name=\"a\"/>"
                                          "<Annotation Id=\"7\" Name=\"b\"/></Annotations>")),
              com::S_OK);
    // A successful setXML records the new tree itself, so the text just loaded counts as unchanged
    // without a call to TakeSavedState.
    ASSERT_NE(root->GetSavedState(), nullptr);
    EXPECT_EQ(root->GetSavedState()->layers.size(), 2u);
    EXPECT_EQ(matches(*root), 1);
    // A text that does not parse keeps tree and saved state.
    const CAnnotations::Info* state = root->GetSavedState();
    // The parse error is reported as S_FALSE, which by COM convention is still a success code, so
    // a caller has to compare with S_OK. The unchanged pointer below shows that no new state was
    // taken.
    EXPECT_EQ(root->setXML(QStringLiteral("<Annotations><Annotation")), com::S_FALSE);
    EXPECT_EQ(root->GetSavedState(), state);
}

TEST_F(RootSavedStateTest, RemovedLayerIsDeletedAndTheUnchangedOneNotSent)
{
    addLayer(*root, 5);
    addLayer(*root, 7);
    root->TakeSavedState();
    // Layer 7 moves up to position 1, where layer 5 was recorded. It is still not sent, so the
    // texts pair layers by id, while MatchesSavedState compares by position and returns 0.
    root->Remove(1);
    EXPECT_EQ(deletedText(*root), "<DeletedAnnotations><Annotation Id=\"5\" /></DeletedAnnotations>");
    EXPECT_EQ(changedText(*root), "");
    EXPECT_EQ(matches(*root), 0);
}

TEST_F(RootSavedStateTest, ChangesInsideKeptLayersAreNestedUnderTheirIds)
{
    const com::Ptr<CAnnotation> kept = addLayer(*root, 5);
    kept->Attributes()->AddNew(QStringLiteral("a"), QStringLiteral("1")).value->setdbId(30);
    const com::Ptr<CAnnotation> renamed = addLayer(*root, 6);
    root->TakeSavedState();
    // A removal inside a kept layer belongs to the deleted text, a rename to the changed text.
    // Each layer must show up in one of the two and not in the other.
    kept->Attributes()->Remove(1);
    renamed->setName(QStringLiteral("new name"));
    EXPECT_EQ(deletedText(*root), "<DeletedAnnotations><Annotation Id=\"5\"><Attributes><Attribute Id=\"30\" />"
                                  "</Attributes></Annotation></DeletedAnnotations>");
    EXPECT_EQ(changedText(*root), "<Annotations>" + headOf(*renamed) + "</Annotation></Annotations>");
}

TEST_F(RootSavedStateTest, ReplyNumbersNewLayersInCollectionOrder)
{
    // The unnumbered layers surround a numbered one, and -2 stands before -1, so neither the
    // position in the reply nor the order of the negative ids could give the expected result by
    // chance.
    const com::Ptr<CAnnotation> first = addLayer(*root, -2);
    const com::Ptr<CAnnotation> numbered = addLayer(*root, 9);
    const com::Ptr<CAnnotation> second = addLayer(*root, -1);
    // Id 9 belongs to an existing layer and is passed over, and so is the element without an id.
    // Then 50 goes to the first new layer, 51 to the second despite its lower-case element name,
    // and 52 finds no taker.
    applyReply(*root, "<Annotations><Annotation Id=\"9\"/><Annotation/><Annotation Id=\"50\"/>"
                      "<annotation Id=\"51\"/><Annotation Id=\"52\"/></Annotations>");
    EXPECT_EQ(first->AnnotationId(), 50);
    EXPECT_EQ(numbered->AnnotationId(), 9);
    EXPECT_EQ(second->AnnotationId(), 51);
    // An id for which nothing is left to number is dropped.
    EXPECT_EQ(root->Count(), 3);
}

TEST_F(RootSavedStateTest, NewLayerIsSentWholeAndTakesTheServersId)
{
    const com::Ptr<CAnnotation> fresh = addLayer(*root, -1);
    // The state now contains the layer under id -1. It must still be sent whole after the rename,
    // because the server does not know it yet and could not apply a bare head.
    root->TakeSavedState();
    fresh->setName(QStringLiteral("x"));
    EXPECT_EQ(changedText(*root), "<Annotations>" + fresh->XML().toStdString() + "</Annotations>");
    // The reply's element is merged into the layer it numbers, so the input id 3 arrives together
    // with the new id 42.
    applyReply(*root, "<Annotations><Annotation Id=\"42\"><InputAnnotationId>3</InputAnnotationId></Annotation>"
                      "</Annotations>");
    EXPECT_EQ(fresh->AnnotationId(), 42);
    EXPECT_EQ(fresh->InputAnnotationId(), 3);
}

TEST_F(RootSavedStateTest, SkippedTracksAreInNeitherText)
{
    const com::Ptr<CAnnotation> track = addLayer(*root, 5, "7");
    addLayer(*root, 6, "7");
    root->TakeSavedState();
    // One track is deleted and the other renamed, so each text would have something to say if
    // skipTracks were ignored.
    root->Remove(2);
    track->setName(QStringLiteral("moved"));
    EXPECT_EQ(deletedText(*root, true), "");
    EXPECT_EQ(changedText(*root, true), "");
    // The same tree and state now give both texts, which proves that the empty results above came
    // from the flag. It also shows that writing leaves the saved state in place.
    EXPECT_EQ(deletedText(*root, false), "<DeletedAnnotations><Annotation Id=\"6\" /></DeletedAnnotations>");
    EXPECT_EQ(changedText(*root, false), "<Annotations>" + headOf(*track) + "</Annotation></Annotations>");
}

// One edit of the tree together with the answer MatchesSavedState must give for it.
struct MatchCase {
    const char* name;
    // Changes the tree of layers 1 (id 1), 2 (id 2, a track) and 3 (id 3) after the snapshot.
    std::function<void(CAnnotations&)> change;
    bool skipTracks;
    int32_t expected;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class RootMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RootMatchTest, ComparesByPosition)
{
    auto root = com::make<CAnnotations>();
    addLayer(*root, 1);
    addLayer(*root, 2, "7");
    addLayer(*root, 3);
    root->TakeSavedState();
    // Runs after the snapshot, so whatever the case does is a difference from the recorded layers.
    GetParam().change(*root);
    EXPECT_EQ(matches(*root, GetParam().skipTracks), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootMatchTest,
    ::testing::Values(
        MatchCase{"Unchanged", [](CAnnotations&) {}, false, 1},
        MatchCase{"LayerRemoved", [](CAnnotations& r) { r.Remove(3); }, false, 0},
        MatchCase{"Swapped",
                  [](CAnnotations& r) {
                      // Both pointers are fetched before either slot is overwritten. Reading
                      // position 3 or 1 later would return a layer already moved, and the held
                      // references keep both layers alive meanwhile.
                      const com::Ptr<CAnnotation> a = r.Item(1).value;
                      const com::Ptr<CAnnotation> c = r.Item(3).value;
                      r.setItem(1, c.get());
                      r.setItem(3, a.get());
                  },
                  false, 0},
        MatchCase{"TrackAddedEvenWhenSkipped", [](CAnnotations& r) { addLayer(r, 4, "7"); }, true, 0},
        MatchCase{"TrackChangedAndSkipped", [](CAnnotations& r) { r.Item(2).value->setName(QStringLiteral("t")); },
                  true, 1},
        MatchCase{"TrackChangedNotSkipped", [](CAnnotations& r) { r.Item(2).value->setName(QStringLiteral("t")); },
                  false, 0},
        MatchCase{"TrackReplacedByANewLayer",
                  [](CAnnotations& r) {
                      // The count is 3 again, but the order is now 1, 3, -1. Position 2 holds an
                      // ordinary layer where the track was recorded, so skipping tracks does not
                      // hide the difference.
                      r.Remove(2);
                      addLayer(r, -1);
                  },
                  true, 0},
        MatchCase{"DirtyAndScaleDoNotCount",
                  [](CAnnotations& r) {
                      // Dirty flag and scale are no part of the comparison, so changing them must
                      // not make the tree look unsaved.
                      r.setDirty(0);
                      r.setMicronsPerPixel(0.5);
                  },
                  false, 1},
        MatchCase{"LinkAdded", [](CAnnotations& r) { r.AnnotationLinks()->AddNew(); }, false, 0}),
    [](const ::testing::TestParamInfo<MatchCase>& p) { return std::string(p.param.name); });

TEST_F(RootSavedStateTest, LinksTravelWholeAndDeletedLinksAreNotListed)
{
    addLayer(*root, 5);
    const com::Ptr<CAnnotationLink> link = root->AnnotationLinks()->AddNew().value;
    link->setSourceAnnotationId(5);
    root->TakeSavedState();
    // Every link goes out whenever there are links, changed or not.
    std::string links;
    // Taken from the link collection's own writer, so the check is about the links being present
    // and complete, not about their format.
    root->AnnotationLinks()->writeXml(links);
    EXPECT_EQ(changedText(*root), "<Annotations>" + links + "</Annotations>");

    // The lost link makes the comparison fail, yet both texts are empty. A mismatch therefore does
    // not imply that there is something to send.
    root->AnnotationLinks()->Remove(1);
    EXPECT_EQ(matches(*root), 0);
    EXPECT_EQ(changedText(*root), "");
    EXPECT_EQ(deletedText(*root), "");
}

TEST_F(RootSavedStateTest, ReplyNumbersNewLinks)
{
    const com::Ptr<CAnnotationLink> link = root->AnnotationLinks()->AddNew().value;
    // As with layers, the negative id marks the link as new and makes it eligible for the reply's
    // number.
    link->setID(-1);
    applyReply(*root, "<Annotations><AnnotationLinks><Link Id=\"31\"/></AnnotationLinks></Annotations>");
    EXPECT_EQ(link->ID(), 31);
}

class RootFileSavedStateTest : public fixture::TempEnvTest {};

TEST_F(RootFileSavedStateTest, FileLoadOnARecentServerKeepsThePreviousSavedState)
{
    const std::filesystem::path path = env.path("layers.xml");
    {
        // The inner block closes the stream, which flushes the text to disk before
        // LoadAnnotationsFile reads it.
        std::ofstream file(path);
        file << "<Annotations><Annotation Id=\"7\" Name=\"b\"/><Annotation Id=\"-1\" Name=\"n\"/></Annotations>";
    }
    const QString qpath = QString::fromStdString(path.string());
    for (const int32_t version : {kIncrementalServer, kIncrementalServer - 1}) {
        SCOPED_TRACE(version);
        // A new root for each version, so that no saved state carries over from the previous pass.
        auto root = com::make<CAnnotations>();
        root->setDataServerVersion(version);
        // This put records layers 5 and 7, both named "a". The file then brings 7 named "b" and a
        // new layer -1, which gives one deleted, one changed and one new layer.
        ASSERT_EQ(root->setXML(QStringLiteral("<Annotations><Annotation Id=\"5\" Name=\"a\"/>"
                                              "<Annotation Id=\"7\" Name=\"a\"/></Annotations>")),
                  com::S_OK);
        ASSERT_EQ(root->LoadAnnotationsFile(qpath), 1);
        ASSERT_EQ(root->Count(), 2);
        if (version >= kIncrementalServer) {
            // Measured against the state from before the load, layer 5 is gone, 7 has a new name
            // and is sent as a head, and -1 is sent whole.
            EXPECT_EQ(deletedText(*root), "<DeletedAnnotations><Annotation Id=\"5\" /></DeletedAnnotations>");
            EXPECT_EQ(changedText(*root), "<Annotations>" + headOf(*root->Item(1).value) + "</Annotation>" +
                                              root->Item(2).value->XML().toStdString() + "</Annotations>");
        } else {
            // Below the limit the load takes a new saved state, so the loaded tree matches it and
            // layer 5 is no longer reported as deleted.
            EXPECT_EQ(deletedText(*root), "");
            EXPECT_EQ(matches(*root), 1);
        }
    }
}

} // namespace
