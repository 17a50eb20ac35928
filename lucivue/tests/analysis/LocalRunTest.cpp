// Runs from the analysis window on a real slide: the brightfield counter chosen in the algorithm
// list and run over a layer's regions with the mouse, its results as a read-only result layer
// with region results, summary attributes and the markup overlay; a cancelled run; and the
// regions of analysis a layer gives or refuses.
#include "AnalysisTestSupport.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTreeWidget>

#include "analysis/AlgorithmListDialog.h"
#include "pindral/control/CPindric.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"

namespace {

using namespace analysis_test;
using ::annotations::CAnnotation;
using ::annotations::CRegion;

com::Ptr<CRegion> addRegion(CAnnotation& layer, int16_t type, std::vector<std::pair<int, int>> points)
{
    com::Ptr<CRegion> region = layer.Regions()->AddNew().value;
    region->setType(type);
    for (auto [x, y] : points)
        region->AddVertex(x, y);
    return region;
}

class LocalRun : public AnalysisTest {
protected:
    // A selected layer with the given regions on the open slide.
    com::Ptr<CAnnotation> inputLayer()
    {
        com::Ptr<CAnnotation> layer = layers()->AddNew().value;
        layer->Select();
        return layer;
    }
};

TEST_F(LocalRun, BrimcotFromTheWindowMakesAReadOnlyResultLayerWithRegionsSummaryAndOverlay)
{
    registerAlgorithm("Missing Counter", QString::fromStdString(env.path("gone/Missing.so").string()));
    registerAlgorithm("Halmet", brimcotPlugin());
    analysis::AnalysisWindow& w = openWindow({.width = 2000, .height = 1500});
    w.show();
    const com::Ptr<CAnnotation> layer = inputLayer();
    const com::Ptr<CRegion> polygon = addRegion(*layer, 1, {{100, 100}, {700, 120}, {650, 600}, {120, 560}});
    addRegion(*layer, 4, {{10, 10}, {300, 300}}); // a ruler: not a region of analysis

    // Select Algorithm: the first row (a missing file) cannot be chosen; the counter can.
    dialogs.queueDialog([](QDialog& d) {
        auto& list = dynamic_cast<analysis::AlgorithmListDialog&>(d);
        ASSERT_EQ(list.lstAlgorithms->topLevelItemCount(), 2);
        EXPECT_FALSE(list.cmdSelect->isEnabled());
        QTreeWidgetItem* good = list.lstAlgorithms->topLevelItem(1);
        list.lstAlgorithms->setCurrentItem(good);
        ASSERT_TRUE(list.cmdSelect->isEnabled());
        QTest::mouseClick(list.cmdSelect, Qt::LeftButton);
    });
    click(w.cmdChooseAlgorithm);
    ASSERT_EQ(w.m_AlgorithmDllPath, brimcotPlugin());
    EXPECT_FALSE(frame->state.gAlgorithmListCancelled);
    for (const auto& output : w.PropertiesListOutputs->items())
        EXPECT_TRUE(output->Checked());
    ASSERT_TRUE(w.cmdAnalyzeCancel->isEnabled());
    ASSERT_TRUE(w.optRoaAnnotation->isChecked());
    ASSERT_TRUE(w.chkMarkupImage->isChecked());

    // Run: the ruler is named in the question, the polygon is analysed.
    dialogs.clear();
    dialogs.queueAnswer(ui::MsgResult::Ok);
    const int before = layers()->Count();
    click(w.cmdAnalyzeCancel);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Ellipse, Arrow and Ruler region types are not supported as "
                                                         "ROAs.  These regions will be ignored."));
    EXPECT_EQ(dialogs.messages()[0].buttons, ui::MsgButtons::OkCancel);
    ASSERT_TRUE(waitForStatus(QStringLiteral("Analysis Complete"))) << w.statusText().toStdString();
    EXPECT_EQ(w.cmdAnalyzeCancel->text(), QStringLiteral("Run"));
    EXPECT_TRUE(w.cmdTune->isEnabled());
    EXPECT_EQ(w.ProgressBar1->value(), 100);

    ASSERT_EQ(layers()->Count(), before + 1);
    const com::Ptr<CAnnotation> result = layers()->Item(before + 1).value;
    ASSERT_TRUE(result);
    EXPECT_EQ(result.get(), w.ResultAnnotation.get());
    EXPECT_EQ(result->ReadOnly(), 1);
    EXPECT_EQ(result->NewLayer(), 1);
    EXPECT_EQ(result->Type(), QStringLiteral("3"));
    EXPECT_EQ(result->InputAnnotationId(), layer->AnnotationId());
    EXPECT_EQ(result->LineColor(), frame->options.AnnotationLineColor[size_t((layers()->Count() - 1) % 5)]);
    // One region result, for the polygon, with its outline and metrics.
    ASSERT_EQ(result->Regions()->Count(), 1);
    const com::Ptr<CRegion> region = result->Regions()->Item(1).value;
    EXPECT_EQ(region->InputRegionId(), polygon->RegionId());
    EXPECT_GE(region->VertexCount(), 4);
    EXPECT_GT(region->Attributes()->Count(), 0);
    // The summary's metrics are the layer's attributes.
    const com::Ptr<::annotations::CAttributes> summary = result->Attributes();
    ASSERT_GT(summary->Count(), 0);
    bool positivity = false;
    for (const auto& attribute : summary->attributes())
        positivity = positivity || attribute->ID().startsWith(QStringLiteral("Positivity"));
    EXPECT_TRUE(positivity);
    // The region's markup belongs to its result region and lies over the image: the result layer
    // is the selected one.
    const QString markup = region->ImageLocation();
    EXPECT_TRUE(markup.startsWith(frame->options.MarkupImagePath + QStringLiteral("/Halmet 2004-08-11 ("))) << markup.toStdString();
    EXPECT_TRUE(markup.endsWith(QString::number(polygon->RegionId()) + QStringLiteral(".kvd"))) << markup.toStdString();
    EXPECT_TRUE(std::filesystem::exists(markup.toStdString()));
    EXPECT_TRUE(result->MarkupImagePath().isEmpty());
    int16_t overlay = 0;
    EXPECT_TRUE(image->Pindric1->OverlayVisible(overlay));
    // The input layer kept its ruler.
    EXPECT_EQ(layer->Regions()->Count(), 2);
}

// The program's own plug-in folder, registered as an install (or run.sh) does: both counters
// are offered, and the brightfield counter runs with the pre-processor shipped beside it.
TEST_F(LocalRun, TheShippedPlugInsAreOfferedOnceRegisteredAndRunWithTheShippedPreProcessor)
{
    const std::filesystem::path shipped = std::filesystem::path(brimcotPlugin().toStdString()).parent_path();
    env.setVariable("LUCIVUE_PLUGIN_DIR", shipped.string());
    registerAlgorithm("Halmet 2004-08-11", brimcotPlugin());
    registerAlgorithm("Halmet FL v1", QString::fromStdString((shipped / "Brimfel.so").string()));
    analysis::AnalysisWindow& w = openWindow({.width = 1200, .height = 900});
    w.show();
    const com::Ptr<CAnnotation> layer = inputLayer();
    addRegion(*layer, 1, {{100, 100}, {600, 120}, {560, 500}, {120, 480}});

    QStringList offered;
    dialogs.queueDialog([&offered](QDialog& d) {
        auto& list = dynamic_cast<analysis::AlgorithmListDialog&>(d);
        for (int i = 0; i < list.lstAlgorithms->topLevelItemCount(); ++i)
            offered << list.lstAlgorithms->topLevelItem(i)->text(0);
        const int row = int(offered.indexOf(QStringLiteral("Halmet 2004-08-11")));
        ASSERT_GE(row, 0);
        list.lstAlgorithms->setCurrentItem(list.lstAlgorithms->topLevelItem(row));
        ASSERT_TRUE(list.cmdSelect->isEnabled());
        QTest::mouseClick(list.cmdSelect, Qt::LeftButton);
    });
    click(w.cmdChooseAlgorithm);
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Halmet 2004-08-11"), QStringLiteral("Halmet FL v1")}));
    ASSERT_EQ(w.m_AlgorithmDllPath, brimcotPlugin()) << lastMessage();

    dialogs.clear();
    const int before = layers()->Count();
    click(w.cmdAnalyzeCancel);
    ASSERT_TRUE(waitForStatus(QStringLiteral("Analysis Complete"))) << w.statusText().toStdString() << " " << lastMessage();
    ASSERT_EQ(layers()->Count(), before + 1);
    EXPECT_EQ(layers()->Item(before + 1).value->Regions()->Count(), 1);
}

TEST_F(LocalRun, CancelStopsTheRunAndRemovesItsResultLayer)
{
    analysis::AnalysisWindow& w = openWindow({.width = 4000, .height = 3000});
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltSlowAlgorithm"))) << lastMessage();
    w.PropertiesListParameters->item(1)->setValue(500);
    w.PropertiesListParameters->item(2)->setValue(500);
    w.PropertiesListParameters->item(4)->setValue(1.0);
    click(w.optRoaImage);
    const int before = layers()->Count();
    click(w.cmdAnalyzeCancel);
    ASSERT_EQ(w.cmdAnalyzeCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(layers()->Count(), before + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ProgressBar1->value() > 0 || w.statusText() != "Analyzing 0%"; }, 5000));
    click(w.cmdAnalyzeCancel);
    EXPECT_EQ(w.statusText(), QStringLiteral("Analysis Canceled"));
    EXPECT_EQ(w.cmdAnalyzeCancel->text(), QStringLiteral("Run"));
    EXPECT_EQ(layers()->Count(), before);
    EXPECT_FALSE(w.cmdTune->isEnabled());
    EXPECT_NE(w.m_CurrentAlgorithm()->state(), 1);
    // A cancelled run is no failure: no error is shown, and its end does not say otherwise.
    QTest::qWait(50);
    EXPECT_TRUE(dialogs.messages().empty()) << lastMessage();
    EXPECT_EQ(w.statusText(), QStringLiteral("Analysis Canceled"));
}

TEST_F(LocalRun, OutputsDuringARunThenCancelThenARunToTheEnd)
{
    analysis::AnalysisWindow& w = openWindow({.width = 4000, .height = 3000});
    w.show();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltSlowAlgorithm"))) << lastMessage();
    w.PropertiesListParameters->item(1)->setValue(500);
    w.PropertiesListParameters->item(2)->setValue(500);
    w.PropertiesListParameters->item(4)->setValue(1.0);
    click(w.optRoaImage);
    ASSERT_TRUE(w.chkMarkupImage->isChecked());
    const int before = layers()->Count();

    click(w.cmdAnalyzeCancel);
    ASSERT_EQ(w.cmdAnalyzeCancel->text(), QStringLiteral("Cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ProgressBar1->value() > 0; }, 30000)) << w.statusText().toStdString();
    // The outputs of the running algorithm are shown from the title the run uses.
    click(w.optParameters1);
    EXPECT_TRUE(w.PropertiesListOutputs->isVisible());
    QStringList outputs;
    for (const auto& item : w.PropertiesListOutputs->items())
        outputs << item->Caption();
    EXPECT_EQ(outputs, (QStringList{QStringLiteral("Positive"), QStringLiteral("Negative")}));
    EXPECT_EQ(w.m_CurrentAlgorithm()->state(), 1);

    click(w.cmdAnalyzeCancel);
    EXPECT_EQ(w.statusText(), QStringLiteral("Analysis Canceled"));
    EXPECT_EQ(w.cmdAnalyzeCancel->text(), QStringLiteral("Run"));
    EXPECT_TRUE(dialogs.messages().empty()) << lastMessage();
    EXPECT_EQ(layers()->Count(), before);

    // Run again, to its end: one view of the whole slide.
    click(w.optParameters0);
    w.PropertiesListParameters->item(1)->setValue(4000);
    w.PropertiesListParameters->item(2)->setValue(3000);
    click(w.cmdAnalyzeCancel);
    ASSERT_TRUE(waitForStatus(QStringLiteral("Analysis Complete"))) << w.statusText().toStdString() << " " << lastMessage();
    EXPECT_TRUE(dialogs.messages().empty()) << lastMessage();
    EXPECT_EQ(w.cmdAnalyzeCancel->text(), QStringLiteral("Run"));
    EXPECT_EQ(w.ProgressBar1->value(), 100);
    ASSERT_EQ(layers()->Count(), before + 1);
    const com::Ptr<CAnnotation> result = layers()->Item(before + 1).value;
    EXPECT_EQ(result->Regions()->Count(), 1);
    // The whole image's region has no id of its own: its markup belongs to the layer.
    EXPECT_TRUE(std::filesystem::exists(result->MarkupImagePath().toStdString())) << result->MarkupImagePath().toStdString();
}

TEST_F(LocalRun, AFailedRunLeavesNoEmptyResultLayerBehind)
{
    env.setVariable("ZELT_FIXTURE_FAIL_AT_VIEW", "1");
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    const com::Ptr<CAnnotation> layer = inputLayer();
    addRegion(*layer, 1, {{100, 100}, {400, 100}, {400, 400}});
    const int before = layers()->Count();
    click(w.cmdAnalyzeCancel);
    ASSERT_TRUE(waitForStatus(QStringLiteral("Analysis Failed"))) << w.statusText().toStdString();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Critical);
    // Nothing to save with the slide: the layers are those before the run.
    EXPECT_EQ(layers()->Count(), before);
    EXPECT_FALSE(w.ResultAnnotation);
    for (int i = 1; i <= layers()->Count(); ++i)
        EXPECT_NE(layers()->Item(i).value->Type(), QStringLiteral("3"));
}

TEST_F(LocalRun, LayerRegionsOfAnalysisAndTheirRefusals)
{
    analysis::AnalysisWindow& w = openWindow();
    ASSERT_TRUE(w.LoadAlgorithm(fixturePlugin("ZeltTestAlgorithm"))) << lastMessage();
    auto roaCount = [&] { return w.m_CurrentAlgorithm()->object().value(zelt::algorithm::kRoaCount).toInt(); };

    // No selected layer.
    click(w.cmdAnalyzeCancel);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("There is currently no annotation layer selected."));
    EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("Lucivue"));

    // Only an ellipse: nothing to analyse.
    const com::Ptr<CAnnotation> layer = inputLayer();
    addRegion(*layer, 2, {{10, 10}, {50, 50}});
    const int before = layers()->Count();
    dialogs.clear();
    click(w.cmdAnalyzeCancel);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("There were no valid regions of analysis in this annotation layer. Ellipse, Arrow and "
                             "Ruler region types are not supported as ROAs.  Action cancelled."));
    EXPECT_EQ(layers()->Count(), before);
    EXPECT_EQ(roaCount(), 0);
    EXPECT_EQ(w.cmdAnalyzeCancel->text(), QStringLiteral("Run"));

    // A zero-area polygon leaves the layer before the question; cancelling the question about the
    // ignored ellipse starts nothing and leaves no region of analysis behind.
    addRegion(*layer, 1, {{100, 100}, {200, 100}, {300, 100}});
    addRegion(*layer, 1, {{100, 100}, {400, 100}, {400, 400}});
    dialogs.clear();
    dialogs.queueAnswer(ui::MsgResult::Cancel);
    click(w.cmdAnalyzeCancel);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].buttons, ui::MsgButtons::OkCancel);
    ASSERT_EQ(layer->Regions()->Count(), 2);
    EXPECT_EQ(layer->Regions()->Item(1).value->Type(), 2);
    EXPECT_EQ(layer->Regions()->Item(2).value->Right(), 400);
    EXPECT_EQ(layers()->Count(), before);
    EXPECT_EQ(roaCount(), 0);

    // A markup folder that cannot be made.
    frame->options.MarkupImagePath = QStringLiteral("/proc/no-such-folder");
    dialogs.clear();
    click(w.cmdAnalyzeCancel);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Create folder '/proc/no-such-folder' failed."));
    EXPECT_EQ(layers()->Count(), before);
}

TEST_F(LocalRun, RunWithoutAnImageWindowSaysSo)
{
    makeFrame();
    auto& host = dynamic_cast<analysis::AnalysisWindowHost&>(*frame->neighbours.analysis);
    analysis::AnalysisWindow& w = host.load();
    w.cmdAnalyzeCancel_Click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("There is currently no image selected."));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::Exclamation);
}

} // namespace
