// The layer-attribute and region grids of the annotation window: filling, the current region,
// region display and stepping, and the attribute and region commands.
#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include "annotations/AnnotationGrids.h"
#include "annotations/AnnotationWindow.h"
#include "annotations/SelectPlotsWindow.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotationwindows {

using annotations::CAnnotation;
using annotations::CAnnotations;
using annotations::CRegion;

namespace {

// The input box of the attribute commands; empty when cancelled.
QString askAttributeName(QWidget* parent)
{
    QInputDialog box(parent);
    box.setWindowTitle(QStringLiteral("Lucivue"));
    box.setLabelText(QObject::tr("Please enter the new attribute name"));
    box.setTextValue(QString());
    if (ui::dialogService().execDialog(box) != QDialog::Accepted)
        return {};
    return box.textValue();
}

int32_t toLong(double v)
{
    // Rounds by the current rounding mode, by default halves to the even number: 150.5 gives 150
    // and 151.5 gives 152. The value must fit into int32_t.
    return static_cast<int32_t>(std::nearbyint(v));
}

} // namespace

// Refills everything that depends on the layer selected in the tree. With no layer the box is
// unchecked, the colour button loses its colour and the layer commands are disabled. A read-only
// layer can still be shown, hidden and recoloured, but its attributes cannot be edited.
void AnnotationWindow::UpdateAnnotationAttributesGrid()
{
    // An editor still open on the current cell belongs to the old contents, so it is closed before
    // the model gets another layer.
    if (QWidget* editor = gridAnnotationAttributes->indexWidget(gridAnnotationAttributes->currentIndex()))
        editor->close();
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    const bool editable = layer && layer->ReadOnly() == 0;
    // The flag marks the change of the check box as made by the program, not by a click of the
    // user.
    settingVisibleBox_ = true;
    chkLayerVisible->setChecked(layer && layer->Visible() != 0);
    settingVisibleBox_ = false;
    if (layer) {
        cmdLayerColor->setStyleSheet(ColourButtonStyle(layer->LineColor()));
    } else {
        cmdLayerColor->setStyleSheet(QString());
    }
    attributeModel_->setLayer(layer, editable);
    frmSelectPlots()->AddPlots();
    cmdAddAnnotationAttribute->setEnabled(editable);
    chkLayerVisible->setEnabled(bool(layer));
    cmdLayerColor->setEnabled(bool(layer));
    UpdateSaveButton();
    // The count is that of the layer just put into the model, so this must come after setLayer.
    cmdDeleteAnnotationAttribute->setEnabled(editable && attributeModel_->attributeCount() > 0);
}

// Refills the region grid from the layer selected in the tree. Pass true when the set of attribute
// columns may have changed: widths are then applied again and the remembered focus column is
// dropped. With false the columns stay and the current row is put back.
void AnnotationWindow::UpdateRegionsGrid(bool UpdateColumns)
{
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    const bool editable = layer && layer->ReadOnly() == 0;
    cmdAddRegionAttribute->setEnabled(editable);
    cmdDeleteRegionAttribute->setEnabled(editable);
    imagewindow::ImageWindow* active = activeImage();
    // Without an active image the model gets a scale of 0.
    const double mpp = active ? active->Pindric1->MicronsPerPixel() : 0.0;
    // Keeps gridRegions_ColumnResized quiet while widths are set here. Otherwise a default width
    // would be stored in the headers as if the user had chosen it.
    resizingColumns_ = true;
    // Read before the model is refilled, so the same row number can be made current again if it
    // still exists. After the last of 5 rows is deleted, row 4 is out of range and nothing is
    // restored here.
    const int current = gridRegions->currentIndex().row();
    regionModel_->setLayer(layer, editable, mpp, UpdateColumns);
    if (UpdateColumns) {
        gridRegions->setVisible(true);
        focusedColumnSet_ = false;
        const auto& columns = regionModel_->columns();
        QHeaderView* titles = gridRegions->horizontalHeader();
        for (size_t c = 0; c < columns.size(); ++c) {
            // A width the user gave the column is kept as given; any other column takes the
            // grid's default.
            const int width = columns[c].width > 0 ? columns[c].width : titles->defaultSectionSize();
            gridRegions->setColumnWidth(int(c), width);
        }
    } else if (current >= 0 && current < regionModel_->rowCount()) {
        gridRegions->setCurrentIndex(regionModel_->index(current, 0));
    }
    resizingColumns_ = false;
    // UpdateRegionSelection decides this again when there is a layer. Without one it returns at
    // once, and the disabled state set here remains.
    cmdDeleteRegion->setEnabled(regionModel_->rowCount() > 0 && editable);
    UpdateRegionSelection();
    if (active)
        active->SetUserRights();
}

// Brings the grid and the layer to the same region. The layer's selected region leads and its row
// becomes current; if no row matches it, the grid's current row leads instead and its region is
// selected in the layer.
void AnnotationWindow::UpdateRegionSelection()
{
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    if (!layer)
        return;
    // While this is set ShowRegion returns at once, so moving the current row to match the
    // selection does not zoom or move the image.
    updatingRegionSelection_ = true;
    bool found = false;
    const com::Ptr<annotations::CRegions> regions = layer->Regions();
    if (regions) {
        const com::Ptr<CRegion> selected = regions->SelectedRegion();
        for (int row = 0; selected && row < regionModel_->rowCount(); ++row) {
            if (regionModel_->regionAt(row) == selected) {
                // The current column is kept; with no current cell it is -1 and column 0 is used.
                gridRegions->setCurrentIndex(regionModel_->index(row, std::max(0, gridRegions->currentIndex().column())));
                gridRegions->selectRow(row);
                found = true;
                break;
            }
        }
        if (!found && regions->Count() > 0) {
            // With no current row (-1) the first region is taken.
            const int row = std::max(0, gridRegions->currentIndex().row());
            if (const com::Ptr<CRegion> region = regionModel_->regionAt(row)) {
                region->Select();
                gridRegions->setCurrentIndex(regionModel_->index(row, 0));
                found = true;
            }
        }
    }
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
    updatingRegionSelection_ = false;
    // Deleting needs both a writable layer and a region that was matched or selected above.
    cmdDeleteRegion->setEnabled(layer->ReadOnly() == 0 && found);
}

void AnnotationWindow::ShowFocusedRegion()
{
    const int row = gridRegions->currentIndex().row();
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    if (row < 0 || !layer)
        return;
    const com::Ptr<CRegion> region = regionModel_->regionAt(row);
    if (region)
        ShowRegion(region.get(), true);
}

void AnnotationWindow::ShowRegion(CRegion* region, bool openOverlay)
{
    // The whole call is dropped here, including the tracker and conference updates that a null
    // region or a missing image would still get.
    if (updatingRegionSelection_)
        return;
    imagewindow::ImageWindow* active = activeImage();
    if (region && active) {
        pindral::CPindric& control = *active->Pindric1;
        region->Select();
        const com::Ptr<CAnnotation> layer = selectedTreeLayer();
        cmdDeleteRegion->setEnabled(layer && layer->ReadOnly() == 0);
        control.setZoom(control.zoom());
        // A region without vertices has no place to go to, so the view stays where it is.
        // Otherwise the zoom is set before the view is centred.
        if (region->VertexCount() > 0) {
            // The region's own zoom comes first, then that of its input region, and failing both
            // the current zoom stays. For example, with zoom 0, input layer id 3 and input region
            // id 7, the layer with AnnotationId 3 is searched for RegionId 7, and its zoom of 20
            // is used.
            if (region->Zoom() > 0) {
                control.setZoom(region->Zoom());
            } else if (layer && layer->InputAnnotationId() != 0 && region->InputRegionId() > 0) {
                // A result region without its own zoom is shown as its input region was.
                const com::Ptr<CAnnotations> anns = activeAnnotations();
                for (int32_t i = 1; anns && i <= anns->Count(); ++i) {
                    const com::Ptr<CAnnotation> input = anns->Item(i).value;
                    if (!input || input->AnnotationId() != layer->InputAnnotationId())
                        continue;
                    if (const com::Ptr<annotations::CRegions> inputRegions = input->Regions()) {
                        for (const com::Ptr<CRegion>& r : inputRegions->regions()) {
                            if (r && r->RegionId() == region->InputRegionId()) {
                                if (r->Zoom() > 0)
                                    control.setZoom(r->Zoom());
                                break;
                            }
                        }
                    }
                    // Only the first layer with the matching id is searched, whether or not it
                    // holds the input region.
                    break;
                }
            }
            // The centre of the bounding box: Left 100 and Right 201 give 150.5, rounded to 150.
            int32_t x = toLong((region->Left() + region->Right()) / 2.0);
            int32_t y = toLong((region->Top() + region->Bottom()) / 2.0);
            bool centred = true;
            bool history = true;
            control.SetViewEx(x, y, centred, history);
        }
        if (openOverlay && !region->ImageLocation().isEmpty()) {
            if (active->ShowOverlay(region->ImageLocation(), region)) {
                int16_t overlay = 0;
                const com::Ptr<CAnnotation> selected = control.annotations() ? control.annotations()->SelectedAnnotation()
                                                                             : nullptr;
                // The overlay follows the layer's visibility, so the image of a hidden layer is
                // loaded but not shown.
                control.setOverlayVisible(overlay, selected && selected->Visible() != 0);
            }
        }
        // Displaying the region may leave the focus elsewhere; the grid takes it back if it can be
        // seen.
        if (gridRegions->isVisible())
            gridRegions->setFocus();
        frame_.EnableLinkTools();
    }
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
    ConferenceUpdate();
}

// ---- Attribute and region commands ----

void AnnotationWindow::cmdAddAnnotationAttribute_Click()
{
    const QString name = askAttributeName(this);
    // Read after the dialog has closed, so the attribute goes to the layer selected then.
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    // Trimming serves only the test for a blank name; the name is added as typed. A cancelled box
    // gives an empty name and adds nothing, but the refresh below still runs.
    if (!name.trimmed().isEmpty() && layer && layer->Attributes())
        layer->Attributes()->AddNew(name, QString());
    UpdateSaveButton();
    UpdateAnnotationAttributesGrid();
    ConferenceUpdate();
}

void AnnotationWindow::cmdDeleteAnnotationAttribute_Click()
{
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    const int row = gridAnnotationAttributes->currentIndex().row();
    // Grid rows count from 0 and attributes from 1, so row 2 removes attribute 3. A row beyond the
    // attributes removes nothing.
    if (layer && layer->Attributes() && row >= 0 && row < attributeModel_->attributeCount())
        layer->Attributes()->Remove(row + 1);
    UpdateAnnotationAttributesGrid();
    UpdateSaveButton();
    ConferenceUpdate();
}

void AnnotationWindow::cmdAddRegionAttribute_Click()
{
    const QString name = askAttributeName(this);
    if (name.trimmed().isEmpty())
        return;
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    if (!layer || !layer->Regions() || !layer->Regions()->AttributeHeaders())
        return;
    layer->Regions()->AttributeHeaders()->AddNew(NextRegionAttributeId(*layer), name);
    // A new header means a new column, so the columns are rebuilt.
    UpdateRegionsGrid(true);
    UpdateSaveButton();
    ConferenceUpdate();
}

// The remembered column holds until UpdateRegionsGrid rebuilds the columns; after that the current
// cell's column counts, or 0 when there is none.
int AnnotationWindow::focusedRegionColumn() const
{
    if (focusedColumnSet_)
        return focusedColumn_;
    return std::max(0, gridRegions->currentIndex().column());
}

void AnnotationWindow::cmdDeleteRegionAttribute_Click()
{
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    const com::Ptr<annotations::CAttributeHeaders> headers =
        layer && layer->Regions() ? layer->Regions()->AttributeHeaders() : nullptr;
    if (headers && headers->Count() > 0)
        headers->Remove(std::min(focusedRegionColumn() + 1, int(headers->Count())));
    UpdateRegionsGrid(true);
    UpdateSaveButton();
    ConferenceUpdate();
}

// Deletes the region of the current row and selects a neighbour. The order matters: the overlay is
// closed while the region's image location is at hand, the neighbour is selected after the
// removal, and the image window is told before the grid is refilled.
void AnnotationWindow::cmdDeleteRegion_Click()
{
    const int row = gridRegions->currentIndex().row();
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    imagewindow::ImageWindow* active = activeImage();
    if (row < 0 || !layer || !active || !layer->Regions())
        return;
    pindral::CPindric& control = *active->Pindric1;
    const com::Ptr<annotations::CRegions> regions = layer->Regions();
    const int32_t k = row + 1;
    const com::Ptr<CRegion> removed = regions->Item(k).value;
    if (!removed)
        return;
    int16_t overlay = 0;
    if (!removed->ImageLocation().isEmpty())
        control.CloseOverlayImage(overlay);
    regions->Remove(k);
    if (const com::Ptr<CAnnotations> anns = activeAnnotations())
        anns->setDirty(1);
    UpdateSaveButton();
    // The next region moves up into the freed place. Of 5 regions, deleting number 3 selects the
    // former number 4, now 3; deleting number 5 selects number 4. When the last one left is
    // deleted, j is 0 and nothing is selected.
    const int32_t j = std::min(k, regions->Count());
    if (j > 0) {
        if (const com::Ptr<CRegion> next = regions->Item(j).value) {
            next->Select();
            if (!next->ImageLocation().isEmpty()) {
                // An overlay still open is hidden and closed before the neighbour's image is
                // loaded into the same slot.
                control.setOverlayVisible(overlay, false);
                control.CloseOverlayImage(overlay);
                if (active->ShowOverlay(next->ImageLocation(), next.get()))
                    control.setOverlayVisible(overlay, layer->Visible() != 0);
            }
        }
    }
    // The image window is given the position the region had before its removal, counted from 1.
    int32_t oldIndex = k;
    com::DispatchPtr none;
    active->Pindric1_RegionDeleted2(oldIndex, none);
    // The grid follows even while the frame's menu mark is not set.
    UpdateRegionsGrid(false);
}

void AnnotationWindow::gridRegions_ColumnResized(int column, int newWidth)
{
    if (resizingColumns_)
        return;
    // Taken from the model and not from the tree, so the widths go to the layer whose columns are
    // on screen.
    const com::Ptr<CAnnotation> layer = regionModel_->layer();
    const com::Ptr<annotations::CAttributeHeaders> headers =
        layer && layer->Regions() ? layer->Regions()->AttributeHeaders() : nullptr;
    if (!headers)
        return;
    // The widths live in the headers, so they are stored with the annotations.
    for (int32_t b = 1; b <= headers->Count(); ++b) {
        // Every header gets its present width, not only the resized one. With 3 headers and column
        // 1 dragged to 140, header 2 gets 140 and headers 1 and 3 what the grid shows. A width of
        // 0 is not stored, since UpdateRegionsGrid reads 0 as no width given.
        const int width = b - 1 == column ? newWidth : gridRegions->columnWidth(b - 1);
        if (const com::Ptr<annotations::CAttributeHeader> h = headers->Item(b).value; h && width > 0)
            h->setColumnWidth(width);
    }
}

// ---- Region stepping ----

int32_t AnnotationWindow::GetSelectedRegionIndex() const
{
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    if (!layer || !layer->Regions())
        return 0;
    const auto& all = layer->Regions()->regions();
    // The bound keeps k + 1 within int32_t.
    for (size_t k = 0; k < all.size() && k < size_t(INT32_MAX); ++k) {
        if (all[k] && all[k]->Selected())
            return int32_t(k + 1);
    }
    return 0;
}

int32_t AnnotationWindow::MoveNextRegion()
{
    const int row = gridRegions->currentIndex().row();
    // With 5 rows the step is made from rows 0 to 3. On the last row the grid stays put and the
    // same region is shown again; with no current row nothing is shown.
    if (row >= 0 && row < regionModel_->rowCount() - 1)
        gridRegions->setCurrentIndex(regionModel_->index(row + 1, 0));
    ShowFocusedRegion();
    return GetSelectedRegionIndex();
}

int32_t AnnotationWindow::MovePreviousRegion()
{
    const int row = gridRegions->currentIndex().row();
    // Row 0 has no predecessor, so there the first region is simply shown again.
    if (row >= 1)
        gridRegions->setCurrentIndex(regionModel_->index(row - 1, 0));
    ShowFocusedRegion();
    return GetSelectedRegionIndex();
}

int32_t AnnotationWindow::MoveFirstRegion()
{
    // An empty grid is left as it is, and the result then comes from the layer's selection alone.
    if (regionModel_->rowCount() > 0)
        gridRegions->setCurrentIndex(regionModel_->index(0, 0));
    ShowFocusedRegion();
    return GetSelectedRegionIndex();
}

int32_t AnnotationWindow::MoveLastRegion()
{
    // The last row is the row count less one, so the empty grid must be ruled out first.
    if (regionModel_->rowCount() > 0)
        gridRegions->setCurrentIndex(regionModel_->index(regionModel_->rowCount() - 1, 0));
    ShowFocusedRegion();
    return GetSelectedRegionIndex();
}

std::optional<int32_t> AnnotationWindow::MoveRegion(int32_t n)
{
    // The position counts from 1. Anything outside 1 to the row count gives no value and leaves
    // grid and image untouched; 3 makes row 2 current. Unlike the other steps, this returns the
    // position asked for and does not read the selection back.
    if (n < 1 || regionModel_->rowCount() < n)
        return std::nullopt;
    gridRegions->setCurrentIndex(regionModel_->index(n - 1, 0));
    ShowFocusedRegion();
    return n;
}

} // namespace annotationwindows
