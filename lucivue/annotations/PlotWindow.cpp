/*
 * Shows one plot in a tool window with buttons for printing, size, legend and transparency.
 * SetPlot holds the plot until ShowPlot has BuildPlotDrawing check it and turn it into `drawing_`,
 * from which render rebuilds the chart's axes and series. Unload hides the window and saves its
 * settings without destroying it, and the next SetPlot loads them again through Reload. The
 * `unloaded_` flag keeps these two states apart. Mouse moves and a timer feed the shared tool
 * transparency helpers.
 */
#include "annotations/PlotWindow.h"
#include "annotations/TransparentTool.h"

#include <algorithm>
#include <cmath>

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QValueAxis>
#include <QVBoxLayout>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/MainSettings.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/WindowsHelpers.h"
#include "viewport/annotations/Plot.h"

namespace annotationwindows {

namespace {

// The legend, folder and transparency settings are shared by plot windows under this name; the
// place of each window goes in a section with its index added.
const QString kOptionsSection = QStringLiteral("Plot");
const QColor kTitleColour(0, 0, 127);
const QColor kBackground(255, 255, 220);
const QColor kAxisColour(127, 0, 0);
const QColor kAxisTitleColour(0, 0, 127);
const QColor kGridColour(220, 220, 220);

QScatterSeries::MarkerShape markerShape(int32_t style)
{
    static const QScatterSeries::MarkerShape shapes[] = {
        QScatterSeries::MarkerShapeCircle,   QScatterSeries::MarkerShapeRectangle,
        QScatterSeries::MarkerShapeTriangle, QScatterSeries::MarkerShapeRotatedRectangle,
        QScatterSeries::MarkerShapeStar,     QScatterSeries::MarkerShapePentagon,
    };
    // Codes beyond the table wrap round and the sign is dropped: 8 gives the triangle at 2, and -3
    // the rotated rectangle at 3.
    return shapes[size_t(std::abs(style)) % std::size(shapes)];
}

void styleAxis(QAbstractAxis& axis, const PlotAxisDrawing& d)
{
    axis.setTitleText(d.title);
    axis.setLabelsColor(kAxisColour);
    axis.setTitleBrush(kAxisTitleColour);
    // Labels and title share one font, taken from the axis's own label font with only the size
    // changed.
    QFont f = axis.labelsFont();
    f.setPointSize(10);
    axis.setLabelsFont(f);
    axis.setTitleFont(f);
}

// The caller owns the new axis until it adds it to the chart. `d.text` is tested before the scale,
// so a text axis is never logarithmic.
QAbstractAxis* makeAxis(const PlotAxisDrawing& d, bool grid)
{
    QAbstractAxis* axis = nullptr;
    if (d.text) {
        auto* a = new QCategoryAxis;
        a->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // The first category ends at 0, so it must start below that to have any width; this has to
        // be set before the first label is appended.
        a->setStartValue(-0.5);
        for (int i = 0; i < d.tickLabels.size(); ++i)
            a->append(d.tickLabels[i], i);
        a->setRange(d.minimum, d.maximum);
        axis = a;
    } else if (d.logarithmic) {
        auto* a = new QLogValueAxis;
        // A logarithmic axis cannot start at or below zero.
        const double low = d.minimum > 0.0 ? d.minimum : std::min(1.0, d.maximum / 10.0);
        // Keeps at least one decade on the axis. A range of 0 to 5 starts at 0.5 and ends at 5; a
        // range of 20 to 50 is stretched to 200.
        a->setRange(low, std::max(d.maximum, low * 10.0));
        if (d.decimals >= 0)
            a->setLabelFormat(QStringLiteral("%.") + QString::number(d.decimals) + QStringLiteral("f"));
        axis = a;
    } else {
        auto* a = new QValueAxis;
        a->setRange(d.minimum, d.maximum);
        if (d.decimals >= 0)
            a->setLabelFormat(QStringLiteral("%.") + QString::number(d.decimals) + QStringLiteral("f"));
        // Ticks are counted from the minimum at a fixed interval rather than spread as a fixed
        // number over the range: a minimum of 3 with a step of 4 gives 3, 7, 11.
        a->setTickType(QValueAxis::TicksDynamic);
        a->setTickAnchor(d.minimum);
        a->setTickInterval(d.tickStep);
        axis = a;
    }
    styleAxis(*axis, d);
    axis->setGridLineVisible(grid);
    if (grid)
        axis->setGridLineColor(kGridColour);
    return axis;
}

// A histogram's bars as one area: each point becomes a bar of `width` whose left edge is `offset`
// from the point's X value, standing on `base`.
QAreaSeries* barArea(const PlotSeriesDrawing& s, double offset, double width, double base)
{
    auto* upper = new QLineSeries;
    // Four points trace each bar up, across and down. With X 2, Y 7, offset -0.5, width 1 and base
    // 0 they are (1.5, 0), (1.5, 7), (2.5, 7), (2.5, 0). Ending on the base leaves the gap to the
    // next bar without height, so nothing is filled there.
    for (size_t p = 0; p < s.x.size(); ++p) {
        const double left = s.x[p] + offset;
        upper->append(left, base);
        upper->append(left, s.y[p]);
        upper->append(left + width, s.y[p]);
        upper->append(left + width, base);
    }
    auto* lower = new QLineSeries;
    // The lower edge is one straight line from the first bar's left side to the last bar's right
    // side, which relies on the points being in X order. An empty series has no first or last
    // point to read.
    if (!s.x.empty()) {
        lower->append(s.x.front() + offset, base);
        lower->append(s.x.back() + offset + width, base);
    }
    auto* area = new QAreaSeries(upper, lower);
    // An area series does not own its two lines, so they are made its children and go when the
    // chart deletes the area.
    upper->setParent(area);
    lower->setParent(area);
    area->setColor(QColor(s.colour));
    area->setBorderColor(QColor(s.colour).darker(130));
    return area;
}

} // namespace

// The controls must exist before Form_Load runs, because it sets the check boxes and calls their
// handlers. It may also start the mouse timer, which is why the interval and connection come
// first.
PlotWindow::PlotWindow(mainframe::MainFrame& frame, int16_t index, int32_t annotationId)
    : QWidget(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame), index_(index), annotationId_(annotationId)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("Chart"));
    setMouseTracking(true);
    buildControls();
    tmrMouse.setInterval(150);
    connect(&tmrMouse, &QTimer::timeout, this, &PlotWindow::tmrMouse_Timer);
    // Kept as a replaceable function, so the timer's cursor position can come from elsewhere;
    // tmrMouse_Timer asks QCursor itself when it is empty.
    cursorPosition = [] { return QCursor::pos(); };
    Form_Load();
}

PlotWindow::~PlotWindow() = default;

void PlotWindow::buildControls()
{
    cmdPrint = shell::NamedButton(this, "cmdPrint", tr("Print"), tr("Print plot"));
    cmdPrintSetup = shell::NamedButton(this, "cmdPrintSetup", tr("Setup"), tr("Printer setup"));
    cmdTransparent = new QCheckBox(tr("Transparent"), this);
    cmdTransparent->setObjectName(QStringLiteral("cmdTransparent"));
    cmdTransparent->setToolTip(tr("Make window transparent"));
    cmdReset = shell::NamedButton(this, "cmdReset", tr("Reset"), tr("Restore plot window to default size"));
    chkLegend = new QCheckBox(tr("Legend"), this);
    chkLegend->setObjectName(QStringLiteral("chkLegend"));
    chkLegend->setToolTip(tr("Press to display legend"));

    chart_ = new QChart;
    Chart = new QChartView(chart_, this);
    Chart->setObjectName(QStringLiteral("Chart"));
    // The legend is placed by hand in fractions of the chart, so it has to be placed again each
    // time the chart changes size.
    connect(chart_, &QGraphicsWidget::geometryChanged, this, [this] { placeLegend(); });
    Chart->setRenderHint(QPainter::Antialiasing);
    Chart->setMouseTracking(true);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(2, 2, 2, 0);
    for (QWidget* w : {static_cast<QWidget*>(cmdPrint), static_cast<QWidget*>(cmdPrintSetup),
                       static_cast<QWidget*>(cmdTransparent), static_cast<QWidget*>(cmdReset)})
        top->addWidget(w);
    top->addStretch(1);
    top->addWidget(chkLegend);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(top);
    layout->addWidget(Chart, 1);

    // `clicked` fires for the user but not for setChecked, so code that sets a check box, such as
    // Form_Load, must call the handler itself.
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdPrintSetup, &QPushButton::clicked, this, [this] { cmdPrintSetup_Click(); });
    connect(cmdTransparent, &QCheckBox::clicked, this, [this] { cmdTransparent_Click(); });
    connect(cmdReset, &QPushButton::clicked, this, [this] { cmdReset_Click(); });
    connect(chkLegend, &QCheckBox::clicked, this, [this] { chkLegend_Click(); });
    // Mouse moves over a child go to that child and not to the window, so the filter watches the
    // controls and the chart's viewport. Tracking is switched on to get moves without a pressed
    // button.
    for (QWidget* w : {static_cast<QWidget*>(cmdPrint), static_cast<QWidget*>(cmdPrintSetup),
                       static_cast<QWidget*>(cmdTransparent), static_cast<QWidget*>(cmdReset),
                       static_cast<QWidget*>(chkLegend), static_cast<QWidget*>(Chart->viewport())}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

QString PlotWindow::placeSection() const
{
    // Index 2 gives the section "Plot2".
    return kOptionsSection + QString::number(index_);
}

// Runs once from the constructor and again from Reload after each Unload, so it must work on a
// window that already has a size and a chart.
void PlotWindow::Form_Load()
{
    unloaded_ = false;
    const QScreen* screen = frame_.screen();
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    // The window may shrink to half its design size. Sizes are kept in twips and converted with
    // the frame's screen, separately for width and height.
    setMinimumSize(int(std::lround(kDesignWidthTwips / 2 / tppX)), int(std::lround(kDesignHeightTwips / 2 / tppY)));
    // The design size is applied only when the window is too small or was never given a size, so a
    // reload keeps the present one as the default for the settings below.
    if (width() < minimumWidth() || height() < minimumHeight() || !testAttribute(Qt::WA_Resized))
        resize(int(std::lround(kDesignWidthTwips / tppX)), int(std::lround(kDesignHeightTwips / tppY)));

    shell::Settings& settings = frame_.settings();
    // Only windows with a positive index remember their place; savePlace and Unload keep to the
    // same rule.
    if (index_ > 0) {
        const QRect main = frame_.frameGeometry();
        const QSizeF own(width() * tppX, height() * tppY);
        // The index goes into the default place, which is worked out from the frame's rectangle in
        // twips and used where no setting is stored.
        const QPointF fallback = shell::PlacementDefault(
            shell::PlacementRule::CentredStepped,
            QRectF(main.x() * tppX, main.y() * tppY, main.width() * tppX, main.height() * tppY), own, tppX, index_);
        const QString section = placeSection();
        const double left = settings.ReadSingle(section, QStringLiteral("WindowLeft"), float(fallback.x())).value;
        const double topTwips = settings.ReadSingle(section, QStringLiteral("WindowTop"), float(fallback.y())).value;
        const double w = settings.ReadSingle(section, QStringLiteral("WindowWidth"), float(own.width())).value;
        const double h = settings.ReadSingle(section, QStringLiteral("WindowHeight"), float(own.height())).value;
        // A stored size below the minimum is raised to it.
        resize(std::max(minimumWidth(), int(std::lround(w / tppX))), std::max(minimumHeight(), int(std::lround(h / tppY))));
        move(int(std::lround(left / tppX)), int(std::lround(topTwips / tppY)));
        // Comes after the resize and move, since it has to judge the final rectangle.
        shell::FitFormToScreen(this);
    }

    saveFolder_ = settings.ReadSetting(kOptionsSection, QStringLiteral("SaveFolder"));
    if (saveFolder_.isEmpty())
        saveFolder_ = shell::GetDesktopFolder();
    showLegend_ = settings.ReadSetting(kOptionsSection, QStringLiteral("ShowLegend"), QStringLiteral("False")) ==
                  QLatin1String("True");
    chkLegend->setChecked(showLegend_);
    // The handler reads the check box, so the box is set first; the call then passes the state on
    // to the chart's legend.
    chkLegend_Click();
    const bool transparent =
        settings.ReadSetting(kOptionsSection, QStringLiteral("Transparent"), QStringLiteral("0")).trimmed() ==
        QLatin1String("1");
    cmdTransparent->setChecked(transparent);
    // Called only when the setting is on, so loading an opaque window does not start the mouse
    // timer.
    if (transparent)
        cmdTransparent_Click();
}

void PlotWindow::savePlace() const
{
    if (index_ <= 0)
        return;
    shell::SaveFormRect(frame_.settings(), placeSection(), *this, frame_.screen());
}

// Puts the window away but keeps the object, so Reload can bring it back. A second call does
// nothing.
void PlotWindow::Unload()
{
    if (unloaded_)
        return;
    // Set before hide(), because hiding can deactivate the window, and the handler in event()
    // saves the place only while this is false.
    unloaded_ = true;
    tmrMouse.stop();
    hide();
    if (index_ > 0) {
        savePlace();
        shell::Settings& settings = frame_.settings();
        settings.WriteSetting(kOptionsSection, QStringLiteral("ShowLegend"),
                              showLegend_ ? QStringLiteral("True") : QStringLiteral("False"));
        settings.WriteSetting(kOptionsSection, QStringLiteral("SaveFolder"), saveFolder_);
        settings.WriteSetting(kOptionsSection, QStringLiteral("Transparent"),
                              cmdTransparent->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Uses the ID of the last plot that was set, which is why `plotId_` is stored apart from
    // `plot_`, already released by then.
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        active->HidePlot(plotId_, annotationId_);
}

void PlotWindow::Reload()
{
    if (unloaded_)
        Form_Load();
}

void PlotWindow::closeEvent(QCloseEvent* event)
{
    // The close button takes the same path as a direct Unload, so place and settings are saved
    // either way.
    Unload();
    event->accept();
}

// ---- Drawing ----

bool PlotWindow::SetPlot(const com::Ptr<annotations::CPlot>& plot, bool draw)
{
    // A window that was unloaded gets its settings back before it takes the new plot. Without
    // `draw` the plot only waits for ShowPlot, and the answer is true even for null.
    Reload();
    plot_ = plot;
    // A null plot leaves the previous ID in place.
    if (plot)
        plotId_ = plot->ID();
    return draw ? ShowPlot() : true;
}

// Uses up the waiting plot: a second call without a new SetPlot returns false. When a plot is
// refused, `drawing_` and the chart stay as they were.
bool PlotWindow::ShowPlot()
{
    if (!plot_)
        return false;
    PlotStyleTables tables;
    tables.colours = frame_.shellState().PlotSeriesColors;
    tables.markers = frame_.shellState().PlotSeriesStyles;
    PlotDrawingResult result = BuildPlotDrawing(plot_.get(), tables);
    // The drawing holds copies of all it needs, so the plot is released here whether or not it was
    // accepted.
    plot_ = nullptr;
    if (!result.message.isEmpty()) {
        ui::MessageBoxRequest box;
        box.text = result.message;
        frame_.dialogs().messageBox(box, this);
    }
    // Also covers the silent refusal, which has no message to show.
    if (!result.drawn)
        return false;
    drawing_ = std::move(result.drawing);
    groupPlot_ = drawing_.grouped;
    render();
    return true;
}

void PlotWindow::render()
{
    // Removing the series deletes them, but removeAxis hands the axis back to the caller, hence
    // the delete below. Series go first, so no axis is deleted while one is still attached to it.
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }
    const PlotDrawing& d = drawing_;
    setWindowTitle(d.title);
    chart_->setTitle(d.title);
    chart_->setTitleBrush(kTitleColour);
    QFont titleFont = chart_->titleFont();
    titleFont.setPointSize(12);
    chart_->setTitleFont(titleFont);
    chart_->setBackgroundBrush(kBackground);

    // Grid lines are drawn for the Y axis only, and not behind bars.
    const bool grid = d.type != PlotDrawing::Histogram;
    // An axis the plot does not supply is replaced by a plain one, so the series have something to
    // attach to.
    QAbstractAxis* axisX = d.axes[0].present ? makeAxis(d.axes[0], false) : new QValueAxis;
    QAbstractAxis* axisY = d.axes[1].present ? makeAxis(d.axes[1], grid) : new QValueAxis;
    chart_->addAxis(axisX, Qt::AlignBottom);
    chart_->addAxis(axisY, Qt::AlignLeft);

    // Bars stand on zero, or on the bottom of a logarithmic axis.
    const double base = d.axes[1].logarithmic ? std::max(d.axes[1].minimum, 1e-9) : 0.0;
    const int n = int(d.series.size());
    for (int i = 0; i < n; ++i) {
        const PlotSeriesDrawing& s = d.series[size_t(i)];
        QAbstractSeries* series = nullptr;
        switch (d.type) {
        case PlotDrawing::Histogram:
            // Spreads the group evenly round its X value: three series with bars of width 1 start
            // at -1.5, -0.5 and 0.5. A single histogram's bar is centred in the same way.
            series = d.grouped ? barArea(s, -d.groupBarWidth * n / 2.0 + d.groupBarWidth * i, d.groupBarWidth, base)
                               : barArea(s, -d.barWidth / 2.0, d.barWidth, base);
            break;
        case PlotDrawing::Scatter: {
            auto* scatter = new QScatterSeries;
            scatter->setColor(QColor(s.colour));
            scatter->setBorderColor(QColor(s.colour));
            scatter->setMarkerShape(markerShape(s.marker));
            scatter->setMarkerSize(8);
            for (size_t p = 0; p < s.x.size(); ++p)
                scatter->append(s.x[p], s.y[p]);
            series = scatter;
            break;
        }
        // Only line plots get here, since BuildPlotDrawing refuses types other than the three it
        // knows.
        default: {
            auto* line = new QLineSeries;
            line->setColor(QColor(s.colour));
            for (size_t p = 0; p < s.x.size(); ++p)
                line->append(s.x[p], s.y[p]);
            series = line;
            break;
        }
        }
        series->setName(s.name);
        // The chart takes the series over here, and attachAxis works only once both series and
        // axis belong to the same chart.
        chart_->addSeries(series);
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }

    QLegend* legend = chart_->legend();
    QFont legendFont = legend->font();
    legendFont.setPointSize(8);
    // The font must be set before placeLegend, which measures the longest name with it.
    legend->setFont(legendFont);
    legend->setVisible(showLegend_);
    placeLegend();
}

void PlotWindow::placeLegend()
{
    // The legend stands in the top-right corner, as wide as the longest series name plus 15 % of
    // the chart, 9 % of the chart's height per series below a margin of 8 %.
    const QSizeF size = chart_->size();
    // A geometry change can arrive while the chart has no size yet, and the fractions below divide
    // by it.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // The longest name is chosen by its number of characters; only that one is then measured in
    // pixels.
    QString longest;
    for (const PlotSeriesDrawing& s : drawing_.series)
        if (s.name.size() > longest.size())
            longest = s.name;
    QLegend* legend = chart_->legend();
    const double nameWidth = QFontMetricsF(legend->font()).horizontalAdvance(longest);
    // On a chart of 600 x 400 with a name 60 pixels wide, this is 1 - 0.1 - 0.15 = 0.75, so the
    // legend starts at 450 and is 150 wide. Three series make it 0.27 x 400 = 108 high, starting
    // at 32.
    const double left = 1 - nameWidth / size.width() - 0.15;
    const double top = 0.08;
    const double bottom = 0.08 + 0.09 * double(drawing_.series.size());
    // While attached, the legend is positioned by the chart's own layout, which would override the
    // geometry set below.
    if (legend->isAttachedToChart())
        legend->detachFromChart();
    legend->setGeometry(QRectF(left * size.width(), top * size.height(), (1 - left) * size.width(),
                               (bottom - top) * size.height()));
    legend->update();
}

// Only repaints what is there; new data needs render().
void PlotWindow::UpdateGraph()
{
    chart_->update();
    Chart->viewport()->update();
}

void PlotWindow::SavePlot(const QString& fileName)
{
    // The chart is grabbed directly rather than through the clipboard, which stays the user's.
    const QPixmap picture = Chart->grab();
    // The format is fixed, so the file is written as BMP whatever its extension. An empty grab
    // skips the save and counts as a failure.
    if (!picture.isNull() && picture.save(fileName, "BMP"))
        return;
    // The failure is reported only while an image window is active; otherwise the method returns
    // without a message.
    if (frame_.ActiveForm()) {
        ui::MessageBoxRequest box;
        box.text = QStringLiteral("Error copying plot to the clipboard, file not saved");
        frame_.dialogs().messageBox(box, this);
    }
}

// ---- Commands ----

void PlotWindow::cmdReset_Click()
{
    // Restores the size only and leaves the window where it stands.
    const QScreen* screen = frame_.screen();
    resize(int(std::lround(kDesignWidthTwips / vb::TwipsPerPixelX(screen))),
           int(std::lround(kDesignHeightTwips / vb::TwipsPerPixelY(screen))));
}

// Also called by Form_Load to apply the stored setting. The new state is written to the settings
// only at Unload.
void PlotWindow::chkLegend_Click()
{
    showLegend_ = chkLegend->isChecked();
    chart_->legend()->setVisible(showLegend_);
    UpdateGraph();
}

QPrinter& PlotWindow::printer()
{
    // Created on first use and then kept, so that what is chosen in the setup dialog is still
    // there when printing.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void PlotWindow::PrintChart(QPrinter& target)
{
    // The chart in whole inches at the screen's 96 pixels per inch.
    const double w = std::round(Chart->width() / 96.0);
    // Rounding goes to the nearest inch: a chart of 800 x 600 pixels counts as 8 x 6 inches.
    const double h = std::round(Chart->height() / 96.0);
    const PrintMargins m = CentredPrintMargins(w, h);
    // The margins are fractions of exactly this page, so the layout is set here, before the
    // painter begins.
    target.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    // Puts the origin at the corner of the paper and not of the printable area, which the
    // fractions of the full page depend on.
    target.setFullPage(true);
    QPainter painter;
    // Beginning fails when the printer cannot be opened, and nothing may be drawn after that.
    if (!painter.begin(&target)) {
        ui::MessageBoxRequest box;
        box.text = QStringLiteral("Unable to open the printer, plot not printed");
        box.icon = ui::MsgIcon::Exclamation;
        frame_.dialogs().messageBox(box, this);
        return;
    }
    // Converts the fractions to device pixels: at 600 dots per inch the page is 5100 x 6600, and a
    // chart 6 inches wide starts 750 pixels from the left.
    const QRectF page = target.pageLayout().fullRectPixels(target.resolution());
    const QRectF box(page.width() * m.left, page.height() * m.top, page.width() * (m.right - m.left),
                     page.height() * (m.bottom - m.top));
    // The view keeps its aspect ratio inside the box, so rounding to whole inches does not stretch
    // the chart.
    Chart->render(&painter, box);
    painter.end();
}

void PlotWindow::cmdPrint_Click()
{
    // The user picks the printer and copies first; cancelling prints nothing.
    QPrintDialog dialog(&printer(), this);
    if (frame_.dialogs().execDialog(dialog) != QDialog::Accepted)
        return;
    PrintChart(printer());
}

void PlotWindow::cmdPrintSetup_Click()
{
    // The result needs no check, because the dialog changes the shared printer only when it is
    // accepted.
    QPageSetupDialog dialog(&printer(), this);
    frame_.dialogs().execDialog(dialog);
}

// ---- Transparency ----

void PlotWindow::applyTransparency(bool transparent)
{
    ApplyToolTransparency(*this, transparent, frame_.options.AlphaValue);
}

void PlotWindow::cmdTransparent_Click()
{
    // Reads the check box and not an argument, so Form_Load can call it after setting the box.
    applyTransparency(cmdTransparent->isChecked());
    // Started whether the box was switched on or off; the tick helper is given the timer along
    // with the box.
    tmrMouse.start();
}

void PlotWindow::HoverOpaque()
{
    // Reached from event() for moves over the window itself and from eventFilter for moves over
    // its controls.
    ToolHoverOpaque(*this, *cmdTransparent, tmrMouse, frame_.options.AlphaValue);
}

void PlotWindow::tmrMouse_Timer()
{
    ToolMouseTimerTick(*this, *cmdTransparent, tmrMouse, cursorPosition ? cursorPosition() : QCursor::pos(),
                       frame_.options.AlphaValue);
}

bool PlotWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        HoverOpaque();
        break;
    // Saves the place each time the window loses activation, not just at Unload. After Unload it
    // is skipped, as the place was saved there.
    case QEvent::WindowDeactivate:
        if (!unloaded_)
            savePlace();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool PlotWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove)
        HoverOpaque();
    // The filter only looks on; the move is passed along, so buttons and chart still react to it.
    return QWidget::eventFilter(watched, event);
}

} // namespace annotationwindows
