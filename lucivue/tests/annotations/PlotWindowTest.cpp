// The plot selection window, the plot windows and the image window's list of them, on a real
// main frame with a real slide.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLegend>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QChart>
#include <QFile>
#include <QLogValueAxis>
#include <QPrinter>
#include <QPushButton>
#include <QScatterSeries>
#include <QAreaSeries>
#include <QTableView>
#include <QTest>

#include "annotations/AnnotationWindow.h"
#include "annotations/PlotWindow.h"
#include "annotations/SelectPlotsWindow.h"
#include "shell/ShellMain.h"
#include "tests/annotations/PlotTestSupport.h"
#include "tests/imagewindow/ImageWindowTestSupport.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Plots.h"

namespace {

using annotations::CAnnotation;
using annotations::CPlot;
using annotationwindows::AnnotationWindow;
using annotationwindows::AnnotationWindowHost;
using annotationwindows::PlotListModel;
using annotationwindows::PlotWindow;
using annotationwindows::SelectPlotsWindow;
using imagewindow::ImageWindow;
using namespace plot_test;

// Fixture that opens one image window on a real slide and gives short ways to add layers and plots
// and to find the plot windows that result.
class PlotWindowTest : public imagewindow_test::ImageWindowTestBase {
protected:
    void SetUp() override
    {
        // The base must be set up first, because the next lines use the shell and the slide
        // helpers it provides.
        ImageWindowTestBase::SetUp();
        shell::FillPlotSeriesTables(shell);
        window = openWindow(writeSlide("slide.tif"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // window without checking it.
        ASSERT_TRUE(window);
    }

    com::Ptr<CAnnotation> addLayer(int32_t id)
    {
        const com::Ptr<CAnnotation> layer = window->control().annotations()->AddNew().value;
        // The id is what the image window's plot calls take as their layer argument.
        layer->setAnnotationId(id);
        return layer;
    }

    static com::Ptr<CPlot> addPlot(CAnnotation& layer, int32_t id, int type, int series, const QString& title,
                                   int dimensions = 2)
    {
        const com::Ptr<CPlot> plot = layer.Plots()->AddNew().value;
        fillPlot(*plot, type, series, title);
        plot->setID(id);
        // Must follow fillPlot, which sets the dimension count to 2 and would overwrite a
        // different value.
        plot->setDimensionCount(dimensions);
        return plot;
    }

    // Goes through the menu as a user would. Returns null when the item is missing or disabled or
    // no annotation window host results, so callers assert on the result first.
    AnnotationWindow* openAnnotationWindow()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuViewAnnotationsWindow"));
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        auto* host = dynamic_cast<AnnotationWindowHost*>(frame->neighbours.annotations.get());
        return host ? host->form() : nullptr;
    }

    PlotWindow* windowOf(int32_t plotId) const
    {
        for (const ImageWindow::PlotEntry& e : window->plotEntries())
            if (e.window && e.plot && e.plot->ID() == plotId)
                return e.window;
        return nullptr;
    }

    // The list holds one entry more than there are registered plots, even when it is otherwise
    // empty, hence the subtraction.
    int registered() const { return int(window->plotEntries().size()) - 1; }

    ImageWindow* window = nullptr;
};

TEST_F(PlotWindowTest, ClickingAListedPlotOpensItsChartWhichPrintsAndSaves)
{
    const com::Ptr<CAnnotation> layer = addLayer(5);
    // The spaces around the title are there to be trimmed: the list is expected to show "Areas".
    addPlot(*layer, 11, 0, 1, QStringLiteral("  Areas "));
    addPlot(*layer, 12, 2, 1, QStringLiteral("Profile"), 1);
    const com::Ptr<CPlot> shapes = addPlot(*layer, 13, 1, 2, QStringLiteral("Shapes"));
    // Axis counts from 1, so this is the second axis, the vertical one. Its lower limit is raised
    // from the 0 set by fillPlot, which has no place on a logarithmic scale.
    shapes->Axis(2).value->setScale(1);
    shapes->Axis(2).value->setMinValue(1);
    shapes->Axis(2).value->setMaxValue(1000);
    // The layer is selected before the window opens, since the list shows the plots of the
    // selected layer.
    layer->Select();

    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    form->resize(900, 500);
    QTest::mouseClick(form->chkSelectPlots, Qt::LeftButton);
    ASSERT_TRUE(form->chkSelectPlots->isChecked());
    SelectPlotsWindow* list = form->frmSelectPlots();
    ASSERT_TRUE(list->isVisible());
    QAbstractItemModel* model = list->gridPlots->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Areas"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("Shapes"));
    // Listed plots look like links, blue and underlined, because a click on one opens it.
    EXPECT_EQ(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    EXPECT_TRUE(model->index(1, 0).data(Qt::FontRole).value<QFont>().underline());
    // The listed plots are registered, the one-dimensional plot is not.
    EXPECT_EQ(registered(), 2);
    EXPECT_EQ(windowOf(12), nullptr);

    list->resize(300, 200);
    // Lets the new size take effect before the row's rectangle is read; otherwise the click could
    // land beside the row.
    QCoreApplication::processEvents();
    const QRect row = list->gridPlots->visualRect(model->index(1, 0));
    // visualRect gives viewport coordinates, and item views take their mouse input through the
    // viewport, so the click is sent there and not to the grid itself.
    QTest::mouseClick(list->gridPlots->viewport(), Qt::LeftButton, {}, row.center());

    PlotWindow* chart = windowOf(13);
    ASSERT_TRUE(chart);
    EXPECT_TRUE(chart->isVisible());
    // Listing a plot gives it a window, but that window stays hidden until the plot is clicked.
    EXPECT_FALSE(windowOf(11)->isVisible());
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("Shapes"));
    // Plot 13 is the layer's third plot but its second registered one, as the one-dimensional plot
    // takes no number.
    EXPECT_EQ(chart->index(), 2);
    EXPECT_EQ(shapes->Displayed(), 1);
    // Opening the chart changes the plot's displayed state, which counts as an unsaved change and
    // so enables the put button.
    EXPECT_EQ(shapes->Dirty(), 1);
    EXPECT_TRUE(form->cmdPut->isEnabled());
    ASSERT_EQ(chart->chart()->series().size(), 2);
    // Type 1 is drawn as points, with one chart series for each data series.
    EXPECT_TRUE(qobject_cast<QScatterSeries*>(chart->chart()->series().front()));
    EXPECT_EQ(chart->chart()->axes(Qt::Vertical).size(), 1);
    EXPECT_TRUE(qobject_cast<QLogValueAxis*>(chart->chart()->axes(Qt::Vertical).front()));

    // Print goes to the printer chosen in the printer setup, here a PDF file.
    const QString pdf = QString::fromStdString(env.path("plot.pdf").string());
    chart->printer().setOutputFormat(QPrinter::PdfFormat);
    chart->printer().setOutputFileName(pdf);
    // Cancelling the print dialog prints nothing; accepting it prints.
    QTest::mouseClick(chart->cmdPrint, Qt::LeftButton);
    // No answer was queued, so the dialog is recorded as shown and counts as cancelled.
    ASSERT_EQ(dialogs.dialogsShown().size(), 1u);
    EXPECT_FALSE(QFile::exists(pdf));
    // The answer has to be queued before the click, because the dialog runs while the click is
    // being handled.
    dialogs.queueDialog([](QDialog& d) { d.accept(); });
    QTest::mouseClick(chart->cmdPrint, Qt::LeftButton);
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    // A PDF file starts with these four characters, so this shows that real output was written and
    // not just an empty file.
    EXPECT_TRUE(printed.read(4) == "%PDF");

    // A printer that cannot be opened is reported, not passed over in silence.
    dialogs.clear();
    chart->printer().setOutputFileName(QStringLiteral("/nonexistent-folder/plot.pdf"));
    dialogs.queueDialog([](QDialog& d) { d.accept(); });
    QTest::mouseClick(chart->cmdPrint, Qt::LeftButton);
    // The dialogs were cleared above, so this is the one message that the failed print produced.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Unable to open the printer, plot not printed"));
    dialogs.clear();

    const QString bmp = QString::fromStdString(env.path("plot.bmp").string());
    chart->SavePlot(bmp);
    QFile saved(bmp);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The first two bytes of a bitmap file are "BM".
    EXPECT_TRUE(saved.read(2) == "BM");
    // A folder that does not exist makes the save fail; the user is told through a message, as
    // SavePlot's caller gets no result here.
    chart->SavePlot(QStringLiteral("/nonexistent-folder/plot.bmp"));
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Error copying plot to the clipboard, file not saved"));

    // Closing the chart marks its plot not displayed, so coming back to the layer leaves it shut.
    chart->close();
    EXPECT_EQ(shapes->Displayed(), 0);
    // This call shows only plots still marked as displayed, and closing has just cleared that
    // mark.
    window->ShowAllDisplayedPlots(5);
    EXPECT_FALSE(chart->isVisible());

    // The list's own close box unchecks the annotation window's box.
    list->close();
    EXPECT_FALSE(form->chkSelectPlots->isChecked());
}

TEST_F(PlotWindowTest, ALayerWithoutPlotsListsTheEmptyText)
{
    // The layer is selected but has no plots, so the list falls back to one placeholder row.
    addLayer(5)->Select();
    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    QTest::mouseClick(form->chkSelectPlots, Qt::LeftButton);
    SelectPlotsWindow* list = form->frmSelectPlots();
    ASSERT_EQ(list->gridPlots->model()->rowCount(), 1);
    const QModelIndex row = list->gridPlots->model()->index(0, 0);
    EXPECT_EQ(row.data().toString(), PlotListModel::kEmptyText);
    EXPECT_EQ(row.data(Qt::ForegroundRole).value<QColor>(), QColor(160, 160, 160));
    list->gridPlots->setCurrentIndex(row);
    // The placeholder is a row like others to the grid and can be current, so opening it must do
    // nothing: no plot is registered.
    list->ShowCurrentPlot();
    EXPECT_EQ(registered(), 0);

    // Clicked, the empty text stays grey on the selected row: no pixel of it is white.
    list->resize(300, 150);
    QCoreApplication::processEvents();
    QTest::mouseClick(list->gridPlots->viewport(), Qt::LeftButton, {}, list->gridPlots->visualRect(row).center());
    // The pixels below prove something only if the row is selected, because selection is what
    // would turn the text white.
    ASSERT_TRUE(list->gridPlots->selectionModel()->isSelected(row));
    const QImage shown = list->gridPlots->viewport()->grab().toImage();
    const QRect cell = list->gridPlots->visualRect(row);
    int brightest = 0;
    // The scan stays a little inside the cell so that grid lines and the frame around the current
    // cell are not measured.
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
        for (int x = cell.left() + 2; x < cell.right() - 1; ++x)
            brightest = std::max(brightest, qGray(shown.pixel(x, y)));
    // The placeholder's grey is 160 and white is 255, so a limit of 200 separates the two and
    // leaves room for smoothed text edges.
    EXPECT_LT(brightest, 200);
}

TEST_F(PlotWindowTest, ThePlotListKeepsOneWindowPerPairAndNumbersThemPerLayer)
{
    const com::Ptr<CAnnotation> a = addLayer(5);
    const com::Ptr<CAnnotation> b = addLayer(6);
    std::vector<com::Ptr<CPlot>> plots;
    // Ids 20, 21 and 22 all go to layer 5 and take the numbers 1, 2 and 3 there.
    for (int i = 0; i < 3; ++i)
        plots.push_back(addPlot(*a, 20 + i, 2, 1, QStringLiteral("A")));
    const com::Ptr<CPlot> other = addPlot(*b, 30, 2, 1, QStringLiteral("B"));

    for (const auto& p : plots)
        window->AddPlot(p, 5);
    // The same plot and layer a second time adds no entry, so the count stays at 3.
    window->AddPlot(plots[0], 5);
    EXPECT_EQ(registered(), 3);
    // The last argument asks for the window to be shown at once; the calls above left theirs
    // hidden.
    window->AddPlot(other, 6, true);
    EXPECT_EQ(registered(), 4);
    EXPECT_EQ(windowOf(22)->index(), 3);
    // Numbers start again at 1 in each layer, although this is the fourth plot registered.
    EXPECT_EQ(windowOf(30)->index(), 1);
    EXPECT_TRUE(windowOf(30)->isVisible());

    window->ShowPlot(20, 5);
    EXPECT_TRUE(windowOf(20)->isVisible());
    // The argument is the layer to spare, not the one to hide: plot 20 in layer 5 stays and plot
    // 30 in layer 6 goes.
    window->HideAllPlots(5);
    EXPECT_TRUE(windowOf(20)->isVisible());
    EXPECT_FALSE(windowOf(30)->isVisible());
    // Brings back plot 30, since hiding a window leaves its plot marked as displayed, and hides
    // the windows of other layers, here plot 20.
    window->ShowAllDisplayedPlots(6);
    EXPECT_TRUE(windowOf(30)->isVisible());
    EXPECT_FALSE(windowOf(20)->isVisible());
    EXPECT_FALSE(windowOf(21)->isVisible()); // never displayed
    // Without an argument no layer is spared.
    window->HideAllPlots();
    EXPECT_FALSE(windowOf(30)->isVisible());

    // While a tuning run replaces plots the windows stay as they are.
    window->ShowAllDisplayedPlots(5);
    frame->state.bTuningInProgress = true;
    window->HideAllPlots();
    EXPECT_TRUE(windowOf(20)->isVisible());
    // Must be cleared again, or the calls that follow would still run under the tuning rule.
    frame->state.bTuningInProgress = false;

    // A new version of an open plot keeps its window open, with its own changed flag.
    const com::Ptr<CPlot> newer = com::make<CPlot>();
    fillPlot(*newer, 2, 2, QStringLiteral("A, again"));
    newer->setID(20);
    newer->setDirty(1);
    PlotWindow* before = windowOf(20);
    window->ReplacePlot(newer, 5);
    EXPECT_EQ(windowOf(20), before);
    EXPECT_TRUE(before->isVisible());
    EXPECT_EQ(before->windowTitle(), QStringLiteral("A, again"));
    EXPECT_EQ(newer->Dirty(), 1);
    // The test never sets this on the new plot: the replacement takes it over because the window
    // is open.
    EXPECT_EQ(newer->Displayed(), 1);
    // Layer 0 has no registered plot and the call adds none, so the count stays at 4.
    window->ReplacePlot(newer, 0);
    EXPECT_EQ(registered(), 4);
    const com::Ptr<CPlot> fresh = addPlot(*b, 31, 2, 1, QStringLiteral("B2"));
    // An unregistered plot of a real layer is added instead, as the second one in layer 6.
    window->ReplacePlot(fresh, 6);
    EXPECT_EQ(registered(), 5);
    EXPECT_EQ(windowOf(31)->index(), 2);

    // Removing them all closes each window through its own unload, which marks its plot not
    // displayed.
    ASSERT_EQ(newer->Displayed(), 1);
    // QPointer turns null when its window is destroyed, which a plain pointer could not show.
    QPointer<PlotWindow> open = windowOf(20);
    window->RemoveAllPlots();
    EXPECT_EQ(registered(), 0);
    EXPECT_TRUE(open.isNull());
    EXPECT_EQ(newer->Displayed(), 0);
    // Showing a plot that is no longer registered does nothing; it does not register it again.
    window->ShowPlot(20, 5, true);
    EXPECT_EQ(registered(), 0);
}

TEST_F(PlotWindowTest, ClosingTheImageClosesItsPlotWindowsAndMarksTheirPlotsNotDisplayed)
{
    const com::Ptr<CAnnotation> layer = addLayer(5);
    const com::Ptr<CPlot> plot = addPlot(*layer, 20, 2, 1, QStringLiteral("A"));
    window->AddPlot(plot, 5, true);
    // Kept as a QPointer because the window is destroyed along with the image, and the check below
    // needs to see that.
    QPointer<PlotWindow> open = windowOf(20);
    ASSERT_TRUE(open && open->isVisible());
    ASSERT_EQ(plot->Displayed(), 1);
    // Ctrl+F4 closes the active child window, so the image window has to be the active one before
    // the key is sent.
    frame->mdiArea()->setActiveSubWindow(window->subWindow());
    ASSERT_EQ(frame->ActiveForm(), window);
    QTest::keyClick(window->Pindric1, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->loadedImageWindows().empty());
    EXPECT_TRUE(open.isNull());
    EXPECT_EQ(plot->Displayed(), 0);
}

TEST_F(PlotWindowTest, ARefusedPlotIsNotShownAndGroupedBarsStartFromAFreshChart)
{
    const com::Ptr<CAnnotation> layer = addLayer(5);
    const com::Ptr<CPlot> empty = addPlot(*layer, 40, 0, 0, QStringLiteral("Empty"));
    // Registering does not test whether the plot can be drawn. It gets a window, and the refusal
    // comes when it is to be shown.
    window->AddPlot(empty, 5);
    window->ShowPlot(40, 5, true);
    EXPECT_FALSE(windowOf(40)->isVisible());
    // A refused plot must not count as displayed, or returning to its layer would try to open it
    // again.
    EXPECT_EQ(empty->Displayed(), 0);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Invalid plot - no data series are specified"));

    // Type 0 with two series is what makes grouped bars; a single series would not be grouped.
    const com::Ptr<CPlot> grouped = addPlot(*layer, 41, 0, 2, QStringLiteral("Grouped"));
    window->AddPlot(grouped, 5, true);
    QPointer<PlotWindow> first = windowOf(41);
    ASSERT_TRUE(first && first->isVisible());
    EXPECT_TRUE(first->GroupPlot());
    EXPECT_EQ(first->chart()->series().size(), 2);
    // Grouped bars are drawn as area series, one for each data series.
    EXPECT_TRUE(qobject_cast<QAreaSeries*>(first->chart()->series().front()));
    // Read before the second show, because the first window no longer exists afterwards.
    const QRect place = first->geometry();
    window->ShowPlot(41, 5);
    EXPECT_TRUE(first.isNull()); // the window that drew grouped bars was replaced
    PlotWindow* second = windowOf(41);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->geometry(), place);
    EXPECT_TRUE(second->isVisible());
}

TEST_F(PlotWindowTest, PlaceLegendAndTransparencyAreKept)
{
    // Both settings must be stored before the plot is opened, as the window takes them up when it
    // is first shown.
    settings.WriteSetting(QStringLiteral("Plot"), QStringLiteral("Transparent"), QStringLiteral("1"));
    settings.WriteSetting(QStringLiteral("Plot"), QStringLiteral("ShowLegend"), QStringLiteral("True"));
    const com::Ptr<CAnnotation> layer = addLayer(5);
    const com::Ptr<CPlot> plot = addPlot(*layer, 50, 2, 1, QStringLiteral("Line"));
    window->AddPlot(plot, 5, true);
    PlotWindow* chart = windowOf(50);
    ASSERT_TRUE(chart);
    // The see-through window has an opacity of 110 / 255, about 0.43; the tolerance allows for
    // rounding by the window system.
    EXPECT_NEAR(chart->windowOpacity(), 110 / 255.0, 0.01);
    EXPECT_TRUE(chart->chkLegend->isChecked());
    EXPECT_TRUE(chart->chart()->legend()->isVisible());

    QPoint cursor = chart->frameGeometry().center();
    // The window asks this function for the pointer position. The variable is captured by
    // reference, so assigning to it below moves the pointer without a real mouse.
    chart->cursorPosition = [&cursor] { return cursor; };
    // With the timer stopped, the only ticks are the direct calls below, so the result does not
    // depend on timing.
    chart->tmrMouse.stop();
    chart->HoverOpaque();
    EXPECT_DOUBLE_EQ(chart->windowOpacity(), 1.0);
    // The pointer is still over the window, so a tick leaves it opaque.
    chart->tmrMouse_Timer();
    EXPECT_DOUBLE_EQ(chart->windowOpacity(), 1.0);
    // 50 pixels past the lower right corner is outside the frame, so the next tick makes the
    // window see-through again.
    cursor = chart->frameGeometry().bottomRight() + QPoint(50, 50);
    chart->tmrMouse_Timer();
    EXPECT_NEAR(chart->windowOpacity(), 110 / 255.0, 0.01);

    QTest::mouseClick(chart->chkLegend, Qt::LeftButton);
    EXPECT_FALSE(chart->chart()->legend()->isVisible());
    chart->move(123, 77);
    chart->close();
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("Plot"), QStringLiteral("ShowLegend")), QStringLiteral("False"));
    // The position is stored as pixels times 15: a frame at x = 123 is saved as 1845. The frame's
    // actual position is used because the window system may not honour the move exactly.
    EXPECT_EQ(settings.ReadSingle(QStringLiteral("Plot1"), QStringLiteral("WindowLeft"), 0).value,
              float(chart->frameGeometry().x() * 15));
}

TEST_F(PlotWindowTest, TheLegendStandsTopRightAsWideAsTheLongestNameAndFollowsTheSize)
{
    settings.WriteSetting(QStringLiteral("Plot"), QStringLiteral("ShowLegend"), QStringLiteral("True"));
    const com::Ptr<CAnnotation> layer = addLayer(5);
    const com::Ptr<CPlot> plot = addPlot(*layer, 60, 2, 3, QStringLiteral("Line"));
    window->AddPlot(plot, 5, true);
    PlotWindow* chart = windowOf(60);
    ASSERT_TRUE(chart);
    ASSERT_EQ(chart->drawing().series.size(), 3u);
    QString longest;
    for (const auto& s : chart->drawing().series)
        if (s.name.size() > longest.size())
            longest = s.name;
    EXPECT_EQ(longest, QStringLiteral("Data series 1"));

    // The second size is wider but lower than the first, so a legend that kept its old place would
    // fail on both axes.
    for (const QSize size : {QSize(500, 400), QSize(900, 300)}) {
        chart->resize(size);
        QCoreApplication::processEvents();
        QLegend* legend = chart->chart()->legend();
        const QSizeF area = chart->chart()->size();
        const double nameWidth = QFontMetricsF(legend->font()).horizontalAdvance(longest);
        const QRectF place = legend->geometry();
        // The legend reaches the right edge and is as wide as the name plus 15% of the chart. In a
        // chart 400 wide with a name of 90, the left edge is 400 - 90 - 60 = 250.
        EXPECT_NEAR(place.left(), area.width() - nameWidth - 0.15 * area.width(), 1.0) << size.width();
        EXPECT_NEAR(place.right(), area.width(), 1.0);
        EXPECT_NEAR(place.top(), 0.08 * area.height(), 1.0);
        // Top and height depend on the chart's height alone: at 300 the legend starts at 24 and is
        // 81 high.
        EXPECT_NEAR(place.height(), 0.27 * area.height(), 1.0);
    }
}

TEST_F(PlotWindowTest, AttributeGridListsTheLayersPlotsAndAClickOpensOne)
{
    const com::Ptr<CAnnotation> layer = addLayer(6);
    layer->Attributes()->AddNew(QStringLiteral("Stain"), QStringLiteral("HE"));
    addPlot(*layer, 21, 0, 1, QStringLiteral(" Areas "));
    addPlot(*layer, 22, 1, 2, QStringLiteral("Shapes"));
    layer->Select();

    AnnotationWindow* form = openAnnotationWindow();
    ASSERT_TRUE(form);
    form->resize(900, 500);
    form->UpdateAnnotationAttributesGrid();
    QCoreApplication::processEvents();
    QAbstractItemModel* model = form->gridAnnotationAttributes->model();
    // One attribute and two plots share the grid, with the attribute first and the plots following
    // in the order they were added.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("HE"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("Areas"));
    EXPECT_EQ(model->index(2, 1).data().toString(), QStringLiteral("Shapes"));
    // A plot's cell must not be editable, as a click there opens the chart.
    EXPECT_FALSE(model->flags(model->index(2, 1)) & Qt::ItemIsEditable);

    const QRect cell = form->gridAnnotationAttributes->visualRect(model->index(2, 1));
    QTest::mouseClick(form->gridAnnotationAttributes->viewport(), Qt::LeftButton, {}, cell.center());
    PlotWindow* chart = windowOf(22);
    ASSERT_TRUE(chart);
    EXPECT_TRUE(chart->isVisible());
    // Either outcome is accepted for the other plot, no window at all or a hidden one; what
    // matters is that one click opens one chart.
    EXPECT_TRUE(windowOf(21) == nullptr || !windowOf(21)->isVisible());
}

} // namespace
