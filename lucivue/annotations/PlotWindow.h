#pragma once
// "Chart" (`frmPlot`): one plot of an annotation layer drawn in a chart (histograms, scatter and
// line plots with two axes and up to 32 data series). The image window owns one per (layer,
// plot) pair and shows, hides, replaces and closes it. The window refuses a plot it cannot draw
// with a message, prints the chart, toggles the legend, can turn semi-transparent while the
// mouse is elsewhere, returns to its design size and saves the chart as a bitmap. Its place is
// kept per window number (section "Plot<n>"), its options in section "Plot".
#include <cstdint>
#include <functional>
#include <memory>

#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "annotations/PlotDrawing.h"
#include "platform/com/Unknown.h"

class QCheckBox;
class QChart;
class QChartView;
class QLabel;
class QPrinter;
class QPushButton;

namespace annotations {
class CPlot;
}

namespace mainframe {
class MainFrame;
}

namespace annotationwindows {

class PlotWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmPlot";
    static constexpr double kDesignWidthTwips = 5175;
    static constexpr double kDesignHeightTwips = 4005;

    // Loads the window (hidden) for window number `index` of layer `annotationId`.
    PlotWindow(mainframe::MainFrame& frame, int16_t index, int32_t annotationId);
    ~PlotWindow() override;

    int32_t AnnotationId() const { return annotationId_; }
    void setAnnotationId(int32_t id) { annotationId_ = id; }
    int16_t index() const { return index_; }
    void setIndex(int16_t index) { index_ = index; }
    bool GroupPlot() const { return groupPlot_; }
    int32_t plotId() const { return plotId_; }

    // Stores the plot; with draw, draws it and says whether the chart received it.
    bool SetPlot(const com::Ptr<annotations::CPlot>& plot, bool draw);
    // Writes the chart as a bitmap file.
    void SavePlot(const QString& fileName);
    void UpdateGraph();

    // Unload: keeps the place and options and tells the active image window that the plot is no
    // longer displayed. The window stays allocated; Reload loads it afresh.
    void Unload();
    void Reload();
    bool unloaded() const { return unloaded_; }

    // Commands.
    void cmdPrint_Click();
    void cmdPrintSetup_Click();
    void cmdReset_Click();
    void chkLegend_Click();
    void cmdTransparent_Click();
    void HoverOpaque();
    void tmrMouse_Timer();
    // Prints the chart centred on a portrait letter page of `printer`.
    void PrintChart(QPrinter& printer);
    // The printer that Print uses; Printer Setup edits it.
    QPrinter& printer();

    // Where the mouse pointer is, in global pixels; tests put in their own.
    std::function<QPoint()> cursorPosition;

    // The last drawing handed to the chart.
    const PlotDrawing& drawing() const { return drawing_; }
    QChart* chart() const { return chart_; }

    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdPrintSetup = nullptr;
    QCheckBox* cmdTransparent = nullptr;
    QPushButton* cmdReset = nullptr;
    QCheckBox* chkLegend = nullptr;
    QChartView* Chart = nullptr;
    QTimer tmrMouse;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void savePlace() const;
    bool ShowPlot();
    void render();
    // The legend's place follows the chart's size and the longest series name.
    void placeLegend();
    void applyTransparency(bool transparent);
    QString placeSection() const;

    mainframe::MainFrame& frame_;
    int16_t index_ = 0;
    int32_t annotationId_ = 0;
    int32_t plotId_ = 0;
    bool groupPlot_ = false;
    bool showLegend_ = false;
    bool unloaded_ = false;
    QString saveFolder_;
    com::Ptr<annotations::CPlot> plot_;
    PlotDrawing drawing_;
    QChart* chart_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace annotationwindows
