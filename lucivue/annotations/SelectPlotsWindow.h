#pragma once
// "Plots" (`frmSelectPlots`): the titles of the two-dimensional plots of the layer selected in
// the active image window, as links. A click opens that plot's window through the image window.
// Filling the list also registers every listed plot with the image window. Opened and closed by
// the annotation window's "Display plots" box; keeps its place in section "SelectPlots".
#include <cstdint>
#include <vector>

#include <QAbstractTableModel>
#include <QWidget>

class QTableView;

namespace mainframe {
class MainFrame;
}

namespace annotationwindows {

class AnnotationWindow;

// The one-column list in provider mode: row r shows the title of plot number list[r] of the
// selected layer, or the empty-list text.
class PlotListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    PlotListModel(mainframe::MainFrame& frame, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Replaces the list and the row count (at least one row) in one batched update.
    void setList(std::vector<int32_t> plotNumbers);
    const std::vector<int32_t>& list() const { return list_; }
    // There is an active image window with a selected layer and the list holds a plot.
    bool hasLinks() const;

    static const QString kEmptyText;

private:
    mainframe::MainFrame& frame_;
    std::vector<int32_t> list_;
    int rows_ = 1;
};

class SelectPlotsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmSelectPlots";
    static constexpr double kDesignWidthTwips = 2655;
    static constexpr double kDesignHeightTwips = 1800;

    SelectPlotsWindow(mainframe::MainFrame& frame, AnnotationWindow& annotations);
    ~SelectPlotsWindow() override;

    // Rebuilds the list for the active image window's selected layer and registers the listed
    // plots with that window.
    void AddPlots();
    // Opens the plot of the grid's current row.
    void ShowCurrentPlot();
    void Unload();
    bool unloaded() const { return unloaded_; }

    QTableView* gridPlots = nullptr;
    PlotListModel& model() const { return *model_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();

    mainframe::MainFrame& frame_;
    AnnotationWindow& annotations_;
    PlotListModel* model_ = nullptr;
    bool unloaded_ = false;
};

} // namespace annotationwindows
