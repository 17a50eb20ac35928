/*
 * Builds and runs the floating window that shows the active image's annotation layers in a tree,
 * with grids for the chosen layer's attributes and regions, and the host object through which
 * callers reach that window. The constructor builds the controls, restores the saved settings and
 * fills the panes; closing runs Form_Unload once, which saves the settings and marks the window
 * unloaded. Key presses seen by the event filter or by the window itself pass through keys_ to
 * RouteKeyDown and RouteKeyUp, which turn them into frame commands. The active image is looked up
 * again for each action, so no image pointer is kept here. Sizes and bar places are stored in
 * twips and converted with the screen's twips per pixel.
 */
#include "annotations/AnnotationWindow.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "annotations/AnnotationGrids.h"
#include "annotations/SelectPlotsWindow.h"
#include "annotations/TransparentTool.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"
#include "shell/Splitter.h"
#include "shell/WrappingRow.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"

namespace annotationwindows {

namespace {

// The section for all of this window's keys; loadSettings and SaveSettings must go on using the
// same key names and units, or a saved window does not come back as it was left.
const QString kSection = QStringLiteral("Annotations");
// Designed splitter places, twips.
constexpr double kSplitter1Left = 2750;
// This designed place is below kMinimumAttributePane, so keepAttributePaneWhole moves a bar that
// still stands at 1418 to 3850 or further.
constexpr double kSplitter2Left = 1418;
constexpr double kSplitter2Top = 2000;
constexpr int16_t kSplitter1MinHorizontal = 2750;
constexpr int16_t kSplitter1MinVertical = 400;
constexpr int16_t kSplitter2MinHorizontal = 2400;
constexpr int16_t kMinVerticalSize = 800;
// The least place, in twips, of the bar to the right of the attribute pane. The buttons' own need
// can raise it but never lower it.
constexpr int16_t kMinimumAttributePane = 3850;

// The bar place (twips) that leaves the pane before it its own minimum (buttons whole): the
// pane ends half a bar before the bar's place.
int16_t barPlaceForPane(const QWidget* pane, bool across, int16_t barThickness, const QScreen* screen)
{
    // The larger of what the pane's layout needs and any minimum set on the pane itself, taken for
    // width and height separately.
    const QSize need = pane->minimumSizeHint().expandedTo(pane->minimumSize());
    const double tpp = across ? vb::TwipsPerPixelX(screen) : vb::TwipsPerPixelY(screen);
    // Converts the need to twips, adds half the bar and one more pixel, and rounds up. With 200
    // pixels needed, 15 twips per pixel and a bar of 60 twips this gives 3000 + 30 + 15 = 3045.
    // The cap keeps the cast to int16_t in range for a very wide pane.
    return int16_t(std::min(32767.0, std::ceil((across ? need.width() : need.height()) * tpp + barThickness / 2.0 + tpp)));
}

// The key code the routing tables name (the virtual-key number: a digit key keeps its code with
// Shift held, the keypad's digits have codes of their own); 0 for other keys.
int vbKeyCode(const QKeyEvent& event)
{
    // Qt gives a keypad digit and a top-row digit the same key(), so the keypad modifier has to be
    // passed along to tell them apart.
    return pindral::CPindric::VirtualKeyCode(event.key(), event.modifiers() & Qt::KeypadModifier);
}

int shiftState(Qt::KeyboardModifiers m)
{
    // Both routing methods test bit 2 of this mask for Ctrl.
    return pindral::CPindric::ShiftMask(m);
}

QCheckBox* pushCheck(QWidget* parent, const char* name, const QString& caption, const QString& tip = {})
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty())
        c->setToolTip(tip);
    return c;
}

// Room beside a pane button's caption for the button's frame.
constexpr int kPaneButtonPadding = 10;
// Between the buttons of a pane's row.
constexpr int kPaneButtonSpacing = 1;

// The pane buttons are as wide as their captions need, not the style's standard width, so the
// three panes' button rows fit side by side; and they never shrink below it.
QPushButton* paneButton(QWidget* parent, const char* name, const QString& caption, const QString& tip)
{
    QPushButton* button = shell::NamedButton(parent, QString::fromLatin1(name), caption, tip);
    const QFontMetrics metrics(button->font());
    // The width is measured once, in the font the button has now: a caption 40 pixels wide gives a
    // button of 50. A caption or font changed later needs the width set again.
    button->setFixedWidth(metrics.horizontalAdvance(caption) + kPaneButtonPadding);
    return button;
}

QTableView* grid(QWidget* parent, const char* name)
{
    auto* g = new QTableView(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    // F2 is the pen tool's key here (the routing tables), not the grid's edit key.
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    // The row height is taken from the font at creation, for example 14 + 6 = 20 pixels, so rows
    // do not follow a later font change.
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->setMouseTracking(true);
    return g;
}

} // namespace

// The frame is the Qt parent, so the window is destroyed with it unless it is deleted earlier, and
// the Tool flag keeps it a window of its own above the frame. The order of the body matters: the
// controls must exist before loadSettings moves bars and sets boxes, and the panes are filled
// last.
AnnotationWindow::AnnotationWindow(mainframe::MainFrame& frame)
    : QWidget(&frame, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("Annotations - Detailed View"));
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPointSizeF(8.25);
    // Set before buildControls because the pane buttons measure their captions, and fix their
    // widths, as they are created.
    setFont(verdana);
    setMouseTracking(true);
    buildControls();

    tmrMouse.setInterval(150);
    connect(&tmrMouse, &QTimer::timeout, this, &AnnotationWindow::tmrMouse_Timer);
    // A replaceable source for the cursor's place; tmrMouse_Timer asks QCursor itself when this is
    // empty.
    cursorPosition = [] { return QCursor::pos(); };

    loadSettings();

    // The window shows the active image's annotations when there are any.
    imagewindow::ImageWindow* active = frame_.ActiveForm();
    m_bAnnsValid = active && active->Pindric1 && active->Pindric1->annotations();
    UpdateAnnotationWindow();
}

// No settings are written here. Whoever ends the window must have done that before, through
// Form_Unload or a direct call of SaveSettings.
AnnotationWindow::~AnnotationWindow()
{
    // The plot list refers to this window; it goes with it.
    delete frmSelectPlots_.data();
}

// Creates the widgets from the outside in: the outer splitter holds the tree and the inner
// splitter, which holds the two grid panes. The signals are connected after the controls have
// their first states, so that setting those states runs no handler.
void AnnotationWindow::buildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 4, 2, 4);

    auto* top = new QHBoxLayout;
    cmdPut = shell::NamedButton(this, "cmdPut", tr("Save"), tr("Save Annotations"));
    // Save starts disabled and becomes available when one of the grid models reports an edit, or
    // through the host's setPutEnabled.
    cmdPut->setEnabled(false);
    cmdImportFromFile = shell::NamedButton(this, "cmdImportFromFile", tr("Import"), tr("Import Annotations From File"));
    cmdExportToFile = shell::NamedButton(this, "cmdExportToFile", tr("Export"), tr("Export Annotations To File"));
    cmdSummary = shell::NamedButton(this, "cmdSummary", tr("Summary"), tr("Switch to the summary annotations window"));
    cmdTransparent = pushCheck(this, "cmdTransparent", tr("Transparent"), tr("Make window transparent"));
    chkHorizontalLayout = pushCheck(this, "chkHorizontalLayout", tr("Horizontal"), tr("Horizontal Layout"));
    chkHorizontalLayout->setChecked(true);
    chkVerticalLayout = pushCheck(this, "chkVerticalLayout", tr("Vertical"), tr("Vertical Layout"));
    for (QWidget* w : {static_cast<QWidget*>(cmdPut), static_cast<QWidget*>(cmdImportFromFile),
                       static_cast<QWidget*>(cmdExportToFile)})
        top->addWidget(w);
    top->addStretch(1);
    for (QWidget* w : {static_cast<QWidget*>(cmdSummary), static_cast<QWidget*>(cmdTransparent),
                       static_cast<QWidget*>(chkHorizontalLayout), static_cast<QWidget*>(chkVerticalLayout)})
        top->addWidget(w);
    outer->addLayout(top);

    picTab = new QWidget(this);
    picTab->setObjectName(QStringLiteral("picTab"));
    auto* tabLayout = new QVBoxLayout(picTab);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    // Layer tree | attributes and regions, side by side.
    vbuSplitter21 = new shell::Splitter(frame_.dialogs(), picTab);
    vbuSplitter21->setObjectName(QStringLiteral("vbuSplitter21"));
    vbuSplitter21->setSplitterOrientation(1);
    vbuSplitter21->setMinHorizontalSize(kSplitter1MinHorizontal);
    vbuSplitter21->setMinVerticalSize(kSplitter1MinVertical);
    vbuSplitter21->setSplitterLeft(int16_t(kSplitter1Left));
    tabLayout->addWidget(vbuSplitter21);
    outer->addWidget(picTab, 1);

    // Layers.
    picTree = new QWidget(vbuSplitter21);
    picTree->setObjectName(QStringLiteral("picTree"));
    // The two children of each splitter are tagged Pane0 and Pane1. The inner splitter carries a
    // tag too, since it is itself the second pane of the outer one.
    picTree->setProperty("Tag", QStringLiteral("Pane0"));
    auto* treeLayout = new QVBoxLayout(picTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    auto* treeButtons = new QHBoxLayout;
    treeButtons->setSpacing(kPaneButtonSpacing);
    lblLayers = shell::BoldLabel(picTree, "lblLayers", tr("Layers"));
    chkLayerVisible = pushCheck(picTree, "chkLayerVisible", tr("Show"), tr("Show/Hide Layer"));
    cmdLayerColor = paneButton(picTree, "cmdLayerColor", tr("Color"), tr("Layer Color"));
    cmdNewAnnotation = paneButton(picTree, "cmdNewAnnotation", tr("New"), tr("New Layer"));
    cmdDeleteAnnotation = paneButton(picTree, "cmdDeleteAnnotation", tr("Delete"), tr("Delete Layer"));
    cmdDeleteAllLayers = paneButton(picTree, "cmdDeleteAllLayers", tr("Delete All"), tr("Delete All Layers"));
    // Each pane's title stands above its buttons, so that the three panes fit a small screen.
    treeLayout->addWidget(lblLayers);
    for (QWidget* w : {static_cast<QWidget*>(chkLayerVisible), static_cast<QWidget*>(cmdLayerColor),
                       static_cast<QWidget*>(cmdNewAnnotation), static_cast<QWidget*>(cmdDeleteAnnotation),
                       static_cast<QWidget*>(cmdDeleteAllLayers)})
        treeButtons->addWidget(w);
    treeButtons->addStretch(1);
    treeLayout->addLayout(treeButtons);
    TreeView1 = new QTreeWidget(picTree);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers); // F2 is handled here
    TreeView1->setMouseTracking(true);
    treeLayout->addWidget(TreeView1, 1);

    vbuSplitter22 = new shell::Splitter(frame_.dialogs(), vbuSplitter21);
    vbuSplitter22->setObjectName(QStringLiteral("vbuSplitter22"));
    vbuSplitter22->setProperty("Tag", QStringLiteral("Pane1"));
    vbuSplitter22->setMinHorizontalSize(kSplitter2MinHorizontal);
    vbuSplitter22->setMinVerticalSize(kMinVerticalSize);
    vbuSplitter22->setSplitterLeft(int16_t(kSplitter2Left));
    vbuSplitter22->setSplitterTop(int16_t(kSplitter2Top));

    // Layer attributes.
    picAnnotations = new QWidget(vbuSplitter22);
    picAnnotations->setObjectName(QStringLiteral("picAnnotations"));
    picAnnotations->setProperty("Tag", QStringLiteral("Pane0"));
    auto* attrLayout = new QVBoxLayout(picAnnotations);
    attrLayout->setContentsMargins(0, 0, 0, 0);
    // The button rows break onto a second row rather than overlap when their pane is narrow.
    auto* attrButtons = new shell::WrappingRow(kPaneButtonSpacing);
    lblLayerAttributes = shell::BoldLabel(picAnnotations, "lblLayerAttributes", tr("Layer Attributes"));
    cmdAddAnnotationAttribute = paneButton(picAnnotations, "cmdAddAnnotationAttribute", tr("Add"), tr("Add Layer Attribute"));
    cmdDeleteAnnotationAttribute =
        paneButton(picAnnotations, "cmdDeleteAnnotationAttribute", tr("Delete"), tr("Delete Layer Attribute"));
    cmdExportAnnotationAttributes =
        paneButton(picAnnotations, "cmdExportAnnotationAttributes", tr("Text"), tr("Export Grid to Text File"));
    cmdExportAnnotationAttributesExcel = paneButton(picAnnotations, "cmdExportAnnotationAttributesExcel",
                                                tr("Spreadsheet"), tr("Export Grid to Excel Spreadsheet"));
    chkSelectPlots = pushCheck(picAnnotations, "chkSelectPlots", tr("Plots"), tr("Display plots"));
    attrLayout->addWidget(lblLayerAttributes);
    for (QWidget* w :
         {static_cast<QWidget*>(cmdAddAnnotationAttribute), static_cast<QWidget*>(cmdDeleteAnnotationAttribute),
          static_cast<QWidget*>(cmdExportAnnotationAttributes),
          static_cast<QWidget*>(cmdExportAnnotationAttributesExcel), static_cast<QWidget*>(chkSelectPlots)})
        attrButtons->addWidget(w);
    attrLayout->addLayout(attrButtons);
    gridAnnotationAttributes = grid(picAnnotations, "gridAnnotationAttributes");
    attributeModel_ = new AttributeGridModel(this);
    gridAnnotationAttributes->setModel(attributeModel_);
    gridAnnotationAttributes->horizontalHeader()->setStretchLastSection(true);
    attrLayout->addWidget(gridAnnotationAttributes, 1);

    // Regions.
    picRegions = new QWidget(vbuSplitter22);
    picRegions->setObjectName(QStringLiteral("picRegions"));
    picRegions->setProperty("Tag", QStringLiteral("Pane1"));
    auto* regLayout = new QVBoxLayout(picRegions);
    regLayout->setContentsMargins(0, 0, 0, 0);
    auto* regButtons = new shell::WrappingRow(kPaneButtonSpacing);
    lblRegions = shell::BoldLabel(picRegions, "lblRegions", tr("Layer Regions"));
    cmdAddRegionAttribute = paneButton(picRegions, "cmdAddRegionAttribute", tr("Add"), tr("Add Region Attribute"));
    cmdDeleteRegionAttribute =
        paneButton(picRegions, "cmdDeleteRegionAttribute", tr("Delete"), tr("Delete Region Attribute"));
    cmdDeleteRegion = paneButton(picRegions, "cmdDeleteRegion", tr("Delete Region"), tr("Delete Region"));
    cmdExportRegions = paneButton(picRegions, "cmdExportRegions", tr("Text"), tr("Export Grid to Text File"));
    cmdExportRegionsExcel =
        paneButton(picRegions, "cmdExportRegionsExcel", tr("Spreadsheet"), tr("Export Grid to Excel Spreadsheet"));
    regLayout->addWidget(lblRegions);
    for (QWidget* w : {static_cast<QWidget*>(cmdAddRegionAttribute), static_cast<QWidget*>(cmdDeleteRegionAttribute),
                       static_cast<QWidget*>(cmdDeleteRegion), static_cast<QWidget*>(cmdExportRegions),
                       static_cast<QWidget*>(cmdExportRegionsExcel)})
        regButtons->addWidget(w);
    regLayout->addLayout(regButtons);
    gridRegions = grid(picRegions, "gridRegions");
    regionModel_ = new RegionGridModel(this);
    gridRegions->setModel(regionModel_);
    regLayout->addWidget(gridRegions, 1);

    // Commands.
    connect(cmdPut, &QPushButton::clicked, this, [this] { cmdPut_Click(); });
    connect(cmdImportFromFile, &QPushButton::clicked, this, [this] { cmdImportFromFile_Click(); });
    connect(cmdExportToFile, &QPushButton::clicked, this, [this] { (void)DoExportToFile(); });
    connect(cmdSummary, &QPushButton::clicked, this, [this] { cmdSummary_Click(); });
    // Any change of the box, also one the window makes itself, shows or hides the plot list.
    connect(chkSelectPlots, &QCheckBox::toggled, this, [this] { chkSelectPlots_Click(); });
    // clicked, unlike toggled, is not emitted by setChecked, so code that sets this box must call
    // cmdTransparent_Click itself, as loadSettings does.
    connect(cmdTransparent, &QCheckBox::clicked, this, [this] { cmdTransparent_Click(); });
    // SetOrientation sets both boxes with setChecked; because clicked is silent then, it does not
    // call itself again through these connections.
    connect(chkHorizontalLayout, &QCheckBox::clicked, this, [this](bool checked) { SetOrientation(checked ? 0 : 1); });
    // Unchecking one box chooses the other layout, so exactly one stays checked: clearing Vertical
    // passes 0, and SetOrientation then checks Horizontal.
    connect(chkVerticalLayout, &QCheckBox::clicked, this, [this](bool checked) { SetOrientation(checked ? 1 : 0); });
    // toggled is needed here because the host's clickLayerVisible works by setChecked alone and
    // relies on this connection to show or hide the layer.
    connect(chkLayerVisible, &QCheckBox::toggled, this, [this] { chkLayerVisible_Click(); });
    connect(cmdLayerColor, &QPushButton::clicked, this, [this] { cmdLayerColor_Click(); });
    connect(cmdNewAnnotation, &QPushButton::clicked, this, [this] {
        NewAnnotation();
        frame_.EnableNegativePen();
    });
    connect(cmdDeleteAnnotation, &QPushButton::clicked, this, [this] { cmdDeleteAnnotation_Click(); });
    connect(cmdDeleteAllLayers, &QPushButton::clicked, this, [this] { cmdDeleteAllLayers_Click(); });
    connect(cmdAddAnnotationAttribute, &QPushButton::clicked, this, [this] { cmdAddAnnotationAttribute_Click(); });
    connect(cmdDeleteAnnotationAttribute, &QPushButton::clicked, this,
            [this] { cmdDeleteAnnotationAttribute_Click(); });
    connect(cmdAddRegionAttribute, &QPushButton::clicked, this, [this] { cmdAddRegionAttribute_Click(); });
    connect(cmdDeleteRegionAttribute, &QPushButton::clicked, this, [this] { cmdDeleteRegionAttribute_Click(); });
    connect(cmdDeleteRegion, &QPushButton::clicked, this, [this] { cmdDeleteRegion_Click(); });
    connect(cmdExportAnnotationAttributes, &QPushButton::clicked, this, [this] { exportGrid(false, false); });
    connect(cmdExportAnnotationAttributesExcel, &QPushButton::clicked, this, [this] { exportGrid(false, true); });
    connect(cmdExportRegions, &QPushButton::clicked, this, [this] { exportGrid(true, false); });
    connect(cmdExportRegionsExcel, &QPushButton::clicked, this, [this] { exportGrid(true, true); });
    // itemClicked comes from the mouse only, so a current item moved by code or by the arrow keys
    // does not select its layer through this connection. Clicks are ignored while selectingTree_
    // is set.
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] {
        if (!selectingTree_)
            SelectLayer(false);
    });
    // itemChanged is emitted for any change of an item's data, also one made by code, so the
    // handler can run without the user having edited a name.
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { TreeView1_AfterLabelEdit(item); });
    connect(gridRegions, &QTableView::clicked, this, [this] { ShowFocusedRegion(); });
    // A click on a column's title makes that column the focused one, so that Delete Region
    // Attribute works on it; the focus stays on the current row. Without rows the column is
    // kept until the current cell moves.
    connect(gridRegions->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int row = gridRegions->currentIndex().row();
        if (row >= 0)
            gridRegions->setCurrentIndex(regionModel_->index(row, column));
        // Must follow setCurrentIndex: moving the current cell emits currentChanged, whose handler
        // clears focusedColumnSet_. For a click on title 4 with row 2 current, the cell moves to
        // (2, 4), the flag is cleared, and only then is column 4 recorded and the flag set.
        focusedColumn_ = column;
        focusedColumnSet_ = true;
    });
    // Once the current cell moves, its column is the focused one again.
    connect(gridRegions->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { focusedColumnSet_ = false; });
    // sectionResized is also emitted when code sets a column's width, not only when the user drags
    // the border.
    connect(gridRegions->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { gridRegions_ColumnResized(column, width); });
    connect(gridAnnotationAttributes, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // A plot row's title opens that plot's chart through the active image window.
        const com::Ptr<annotations::CPlot> plot = attributeModel_->plotAt(index.row());
        imagewindow::ImageWindow* active = frame_.ActiveForm();
        // Column 1 holds the title. A click elsewhere, on a row without a plot, without an active
        // image window or with no layer in the grid does nothing.
        if (index.column() != 1 || !plot || !active || !attributeModel_->layer())
            return;
        active->ShowPlot(plot->ID(), attributeModel_->layer()->AnnotationId());
        unsetCursor();
    });
    connect(attributeModel_, &AttributeGridModel::edited, this, [this] {
        // An edit in either grid makes Save available and is passed to the active image window's
        // ConferenceUpdate.
        cmdPut->setEnabled(true);
        ConferenceUpdate();
    });
    connect(regionModel_, &RegionGridModel::edited, this, [this] {
        cmdPut->setEnabled(true);
        ConferenceUpdate();
    });

    // Keys of the controls are routed; the mouse over them makes a transparent window opaque.
    const QList<QWidget*> routed = {cmdPut, cmdImportFromFile, cmdExportToFile, chkHorizontalLayout,
                                    chkVerticalLayout, chkLayerVisible, cmdLayerColor, cmdNewAnnotation,
                                    cmdDeleteAnnotation, cmdDeleteAllLayers, cmdAddAnnotationAttribute,
                                    cmdDeleteAnnotationAttribute, cmdExportAnnotationAttributes,
                                    cmdExportAnnotationAttributesExcel, cmdAddRegionAttribute,
                                    cmdDeleteRegionAttribute, cmdDeleteRegion, cmdExportRegions,
                                    cmdExportRegionsExcel, picAnnotations, picRegions, TreeView1,
                                    gridAnnotationAttributes, gridRegions};
    // Qt delivers a key to the control with the focus, and the window's own key handlers see only
    // what that control ignores. The filter sees the key first, so a grid or the tree cannot
    // swallow a routed one.
    for (QWidget* w : routed)
        w->installEventFilter(this);
    // The tree and the grids get their mouse events through their viewports, so a filter on the
    // views alone would miss the moves. The last two buttons are not in the routed list and get
    // their filter here.
    for (QWidget* w : {static_cast<QWidget*>(TreeView1->viewport()),
                       static_cast<QWidget*>(gridAnnotationAttributes->viewport()),
                       static_cast<QWidget*>(gridRegions->viewport()), static_cast<QWidget*>(cmdSummary),
                       static_cast<QWidget*>(cmdTransparent)}) {
        // Without tracking, moves would arrive only while a mouse button is held, and hovering
        // would not make the window opaque.
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

// The order matters: the size is read before the place, because the default place is derived from
// it; the bars are set before they are checked against the panes' needs; fitting to the screen
// comes after size and place; transparency comes last.
void AnnotationWindow::loadSettings()
{
    shell::Settings& settings = frame_.settings();
    const QScreen* screen = frame_.screen();
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    // No fixed minimum width: the layout's, which holds every button row whole, is wider than
    // the design's 850 twips, and a fixed one would let the panes squeeze their buttons.

    const QString transparent = settings.ReadSetting(kSection, QStringLiteral("Transparent"), QStringLiteral("0"));
    const double width =
        settings.ReadSingle(kSection, QStringLiteral("AnnotationsWindowWidth"), float(kDesignWidthTwips)).value;
    const double height =
        settings.ReadSingle(kSection, QStringLiteral("AnnotationsWindowHeight"), float(kDesignHeightTwips)).value;
    // Twips become whole pixels, for example 9000 / 15 = 600. A saved size that rounds to zero or
    // less still gives one pixel.
    resize(std::max(1, int(std::lround(width / tppX))), std::max(1, int(std::lround(height / tppY))));
    // A first-time window sits in the bottom-right corner of the main frame.
    const QRect main = frame_.frameGeometry();
    // Worked out in twips: with the frame at x 100, 1000 pixels wide, 15 twips per pixel and a
    // window 8000 twips wide, the left is 1500 + 15000 - 8000 - 220 = 8280, which is 552 pixels.
    const double defaultLeft = main.x() * tppX + main.width() * tppX - width - 220;
    const double defaultTop = main.y() * tppY + main.height() * tppY - height - 500;
    const double left =
        settings.ReadSingle(kSection, QStringLiteral("AnnotationsWindowLeft"), float(defaultLeft)).value;
    const double topTwips =
        settings.ReadSingle(kSection, QStringLiteral("AnnotationsWindowTop"), float(defaultTop)).value;
    move(int(std::lround(left / tppX)), int(std::lround(topTwips / tppY)));

    // The bar's present place serves as the default, so a missing setting keeps the designed
    // split.
    vbuSplitter21->setSplitterLeft(
        settings.ReadInt16(kSection, QStringLiteral("Splitter1Left"), vbuSplitter21->SplitterLeft()).value);
    vbuSplitter22->setSplitterLeft(
        settings.ReadInt16(kSection, QStringLiteral("Splitter2Left"), vbuSplitter22->SplitterLeft()).value);
    vbuSplitter22->setSplitterTop(
        settings.ReadInt16(kSection, QStringLiteral("Splitter2Top"), vbuSplitter22->SplitterTop()).value);
    // A stored place may come from another font or screen scale and be too small for today's
    // buttons, so it is raised here before the window is shown.
    keepPanesWhole();

    // Any value other than 0 counts as the vertical layout.
    SetOrientation(settings.ReadInt32(kSection, QStringLiteral("AnnotationsWindowOrientation"), 0).value);
    shell::FitFormToScreen(this);

    // Only "1", with or without blanks around it, turns transparency on; any other text leaves the
    // window opaque.
    if (transparent.trimmed() == QLatin1String("1")) {
        cmdTransparent->setChecked(true);
        // setChecked does not emit clicked, so the effect is applied by hand.
        cmdTransparent_Click();
    }
}

void AnnotationWindow::SaveSettings() const
{
    shell::Settings& settings = frame_.settings();
    const QScreen* screen = frame_.screen();
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    // geometry() leaves out the window frame and matches the resize in loadSettings.
    const QRect place = geometry();
    settings.WriteSetting(kSection, QStringLiteral("Transparent"),
                          cmdTransparent->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    settings.WriteSingle(kSection, QStringLiteral("AnnotationsWindowWidth"), float(place.width() * tppX));
    settings.WriteSingle(kSection, QStringLiteral("AnnotationsWindowHeight"), float(place.height() * tppY));
    // The place is that of the frame, since move() positions the frame and not the inner area.
    // Storing geometry() here instead would shift the window by its border and title bar each time
    // it is saved and loaded.
    settings.WriteSingle(kSection, QStringLiteral("AnnotationsWindowLeft"), float(frameGeometry().x() * tppX));
    settings.WriteSingle(kSection, QStringLiteral("AnnotationsWindowTop"), float(frameGeometry().y() * tppY));
    settings.WriteInteger(kSection, QStringLiteral("Splitter1Left"), vbuSplitter21->SplitterLeft());
    settings.WriteInteger(kSection, QStringLiteral("Splitter2Left"), vbuSplitter22->SplitterLeft());
    settings.WriteInteger(kSection, QStringLiteral("Splitter2Top"), vbuSplitter22->SplitterTop());
    settings.WriteInteger(kSection, QStringLiteral("AnnotationsWindowOrientation"), orientation_);
}

void AnnotationWindow::SetOrientation(int orientation)
{
    // The splitter keeps both its left and its top, so switching back restores the old split.
    orientation_ = orientation == 0 ? 0 : 1;
    chkHorizontalLayout->setChecked(orientation_ == 0);
    chkVerticalLayout->setChecked(orientation_ == 1);
    // The two numberings run opposite ways: the window's 0, horizontal, is the splitter's 1, side
    // by side, and the window's 1 is the splitter's 0, stacked.
    vbuSplitter22->setSplitterOrientation(orientation_ == 0 ? 1 : 0);
    // The two layouts are limited by different bar places, so the bars are checked again after a
    // switch.
    keepPanesWhole();
    // The panes stacked need less width: a window wider than its screen takes what they need,
    // once the layouts have heard of the new least sizes.
    vbuSplitter22->updateGeometry();
    vbuSplitter21->updateGeometry();
    // A zero timer runs when control is back in the event loop. With this window as its context,
    // the call is dropped if the window is destroyed first, as a short-lived window may be.
    QTimer::singleShot(0, this, [this] { narrowToScreen(); });
}

// Works in three steps: bring the layout up to date, take its least width as the window's own
// minimum, then shrink the window if it is wider than the screen's free area.
void AnnotationWindow::narrowToScreen()
{
    if (QLayout* own = layout()) {
        // invalidate drops the cached sizes and activate computes them now; without both,
        // minimumSizeHint could still answer for the layout shown before.
        own->invalidate();
        own->activate();
    }
    // The least width follows the layout that is shown, also down to a stacked one's.
    setMinimumWidth(minimumSizeHint().width());
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QMargins frame = shell::ExpectedFrameMargins(*this);
    // With 1366 pixels available and 8 of frame on each side, 1350 are left for the inner area.
    const int room = screen->availableGeometry().width() - frame.left() - frame.right();
    if (width() > room) {
        // A window 1500 wide with room for 1350 and a least width of 1100 becomes 1350. If the
        // least width is 1400 it becomes 1400, as whole buttons come before fitting the screen.
        resize(std::max(minimumSizeHint().width(), room), height());
        shell::FitFormToScreen(this);
    }
}

// Raises each bar that leaves its pane less than it needs and leaves the others where they are. It
// can be called again at any time, since bars already far enough are not touched.
void AnnotationWindow::keepPanesWhole()
{
    // The designed bars assume the designer's font; a pane never gets less than its buttons need.
    const QScreen* screen = frame_.screen();
    // The present minimum is one of the two values compared, so the tree's minimum can grow from
    // call to call but does not shrink again.
    const int16_t tree = std::max(vbuSplitter21->MinHorizontalSize(), barPlaceForPane(picTree, true, vbuSplitter21->SplitterWidth(), screen));
    if (vbuSplitter21->MinHorizontalSize() != tree)
        vbuSplitter21->setMinHorizontalSize(tree);
    if (vbuSplitter21->SplitterLeft() < tree)
        vbuSplitter21->setSplitterLeft(tree);
    // The inner bar's left is checked in the stacked layout too, because the splitter keeps that
    // place for the switch back.
    keepAttributePaneWhole();
    // Measures the attribute pane's height, not its width. It starts from the constant and not
    // from the present minimum, so this limit can come down again when the buttons wrap onto fewer
    // rows.
    const int16_t stacked = std::max(kMinVerticalSize, barPlaceForPane(picAnnotations, false, vbuSplitter22->SplitterHeight(), screen));
    if (vbuSplitter22->MinVerticalSize() != stacked)
        vbuSplitter22->setMinVerticalSize(stacked);
    if (vbuSplitter22->SplitterTop() < stacked)
        vbuSplitter22->setSplitterTop(stacked);
}

// Moves the bar only to the right. Moving it resizes the attribute pane, which makes the event
// filter queue another call; that call changes nothing once the bar has reached the limit, and so
// the chain ends.
void AnnotationWindow::keepAttributePaneWhole()
{
    // Whatever resized the attribute pane (a drag of the bar, the window, a saved place), its
    // bar stands at least where the pane keeps its buttons whole, in either layout.
    const int16_t attributes = std::max(
        kMinimumAttributePane, barPlaceForPane(picAnnotations, true, vbuSplitter22->SplitterWidth(), frame_.screen()));
    if (vbuSplitter22->SplitterLeft() < attributes)
        vbuSplitter22->setSplitterLeft(attributes);
}

void AnnotationWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Negative when the window shrinks. An invalid old size counts as no growth, so a first sizing
    // does not move the saved split.
    const int grown = event->oldSize().isValid() ? event->size().height() - event->oldSize().height() : 0;
    if (orientation_ == 0 || grown == 0)
        return;
    // Stacked panes: the split follows half of the window's growth, kept MinVerticalSize away
    // from both ends of the pane holder.
    const double tppY = vb::TwipsPerPixelY(frame_.screen());
    const double holder = (picTab->height() + grown) * tppY;
    const int16_t minimum = vbuSplitter22->MinVerticalSize();
    // A window 40 pixels taller at 15 twips per pixel moves a bar at 2000 by 600 / 2 = 300, to
    // 2300; one 40 pixels shorter moves it back to 1700.
    double split = std::max(std::round(grown * tppY / 2 + vbuSplitter22->SplitterTop()), 0.0);
    if (holder - minimum < split)
        split = holder - minimum;
    // Applied after the lower pane's limit, so the upper pane wins when there is no room for both:
    // with a holder of 1500 and a minimum of 800 the split first becomes 700 and then 800.
    if (split < minimum)
        split = minimum;
    // Keeps the cast to int16_t in range on a very tall window.
    vbuSplitter22->setSplitterTop(int16_t(std::clamp(split, -32768.0, 32767.0)));
}

// ---- Transparency ----

void AnnotationWindow::applyTransparency(bool transparent)
{
    ApplyToolTransparency(*this, transparent, frame_.options.AlphaValue);
}

void AnnotationWindow::cmdTransparent_Click()
{
    applyTransparency(cmdTransparent->isChecked());
    // The timer is started for either state of the box; ToolMouseTimerTick gets both the box and
    // the timer and acts on them at each tick.
    tmrMouse.start();
}

void AnnotationWindow::HoverOpaque()
{
    ToolHoverOpaque(*this, *cmdTransparent, tmrMouse, frame_.options.AlphaValue);
    // Override cursors form one stack for the whole application, and restoring one only uncovers
    // the one below, so the loop goes on until none is left.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void AnnotationWindow::tmrMouse_Timer()
{
    ToolMouseTimerTick(*this, *cmdTransparent, tmrMouse, cursorPosition ? cursorPosition() : QCursor::pos(),
                       frame_.options.AlphaValue);
}

// ---- Summary switch and activation ----

void AnnotationWindow::updateSummaryAvailability()
{
    imagewindow::ImageWindow* active = activeImage();
    // Without an image the switch is open. With one, it needs both the right to save annotations
    // and a name that is not empty. activeImage guarantees Pindric1, so it is used without a test.
    cmdSummary->setEnabled(!active || (active->bCanSaveAnnotations && !active->Pindric1->QuenmarName().isEmpty()));
}

// Hides the window rather than closing it, so isLoaded stays true, the grids keep their state and
// the host's updates still reach it. Nothing happens while the login is showing.
void AnnotationWindow::cmdSummary_Click()
{
    if (frame_.shellState().LoginShowing)
        return;
    if (frmSelectPlots_)
        frmSelectPlots_->hide();
    // Clearing the box runs chkSelectPlots_Click through toggled, which hides the plot list again
    // without harm.
    chkSelectPlots->setChecked(false);
    hide();
    frame_.neighbours.summary->show();
    // The image remembers that its annotations are shown in the summary view; the shared
    // preference follows when that view is activated.
    if (imagewindow::ImageWindow* active = frame_.ActiveForm())
        active->bSummaryAnnotations = true;
}

void AnnotationWindow::Form_Activate()
{
    // Activating this window makes the detailed view the shared preference, until the summary view
    // is activated.
    frame_.options.SummaryAnnotations = false;
    updateSummaryAvailability();
    if (imagewindow::ImageWindow* active = activeImage()) {
        bool allow = true;
        active->Pindric1->setAllowDragRegion(allow);
    }
    frame_.EnableNegativePen();
    UpdateRegionsGrid(true);
}

bool AnnotationWindow::event(QEvent* event)
{
    // The frame's shortcuts would act in its tool windows too: here a key goes to the control
    // that has the focus (the layer name editor, F2 on the tree) and runs a frame command only
    // through the window's own routing tables.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override tells Qt to deliver the key as an ordinary key press instead of
        // matching it against shortcuts.
        event->accept();
        return true;
    }
    // After Form_Unload the object may still get events; the test keeps a closed window from
    // changing the shared preference or its grids.
    if (event->type() == QEvent::WindowActivate && !unloaded_)
        Form_Activate();
    if (event->type() == QEvent::MouseMove)
        HoverOpaque();
    return QWidget::event(event);
}

// Closing unloads and hides the window but does not delete it; the host sees unloaded() and treats
// it as gone.
void AnnotationWindow::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void AnnotationWindow::Form_Unload()
{
    if (unloaded_)
        return;
    // Set before the rest, so a nested or repeated call returns at once and the settings are
    // written only once.
    unloaded_ = true;
    tmrMouse.stop();
    // The menu entry and the toolbar button show whether the window is open, so both are reset
    // here.
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewAnnotationsWindow")))
        item->setChecked(false);
    frame_.setButtonPressed(QStringLiteral("Annotations"), false);
    // Done before SaveSettings and while the controls still exist, because the plot list refers to
    // this window and its unloading may touch the box.
    unloadSelectPlots();
    SaveSettings();
}

// ---- Plot selection window ----

SelectPlotsWindow* AnnotationWindow::frmSelectPlots()
{
    // Creates the list on first use and replaces one that has unloaded itself. The window keeps
    // ownership, so callers must not delete the result.
    if (!frmSelectPlots_ || frmSelectPlots_->unloaded()) {
        delete frmSelectPlots_.data();
        frmSelectPlots_ = new SelectPlotsWindow(frame_, *this);
    }
    return frmSelectPlots_;
}

void AnnotationWindow::chkSelectPlots_Click()
{
    // The list is filled afresh each time before it is shown. Clearing the box only hides a list
    // that exists and does not create one.
    if (chkSelectPlots->isChecked()) {
        SelectPlotsWindow* list = frmSelectPlots();
        list->AddPlots();
        list->show();
        list->raise();
    } else if (frmSelectPlots_) {
        frmSelectPlots_->hide();
    }
}

// Clears the box so that it matches the closed list; the change also passes through
// chkSelectPlots_Click.
void AnnotationWindow::SelectPlotsUnloaded()
{
    chkSelectPlots->setChecked(false);
}

void AnnotationWindow::unloadSelectPlots()
{
    if (!frmSelectPlots_)
        return;
    frmSelectPlots_->Unload();
    delete frmSelectPlots_.data();
}

// ---- Keyboard ----

void AnnotationWindow::runMenuItem(const char* name)
{
    // A missing or disabled menu item is skipped, so a key cannot run a command that its menu does
    // not offer at that moment.
    if (QAction* item = frame_.menuItem(QString::fromLatin1(name)); item && item->isEnabled())
        item->trigger();
}

// Runs the commands that act when a key is released. Only Ctrl is looked at, so Shift+F2 does the
// same as F2.
void AnnotationWindow::RouteKeyUp(int keyCode, int shift)
{
    if (shift & 2) {
        // The code of a letter key is the ASCII code of its capital: 68 is D, 71 is G, 84 is T.
        switch (keyCode) {
        case 68: runMenuItem("mnuViewQmrWindow"); break;
        case 71: runMenuItem("mnuViewAlgorithmsWindow"); break;
        case 76: runMenuItem("mnuToolsLogging"); break;
        case 78: runMenuItem("mnuViewAnnotationsWindow"); break;
        case 79: runMenuItem("mnuFileOpenLocalImage"); break;
        case 80: runMenuItem("mnuToolsOptions"); break;
        case 84: runMenuItem("mnuViewThumbnail"); break;
        default: break;
        }
        // Ends every Ctrl combination here, also those not in the table, so Ctrl+Delete cannot
        // delete a region.
        return;
    }
    switch (keyCode) {
    // The Delete key calls the handler directly, which a disabled button would not stop, so the
    // button's state is tested first.
    case 46: if (cmdDeleteRegion->isEnabled()) cmdDeleteRegion_Click(); break;
    case 113: case 114: case 115: case 116: case 117: case 118:
        // Codes 113 to 118 are F2 to F7, and Qt numbers its function keys in a row too: 115 gives
        // Qt::Key_F2 + 2, which is F4.
        frame_.RunToolKey(Qt::Key_F2 + (keyCode - 113));
        break;
    default: break;
    }
}

void AnnotationWindow::RouteKeyDown(int keyCode, int shift)
{
    // Accepts Ctrl with the digits 0 to 6 of the top row, and acts on the press, not the release.
    // Ctrl+3 arrives as 51 and is sent on as Qt::Key_3.
    if (!(shift & 2) || keyCode < 48 || keyCode > 54)
        return;
    imagewindow::ImageWindow* active = activeImage();
    if (!active)
        return;
    // The image window handles Ctrl+digit as its own shortcut.
    active->SendCtrlKey(Qt::Key_0 + (keyCode - 48));
}

void AnnotationWindow::routePress(const QKeyEvent& event)
{
    const int code = vbKeyCode(event);
    // keys_ is told of each routed press; on release, routeRelease asks takeRelease whether the
    // commands of RouteKeyUp may run.
    keys_.pressRouted(code);
    RouteKeyDown(code, shiftState(event.modifiers()));
}

void AnnotationWindow::routeRelease(const QKeyEvent& event)
{
    const int code = vbKeyCode(event);
    if (keys_.takeRelease(event, code))
        RouteKeyUp(code, shiftState(event.modifiers()));
}

void AnnotationWindow::keyPressEvent(QKeyEvent* event)
{
    // A key that a control ignores travels on to this window after the filter has already seen it,
    // so keys_ decides whether the window itself routes it.
    if (keys_.routes(this))
        routePress(*event);
    QWidget::keyPressEvent(event);
}

void AnnotationWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (keys_.routes(this))
        routeRelease(*event);
    QWidget::keyReleaseEvent(event);
}

// Watches the controls without taking their events: every event goes on to its control except F2
// on the tree.
bool AnnotationWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        HoverOpaque();
        break;
    case QEvent::Resize:
        // After the splitter's own layout, which placed the pane, has ended.
        if (watched == picAnnotations)
            QMetaObject::invokeMethod(this, [this] { keepAttributePaneWhole(); }, Qt::QueuedConnection);
        break;
    case QEvent::FocusOut:
        break;
    case QEvent::KeyPress: {
        if (!keys_.routes(watched))
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = vbKeyCode(*key);
        // F2 on the tree starts the label editor unless the layer's name is locked; the key is
        // routed as every key of the tree is. Its release then reaches the editor, not the tree.
        if (watched == TreeView1 && code == 113 && key->modifiers() == Qt::NoModifier) {
            if (QTreeWidgetItem* item = TreeView1->currentItem()) {
                // Without a selected layer, or with NameReadOnly at 1, the editor does not open,
                // but the key is still routed below.
                const com::Ptr<annotations::CAnnotation> layer = selectedTreeLayer();
                if (layer && layer->NameReadOnly() != 1)
                    TreeView1->editItem(item);
            }
            routePress(*key);
            // Keeps F2 from the tree's own key handling, since the editor may already be open. F2
            // with a modifier does not come this way and takes the ordinary route.
            return true;
        }
        routePress(*key);
        break;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key can send a release for each repeat; dropping those lets a command run once,
        // when the key is really let go.
        if (key->isAutoRepeat() || !keys_.routes(watched))
            break;
        const int code = vbKeyCode(*key);
        // 38 and 40 are the up and down arrows. The press has already moved the current row, so
        // the release shows the region of the new row; these two are not routed.
        if (watched == gridRegions && (code == 38 || code == 40))
            ShowFocusedRegion();
        else
            routeRelease(*key);
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Helpers ----

imagewindow::ImageWindow* AnnotationWindow::activeImage() const
{
    imagewindow::ImageWindow* w = frame_.ActiveForm();
    // A result that is not null also has its Pindric1, and the callers rely on that instead of
    // testing it themselves.
    return w && w->Pindric1 ? w : nullptr;
}

com::Ptr<annotations::CAnnotations> AnnotationWindow::activeAnnotations() const
{
    imagewindow::ImageWindow* w = activeImage();
    return w ? w->Pindric1->annotations() : nullptr;
}

void AnnotationWindow::ConferenceUpdate()
{
    if (imagewindow::ImageWindow* w = activeImage())
        w->ConferenceUpdate();
}

bool AnnotationWindow::canSave() const
{
    imagewindow::ImageWindow* w = activeImage();
    return w && w->bCanSaveAnnotations;
}

// Sets the annotations' dirty value back to 0 when the user may not save them. With the right to
// save it is left alone, and without an image nothing happens, as there are no annotations to
// reset.
void AnnotationWindow::UncountWithoutRights()
{
    if (canSave())
        return;
    if (com::Ptr<annotations::CAnnotations> anns = activeAnnotations())
        anns->setDirty(0);
}

// ---- Host ----

AnnotationWindowHost::AnnotationWindowHost(mainframe::MainFrame& frame) : frame_(frame) {}

// Needed because the window's own destructor writes nothing. The frame and its settings must still
// be usable when the host is destroyed.
AnnotationWindowHost::~AnnotationWindowHost()
{
    // The window goes with the frame's other children; its settings are kept first.
    if (form_ && !form_->unloaded())
        form_->SaveSettings();
}

// Loaded does not mean visible: a window hidden by the switch to the summary still counts, while
// one that has been closed does not.
bool AnnotationWindowHost::isLoaded() const
{
    return form_ && !form_->unloaded();
}

bool AnnotationWindowHost::isVisible() const
{
    return isLoaded() && form_->isVisible();
}

void AnnotationWindowHost::show()
{
    if (!isLoaded())
        form_ = new AnnotationWindow(frame_);
    form_->show();
    form_->raise();
}

// close() runs Form_Unload, which saves the settings; a window already closed has done that, so it
// is only deleted.
void AnnotationWindowHost::unload()
{
    if (!form_)
        return;
    if (!form_->unloaded())
        form_->close();
    delete form_.data();
}

void AnnotationWindowHost::setAnnsValid(bool valid)
{
    if (isLoaded())
        form_->m_bAnnsValid = valid;
}

void AnnotationWindowHost::UpdateAnnotationWindow()
{
    if (isLoaded())
        form_->UpdateAnnotationWindow();
}

void AnnotationWindowHost::UpdateLayers()
{
    if (isLoaded())
        form_->UpdateLayers();
}

void AnnotationWindowHost::UpdateRegionSelection()
{
    if (isLoaded())
        form_->UpdateRegionSelection();
}

int32_t AnnotationWindowHost::GetSelectedRegionIndex() const
{
    // Without a loaded window the answer is 0.
    return isLoaded() ? form_->GetSelectedRegionIndex() : 0;
}

void AnnotationWindowHost::UpdateRegionsGrid(bool rebuildColumns)
{
    if (isLoaded())
        form_->UpdateRegionsGrid(rebuildColumns);
}

void AnnotationWindowHost::UpdateAnnotationAttributesGrid()
{
    if (isLoaded())
        form_->UpdateAnnotationAttributesGrid();
}

void AnnotationWindowHost::NewAnnotation()
{
    if (isLoaded())
        form_->NewAnnotation();
}

bool AnnotationWindowHost::DoExportToFile()
{
    // Closing an image without the right to store its annotations offers the export even when
    // the window is not open: it is loaded hidden for that.
    if (isLoaded())
        return form_->DoExportToFile();
    // A local window that is not stored in form_, so isLoaded stays false while it exports. It is
    // destroyed on return, which takes it off the frame's children.
    AnnotationWindow hidden(frame_);
    const bool written = hidden.DoExportToFile();
    // The temporary window is never closed, so Form_Unload does not run and the settings have to
    // be written here.
    hidden.SaveSettings();
    return written;
}

void AnnotationWindowHost::setPutEnabled(bool enabled)
{
    if (isLoaded())
        form_->cmdPut->setEnabled(enabled);
}

void AnnotationWindowHost::load()
{
    if (isLoaded())
        return;
    form_ = new AnnotationWindow(frame_);
    // Hidden, it still stands for the active image's layers and regions.
    form_->UpdateAnnotationWindow();
}

void AnnotationWindowHost::hide()
{
    if (isLoaded())
        form_->hide();
}

bool AnnotationWindowHost::layerVisibleChecked() const
{
    return isLoaded() && form_->chkLayerVisible->isChecked();
}

void AnnotationWindowHost::clickLayerVisible(bool checked)
{
    // Makes sure form_ exists before it is used; a window created for this stays hidden.
    load();
    // A change of the box is its click: the layer is shown or hidden once, and not at all when
    // the box already reads so.
    form_->chkLayerVisible->setChecked(checked);
}

bool AnnotationWindowHost::putEnabled() const
{
    return isLoaded() && form_->cmdPut->isEnabled();
}

void AnnotationWindowHost::pressPut()
{
    load();
    // Calls the handler directly, so it runs even while the Save button is disabled.
    form_->cmdPut_Click();
}

void AnnotationWindowHost::pressSummary()
{
    if (form_)
        form_->cmdSummary_Click();
}

int AnnotationWindowHost::layerNodeCount() const
{
    return isLoaded() ? form_->layerNodeCount() : 0;
}

// Sets the node and then selects its layer, as a click on the tree does, but lets the caller ask
// for the region to be centred, where a click passes false.
void AnnotationWindowHost::selectLayerNode(int position, bool centerRegion)
{
    load();
    form_->selectLayerNode(position);
    form_->SelectLayer(centerRegion);
}

void AnnotationWindowHost::MoveRegion(int32_t position)
{
    load();
    form_->MoveRegion(position);
}

} // namespace annotationwindows
