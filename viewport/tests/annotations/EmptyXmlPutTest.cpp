// A put of empty text through the scripting face clears what the put replaces (a script clears
// a layer with `Regions.XML = ""`); text that does not parse is refused and changes nothing.
#include <functional>
#include <string>
#include <vector>

#include <QVariant>
#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/PlotAxisData.h"
#include "viewport/annotations/PlotDataSeries.h"
#include "viewport/tests/annotations/RegionTestTree.h"

using namespace annotations;
using annotations::fakes::RegionTestTree;

namespace {

// The layer's regions: two, the first with an attribute and three vertices; all clean.
struct Scene {
    // Building the scene marks its objects as changed, so the marks are cleared last; a Dirty of 1
    // later on can then come only from the put under test.
    Scene()
    {
        first = tree.add(1, {{10, 10}, {20, 10}, {20, 20}});
        first->Attributes()->AddNew(QStringLiteral("Name"), QStringLiteral("x"));
        tree.add(0, {{5, 5}, {6, 6}});
        for (int i = 0; i < 2; ++i) {
            com::Ptr<CAnnotationLink> link = tree.root->AnnotationLinks()->AddNew().value;
            link->setSourceAnnotationId(3);
            link->setTargetRegionId(7);
        }
        tree.regions->setDirty(0);
        tree.root->AnnotationLinks()->setDirty(0);
        // The "link" case looks at this link's own mark, so it is cleared directly and not only
        // through the collection.
        tree.root->AnnotationLinks()->Item(1).value->setDirty(0);
    }
    // Declared before the region reference, so the tree is destroyed after that reference has been
    // released.
    RegionTestTree tree;
    com::Ptr<CRegion> first;
};

// The new text goes last, after any index, which is where a property put expects its value. An
// index also selects the property: {2} plus the text makes two arguments and calls VertexXML, the
// text alone calls XML. The vector is a copy, so the index of a case can be used again.
com::HResult putXml(com::IDispatchable& obj, const QString& text, std::vector<QVariant> index = {})
{
    index.push_back(text);
    return com::invoke(obj, index.size() > 1 ? "VertexXML" : "XML", com::InvokeKind::PropertyPut, index).hr;
}

struct Case {
    const char* what;
    // The object whose put is called, from a fresh scene.
    std::function<com::IDispatchable&(Scene&)> target;
    // Empty for a put of XML; the vertex number, counted from 1, for a put of VertexXML.
    std::vector<QVariant> index;
    // The state after an empty put, and unchanged (as made) after one that does not parse.
    std::function<void(Scene&)> cleared;
    std::function<void(Scene&)> unchanged;
};

} // namespace

TEST(EmptyXmlPut, ClearsWhatThePutReplacesAndMarksItDirty)
{
    // "Cleared" differs by target. The two collections lose their entries and a region loses its
    // vertices and attributes, while a single vertex or link keeps its values and is only marked
    // changed.
    const std::vector<Case> cases = {
        {"regions", [](Scene& s) -> com::IDispatchable& { return *s.tree.regions; }, {},
         [](Scene& s) {
             EXPECT_EQ(s.tree.regions->Count(), 0);
             EXPECT_EQ(s.tree.regions->Dirty(), 1);
         },
         [](Scene& s) {
             EXPECT_EQ(s.tree.regions->Count(), 2);
             EXPECT_EQ(s.tree.regions->Dirty(), 0);
         }},
        {"region", [](Scene& s) -> com::IDispatchable& { return *s.first; }, {},
         [](Scene& s) {
             EXPECT_EQ(s.first->VertexCount(), 0);
             EXPECT_EQ(s.first->Attributes()->Count(), 0);
             EXPECT_EQ(s.first->Dirty(), 1);
         },
         [](Scene& s) {
             EXPECT_EQ(s.first->VertexCount(), 3);
             EXPECT_EQ(s.first->Attributes()->Count(), 1);
             EXPECT_EQ(s.first->Dirty(), 0);
         }},
        {"vertex", [](Scene& s) -> com::IDispatchable& { return *s.first; }, {QVariant(2)},
         [](Scene& s) {
             // All three vertices stay and the second keeps its X of 20; the mark is the only
             // trace of the put.
             EXPECT_EQ(s.first->VertexCount(), 3);
             EXPECT_EQ(s.first->VertexX(2), 20);
             EXPECT_EQ(s.first->Dirty(), 1);
         },
         [](Scene& s) { EXPECT_EQ(s.first->Dirty(), 0); }},
        {"links", [](Scene& s) -> com::IDispatchable& { return *s.tree.root->AnnotationLinks(); }, {},
         [](Scene& s) {
             EXPECT_EQ(s.tree.root->AnnotationLinks()->Count(), 0);
             EXPECT_EQ(s.tree.root->AnnotationLinks()->Dirty(), 1);
         },
         [](Scene& s) {
             EXPECT_EQ(s.tree.root->AnnotationLinks()->Count(), 2);
             EXPECT_EQ(s.tree.root->AnnotationLinks()->Dirty(), 0);
         }},
        {"link", [](Scene& s) -> com::IDispatchable& { return *s.tree.root->AnnotationLinks()->Item(1).value; }, {},
         [](Scene& s) {
             const com::Ptr<CAnnotationLink> link = s.tree.root->AnnotationLinks()->Item(1).value;
             EXPECT_EQ(link->TargetRegionId(), 7);
             EXPECT_EQ(link->Dirty(), 1);
         },
         [](Scene& s) { EXPECT_EQ(s.tree.root->AnnotationLinks()->Item(1).value->Dirty(), 0); }},
    };
    // Each of the three puts gets a scene of its own, because a put that works changes the scene.
    // Text of blanks and a line break has to act just like an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Scene scene;
            EXPECT_EQ(putXml(c.target(scene), QString(), c.index), com::S_OK);
            c.cleared(scene);
        }
        {
            Scene scene;
            EXPECT_EQ(putXml(c.target(scene), QStringLiteral("  \n"), c.index), com::S_OK);
            c.cleared(scene);
        }
        {
            Scene scene;
            // S_FALSE is a success code in COM, so a caller that only tests for failure does not
            // notice the refusal; the check compares the exact value.
            EXPECT_EQ(putXml(c.target(scene), QStringLiteral("<Regions><Region"), c.index), com::S_FALSE);
            c.unchanged(scene);
        }
    }
}

TEST(EmptyXmlPut, ASeriesIsMarkedDirtyAndAnAxisDataStaysAsItWas)
{
    auto series = com::make<CPlotDataSeries>();
    series->setDescription(QStringLiteral("cells"));
    series->setDirty(0);
    EXPECT_EQ(putXml(*series, QString()), com::S_OK);
    EXPECT_EQ(series->Dirty(), 1);
    EXPECT_EQ(series->Description(), QStringLiteral("cells"));

    auto data = com::make<CPlotAxisData>();
    data->setAxisId(4);
    data->setDirty(0);
    EXPECT_EQ(putXml(*data, QString()), com::S_OK);
    EXPECT_EQ(data->AxisId(), 4);
    // Axis data accepts the empty text with S_OK as the series does, but is not marked changed by
    // it.
    EXPECT_EQ(data->Dirty(), 0);
    EXPECT_EQ(putXml(*data, QStringLiteral("<AxisData>")), com::S_FALSE);
}
