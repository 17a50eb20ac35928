// The brightfield counter selected by a ProgID-created `ZeltAlgorithm` over a generated slide:
// the results its clients read through `ZeltResult` objects are the ones the plug-in host hands
// its owner for the same run.
#include "ObjectsTestSupport.h"

#include <map>
#include <mutex>

#include "EventProbe.h"
#include "zeltobjects/host/cZeltAlgorithmPrx.h"
#include "zeltobjects/objects/ZeltCatalogue.h"
#include "zeltobjects/objects/ZeltResult.h"
#include "zeltobjects/records/cZeltParameter.h"
#include "zeltobjects/records/cZeltResult.h"
#include "zeltobjects/records/cZeltRoa.h"

namespace {

using namespace objtest;
using namespace zelt::algorithm;
namespace result = zelt::result;

// Both runs build their regions from these plans, so a difference in the results cannot come from
// the input. The initialisers below are positional: points first, then the id.
struct RegionPlan {
    std::vector<std::pair<int, int>> points;
    int id;
};

// Both outlines lie inside the 2600 x 1600 slide; the largest corner is (2400,1400). The ids 3 and
// 7 match no list position, so a result that carried an index in place of an id would fail the
// comparison.
const std::vector<RegionPlan> kRegions = {
    {{{100, 100}, {1400, 150}, {1300, 1100}, {150, 1000}}, 3},
    {{{1500, 200}, {2400, 200}, {2400, 1400}, {1500, 1400}}, 7},
};

// What one result shows a client, as text for comparison.
std::string describe(com::IDispatchable& r)
{
    auto text = [&](com::DispId id) { return Late::get(r, id).value.toString().toStdString(); };
    std::string out = "type=" + text(result::kResultType) + " region=" + text(result::kRegionId) +
                      " input=" + text(result::kInputRegionId) + " negative=" + text(result::kIsNegativeRegion);
    std::vector<QVariant> none;
    // The table holds one row per coordinate, not one per vertex: row 0 has the x values, row 1
    // the y values. (100,100)(1400,150) arrives as {100,1400},{100,150} and is printed as "
    // (100,100) (1400,150)". The size test in the loop header keeps points[1] from being read when
    // there are no two rows.
    const QVariantList points = com::invoke(r, result::kGetPoints, com::InvokeKind::Method, none).value.toList();
    for (int k = 0; points.size() == 2 && k < points[0].toList().size(); ++k)
        out += " (" + points[0].toList()[k].toString().toStdString() + "," +
               points[1].toList()[k].toString().toStdString() + ")";
    // Three parallel rows: name, value and display colour. A metric is printed as
    // [name=value/colour], and a table without exactly three rows adds nothing to the text.
    const QVariantList metrics = com::invoke(r, result::kGetMetrics, com::InvokeKind::Method, none).value.toList();
    for (int k = 0; metrics.size() == 3 && k < metrics[0].toList().size(); ++k)
        out += " [" + metrics[0].toList()[k].toString().toStdString() + "=" +
               metrics[1].toList()[k].toString().toStdString() + "/" +
               metrics[2].toList()[k].toString().toStdString() + "]";
    out += " plots=" + com::invoke(r, result::kGetPlotCount, com::InvokeKind::Method, none).value.toString().toStdString();
    return out;
}

// The callbacks are static and have no object to write to, so what they gather lives in static
// members. These outlast a run, which is why the test clears the texts before it starts one.
struct HostOwner {
    static void result(cZeltResult* record, int)
    {
        // The record is turned into text inside the callback, so the later comparison does not
        // depend on how long the record lives.
        std::string text;
        record->toXml(text);
        // Guards the list should results arrive on more than one thread. Writing the XML stays
        // outside the lock.
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    static void progress(cZeltProgress*) {}
    static inline std::mutex mutex;
    static inline std::vector<std::string> texts;
};

class Brimcot : public ModuleTest {};

TEST_F(Brimcot, ResultsThroughTheObjectsEqualTheHostsOwn)
{
    const auto slide = writeSlide(2600, 1600);
    const std::string plugin = ZELT_BRIMCOT_PLUGIN;

    // The plug-in host alone.
    HostOwner::texts.clear();
    {
        // The host lives only in this block. It is gone before the texts are read and before the
        // second run loads the same plug-in.
        cZeltAlgorithmPrx host;
        ASSERT_EQ(host.loadAlgorithms(plugin), 0);
        ASSERT_EQ(host.initializeAlgorithms(), 0);
        // The parameters are looked up by name once the plug-in is loaded and initialised, and the
        // pointer is used at once. The same two values are put through the scriptable object
        // further down.
        host.findParameter("View Width")->setValue(int32_t{1000});
        host.findParameter("View Height")->setValue(int32_t{1000});
        host.setImageName(slide.c_str());
        for (const RegionPlan& plan : kRegions) {
            cZeltRoa* region = host.addNewRoa();
            for (auto [x, y] : plan.points)
                region->addPoint(x, y);
            region->setRegionId(plan.id);
        }
        // Both callbacks are in place before start, so the first result is already caught.
        host.setResultCallback(&HostOwner::result, &host);
        host.setProgressCallback(&HostOwner::progress, &host);
        ASSERT_EQ(host.start(), 0);
    }
    std::vector<std::string> expected;
    // Each host text goes through a ZeltResult and describe(), the same path as the results of the
    // second run. The two lists then differ only if the results do.
    for (const std::string& text : HostOwner::texts) {
        auto local = com::make<zelt::ZeltResult>();
        local->init(QString::fromStdString(text));
        expected.push_back(describe(*local));
    }
    ASSERT_EQ(expected.size(), 3u); // one per region and the summary

    // The same run through the scriptable object.
    com::DispatchPtr algorithm = create(zelt::kAlgorithmProgId);
    ASSERT_EQ(Late::call(*algorithm, kSelectAlgorithm, {QString::fromStdString(plugin)}).hr, com::S_OK)
        << com::errorText().toStdString();
    com::DispatchPtr title = Late::object(Late::get(*algorithm, kTitleInfo));
    ASSERT_TRUE(title);
    EXPECT_EQ(Late::get(*title, zelt::info::kTitle).value.toString(), "Halmet 2004-08-11");
    for (const char* name : {"View Width", "View Height"}) {
        com::DispatchPtr p = Late::object(Late::call(*algorithm, kGetParameterByName, {QString(name)}));
        ASSERT_TRUE(p);
        ASSERT_EQ(Late::put(*p, zelt::parameter::kValue, {int32_t{1000}}), com::S_OK);
    }
    ASSERT_EQ(Late::put(*algorithm, kImageName, {QString::fromStdString(slide.string())}), com::S_OK);
    for (const RegionPlan& plan : kRegions) {
        com::DispatchPtr region = Late::object(Late::call(*algorithm, kAddNewRoa));
        ASSERT_TRUE(region);
        for (auto [x, y] : plan.points)
            Late::call(*region, zelt::roa::kAddPoint, {x, y});
        Late::put(*region, zelt::roa::kRegionId, {plan.id});
    }
    // Connected before start for the same reason as the host's callbacks. The object is held
    // through its dispatch interface, so the cast crosses over to its QObject side, which carries
    // the signals.
    EventProbe probe(dynamic_cast<QObject*>(algorithm.get()));
    ASSERT_EQ(Late::call(*algorithm, kStart).hr, com::S_OK) << com::errorText().toStdString();

    std::vector<std::string> seen;
    // No event loop is run between start and this loop, so the test counts on the results having
    // been delivered when start returns.
    for (const com::DispatchPtr& r : probe.results)
        seen.push_back(describe(*r));
    // Comparing whole vectors checks the order and the number of results as well as their
    // contents.
    EXPECT_EQ(seen, expected);
    // Region results carry their region's outline and input region.
    EXPECT_NE(seen[0].find("input=3"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("(100,100)"), std::string::npos) << seen[0];
    // Type 1 is the summary, which comes after the two region results.
    EXPECT_NE(seen[2].find("type=1"), std::string::npos) << seen[2];
    EXPECT_EQ(Late::get(*probe.progress.back(), zelt::progress::kStatus).value.toInt(), 0);
}

} // namespace
