/*
 * Fills a one-column grid with plot numbers and turns a number back into a plot each time the view
 * asks for text or the user picks a row. AddPlots collects the numbers and hands them to the
 * model; the model, its delegate and ShowCurrentPlot then ask the frame for the layer selected at
 * that moment, so no plot is held here. Nothing here reacts to a change of layer: until AddPlots
 * runs again, the old numbers are looked up in the new layer. Closing goes through Unload, which
 * stores the place and tells the annotation window.
 */
#include "annotations/SelectPlotsWindow.h"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "annotations/AnnotationWindow.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Plot.h"
#include "viewport/annotations/Plots.h"

namespace annotationwindows {

namespace {

const QString kSection = QStringLiteral("SelectPlots");

// Null when there is no active image window, no Pindric1 in it, no annotation collection or no
// selected layer, so callers need just one test.
com::Ptr<annotations::CAnnotation> selectedLayer(mainframe::MainFrame& frame)
{
    imagewindow::ImageWindow* active = frame.ActiveForm();
    if (!active || !active->Pindric1)
        return nullptr;
    const com::Ptr<annotations::CAnnotations> anns = active->Pindric1->annotations();
    return anns ? anns->SelectedAnnotation() : nullptr;
}

// `number` counts from 1, as in AddPlots. A failed lookup gives null, so a number the layer no
// longer has is harmless to callers that test the result.
com::Ptr<annotations::CPlot> layerPlot(annotations::CAnnotation& layer, int32_t number)
{
    const com::Ptr<annotations::CPlots> plots = layer.Plots();
    if (!plots)
        return nullptr;
    const com::Result<com::Ptr<annotations::CPlot>> plot = plots->Item(number);
    return plot.succeeded() ? plot.value : nullptr;
}

// The empty-list text is grey also on the selected row; only links turn white there.
class PlotListDelegate : public QStyledItemDelegate {
public:
    PlotListDelegate(const PlotListModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

protected:
    // The base call comes first because it fills the option's palette, which would otherwise
    // overwrite the grey. The model's ForegroundRole colour does not reach the highlighted text,
    // hence this override.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!model_.hasLinks())
            option->palette.setColor(QPalette::HighlightedText, QColor(160, 160, 160));
    }

private:
    const PlotListModel& model_;
};

} // namespace

const QString PlotListModel::kEmptyText = QStringLiteral(" - No plots to display - ");

PlotListModel::PlotListModel(mainframe::MainFrame& frame, QObject* parent) : QAbstractTableModel(parent), frame_(frame)
{
}

int PlotListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, as the table is flat.
    return parent.isValid() ? 0 : rows_;
}

int PlotListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

Qt::ItemFlags PlotListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Evaluated on every call, so the styling and the hand cursor follow the selected layer even while
// the list stays the same.
bool PlotListModel::hasLinks() const
{
    return !list_.empty() && selectedLayer(frame_);
}

QVariant PlotListModel::data(const QModelIndex& index, int role) const
{
    const int r = index.row();
    if (!index.isValid() || r < 0 || r >= rows_)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const com::Ptr<annotations::CAnnotation> layer = selectedLayer(frame_);
        // The size test matters for an empty list, which still has row 0. That row, a missing
        // layer and a plot that cannot be found all fall through to the empty text.
        if (layer && size_t(r) < list_.size()) {
            if (const com::Ptr<annotations::CPlot> plot = layerPlot(*layer, list_[size_t(r)]))
                return plot->Title().trimmed();
        }
        return kEmptyText;
    }
    case Qt::ForegroundRole:
        // Links are blue (white on the selected row, by the view's palette); the empty text grey.
        return hasLinks() ? QColor(0, 0, 255) : QColor(160, 160, 160);
    case Qt::FontRole: {
        if (!hasLinks())
            return {};
        QFont font;
        font.setUnderline(true);
        return font;
    }
    default:
        return {};
    }
}

void PlotListModel::setList(std::vector<int32_t> plotNumbers)
{
    beginResetModel();
    list_ = std::move(plotNumbers);
    // An empty list still gets one row to carry the empty text: 0 plots give 1 row, 3 plots give
    // 3. The count changes inside the reset, so the view never sees it out of step with the list.
    rows_ = std::max<int>(1, int(list_.size()));
    endResetModel();
}

SelectPlotsWindow::SelectPlotsWindow(mainframe::MainFrame& frame, AnnotationWindow& annotations)
    : QWidget(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame), annotations_(annotations)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("Plots"));
    setMouseTracking(true);
    model_ = new PlotListModel(frame, this);
    gridPlots = new QTableView(this);
    gridPlots->setObjectName(QStringLiteral("gridPlots"));
    gridPlots->setModel(model_);
    gridPlots->setItemDelegate(new PlotListDelegate(*model_, gridPlots));
    gridPlots->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridPlots->setSelectionMode(QAbstractItemView::SingleSelection);
    gridPlots->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridPlots->horizontalHeader()->hide();
    gridPlots->verticalHeader()->hide();
    // The single column keeps filling the grid as the window is resized.
    gridPlots->horizontalHeader()->setStretchLastSection(true);
    // Without tracking, moves arrive only while a button is held, and the hand cursor would not
    // follow the pointer. The filter sits on the viewport because that is the widget that receives
    // the grid's mouse events.
    gridPlots->setMouseTracking(true);
    gridPlots->viewport()->setMouseTracking(true);
    gridPlots->viewport()->installEventFilter(this);
    QPalette palette = gridPlots->palette();
    palette.setColor(QPalette::HighlightedText, Qt::white);
    gridPlots->setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(gridPlots);
    connect(gridPlots, &QTableView::clicked, this, [this] { ShowCurrentPlot(); });
    connect(gridPlots, &QTableView::activated, this, [this] { ShowCurrentPlot(); });
    // Comes last because it sizes and places the finished window.
    Form_Load();
}

SelectPlotsWindow::~SelectPlotsWindow() = default;

void SelectPlotsWindow::Form_Load()
{
    const QScreen* screen = frame_.screen();
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    // Half the design size is the lower limit. At 15 twips per pixel the design's 2655 x 1800 is
    // 177 x 120 pixels, and the minimum is 89 x 60.
    setMinimumSize(int(std::lround(kDesignWidthTwips / 2 / tppX)), int(std::lround(kDesignHeightTwips / 2 / tppY)));
    shell::Settings& settings = frame_.settings();
    const double w = settings.ReadSingle(kSection, QStringLiteral("WindowWidth"), float(kDesignWidthTwips)).value;
    const double h = settings.ReadSingle(kSection, QStringLiteral("WindowHeight"), float(kDesignHeightTwips)).value;
    // The size is settled before the position, since centring below uses the resulting width and
    // height. A stored size under the minimum is raised to it.
    resize(std::max(minimumWidth(), int(std::lround(w / tppX))), std::max(minimumHeight(), int(std::lround(h / tppY))));
    double left = settings.ReadSingle(kSection, QStringLiteral("WindowLeft"), -1.0f).value;
    double top = settings.ReadSingle(kSection, QStringLiteral("WindowTop"), -1.0f).value;
    // -1 is the default for a place that was never stored; if either coordinate has it, both are
    // computed afresh.
    if (left == -1.0 || top == -1.0) {
        const bool maximized =
            settings.ReadBoolean(QStringLiteral("General"), QStringLiteral("Maximized"), QStringLiteral("False")).value;
        const double width = this->width() * tppX;
        const double height = this->height() * tppY;
        QRectF around;
        if (maximized && screen) {
            const QRect s = screen->geometry();
            around = QRectF(0, 0, s.width() * tppX, s.height() * tppY);
        } else {
            const QRect m = frame_.frameGeometry();
            around = QRectF(m.x() * tppX, m.y() * tppY, m.width() * tppX, m.height() * tppY);
        }
        // Centring is done in twips: a frame at 1500 that is 15000 wide and a window 2655 wide
        // give 1500 + 7500 - 1327.5 = 7672.5, or pixel 512 at 15 twips per pixel.
        left = around.left() + around.width() / 2 - width / 2;
        top = around.top() + around.height() / 2 - height / 2;
    }
    move(int(std::lround(left / tppX)), int(std::lround(top / tppY)));
    shell::FitFormToScreen(this);
}

void SelectPlotsWindow::AddPlots()
{
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    const com::Ptr<annotations::CAnnotation> layer = selectedLayer(frame_);
    std::vector<int32_t> list;
    if (layer && active) {
        const com::Ptr<annotations::CPlots> plots = layer->Plots();
        const int32_t count = plots ? plots->Count() : 0;
        for (int32_t n = 1; n <= count; ++n) {
            const com::Ptr<annotations::CPlot> plot = layerPlot(*layer, n);
            // Skipped plots leave gaps in the numbers: if plot 2 of 3 is not two-dimensional, the
            // list is {1, 3} and row 1 stands for plot 3. Rows must therefore be translated
            // through the list.
            if (!plot || plot->DimensionCount() != 2)
                continue;
            list.push_back(n);
            // During tuning the image window is asked to replace the plot rather than add it.
            if (frame_.state.bTuningInProgress)
                active->ReplacePlot(plot, layer->AnnotationId());
            else
                active->AddPlot(plot, layer->AnnotationId());
        }
    }
    model_->setList(std::move(list));
}

void SelectPlotsWindow::ShowCurrentPlot()
{
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    if (!active)
        return;
    const com::Ptr<annotations::CAnnotation> layer = selectedLayer(frame_);
    // The row is -1 when the grid has no current cell.
    const int r = gridPlots->currentIndex().row();
    if (!layer || r < 0)
        return;
    const std::vector<int32_t>& list = model_->list();
    // Row 0 of an empty list is the empty text, and choosing it opens nothing. ShowPlot takes the
    // plot's ID, not its number in the layer.
    if (size_t(r) < list.size()) {
        if (const com::Ptr<annotations::CPlot> plot = layerPlot(*layer, list[size_t(r)]))
            active->ShowPlot(plot->ID(), layer->AnnotationId(), true);
    }
    gridPlots->viewport()->unsetCursor();
}

// Runs once: the flag is set before the annotation window is told, so a call back into Unload, or
// a later close event, returns at once without storing the place again.
void SelectPlotsWindow::Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    shell::SaveFormRect(frame_.settings(), kSection, *this, frame_.screen());
    annotations_.SelectPlotsUnloaded();
}

void SelectPlotsWindow::closeEvent(QCloseEvent* event)
{
    Unload();
    event->accept();
}

bool SelectPlotsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Over the links the pointer is a hand.
    if (watched == gridPlots->viewport() && event->type() == QEvent::MouseMove) {
        if (model_->hasLinks())
            gridPlots->viewport()->setCursor(Qt::PointingHandCursor);
        else
            gridPlots->viewport()->unsetCursor();
    }
    // The move is only observed and still goes on to the grid.
    return QWidget::eventFilter(watched, event);
}

} // namespace annotationwindows
