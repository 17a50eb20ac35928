#pragma once
// "Annotations - Detailed View" (`frmAnnotations`): the tool window of the main frame that shows
// the annotations of the active image window. The layer tree on the left, the layer-attribute
// grid and the region grid on the right (side by side or one above the other). It keeps no copy
// of the layers: every refresh reads the active image's annotation collection again.
//
// Members are split over several files:
//   AnnotationWindow.cpp          frame, layout, settings, transparency, keyboard
//   AnnotationWindowLayers.cpp    layer tree and layer commands, save
//   AnnotationWindowGrids.cpp     grids, region display and stepping, attribute commands
#include <cstdint>
#include <functional>
#include <optional>

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "annotations/KeyRouting.h"
#include "imagewindow/Neighbours.h"
#include "platform/com/Unknown.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace annotations {
class CAnnotation;
class CAnnotations;
class CRegion;
} // namespace annotations

namespace imagewindow {
class ImageWindow;
}

namespace mainframe {
class MainFrame;
}

namespace shell {
class Splitter;
}

namespace annotationwindows {

class AttributeGridModel;
class RegionGridModel;
class SelectPlotsWindow;

class AnnotationWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmAnnotations";
    static constexpr double kDesignWidthTwips = 10680;
    static constexpr double kDesignHeightTwips = 4905;

    // Load: placed and laid out from section "Annotations", then filled.
    explicit AnnotationWindow(mainframe::MainFrame& frame);
    ~AnnotationWindow() override;

    bool m_bAnnsValid = false;
    bool unloaded() const { return unloaded_; }

    // ---- Layout and settings ----
    void SetOrientation(int orientation);
    // A window wider than its screen narrows to what its panes need, as far as that goes.
    void narrowToScreen();
    int orientation() const { return orientation_; }
    void HoverOpaque();
    void tmrMouse_Timer();
    // Where the mouse pointer is, in global pixels; tests put in their own.
    std::function<QPoint()> cursorPosition;
    void SaveSettings() const;

    // ---- Layer tree and layer commands ----
    void UpdateAnnotationWindow();
    void UpdateLayers();
    void UpdateLayerTabSelection();
    void SelectLayer(bool centerRegion);
    void NewAnnotation();
    void UpdateSaveButton();
    void chkLayerVisible_Click();
    void cmdLayerColor_Click();
    void cmdDeleteAnnotation_Click();
    void cmdDeleteAllLayers_Click();
    void cmdPut_Click();
    // Also pressed by the frame when the clinical toolbar comes, whatever the button's state:
    // that toolbar always works with the summary view.
    void cmdSummary_Click();
    // Layer nodes of the tree, and the selection of node `index` (1-based) as a click makes it.
    int layerNodeCount() const;
    void selectLayerNode(int index);
    // The layer of the tree's selected node (`Annotations.Item(SelectedItem.Index)`), or none.
    com::Ptr<annotations::CAnnotation> selectedTreeLayer() const;

    // ---- Grids ----
    void UpdateAnnotationAttributesGrid();
    void UpdateRegionsGrid(bool UpdateColumns);
    void UpdateRegionSelection();
    void ShowFocusedRegion();
    void ShowRegion(annotations::CRegion* region, bool openOverlay);
    void cmdAddAnnotationAttribute_Click();
    void cmdDeleteAnnotationAttribute_Click();
    void cmdAddRegionAttribute_Click();
    void cmdDeleteRegionAttribute_Click();
    void cmdDeleteRegion_Click();
    int32_t GetSelectedRegionIndex() const;
    int32_t MoveNextRegion();
    int32_t MovePreviousRegion();
    int32_t MoveFirstRegion();
    int32_t MoveLastRegion();
    std::optional<int32_t> MoveRegion(int32_t n);
    // Shift state: 1 Shift, 2 Ctrl, 4 Alt.
    void RouteKeyUp(int keyCode, int shift);
    void RouteKeyDown(int keyCode, int shift);

    // ---- Plot selection window ----
    // The window, loaded hidden on first use.
    SelectPlotsWindow* frmSelectPlots();
    void chkSelectPlots_Click();
    void SelectPlotsUnloaded();
    void unloadSelectPlots();

    // ---- Import and export ----
    // Exports the active image's annotations to a file the user chooses; true when written.
    bool DoExportToFile();
    void cmdImportFromFile_Click();
    // The four grid exports: the region or the attribute grid, as text or as a spreadsheet.
    void exportGrid(bool regions, bool spreadsheet);

    // ---- Controls ----
    QPushButton* cmdPut = nullptr;
    QPushButton* cmdImportFromFile = nullptr;
    QPushButton* cmdExportToFile = nullptr;
    QPushButton* cmdSummary = nullptr;
    QCheckBox* cmdTransparent = nullptr;
    QCheckBox* chkHorizontalLayout = nullptr;
    QCheckBox* chkVerticalLayout = nullptr;
    QWidget* picTab = nullptr;
    shell::Splitter* vbuSplitter21 = nullptr;
    shell::Splitter* vbuSplitter22 = nullptr;
    QWidget* picTree = nullptr;
    QWidget* picAnnotations = nullptr;
    QWidget* picRegions = nullptr;
    QLabel* lblLayers = nullptr;
    QLabel* lblLayerAttributes = nullptr;
    QLabel* lblRegions = nullptr;
    QCheckBox* chkLayerVisible = nullptr;
    QPushButton* cmdLayerColor = nullptr;
    QPushButton* cmdNewAnnotation = nullptr;
    QPushButton* cmdDeleteAnnotation = nullptr;
    QPushButton* cmdDeleteAllLayers = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QPushButton* cmdAddAnnotationAttribute = nullptr;
    QPushButton* cmdDeleteAnnotationAttribute = nullptr;
    QPushButton* cmdExportAnnotationAttributes = nullptr;
    QPushButton* cmdExportAnnotationAttributesExcel = nullptr;
    QCheckBox* chkSelectPlots = nullptr;
    QTableView* gridAnnotationAttributes = nullptr;
    QPushButton* cmdAddRegionAttribute = nullptr;
    QPushButton* cmdDeleteRegionAttribute = nullptr;
    QPushButton* cmdDeleteRegion = nullptr;
    QPushButton* cmdExportRegions = nullptr;
    QPushButton* cmdExportRegionsExcel = nullptr;
    QTableView* gridRegions = nullptr;
    QTimer tmrMouse;

    AttributeGridModel& attributeModel() const { return *attributeModel_; }
    RegionGridModel& regionModel() const { return *regionModel_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Key routing, in the window's key codes.
    void routePress(const QKeyEvent& event);
    void routeRelease(const QKeyEvent& event);
    // Raises bars and minimums so that no pane is narrower or lower than its buttons need.
    void keepPanesWhole();
    void keepAttributePaneWhole();
    void buildControls();
    void loadSettings();
    void Form_Activate();
    void Form_Unload();
    void cmdTransparent_Click();
    void applyTransparency(bool transparent);
    void updateSummaryAvailability();
    void TreeView1_AfterLabelEdit(QTreeWidgetItem* item);
    void gridRegions_ColumnResized(int column, int newWidth);
    void setEditingSetEnabled(bool enabled);
    void setExportSetEnabled(bool enabled);
    // The conference update after an edit.
    void ConferenceUpdate();
    // Without save rights a display-only change is not counted.
    void UncountWithoutRights();
    bool canSave() const;
    void deleteLayerFiles(annotations::CAnnotation& layer);
    imagewindow::ImageWindow* activeImage() const;
    com::Ptr<annotations::CAnnotations> activeAnnotations() const;
    int treeIndexOf(const QTreeWidgetItem* item) const; // 1-based, 0 for none
    QTreeWidgetItem* treeItemAt(int index) const;        // 1-based
    // Runs a menu item of the main frame by name.
    void runMenuItem(const char* name);
    int focusedRegionColumn() const;

    mainframe::MainFrame& frame_;
    AttributeGridModel* attributeModel_ = nullptr;
    RegionGridModel* regionModel_ = nullptr;
    int orientation_ = 0;
    bool unloaded_ = false;
    bool selectingTree_ = false;     // UpdateLayerTabSelection is selecting a node
    annotationwindows::KeyRouting keys_{*this};
    bool settingVisibleBox_ = false; // UpdateAnnotationAttributesGrid sets chkLayerVisible
    bool updatingRegionSelection_ = false;
    bool focusedColumnSet_ = false;
    int focusedColumn_ = 0;
    bool resizingColumns_ = false;
    QPointer<SelectPlotsWindow> frmSelectPlots_;
};

// The frame's annotation-window neighbour: loads the window on demand and unloads it.
class AnnotationWindowHost : public imagewindow::AnnotationWindowApi {
public:
    explicit AnnotationWindowHost(mainframe::MainFrame& frame);
    ~AnnotationWindowHost() override;

    bool isLoaded() const override;
    bool isVisible() const override;
    void show() override;
    void unload() override;
    void setAnnsValid(bool valid) override;
    void UpdateAnnotationWindow() override;
    void UpdateLayers() override;
    void UpdateRegionSelection() override;
    int32_t GetSelectedRegionIndex() const override;
    void UpdateRegionsGrid(bool rebuildColumns) override;
    void UpdateAnnotationAttributesGrid() override;
    void NewAnnotation() override;
    bool DoExportToFile() override;
    void setPutEnabled(bool enabled) override;
    void load() override;
    void hide() override;
    bool layerVisibleChecked() const override;
    void clickLayerVisible(bool checked) override;
    bool putEnabled() const override;
    void pressPut() override;
    void pressSummary() override;
    int layerNodeCount() const override;
    void selectLayerNode(int position, bool centerRegion) override;
    void MoveRegion(int32_t position) override;

    AnnotationWindow* form() const { return form_; }

private:
    mainframe::MainFrame& frame_;
    QPointer<AnnotationWindow> form_;
};

} // namespace annotationwindows
