// The summary view's window: controls, settings, the layers that belong to the chosen macro,
// the refresh of the controls, activation, keys and transparency; and its host in the frame.
#include "analysis/SummaryView.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "analysis/SummaryResultsModel.h"
#include "annotations/TransparentTool.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/BalloonToolTip.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace analysis {

namespace {

// Settings section shared by loadSettings and Form_Unload; both must use the same section and key
// names, or a saved place or transparency is not found at the next start.
const QString kSection = QStringLiteral("Annotations");

// The object name is set from the name argument, so a caller passes the name of the member that
// will hold the box. The parent owns the box.
QCheckBox* graphicalCheck(QWidget* parent, const char* name, const QString& text, const QString& tip)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The order matters: the controls must exist before loadSettings, which may tick cmdTransparent
// and run its handler, and that handler starts tmrMouse. The grid is filled last, when the region
// option and the current region have their starting values. The frame is the parent, so the window
// also goes when the frame is destroyed.
SummaryView::SummaryView(mainframe::MainFrame& frame) : QWidget(&frame, Qt::Tool), frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(QStringLiteral("Annotations - Summary View"));
    // CustomizeWindowHint turns off the default title bar buttons, so just the title and the close
    // button asked for here remain.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing the window unloads it; hiding it in favour of the detailed window keeps it.
    setAttribute(Qt::WA_DeleteOnClose, true);
    buildControls();

    // Mouse moves stop arriving once the cursor has left the window, so the cursor position is
    // polled, every 150 ms while the timer runs.
    tmrMouse.setInterval(150);
    connect(&tmrMouse, &QTimer::timeout, this, [this] {
        annotationwindows::ToolMouseTimerTick(*this, *cmdTransparent, tmrMouse, QCursor::pos(), frame_.options.AlphaValue);
    });
    tmrAnalysisComplete.setInterval(reminderIntervalMs);
    connect(&tmrAnalysisComplete, &QTimer::timeout, this, [this] { tmrAnalysisComplete_Timer(); });
    // Fires once, 10 ms after each start, so the work in tmrSetFocus_Timer runs from the event
    // loop and not inside the handler that started it.
    tmrSetFocus.setInterval(10);
    tmrSetFocus.setSingleShot(true);
    connect(&tmrSetFocus, &QTimer::timeout, this, [this] { tmrSetFocus_Timer(); });

    loadSettings();
    // setChecked does not emit clicked, so optRoaScreen_Click does not run here; this just sets
    // the starting choice, "Current Screen".
    optRoa[0]->setChecked(true);
    currentRegion = 0;
    updatePreprocessTip();
    EnableDetails();
    UpdateResultsGrid();
}

// After an ordinary close Form_Unload has already run and returns at once. When the window is
// deleted directly, as SummaryViewHost::unload does, this call saves the settings. The child
// controls it reads still exist here, because QWidget deletes them after this body.
SummaryView::~SummaryView()
{
    Form_Unload();
}

// Creates the controls from top to bottom, then installs the event filters and connects the
// signals. All controls are children of this window, which deletes them. The code after it in the
// constructor relies on every control pointer being set.
void SummaryView::buildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(3);

    auto* top = new QHBoxLayout;
    cmdPut = shell::NamedButton(this, "cmdPut", QStringLiteral("Save"), QStringLiteral("Save Annotations"));
    // Save starts disabled; UpdateForm, Form_Activate and SummaryViewHost::setPutEnabled enable it
    // later.
    cmdPut->setEnabled(false);
    chkLayerVisible = graphicalCheck(this, "chkLayerVisible", QStringLiteral("Show"), QStringLiteral("Show/Hide Layer"));
    chkLayerVisible->setChecked(true);
    chkLayerVisible->setEnabled(false);
    cmdTransparent = graphicalCheck(this, "cmdTransparent", QStringLiteral("Transparent"),
                                    QStringLiteral("Make window transparent"));
    cmdDetail = shell::NamedButton(this, "cmdDetail", QStringLiteral("Details"),
                                QStringLiteral("Switch to the detailed annotations window"));
    top->addWidget(cmdPut);
    top->addWidget(chkLayerVisible);
    top->addWidget(cmdTransparent);
    top->addStretch(1);
    top->addWidget(cmdDetail);
    outer->addLayout(top);
    outer->addWidget(separator(this));

    auto* regions = new QHBoxLayout;
    regions->addStretch(1);
    cmdFirst = shell::NamedButton(this, "cmdFirst", QStringLiteral("|<"), QStringLiteral("Move to first region"));
    cmdPrev = shell::NamedButton(this, "cmdPrev", QStringLiteral("<"), QStringLiteral("Move to previous region"));
    regions->addWidget(cmdFirst);
    regions->addWidget(cmdPrev);
    // The five buttons share one handler, told apart by index. The lambda must capture i by value,
    // since the loop variable is gone when a click arrives.
    for (int i = 0; i < 5; ++i) {
        btnRegion[i] = shell::NamedButton(this, "", QString(), QString());
        btnRegion[i]->setObjectName(QStringLiteral("btnRegion_%1").arg(i));
        btnRegion[i]->setMinimumWidth(28);
        regions->addWidget(btnRegion[i]);
        connect(btnRegion[i], &QPushButton::clicked, this, [this, i] { btnRegion_Click(i); });
        btnRegion[i]->installEventFilter(this);
    }
    cmdNext = shell::NamedButton(this, "cmdNext", QStringLiteral(">"), QStringLiteral("Move to next region"));
    cmdLast = shell::NamedButton(this, "cmdLast", QStringLiteral(">|"), QStringLiteral("Move to last region"));
    cmdDeleteRegion = shell::NamedButton(this, "cmdDeleteRegion", QStringLiteral("X"),
                                      QStringLiteral("Delete the Current Region"));
    cmdDeleteAllRegions =
        shell::NamedButton(this, "cmdDeleteAllRegions", QStringLiteral("XX"), QStringLiteral("Delete All Regions"));
    for (QPushButton* b : {cmdNext, cmdLast, cmdDeleteRegion, cmdDeleteAllRegions})
        regions->addWidget(b);
    regions->addStretch(1);
    outer->addLayout(regions);
    outer->addWidget(separator(this));

    comboMacro = new QComboBox(this);
    comboMacro->setObjectName(QStringLiteral("comboMacro"));
    comboMacro->setToolTip(QStringLiteral("Select an analysis macro"));
    outer->addWidget(comboMacro);

    auto* run = new QHBoxLayout;
    progressMacro = new QProgressBar(this);
    progressMacro->setObjectName(QStringLiteral("progressMacro"));
    progressMacro->setRange(0, 100);
    progressMacro->setTextVisible(false);
    // The job's bar is blue.
    progressMacro->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #0000FF; }"));
    lblPercent = new QLabel(QStringLiteral("0%"), this);
    lblPercent->setObjectName(QStringLiteral("lblPercent"));
    QFont bold = lblPercent->font();
    bold.setBold(true);
    lblPercent->setFont(bold);
    lblPercent->setAlignment(Qt::AlignCenter);
    cmdPreprocess = graphicalCheck(this, "cmdPreprocess", QStringLiteral("Tumor"), QString());
    cmdRun = shell::NamedButton(this, "cmdRun", QStringLiteral("Run Analysis"), QStringLiteral("Run the selected macro"));
    run->addWidget(progressMacro, 1);
    run->addWidget(lblPercent);
    run->addWidget(cmdPreprocess);
    run->addWidget(cmdRun);
    outer->addLayout(run);

    auto* roa = new QHBoxLayout;
    // Index 1 is the annotation and index 0 the screen, although the annotation stands first in
    // the row. Both have this window as parent, so Qt makes them exclusive: checking one clears
    // the other.
    optRoa[1] = new QRadioButton(QStringLiteral("Selected Annotation"), this);
    optRoa[1]->setToolTip(QStringLiteral("Analysis will be run on the selected annotation"));
    optRoa[0] = new QRadioButton(QStringLiteral("Current Screen"), this);
    optRoa[0]->setToolTip(QStringLiteral("Analysis will be run on the current screen"));
    for (int i = 0; i < 2; ++i)
        optRoa[i]->setObjectName(QStringLiteral("optRoa_%1").arg(i));
    roa->addStretch(1);
    roa->addWidget(optRoa[1]);
    roa->addWidget(optRoa[0]);
    roa->addStretch(1);
    outer->addLayout(roa);
    outer->addWidget(separator(this));

    gridResults = new QTableView(this);
    gridResults->setObjectName(QStringLiteral("gridResults"));
    gridResults->setToolTip(QStringLiteral("Analysis results grid"));
    // The model keeps a reference to this view and is a child of the grid, so it is deleted
    // together with the grid.
    resultsModel_ = new SummaryResultsModel(*this, gridResults);
    gridResults->setModel(resultsModel_);
    gridResults->verticalHeader()->hide();
    gridResults->setSelectionMode(QAbstractItemView::NoSelection);
    gridResults->installEventFilter(this);
    // In a table the viewport receives the mouse events, while the view itself receives the keys,
    // so both get the event filter. Without tracking, moves would arrive only while a mouse button
    // is held.
    gridResults->viewport()->setMouseTracking(true);
    gridResults->viewport()->installEventFilter(this);
    outer->addWidget(gridResults, 1);

    // These controls are watched for their keys. The region buttons and the grid already got the
    // filter above; a control added here must also be listed in passesKeys, or its keys are not
    // routed.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdPut, chkLayerVisible, optRoa[0], optRoa[1], comboMacro, cmdNext})
        w->installEventFilter(this);
    // Tracking delivers moves without a pressed button, which is what lets plain hovering make a
    // transparent window opaque.
    setMouseTracking(true);
    cmdDetail->setMouseTracking(true);
    cmdDetail->installEventFilter(this);
    cmdPreprocess->setMouseTracking(true);
    cmdPreprocess->installEventFilter(this);

    // The check boxes and the radio button use clicked, not toggled, so code that calls
    // setChecked, such as Form_Activate, does not run the handlers.
    connect(cmdPut, &QPushButton::clicked, this, [this] { cmdPut_Click(); });
    connect(chkLayerVisible, &QCheckBox::clicked, this, [this] { chkLayerVisible_Click(); });
    connect(cmdTransparent, &QCheckBox::clicked, this, [this] { cmdTransparent_Click(); });
    connect(cmdDetail, &QPushButton::clicked, this, [this] { ShowDetailsWindow(); });
    connect(cmdFirst, &QPushButton::clicked, this, [this] { cmdFirst_Click(); });
    connect(cmdPrev, &QPushButton::clicked, this, [this] { cmdPrev_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdLast, &QPushButton::clicked, this, [this] { cmdLast_Click(); });
    connect(cmdDeleteRegion, &QPushButton::clicked, this, [this] { cmdDeleteRegion_Click(); });
    connect(cmdDeleteAllRegions, &QPushButton::clicked, this, [this] { cmdDeleteAllRegions_Click(); });
    // activated is emitted for a choice by the user, even of the same entry again, but not when
    // code fills, clears or sets the list.
    connect(comboMacro, qOverload<int>(&QComboBox::activated), this, [this] { comboMacro_Click(); });
    connect(cmdPreprocess, &QCheckBox::clicked, this, [this] { cmdPreprocess_Click(); });
    connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
    connect(optRoa[0], &QRadioButton::clicked, this, [this] { optRoaScreen_Click(); });
}

void SummaryView::loadSettings()
{
    const shell::Settings& settings = frame_.settings();
    // A saved transparency takes effect at once, as a click on the box would make it.
    if (settings.ReadSetting(kSection, QStringLiteral("SummaryTransparent"), QStringLiteral("0")) == QLatin1String("1")) {
        // setChecked does not emit clicked, so the handler has to be called by hand.
        cmdTransparent->setChecked(true);
        cmdTransparent_Click();
    }
    // Sizes and places are stored in twips, so they do not depend on the screen's resolution. At
    // 15 twips per pixel a stored width of 6000 becomes 400 pixels, and Form_Unload turns 400 back
    // into 6000.
    const double tppX = vb::TwipsPerPixelX(screen());
    const double tppY = vb::TwipsPerPixelY(screen());
    const QSize design(int(std::lround(kDesignWidthTwips / tppX)), int(std::lround(kDesignHeightTwips / tppY)));
    setMinimumSize(design);
    // A key that was not yet written reads as an empty text and gives the fallback, the design
    // size.
    auto read = [&](const char* key, double fallback) {
        const QString text = settings.ReadSetting(kSection, QString::fromLatin1(key), QString());
        return text.isEmpty() ? fallback : vb::Val(text);
    };
    const double width = read("SummaryAnnotationsWindowWidth", kDesignWidthTwips);
    const double height = read("SummaryAnnotationsWindowHeight", kDesignHeightTwips);
    // The design size is the lower limit, so a stored size that is too small, or a text that reads
    // as 0, still gives a usable window.
    resize(std::max(int(std::lround(width / tppX)), design.width()), std::max(int(std::lround(height / tppY)), design.height()));
    const QString left = settings.ReadSetting(kSection, QStringLiteral("SummaryAnnotationsWindowLeft"), QString());
    const QString top = settings.ReadSetting(kSection, QStringLiteral("SummaryAnnotationsWindowTop"), QString());
    // The place is applied only when both coordinates are stored; otherwise the window system
    // chooses it.
    if (!left.isEmpty() && !top.isEmpty())
        move(int(std::lround(vb::Val(left) / tppX)), int(std::lround(vb::Val(top) / tppY)));
    // Comes after the size and place are set, because it has to judge the final geometry; a place
    // stored on a larger or since removed screen is the case it is here for.
    shell::FitFormToScreen(this);
}

// Stops the timers, resets the frame's menu item and toolbar button, and saves place, size and
// transparency. Reached from closeEvent and from the destructor.
void SummaryView::Form_Unload()
{
    if (unloaded_)
        return;
    // Set before the work, so a second call does nothing; SummaryViewHost also reads this state to
    // tell a closed window from a loaded one.
    unloaded_ = true;
    tmrMouse.stop();
    tmrAnalysisComplete.stop();
    tmrSetFocus.stop();
    HideTooltip();
    // ShowDetailsWindow acts only while this item is checked, so unchecking it also stops later
    // switches to the detailed window.
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewAnnotationsWindow")))
        item->setChecked(false);
    frame_.setButtonPressed(QStringLiteral("Annotations"), false);
    shell::Settings& settings = frame_.settings();
    const double tppX = vb::TwipsPerPixelX(screen());
    const double tppY = vb::TwipsPerPixelY(screen());
    // move() takes the position of the frame, and resize() the size without it. So the place comes
    // from frameGeometry() and the size from width() and height(); mixing them would make the
    // window drift or grow with every use.
    const QRect place = frameGeometry();
    auto twips = [](double pixels, double perPixel) { return QString::number(std::lround(pixels * perPixel)); };
    settings.WriteSetting(kSection, QStringLiteral("SummaryAnnotationsWindowLeft"), twips(place.x(), tppX));
    settings.WriteSetting(kSection, QStringLiteral("SummaryAnnotationsWindowTop"), twips(place.y(), tppY));
    settings.WriteSetting(kSection, QStringLiteral("SummaryAnnotationsWindowWidth"), twips(width(), tppX));
    settings.WriteSetting(kSection, QStringLiteral("SummaryAnnotationsWindowHeight"), twips(height(), tppY));
    // With the view gone, the active image's regions may be dragged again.
    if (imagewindow::ImageWindow* active = image()) {
        bool allow = true;
        active->Pindric1->setAllowDragRegion(allow);
    }
    settings.WriteSetting(kSection, QStringLiteral("SummaryTransparent"),
                          cmdTransparent->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    lastImage_ = nullptr;
}

void SummaryView::resizeEvent(QResizeEvent* event)
{
    // The layout has placed the controls; the grid's columns share its new width.
    QWidget::resizeEvent(event);
    shell::FitFormToScreen(this);
    UpdateResultsGrid();
}

// Settings are saved while the window still has its geometry. Once the event is accepted,
// WA_DeleteOnClose deletes the object at a later turn of the event loop; until then it exists but
// counts as unloaded.
void SummaryView::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void SummaryView::mouseMoveEvent(QMouseEvent* event)
{
    // The window's own surface, like its controls, makes a transparent window opaque.
    annotationwindows::ToolHoverOpaque(*this, *cmdTransparent, tmrMouse, frame_.options.AlphaValue);
    QWidget::mouseMoveEvent(event);
}

// ---- Lookups ----

imagewindow::ImageWindow* SummaryView::image() const
{
    // A form without a Pindric1 control counts as no image, so callers may use Pindric1 without
    // checking it again.
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    return active && active->Pindric1 ? active : nullptr;
}

com::Ptr<::annotations::CAnnotations> SummaryView::annotations() const
{
    imagewindow::ImageWindow* active = image();
    return active ? active->Pindric1->annotations() : com::Ptr<::annotations::CAnnotations>();
}

// Positions count from 1. With three layers, 1 to 3 are looked up, while 0 and 4 give null, as
// does an Item call that fails. Callers must check the result.
SummaryView::LayerPtr SummaryView::layerAt(int32_t position) const
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (!layers || position < 1 || position > layers->Count())
        return {};
    const auto layer = layers->Item(position);
    return layer.succeeded() ? layer.value : LayerPtr();
}

SummaryView::LayerPtr SummaryView::selectedLayerForColours() const
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    return layers ? layers->SelectedAnnotation() : LayerPtr();
}

// Returns the position from 1 up, or 0 when no layer has the id or there is no image. 0 is free
// for this because layerAt accepts no position below 1.
int16_t SummaryView::LayerIndexById(int32_t annotationId) const
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    for (int32_t i = 1; layers && i <= layers->Count(); ++i) {
        if (const LayerPtr layer = layerAt(i); layer && layer->AnnotationId() == annotationId)
            return int16_t(i);
    }
    return 0;
}

// A built-in macro is matched by the layer's name, any other by macro id, where the negated id
// counts too: for id 12, layers with 12 and -12 belong. Pass id as -1 to have it looked up by
// name; the found id is written back.
bool SummaryView::LayerBelongsToMacro(const ::annotations::CAnnotation& layer, const QString& name, int32_t& id) const
{
    if (IsBuiltInMacro(name))
        return layer.Name() == name;
    if (id == -1)
        id = MacroIdByName(name);
    return layer.MacroId() == id || layer.MacroId() == -id;
}

// Searches from the last layer to the first. For a built-in macro it takes the last layer of that
// name without an input layer. For others, a layer that has an input layer is preferred, and one
// without is just the fallback. Null when no macro is chosen or nothing matches.
SummaryView::LayerPtr SummaryView::MacroResultLayer() const
{
    if (comboMacro->currentIndex() < 0)
        return {};
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (!layers)
        return {};
    const QString name = ChosenMacroName();
    if (IsBuiltInMacro(name)) {
        for (int32_t i = layers->Count(); i >= 1; --i) {
            const LayerPtr layer = layerAt(i);
            if (layer && layer->Name() == comboMacro->currentText() && layer->InputAnnotationId() == 0)
                return layer;
        }
        return {};
    }
    // Example: layer 1 is the input, layer 2 was made from it, and layer 3 belongs to the macro
    // but has no input. Layer 3 is noted in last, then layer 2 is returned. Only without layer 2
    // would layer 3 be the answer.
    LayerPtr last;
    for (int32_t i = layers->Count(); i >= 1; --i) {
        const LayerPtr layer = layerAt(i);
        int32_t id = -1;
        if (!layer || !LayerBelongsToMacro(*layer, name, id))
            continue;
        if (layer->InputAnnotationId() != 0)
            return layer;
        if (!last)
            last = layer;
    }
    return last;
}

// Starts from MacroResultLayer and follows its InputAnnotationId to the layer with that id. For a
// built-in macro the result layer is its own input. A missing result gives null.
SummaryView::LayerPtr SummaryView::MacroInputLayer() const
{
    if (comboMacro->currentIndex() < 0)
        return {};
    const LayerPtr result = MacroResultLayer();
    if (IsBuiltInMacro(ChosenMacroName()) || !result)
        return result;
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    for (int32_t i = layers ? layers->Count() : 0; i >= 1; --i) {
        const LayerPtr layer = layerAt(i);
        if (layer && layer->AnnotationId() == result->InputAnnotationId())
            return layer;
    }
    // No layer has the input id. The result then serves as its own input only if it carries the
    // macro's id itself; one that carries the negated id, such as -12 for macro 12, gives null.
    return result->MacroId() == MacroIdByName(ChosenMacroName()) ? result : LayerPtr();
}

// A selected layer without an input id is already the input and is returned as it is. Otherwise
// the layer with that id is looked up, and the answer is null if it no longer exists.
SummaryView::LayerPtr SummaryView::InputLayerOfSelection() const
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (!layers)
        return {};
    const LayerPtr selected = layers->SelectedAnnotation();
    if (!selected || selected->InputAnnotationId() == 0)
        return selected;
    const int position = frame_.FindLayer(selected->InputAnnotationId());
    return position > 0 ? layerAt(position) : LayerPtr();
}

// The counterpart of InputLayerOfSelection: a selected input layer leads to the last layer made
// from it. If there is none, the selected layer itself is returned, so null means that there is no
// image or no selection.
SummaryView::LayerPtr SummaryView::ResultLayerOfSelection() const
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    if (!layers)
        return {};
    const LayerPtr selected = layers->SelectedAnnotation();
    if (!selected || selected->InputAnnotationId() != 0)
        return selected;
    for (int32_t i = layers->Count(); i >= 1; --i) {
        const LayerPtr layer = layerAt(i);
        if (layer && layer->InputAnnotationId() == selected->AnnotationId())
            return layer;
    }
    return selected;
}

namespace {

// Selects the layer in the image and the same layer in the detailed window's tree.
void selectEverywhere(mainframe::MainFrame& frame, const SummaryView::LayerPtr& layer)
{
    layer->Select();
    const int position = frame.FindLayer(layer->AnnotationId());
    imagewindow::AnnotationWindowApi& details = *frame.neighbours.annotations;
    if (position > 0 && details.layerNodeCount() >= position)
        details.selectLayerNode(position, false);
}

} // namespace

// Unlike InputLayerOfSelection, this changes the selection, in the image and in the detailed
// window's tree. The caller gets null, and the selection stays, when no input layer is found.
SummaryView::LayerPtr SummaryView::SelectInputLayer()
{
    const LayerPtr layer = InputLayerOfSelection();
    if (layer)
        selectEverywhere(frame_, layer);
    return layer;
}

SummaryView::LayerPtr SummaryView::SelectResultLayer()
{
    const LayerPtr layer = ResultLayerOfSelection();
    if (layer)
        selectEverywhere(frame_, layer);
    return layer;
}

// ---- Refresh ----

void SummaryView::UpdateForm()
{
    if (SwitchToDetailsIfNeeded() || !isVisible())
        return;
    const bool chosen = comboMacro->currentIndex() >= 0;
    // The list of regions is rebuilt before the current one is set again and before regionCount()
    // decides whether the delete buttons are usable, since layers and regions may have changed
    // since the last refresh.
    BuildRegionList();
    SetRegion(currentRegion);
    const bool deletable = regionCount() > 0 && !jobRunning && chosen;
    cmdDeleteRegion->setEnabled(deletable);
    cmdDeleteAllRegions->setEnabled(deletable);
    progressMacro->setEnabled(chosen);
    imagewindow::ImageWindow* active = image();
    bool runnable = false;
    if (active) {
        // A built-in macro cannot be started from here, so it enables the button only while a job
        // is running (jobId not 0). Another macro needs an id above 0 and an image that allows
        // analysis.
        runnable = active->bCanRunAnalysis && chosen && ChosenMacroId() > 0 &&
                   (jobId != 0 || !IsBuiltInMacro(ChosenMacroName()));
    }
    // While a job runs the button reads "Cancel Analysis" and stays usable.
    cmdRun->setEnabled(runnable);
    optRoa[0]->setEnabled(cmdRun->isEnabled());
    optRoa[1]->setEnabled(cmdRun->isEnabled());
    // The detailed window holds the state of Save even while it is hidden; this button copies it.
    cmdPut->setEnabled(frame_.neighbours.annotations->putEnabled());
    chkLayerVisible->setEnabled(chosen);
    lblPercent->setEnabled(chosen);
    cmdPreprocess->setEnabled(active && active->bHasClassifier && chosen);
    frame_.EnableNegativePen();
    UpdateResultsGrid();
}

// Switches when the image cannot save annotations, or has no Quenmar version or name. True tells
// UpdateForm to stop, even if ShowDetailsWindow decided not to show anything. Without an image the
// answer is false, and the refresh goes on with its controls disabled.
bool SummaryView::SwitchToDetailsIfNeeded()
{
    imagewindow::ImageWindow* active = image();
    if (!active)
        return false;
    if (!active->bCanSaveAnnotations || active->Pindric1->QuenmarVersion() == 0 ||
        active->Pindric1->QuenmarName().isEmpty()) {
        ShowDetailsWindow();
        return true;
    }
    return false;
}

void SummaryView::ShowDetailsWindow()
{
    QAction* item = frame_.menuItem(QStringLiteral("mnuViewAnnotationsWindow"));
    if (!item || !item->isChecked() || frame_.shellState().LoginShowing)
        return;
    // hide() does not pass through closeEvent, so nothing is unloaded and the chosen macro and
    // region are still there when the view is shown again.
    hide();
    frame_.neighbours.annotations->show();
}

void SummaryView::EnableDetails()
{
    cmdDetail->setVisible(frame_.shellState().ToolbarMode != 1);
}

// Emptying the list leaves no current entry, so the UpdateForm call then disables the controls
// that need a chosen macro.
void SummaryView::Clear()
{
    comboMacro->clear();
    UpdateForm();
}

// Called after a region was added; region may be null, as SummaryViewHost passes null for an
// object that is not a CRegion. The region list is rebuilt before UpdateForm, which may return
// early when the window is hidden.
void SummaryView::NewRegionAdded(::annotations::CRegion* region)
{
    const com::Ptr<::annotations::CAnnotations> layers = annotations();
    const LayerPtr selected = layers ? layers->SelectedAnnotation() : LayerPtr();
    // A newly added region makes "Selected Annotation" the region of analysis. That is left alone
    // while addingScreenRegion is set, and when the selected layer has type "8".
    if (!addingScreenRegion && !(selected && selected->Type() == QLatin1String("8")))
        optRoa[1]->setChecked(true);
    BuildRegionList();
    // A drawn outline marks the tissue itself: tumour detection is switched off for it.
    if (cmdPreprocess->isEnabled() && region && (region->Type() == 0 || region->Type() == 1)) {
        cmdPreprocess->setChecked(true);
        updatePreprocessTip();
    }
    UpdateForm();
}

void SummaryView::chkLayerVisible_Click()
{
    if (copyingDetails_)
        return;
    imagewindow::AnnotationWindowApi& details = *frame_.neighbours.annotations;
    // Visibility belongs to the detailed window, so the click is passed on there. The new value is
    // the opposite of that window's box, not the state of this one.
    details.clickLayerVisible(!details.layerVisibleChecked());
}

// The detailed window does the saving. The button is disabled at once and comes back when that
// window reports Save as enabled again.
void SummaryView::cmdPut_Click()
{
    frame_.neighbours.annotations->pressPut();
    cmdPut->setEnabled(false);
}

void SummaryView::cmdTransparent_Click()
{
    annotationwindows::ApplyToolTransparency(*this, cmdTransparent->isChecked(), frame_.options.AlphaValue);
    tmrMouse.start();
}

// ---- Activation ----

bool SummaryView::event(QEvent* event)
{
    // The event is still handed to QWidget afterwards, so the normal activation handling is kept.
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(event);
}

void SummaryView::Form_Activate()
{
    imagewindow::ImageWindow* active = image();
    if (!active)
        return;
    // Activation comes with every click back into the window; the work below is done only for
    // another image or after the layers have changed.
    if (active == lastImage_ && !layersChanged)
        return;
    layersChanged = false;
    if (frame_.shellState().LoginShowing || frame_.state.bSlideScoreRunning)
        return;
    // Noted only after the checks above, so when a login or a running slide score blocks the first
    // activation for a new image, the next one tries again.
    lastImage_ = active;
    frame_.options.SummaryAnnotations = true;
    if (comboMacro->count() == 0)
        LoadMacros(false);
    // A selected input layer is kept. If there is none, or it is not selected, the macro's result
    // layer is selected. This comes before SelectMacroForLayer so that the selection and the
    // chosen macro agree.
    if (const LayerPtr result = MacroResultLayer()) {
        const LayerPtr input = MacroInputLayer();
        if (!input || input->Selected() == 0)
            result->Select();
    }
    SelectMacroForLayer();
    // While the states are copied from the detailed window, chkLayerVisible_Click must not send
    // them back and toggle the layer.
    copyingDetails_ = true;
    imagewindow::AnnotationWindowApi& details = *frame_.neighbours.annotations;
    chkLayerVisible->setChecked(details.layerVisibleChecked());
    cmdPut->setEnabled(details.putEnabled());
    copyingDetails_ = false;
    UpdateResultsGrid();
}

// ---- Keys and the mouse ----

bool SummaryView::eventFilter(QObject* watched, QEvent* event)
{
    // A key is withheld from the control only when routeKey has used it up. Mouse moves always go
    // on to the control, so its own hover behaviour is kept.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return passesKeys(watched) && keys_.routes(watched) && routeKey(*static_cast<QKeyEvent*>(event));
    case QEvent::MouseMove:
        if (watched == cmdDetail || watched == cmdPreprocess || watched == gridResults->viewport())
            annotationwindows::ToolHoverOpaque(*this, *cmdTransparent, tmrMouse, frame_.options.AlphaValue);
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Decides whether a watched control passes on its keys: the ones listed here and the five region
// buttons.
bool SummaryView::passesKeys(const QObject* control) const
{
    // cmdDetail and cmdPreprocess are watched for the mouse only.
    for (const QObject* keyed : std::initializer_list<const QObject*>{cmdPut, chkLayerVisible, optRoa[0], optRoa[1],
                                                                      comboMacro, cmdNext, gridResults})
        if (control == keyed)
            return true;
    return std::find(std::begin(btnRegion), std::end(btnRegion), control) != std::end(btnRegion);
}

// Returns true only for a press that was consumed. Tool keys and Delete act on release, and a
// release is not withheld from the control.
bool SummaryView::routeKey(const QKeyEvent& event)
{
    if (event.type() == QEvent::KeyPress) {
        // The press is noted before it is handled, so that takeRelease can later tell whether a
        // release belongs to a press seen here.
        keys_.pressRouted(event.key());
        return routeKeyDown(event.key(), event.modifiers());
    }
    if (keys_.takeRelease(event, event.key()))
        routeKeyUp(event.key(), event.modifiers());
    return false;
}

// For keys that reach the window itself; the base class gets those that were not consumed.
void SummaryView::keyPressEvent(QKeyEvent* event)
{
    if (!keys_.routes(this) || !routeKey(*event))
        QWidget::keyPressEvent(event);
}

void SummaryView::keyReleaseEvent(QKeyEvent* event)
{
    if (keys_.routes(this))
        routeKey(*event);
    QWidget::keyReleaseEvent(event);
}

// Acts on keys without Shift, Ctrl or Alt. Delete ends here even when there is no region to
// delete, so it does not reach RunToolKey; other keys go to the frame as tool keys.
void SummaryView::routeKeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return;
    if (key == Qt::Key_Delete) {
        // The question is asked only when the button is usable, and only Yes deletes; No and
        // Cancel both leave the region.
        if (cmdDeleteRegion->isEnabled() &&
            frame_.dialogs().message(QStringLiteral("Are you sure you want to delete the selected annnotation region?"),
                                     ui::MsgButtons::YesNoCancel, ui::MsgIcon::Exclamation) == ui::MsgResult::Yes)
            cmdDeleteRegion_Click();
        return;
    }
    frame_.RunToolKey(key);
}

bool SummaryView::routeKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // The digit key by its code: it keeps it with Shift held; the keypad's digits have their own.
    const int code = pindral::CPindric::VirtualKeyCode(key, modifiers & Qt::KeypadModifier);
    // Qt::Key_0 to Qt::Key_6 have the same values as the virtual key codes, 0x30 to 0x36. Ctrl+3
    // gives 0x33 and is taken; Ctrl+7 gives 0x37 and stays an ordinary key.
    if (!(modifiers & Qt::ControlModifier) || code < Qt::Key_0 || code > Qt::Key_6)
        return false;
    // Ctrl+digit belongs to the image window: it gets the focus and the same keystroke.
    imagewindow::ImageWindow* active = image();
    // With no image to receive it, the key is left to the control.
    if (!active)
        return false;
    active->SendCtrlKey(code);
    return true;
}

// ---- SummaryViewHost ----

SummaryViewHost::SummaryViewHost(mainframe::MainFrame& frame) : frame_(frame) {}

// Deleting null does nothing, so this also holds when no view was made or it is already gone.
SummaryViewHost::~SummaryViewHost()
{
    delete form_.data();
}

// A window that was closed but not yet deleted counts as not loaded.
bool SummaryViewHost::isLoaded() const
{
    return form_ && !form_->isUnloaded();
}

bool SummaryViewHost::isVisible() const
{
    return form_ && form_->isVisible();
}

void SummaryViewHost::show()
{
    // A window closed by its user is unloaded and goes at the next turn of the event loop;
    // showing it again loads a new one.
    if (form_ && form_->isUnloaded())
        form_ = nullptr;
    // An unloaded window was only let go above, not deleted, because its own close has already
    // scheduled the deletion; deleting it there as well could interrupt its event handling.
    if (!form_)
        form_ = new SummaryView(frame_);
    form_->show();
    form_->raise();
    // Showing a tool window does not guarantee an activation event, so the refresh is called
    // directly. If the event comes as well, the second call returns early for the same image.
    form_->Form_Activate();
}

void SummaryViewHost::unload()
{
    // Deletes at once, without a close event; the destructor saves the settings.
    delete form_.data();
}

// Like the other forwarding calls below, this is dropped while there is no view. Nothing is lost
// for the macro list: a new view loads it at its first activation, when the list is empty.
void SummaryViewHost::LoadMacros(bool bSelectDefault)
{
    if (form_)
        form_->LoadMacros(bSelectDefault);
}

void SummaryViewHost::NewRegionAdded(const com::DispatchPtr& region)
{
    // The cast gives null for an empty pointer or another kind of object, which
    // SummaryView::NewRegionAdded accepts.
    if (form_)
        form_->NewRegionAdded(dynamic_cast<::annotations::CRegion*>(region.get()));
}

void SummaryViewHost::Clear()
{
    if (form_)
        form_->Clear();
}

void SummaryViewHost::UpdateForm()
{
    if (form_)
        form_->UpdateForm();
}

void SummaryViewHost::SelectMacroForLayer()
{
    if (form_)
        form_->SelectMacroForLayer();
}

void SummaryViewHost::SetRegion(int index)
{
    if (form_) {
        // A local variable is passed, so a change SetRegion makes to its argument stays here and
        // the caller's index is unaffected.
        int32_t region = index;
        form_->SetRegion(region);
    }
}

void SummaryViewHost::LayersChanged()
{
    if (form_)
        form_->LayersChanged();
}

void SummaryViewHost::EnableDetails()
{
    // A view made later reads the mode itself when it loads.
    if (form_)
        form_->EnableDetails();
}

// A hidden view is not activated, so the focus stays where it is. Activating a visible one also
// leads to Form_Activate through its activation event.
void SummaryViewHost::SetFocus()
{
    if (form_ && form_->isVisible())
        form_->activateWindow();
}

void SummaryViewHost::JobCanceled()
{
    if (form_)
        form_->JobCanceled();
}

void SummaryViewHost::SetProgress(int progress)
{
    if (form_)
        form_->SetProgress(progress);
}

void SummaryViewHost::setPutEnabled(bool enabled)
{
    if (form_)
        form_->cmdPut->setEnabled(enabled);
}

// Without a view there is no macro list to search, and the answer is 0, which UpdateForm also
// treats as an id that cannot be run.
int32_t SummaryViewHost::MacroIdByName(const QString& name) const
{
    return form_ ? form_->MacroIdByName(name) : 0;
}

} // namespace analysis
