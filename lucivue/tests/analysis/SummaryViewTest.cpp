#include "analysis/SummaryView.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

#include "ServedImage.h"
#include "analysis/SummaryResultsModel.h"
#include "shell/Settings.h"
#include "annotations/CalcScoresBox.h"
#include "pindral/control/CPindric.h"
#include "tests/ToolKeyChecks.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace {

using analysis::SummaryView;
using LayerPtr = com::Ptr<annotations::CAnnotation>;

const char* kKi67Info = "<GetMacroInfo2Response><Algorithms><Algorithm Name=\"Positivity Counter\">"
                        "<Parameter Title=\"Classifier\" Value=\"Tumor finder\"/>"
                        "<MacroOutputCollection>"
                        "<MacroOutput><Title>Positive Nuclei</Title></MacroOutput>"
                        "<MacroOutput><Title>Area</Title></MacroOutput>"
                        "<MacroOutput><Title>Ratio</Title></MacroOutput>"
                        "</MacroOutputCollection></Algorithm></Algorithms></GetMacroInfo2Response>";

class SummaryViewTest : public fixture::ServedImageTest {
protected:
    void SetUp() override
    {
        ServedImageTest::SetUp();
        server.addMacro({5, "Ki67", kKi67Info, false, false});
        makeFrame();
        frame->show();
        window = openServed();
        ASSERT_NE(window, nullptr);
        fixture::settleView(window->control());
        frame->options.SummaryAnnotations = true;
        frame->menuItem(QStringLiteral("mnuViewAnnotationsWindow"))->trigger();
        auto* host = dynamic_cast<analysis::SummaryViewHost*>(frame->neighbours.summary.get());
        ASSERT_NE(host, nullptr);
        view = host->form();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
    }

    void choose(const QString& text)
    {
        const int index = view->comboMacro->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        view->comboMacro->setCurrentIndex(index);
        emit view->comboMacro->activated(index);
    }

    com::Ptr<annotations::CAnnotations> layers() const { return window->Pindric1->annotations(); }

    static void addPolygon(annotations::CAnnotation& layer, int x)
    {
        const com::Ptr<annotations::CRegion> region = layer.Regions()->AddNew().value;
        region->setType(1);
        region->AddVertex(x, 10);
        region->AddVertex(x + 50, 10);
        region->AddVertex(x + 50, 60);
    }

    QStringList buttonTexts() const
    {
        QStringList texts;
        for (QPushButton* button : view->btnRegion)
            texts << button->text();
        return texts;
    }

    int boldButton() const
    {
        for (int i = 0; i < 5; ++i) {
            if (view->btnRegion[i]->font().bold())
                return i;
        }
        return -1;
    }

    imagewindow::ImageWindow* window = nullptr;
    SummaryView* view = nullptr;
};

TEST_F(SummaryViewTest, TheClinicalToolbarBringsTheSummaryViewWithoutItsDetailsButton)
{
    // The details, from the summary view's own button.
    QTest::mouseClick(view->cmdDetail, Qt::LeftButton);
    imagewindow::AnnotationWindowApi& details = *frame->neighbours.annotations;
    ASSERT_TRUE(details.isVisible());
    ASSERT_FALSE(view->isVisible());

    // The clinical toolbar: the detailed window gives way to the summary view, which offers no
    // details.
    frame->menuItem(QStringLiteral("mnuViewClinicalToolbar"))->trigger();
    EXPECT_FALSE(details.isVisible());
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->cmdDetail->isHidden());

    // The standard toolbar gives the button back.
    frame->menuItem(QStringLiteral("mnuViewStandardToolbar"))->trigger();
    EXPECT_FALSE(view->cmdDetail->isHidden());
}

// Analysis results can fill a layer with more regions than 16 bits count: the buttons and the
// navigation reach the last of them.
// Closing the window from its title bar unloads it: the menu item is cleared and the place
// and transparency are saved, every time; opened again it loads anew and a saved transparency
// takes effect at once. Over the window's own surface it turns opaque.
TEST_F(SummaryViewTest, ClosingUnloadsAndASavedTransparencyReturnsWithTheNextLoad)
{
    QAction* item = frame->menuItem(QStringLiteral("mnuViewAnnotationsWindow"));
    ASSERT_TRUE(item->isChecked());
    auto* host = dynamic_cast<analysis::SummaryViewHost*>(frame->neighbours.summary.get());
    shell::Settings& settings = frame->settings();
    const QString section = QStringLiteral("Annotations");
    const QString left = QStringLiteral("SummaryAnnotationsWindowLeft");
    frame->options.AlphaValue = 128;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(view->cmdTransparent, Qt::LeftButton);
        EXPECT_EQ(view->cmdTransparent->isChecked(), round == 0);
        view->move(40 + 30 * round, 60);
        settings.WriteSetting(section, left, QString());
        view->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(item->isChecked());
        EXPECT_FALSE(host->isLoaded());
        EXPECT_FALSE(settings.ReadSetting(section, left).isEmpty());
        EXPECT_EQ(settings.ReadSetting(section, QStringLiteral("SummaryTransparent")),
                  round == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        if (round == 1)
            settings.WriteSetting(section, QStringLiteral("SummaryTransparent"), QStringLiteral("1"));

        item->trigger();
        view = host->form();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
        EXPECT_TRUE(item->isChecked());
        EXPECT_TRUE(view->cmdTransparent->isChecked());
        EXPECT_LT(view->windowOpacity(), 1.0);
        // Once the pointer has been away, the window's own surface brings it back.
        view->tmrMouse.stop();
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(view->mapToGlobal(QPoint(1, 1))), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        EXPECT_DOUBLE_EQ(view->windowOpacity(), 1.0);
    }
}

TEST_F(SummaryViewTest, TheRegionButtonsCountPastSixteenBits)
{
    choose(QStringLiteral("Annotation"));
    const LayerPtr layer = layers()->SelectedAnnotation();
    ASSERT_TRUE(layer);
    constexpr int kRegions = 33000;
    for (int i = 0; i < kRegions; ++i)
        addPolygon(*layer, 10 + i % 1000);
    int32_t last = kRegions;
    view->SetRegion(last);
    EXPECT_EQ(view->regionCount(), kRegions);
    EXPECT_EQ(buttonTexts(), (QStringList{"32996", "32997", "32998", "32999", "33000"}));
    EXPECT_EQ(boldButton(), 4);
    EXPECT_TRUE(view->cmdPrev->isEnabled());
    QTest::mouseClick(view->cmdFirst, Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, 1);
    QTest::mouseClick(view->cmdLast, Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, kRegions);
    EXPECT_NE(layer->Regions()->Item(kRegions).value->Selected(), 0);
    QTest::mouseClick(view->btnRegion[1], Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, kRegions - 3);
}

// Past 16 bits the detailed window still shows the region the summary view steps to, and a
// region selected on the image is found in the summary view's list.
TEST_F(SummaryViewTest, TheDetailedWindowAndTheImageFollowTheRegionsPastSixteenBits)
{
    choose(QStringLiteral("Annotation"));
    const LayerPtr layer = layers()->SelectedAnnotation();
    ASSERT_TRUE(layer);
    constexpr int kRegions = 33000;
    for (int i = 0; i < kRegions - 1; ++i)
        addPolygon(*layer, 10 + i % 100);
    // The last region, far from the others, is shown close up.
    const com::Ptr<annotations::CRegion> last = layer->Regions()->AddNew().value;
    last->setType(1);
    for (const QPoint p : {QPoint(1500, 1000), QPoint(1540, 1000), QPoint(1540, 1040)})
        last->AddVertex(p.x(), p.y());
    last->setZoom(8);
    // The detailed window's grid has a column, and the window was shown once.
    int32_t textColumn = 1;
    layer->Regions()->AttributeHeaders()->AddNew2(QStringLiteral("Text"), textColumn);
    QTest::mouseClick(view->cmdDetail, Qt::LeftButton);
    frame->neighbours.annotations->pressSummary();
    ASSERT_TRUE(view->isVisible());
    int32_t first = 1;
    view->SetRegion(first);

    const pindral::CPindric& control = *window->Pindric1;
    const auto shown = [&control](QPoint p) {
        return control.viewX() <= p.x() && p.x() <= control.viewX() + control.ViewWidth() &&
               control.viewY() <= p.y() && p.y() <= control.viewY() + control.ViewHeight();
    };
    QTest::mouseClick(view->cmdLast, Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, kRegions);
    EXPECT_TRUE(shown(QPoint(1527, 1013)));
    EXPECT_FALSE(shown(QPoint(35, 35)));
    EXPECT_EQ(frame->neighbours.annotations->GetSelectedRegionIndex(), kRegions);

    const com::Ptr<annotations::CRegion> picked = layer->Regions()->Item(kRegions - 2).value;
    picked->Select();
    com::DispatchPtr object(picked.get());
    emit window->Pindric1->NewRegionSelected(object);
    EXPECT_EQ(view->currentRegion, kRegions - 2);
}

TEST_F(SummaryViewTest, RegionButtonsKeepTheCurrentRegionInTheMiddleExceptNearTheEnds)
{
    ASSERT_EQ(view->comboMacro->itemText(0), QStringLiteral("Annotation"));
    choose(QStringLiteral("Annotation"));
    const LayerPtr layer = layers()->SelectedAnnotation();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->Name(), QStringLiteral("Annotation"));
    EXPECT_EQ(layer->Type(), QStringLiteral("4"));
    for (int i = 0; i < 7; ++i)
        addPolygon(*layer, 10 + 70 * i);

    struct Case {
        int32_t region;
        QStringList texts;
        int bold;
    };
    const Case cases[] = {
        {4, {"2", "3", "4", "5", "6"}, 2},
        {7, {"3", "4", "5", "6", "7"}, 4},
        {1, {"1", "2", "3", "4", "5"}, 0},
        {0, {"3", "4", "5", "6", "7"}, 4}, // 0 shows the last region
        {9, {"3", "4", "5", "6", "7"}, 4},
    };
    for (const Case& c : cases) {
        int32_t region = c.region;
        view->SetRegion(region);
        EXPECT_EQ(buttonTexts(), c.texts) << c.region;
        EXPECT_EQ(boldButton(), c.bold) << c.region;
        EXPECT_EQ(view->cmdNext->isEnabled(), view->currentRegion < 7) << c.region;
        EXPECT_EQ(view->cmdPrev->isEnabled(), view->currentRegion > 1) << c.region;
    }

    // The navigation buttons move through the list; a region button jumps to its region.
    int32_t first = 1;
    view->SetRegion(first);
    QTest::mouseClick(view->cmdNext, Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, 2);
    QTest::mouseClick(view->cmdLast, Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, 7);
    QTest::mouseClick(view->btnRegion[0], Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, 3);
    EXPECT_EQ(layer->Regions()->Item(3).value->Selected() != 0, true);

    // With five or fewer regions region k is on button k - 1; an empty list disables the row.
    while (layer->Regions()->Count() > 3)
        layer->Regions()->Remove(layer->Regions()->Count());
    int32_t second = 2;
    view->SetRegion(second);
    EXPECT_EQ(buttonTexts(), (QStringList{"1", "2", "3", "", ""}));
    EXPECT_EQ(boldButton(), 1);
    EXPECT_FALSE(view->btnRegion[3]->isEnabled());
    while (layer->Regions()->Count() > 0)
        layer->Regions()->Remove(1);
    view->UpdateForm();
    for (QPushButton* b : {view->cmdFirst, view->cmdPrev, view->cmdNext, view->cmdLast, view->cmdDeleteRegion,
                           view->cmdDeleteAllRegions})
        EXPECT_FALSE(b->isEnabled());
}

// A step to an entry whose layer has gone since the list was built ends there: the region row
// is not rebuilt behind it.
TEST_F(SummaryViewTest, AStepToAnEntryWhoseLayerIsGoneEndsThere)
{
    choose(QStringLiteral("Annotation"));
    const LayerPtr layer = layers()->SelectedAnnotation();
    ASSERT_TRUE(layer);
    for (int i = 0; i < 7; ++i)
        addPolygon(*layer, 10 + 70 * i);
    int32_t first = 1;
    view->SetRegion(first);
    const QStringList shown = buttonTexts();
    ASSERT_EQ(shown, (QStringList{"1", "2", "3", "4", "5"}));
    ASSERT_TRUE(view->cmdNext->isEnabled());

    for (int32_t i = layers()->Count(); i >= 1; --i) {
        if (layers()->Item(i).value.get() == layer.get())
            layers()->Remove(i);
    }
    QTest::mouseClick(view->cmdNext, Qt::LeftButton);
    EXPECT_EQ(view->currentRegion, 2);
    EXPECT_EQ(buttonTexts(), shown);
    EXPECT_EQ(boldButton(), 0);
    EXPECT_TRUE(view->cmdNext->isEnabled());

    QTest::mouseClick(view->btnRegion[3], Qt::LeftButton);
    EXPECT_EQ(buttonTexts(), shown);
    EXPECT_EQ(boldButton(), 0);
}

TEST_F(SummaryViewTest, AServerMacroGetsItsTwoLayersOnceAndItsResultsTable)
{
    const size_t layersBefore = size_t(layers()->Count());
    server.clearRequests();
    choose(QStringLiteral("Ki67"));
    ASSERT_EQ(size_t(layers()->Count()), layersBefore + 2);
    const LayerPtr input = layers()->Item(layers()->Count() - 1).value;
    const LayerPtr result = layers()->Item(layers()->Count()).value;
    EXPECT_EQ(input->Type(), QStringLiteral("4"));
    EXPECT_EQ(input->InputAnnotationId(), 0);
    EXPECT_EQ(result->Type(), QStringLiteral("3"));
    EXPECT_EQ(result->Name(), QStringLiteral("Ki67 output"));
    EXPECT_EQ(result->MacroName(), QStringLiteral("Ki67"));
    EXPECT_EQ(result->MacroId(), 5);
    EXPECT_EQ(result->ReadOnly(), 1);
    EXPECT_EQ(result->InputAnnotationId(), input->AnnotationId());
    bool saved = false;
    for (const std::string& command : server.commands())
        saved = saved || command.rfind("PUTANNOTATIONS", 0) == 0;
    EXPECT_TRUE(saved);
    // The macro's description has a classifier: tumour detection can be switched.
    EXPECT_TRUE(window->bHasClassifier);
    EXPECT_TRUE(view->cmdPreprocess->isEnabled());

    // Three result titles: three rows in that order, whatever the layer's attributes are.
    result->Attributes()->AddNew(QStringLiteral("Ratio"), QStringLiteral("0.25"));
    result->Attributes()->AddNew(QStringLiteral("Unlisted"), QStringLiteral("9"));
    view->UpdateResultsGrid();
    const analysis::SummaryResultsModel& model = view->resultsModel();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowValues(0).value(0).toString(), QStringLiteral("Positive Nuclei"));
    EXPECT_EQ(model.rowValues(1).value(0).toString(), QStringLiteral("Area"));
    EXPECT_EQ(model.rowValues(2).value(0).toString(), QStringLiteral("Ratio"));
    EXPECT_EQ(model.rowValues(2).value(1).toDouble(), 0.25);
    EXPECT_FALSE(model.rowValues(0).value(1).isValid());
    EXPECT_FALSE(model.rowValues(2).value(2).isValid()); // no result region selected
    EXPECT_TRUE(model.rowValues(3).isEmpty());

    // Choosing it again reuses the layers.
    choose(QStringLiteral("Annotation"));
    const int32_t count = layers()->Count();
    choose(QStringLiteral("Ki67"));
    EXPECT_EQ(layers()->Count(), count);
}

// The grid shows a value as the program writes a number, not cut to six digits, and its three
// columns share the grid's width again when the window is resized.
TEST_F(SummaryViewTest, TheResultsGridShowsValuesWholeAndFollowsTheWindowsWidth)
{
    choose(QStringLiteral("Ki67"));
    const LayerPtr result = layers()->Item(layers()->Count()).value;
    result->Attributes()->AddNew(QStringLiteral("Area"), QStringLiteral("1234567"));
    result->Attributes()->AddNew(QStringLiteral("Ratio"), QStringLiteral("0.1234567891"));
    view->UpdateResultsGrid();
    QAbstractItemModel& model = *view->gridResults->model();
    QAbstractItemDelegate* delegate = view->gridResults->itemDelegateForIndex(model.index(1, 1));
    auto* styled = qobject_cast<QStyledItemDelegate*>(delegate);
    ASSERT_NE(styled, nullptr);
    auto shown = [&](int row) { return styled->displayText(model.data(model.index(row, 1)), QLocale()); };
    EXPECT_EQ(shown(1), QStringLiteral("1234567"));
    EXPECT_EQ(shown(2), QStringLiteral("0.1234567891"));

    // A width whose share does not divide evenly: the columns are rounded, not cut.
    view->resize(view->width() + 40, view->height());
    int grow = 0;
    for (; grow < 8; ++grow) {
        view->resize(view->width() + 1, view->height());
        QCoreApplication::processEvents();
        if ((view->gridResults->width() - 20) % 4 == 3)
            break;
    }
    ASSERT_LT(grow, 8);
    const double w = view->gridResults->width() - 20;
    EXPECT_NEAR(view->gridResults->columnWidth(0), w / 2, 0.5);
    EXPECT_EQ(view->gridResults->columnWidth(1), int(w / 4) + 1);
    EXPECT_EQ(view->gridResults->columnWidth(2), int(w / 4) + 1);
}

TEST_F(SummaryViewTest, RunCancelAndProgressOfAServerJob)
{
    server.setAlgorithmStatuses({{0, 10, 0}}, 77);
    choose(QStringLiteral("Ki67"));
    const LayerPtr input = layers()->Item(layers()->Count() - 1).value;
    addPolygon(*input, 100);
    view->optRoa[1]->setChecked(true);
    view->reminderIntervalMs = 60;
    ASSERT_TRUE(view->cmdRun->isEnabled());
    QTest::mouseClick(view->cmdRun, Qt::LeftButton);

    ASSERT_EQ(server.jobs().size(), 1u);
    EXPECT_EQ(server.jobs()[0].macro, "Ki67");
    EXPECT_EQ(server.jobs()[0].inputLayer, input->AnnotationId());
    EXPECT_TRUE(server.jobs()[0].preprocess); // the toggle is released
    EXPECT_EQ(view->jobId, 77);
    EXPECT_TRUE(view->jobRunning);
    EXPECT_EQ(view->cmdRun->text(), QStringLiteral("Cancel Analysis"));
    EXPECT_FALSE(view->cmdDeleteRegion->isEnabled());
    // The reminder balloon comes while the job runs.
    EXPECT_TRUE(waitFor([&] { return view->tooltipShowing; }));
    EXPECT_TRUE(waitFor([&] { return view->progressMacro->value() == 10; }));

    // Cancel asks the server; its answer ends the job in the window.
    QTest::mouseClick(view->cmdRun, Qt::LeftButton);
    ASSERT_FALSE(macroCalls().empty());
    EXPECT_EQ(macroCalls().back(), (std::pair<std::string, std::string>{"CancelJob", "<JobId>77</JobId>"}));
    EXPECT_FALSE(view->tooltipShowing);
    EXPECT_TRUE(waitFor([&] { return !view->jobRunning; }));
    EXPECT_EQ(view->cmdRun->text(), QStringLiteral("Run Analysis"));
    EXPECT_EQ(view->jobId, 0);
    EXPECT_EQ(view->lblPercent->text(), QStringLiteral("0%"));
    EXPECT_TRUE(view->optRoa[0]->isChecked());
    bool told = false;
    for (const ui::MessageBoxRequest& message : dialogs.messages())
        told = told || message.text == QStringLiteral("Analysis job canceled");
    EXPECT_TRUE(told);
}

TEST_F(SummaryViewTest, AJobRunsToOneHundredOnTheCurrentScreenAndEnds)
{
    server.setAlgorithmStatuses({{0, 45, 0}, {0, 99, 0}, {2, 100, 0}}, 5);
    choose(QStringLiteral("Ki67"));
    const LayerPtr input = layers()->Item(layers()->Count() - 1).value;
    view->cmdPreprocess->setChecked(true); // tumour detection off
    ASSERT_TRUE(view->optRoa[0]->isChecked());
    QTest::mouseClick(view->cmdRun, Qt::LeftButton);
    ASSERT_EQ(server.jobs().size(), 1u);
    EXPECT_FALSE(server.jobs()[0].preprocess);
    // "Current Screen" drew the visible rectangle into the input layer.
    ASSERT_EQ(input->Regions()->Count(), 1);
    const com::Ptr<annotations::CRegion> screen = input->Regions()->Item(1).value;
    EXPECT_EQ(screen->Type(), 1);
    EXPECT_EQ(screen->Left(), window->Pindric1->viewX());
    EXPECT_EQ(screen->Right(), window->Pindric1->viewX() + window->Pindric1->ViewWidth());

    EXPECT_TRUE(waitFor([&] { return !view->jobRunning; }));
    EXPECT_EQ(view->progressMacro->value(), 100);
    EXPECT_EQ(view->lblPercent->text(), QStringLiteral("100%"));
    EXPECT_EQ(view->cmdRun->text(), QStringLiteral("Run Analysis"));
    EXPECT_FALSE(view->cmdPreprocess->isChecked());
    EXPECT_EQ(window->GetAnalysisProgress(5).value_or(-1), 100);

    // A progress of 99 only moves the bar.
    view->jobRunning = true;
    view->SetProgress(99);
    EXPECT_TRUE(view->jobRunning);
    EXPECT_EQ(view->lblPercent->text(), QStringLiteral("99%"));
}

// The screen region the run adds counts as a drawn outline only while it is added: the toggle
// and its tool tip are back as the user left them when the job is submitted.
TEST_F(SummaryViewTest, TheCurrentScreenRunLeavesTheToggleAndItsTipAsTheyWere)
{
    server.setAlgorithmStatuses({{0, 10, 0}}, 77);
    choose(QStringLiteral("Ki67"));
    ASSERT_TRUE(view->cmdPreprocess->isEnabled());
    ASSERT_FALSE(view->cmdPreprocess->isChecked());
    ASSERT_TRUE(view->optRoa[0]->isChecked());
    QTest::mouseClick(view->cmdRun, Qt::LeftButton);
    ASSERT_EQ(server.jobs().size(), 1u);
    EXPECT_TRUE(server.jobs()[0].preprocess);
    EXPECT_FALSE(view->cmdPreprocess->isChecked());
    EXPECT_EQ(view->cmdPreprocess->toolTip(),
              QStringLiteral("Tumor detection is enabled, press this button to disable tumor detection"));
}

// However a job ends, "Current Screen" is chosen as by a click: tumour detection is on again,
// also after a cancel and when the toggle could not be used any more.
class SummaryViewJobEndTest : public SummaryViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SummaryViewJobEndTest, SwitchesTumourDetectionBackOn)
{
    const bool cancel = GetParam();
    if (cancel)
        server.setAlgorithmStatuses({{0, 10, 0}}, 77);
    else
        server.setAlgorithmStatuses({{0, 10, 0}, {2, 100, 0}}, 77);
    choose(QStringLiteral("Ki67"));
    addPolygon(*layers()->Item(layers()->Count() - 1).value, 100);
    QTest::mouseClick(view->optRoa[1], Qt::LeftButton);
    ASSERT_TRUE(view->cmdPreprocess->isEnabled());
    QTest::mouseClick(view->cmdPreprocess, Qt::LeftButton); // detection off
    ASSERT_TRUE(view->cmdPreprocess->isChecked());
    QTest::mouseClick(view->cmdRun, Qt::LeftButton);
    ASSERT_TRUE(view->jobRunning);
    if (cancel) {
        QTest::mouseClick(view->cmdRun, Qt::LeftButton);
    } else {
        // The toggle is out of use when the job ends.
        window->bHasClassifier = false;
        view->UpdateForm();
        ASSERT_FALSE(view->cmdPreprocess->isEnabled());
    }
    ASSERT_TRUE(waitFor([&] { return !view->jobRunning; }));
    EXPECT_TRUE(view->optRoa[0]->isChecked());
    EXPECT_FALSE(view->cmdPreprocess->isChecked());
    EXPECT_EQ(view->cmdPreprocess->toolTip(),
              QStringLiteral("Tumor detection is enabled, press this button to disable tumor detection"));
}

INSTANTIATE_TEST_SUITE_P(CancelledOrEnded, SummaryViewJobEndTest, ::testing::Bool());

TEST_F(SummaryViewTest, ARefusedJobIsReportedAndLeavesNoJob)
{
    choose(QStringLiteral("Ki67"));
    addPolygon(*layers()->Item(layers()->Count() - 1).value, 100);
    view->optRoa[1]->setChecked(true);
    server.addFault({fixture::FakeImageServer::Fault::Status, "RUNALGORITHM", 1, 0, 0, 500, "Queue full"});
    QTest::mouseClick(view->cmdRun, Qt::LeftButton);
    EXPECT_FALSE(view->jobRunning);
    EXPECT_EQ(view->cmdRun->text(), QStringLiteral("Run Analysis"));
    ASSERT_GE(dialogs.messages().size(), 2u);
    EXPECT_TRUE(dialogs.messages()[dialogs.messages().size() - 2].text.startsWith(
        QStringLiteral("Error: Could not start algorithm\r\n\r\n")));
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral(" Error submitting job"));
}

struct RescoreCase {
    const char* what;
    bool refuse; // the server refuses the job; otherwise no region left is a valid region of analysis
    const char* message;
};

void PrintTo(const RescoreCase& c, std::ostream* os) { *os << c.what; }

class SummaryViewRescoreTest : public SummaryViewTest, public ::testing::WithParamInterface<RescoreCase> {};

TEST_P(SummaryViewRescoreTest, TheScoreWaitBoxClosesWhenTheRescoreCannotStart)
{
    const RescoreCase& c = GetParam();
    choose(QStringLiteral("Ki67"));
    const LayerPtr input = layers()->Item(layers()->Count() - 1).value;
    const LayerPtr result = layers()->Item(layers()->Count()).value;
    // Two scored regions: deleting one result re-scores the slide with the other.
    for (int i = 0; i < 2; ++i) {
        addPolygon(*input, 100 + 70 * i);
        addPolygon(*result, 100 + 70 * i);
        result->Regions()->Item(i + 1).value->setInputRegionId(input->Regions()->Item(i + 1).value->RegionId());
    }
    if (c.refuse)
        server.addFault({fixture::FakeImageServer::Fault::Status, "RUNALGORITHM", 1, 0, 0, 500, "Queue full"});
    else
        input->Regions()->Item(2).value->setNegativeROA(1);
    int32_t first = 1;
    view->SetRegion(first);
    ASSERT_TRUE(view->cmdDeleteRegion->isEnabled());
    QTest::mouseClick(view->cmdDeleteRegion, Qt::LeftButton);

    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QString::fromLatin1(c.message));
    EXPECT_EQ(view->cmdRun->text(), QStringLiteral("Run Analysis"));
    EXPECT_TRUE(view->findChildren<annotationwindows::CalcScoresBox*>().isEmpty());
    EXPECT_FALSE(frame->state.bSlideScoreRunning);
    // The view refreshes on activation again.
    frame->options.SummaryAnnotations = false;
    view->LayersChanged();
    view->Form_Activate();
    EXPECT_TRUE(frame->options.SummaryAnnotations);
}

INSTANTIATE_TEST_SUITE_P(
    RunNotStarted, SummaryViewRescoreTest,
    ::testing::Values(RescoreCase{"ServerRefusal", true, " Error submitting job"},
                      RescoreCase{"NoValidRegion", false,
                                  "There were no valid regions of analysis in this annotation layer.  Action canceled."}),
    [](const ::testing::TestParamInfo<RescoreCase>& info) { return std::string(info.param.what); });

// While the slide is scored again the wait box stands beside the view: 20 pixels beyond its right
// edge (left + width) and 20 above its top.
TEST_F(SummaryViewTest, TheScoreWaitBoxStandsBesideTheView)
{
    server.setAlgorithmStatuses({{0, 10, 0}}, 77);
    choose(QStringLiteral("Ki67"));
    const LayerPtr input = layers()->Item(layers()->Count() - 1).value;
    const LayerPtr result = layers()->Item(layers()->Count()).value;
    for (int i = 0; i < 2; ++i) {
        addPolygon(*input, 100 + 70 * i);
        addPolygon(*result, 100 + 70 * i);
        result->Regions()->Item(i + 1).value->setInputRegionId(input->Regions()->Item(i + 1).value->RegionId());
    }
    int32_t first = 1;
    view->SetRegion(first);
    QTest::mouseClick(view->cmdDeleteRegion, Qt::LeftButton);
    const QList<annotationwindows::CalcScoresBox*> boxes = view->findChildren<annotationwindows::CalcScoresBox*>();
    ASSERT_EQ(boxes.size(), 1);
    const QRect outer = view->frameGeometry();
    EXPECT_EQ(boxes.front()->frameGeometry().topLeft(), QPoint(outer.x() + outer.width() + 20, outer.y() - 20));
    EXPECT_TRUE(frame->state.bSlideScoreRunning);
}

TEST_F(SummaryViewTest, AMacroTheServerNoLongerListsShowsItsLayersAttributesWithoutBookkeeping)
{
    const LayerPtr input = layers()->AddNew().value;
    const LayerPtr result = layers()->AddNew().value;
    result->setInputAnnotationId(input->AnnotationId() == 0 ? 1 : input->AnnotationId());
    result->setMacroId(12);
    result->setName(QStringLiteral("Tissue output 2"));
    for (const char* id : {"Date", "Count", "Algorithm", "StartTime", "Area", "EndTime", "Status", "StatusDescription"})
        result->Attributes()->AddNew(QString::fromLatin1(id), QStringLiteral("1"));
    window->LoadMacros();
    view->LoadMacros(false);
    const int index = view->comboMacro->findText(QStringLiteral("Tissue (deleted)"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(view->comboMacro->itemData(index).toInt(), -12);
    EXPECT_EQ(view->MacroNameById(12), QStringLiteral("Tissue (deleted)"));
    EXPECT_EQ(view->LoadResultNames(-12), 2);
    EXPECT_EQ(view->resultNames, (QStringList{QStringLiteral("Count"), QStringLiteral("Area")}));
    EXPECT_EQ(view->MacroIdByName(QStringLiteral("Ki67")), 5);
}

// A key typed on one of the window's controls travels on to the window when the control does not
// use it; its command runs once all the same, and Delete asks once and deletes one region.
TEST_F(SummaryViewTest, ARoutedKeyRunsItsCommandOnce)
{
    choose(QStringLiteral("Ki67"));
    ASSERT_EQ(layers()->Item(layers()->Count()).value->Name(), QStringLiteral("Ki67 output"));
    // Regions of analysis that have no results yet are the list.
    const LayerPtr input = layers()->Item(layers()->Count() - 1).value;
    for (int i = 0; i < 4; ++i)
        addPolygon(*input, 10 + 70 * i);
    int32_t second = 2;
    view->SetRegion(second);
    ASSERT_EQ(view->regionCount(), 4);
    ASSERT_TRUE(view->cmdDeleteRegion->isEnabled());
    QApplication::setActiveWindow(view);
    QCoreApplication::processEvents();

    QWidget* const targets[] = {view->btnRegion[1], view->chkLayerVisible, view->optRoa[0], view->comboMacro,
                                view->cmdNext, view->gridResults, view};
    const struct {
        Qt::Key key;
        const char* command;
    } keys[] = {{Qt::Key_F2, "mnuPopupPen"},       {Qt::Key_F3, "mnuPopupNegativePen"},
                {Qt::Key_F4, "mnuPopupRuler"},     {Qt::Key_F5, "mnuPopupRectangle"},
                {Qt::Key_F6, "mnuPopupEllipse"},   {Qt::Key_F7, "mnuPopupArrow"}};
    for (QWidget* target : targets) {
        for (const auto& k : keys) {
            QAction* item = frame->menuItem(QString::fromLatin1(k.command));
            ASSERT_TRUE(item) << k.command;
            target->setFocus();
            ASSERT_EQ(view->focusWidget(), target) << target->objectName().toStdString();
            // A run of the tool command checks its item, once per run.
            frame->menuItem(QStringLiteral("mnuPopupPan"))->trigger();
            ASSERT_FALSE(item->isChecked());
            int runs = 0;
            const QMetaObject::Connection counting =
                QObject::connect(item, &QAction::toggled, [&runs](bool checked) { runs += checked; });
            QTest::keyClick(target, k.key);
            QCoreApplication::processEvents();
            QObject::disconnect(counting);
            EXPECT_EQ(runs, 1) << target->objectName().toStdString() << " " << k.command;
        }
    }

    // Both answers would be Yes; the question comes once and one region goes.
    const QString question = QStringLiteral("Are you sure you want to delete the selected annnotation region?");
    const auto asked = [&] {
        return std::count_if(dialogs.messages().begin(), dialogs.messages().end(),
                             [&](const ui::MessageBoxRequest& m) { return m.text == question; });
    };
    dialogs.queueAnswer(ui::MsgResult::Yes);
    dialogs.queueAnswer(ui::MsgResult::Yes);
    view->btnRegion[1]->setFocus();
    QTest::keyClick(view->btnRegion[1], Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(input->Regions()->Count(), 3);
    EXPECT_EQ(view->regionCount(), 3);
}

} // namespace

namespace {

// Ctrl with a digit typed on one of the window's controls acts in the image window as its own
// zoom shortcut, with Shift held too; a keypad digit is no such key.
TEST_F(SummaryViewTest, CtrlDigitKeysReachTheImageWindow)
{
    choose(QStringLiteral("Ki67"));
    pindral::CPindric& control = *window->Pindric1;
    control.setFocus();
    QTest::keyClick(&control, Qt::Key_3, Qt::ControlModifier);
    const float preset3 = control.zoom();
    QTest::keyClick(&control, Qt::Key_1, Qt::ControlModifier);
    const float preset1 = control.zoom();
    ASSERT_NE(preset3, preset1);

    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool passedOn;
    } cases[] = {
        {"Ctrl+3", Qt::Key_3, Qt::ControlModifier, true},
        {"Ctrl+Shift+3", Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+keypad 3", Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, false},
    };
    QWidget* const targets[] = {view->comboMacro, view->chkLayerVisible, view->optRoa[0], view};
    for (QWidget* target : targets) {
        for (const auto& c : cases) {
            control.setZoom(preset1);
            QApplication::setActiveWindow(view);
            target->setFocus();
            ASSERT_EQ(view->focusWidget(), target) << c.name;
            QTest::keyClick(target, c.key, c.modifiers);
            QCoreApplication::processEvents();
            EXPECT_FLOAT_EQ(control.zoom(), c.passedOn ? preset3 : preset1)
                << c.name << " on " << target->objectName().toStdString();
        }
    }
}

// After Ctrl+3 on one of the window's controls the image window has the keys: an arrow typed
// next pans it.
TEST_F(SummaryViewTest, CtrlDigitHandsTheKeysToTheImageWindow)
{
    choose(QStringLiteral("Ki67"));
    lucivue_test::expectCtrlDigitHandsTheKeysToTheImageWindow(*frame, *window, view, view->comboMacro);
}

// An extraction's run disables the tool items; F2 and F4 to F7 typed in the window still choose
// their tool, F3 only while the negative pen's item is enabled.
TEST_F(SummaryViewTest, ToolKeysChooseTheirToolAlsoWhileTheToolItemsAreDisabled)
{
    choose(QStringLiteral("Ki67"));
    lucivue_test::expectToolKeysWhileTheToolItemsAreDisabled(*frame, *window->Pindric1, view, view->comboMacro);
}

} // namespace
