// The layer tree of the annotation window and its layer commands.
#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QColorDialog>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include "annotations/AnnotationGrids.h"
#include "annotations/AnnotationWindow.h"
#include "annotations/LayerTree.h"
#include "imagewindow/ImageWindow.h"
#include "imagewindow/MarkupFiles.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "shell/ShellState.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotationwindows {

using annotations::CAnnotation;
using annotations::CAnnotations;
using annotations::CRegion;


int AnnotationWindow::treeIndexOf(const QTreeWidgetItem* item) const
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

QTreeWidgetItem* AnnotationWindow::treeItemAt(int index) const
{
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        if (treeIndexOf(*it) == index)
            return *it;
    }
    return nullptr;
}

int AnnotationWindow::layerNodeCount() const
{
    int count = 0;
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
        if (treeIndexOf(*it) > 0)
            ++count;
    }
    return count;
}

void AnnotationWindow::selectLayerNode(int index)
{
    if (QTreeWidgetItem* item = treeItemAt(index)) {
        selectingTree_ = true;
        TreeView1->setCurrentItem(item);
        selectingTree_ = false;
    }
}

com::Ptr<CAnnotation> AnnotationWindow::selectedTreeLayer() const
{
    if (!m_bAnnsValid)
        return nullptr;
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    const int index = treeIndexOf(TreeView1->currentItem());
    if (!anns || index < 1)
        return nullptr;
    return anns->Item(index).value;
}

void AnnotationWindow::UpdateAnnotationWindow()
{
    UpdateLayers();
    UpdateAnnotationAttributesGrid();
    UpdateRegionsGrid(true);
    if (m_bAnnsValid)
        frame_.neighbours.linkManager->UpdateLinkManager();
    imagewindow::ImageWindow* active = activeImage();
    if (!frame_.neighbours.summary->isVisible() && active) {
        if (const com::Ptr<CAnnotations> anns = activeAnnotations()) {
            if (const com::Ptr<CAnnotation> layer = anns->SelectedAnnotation())
                active->ShowAllDisplayedPlots(layer->AnnotationId());
        }
    }
}

void AnnotationWindow::setEditingSetEnabled(bool enabled)
{
    for (QPushButton* b : {cmdAddRegionAttribute, cmdDeleteRegionAttribute, cmdDeleteRegion, cmdAddAnnotationAttribute,
                           cmdDeleteAnnotationAttribute})
        b->setEnabled(enabled);
}

void AnnotationWindow::setExportSetEnabled(bool enabled)
{
    for (QPushButton* b :
         {cmdExportRegions, cmdExportRegionsExcel, cmdExportAnnotationAttributes, cmdExportAnnotationAttributesExcel})
        b->setEnabled(enabled);
}

void AnnotationWindow::UpdateLayers()
{
    const bool v = m_bAnnsValid;
    for (QWidget* w : {static_cast<QWidget*>(cmdImportFromFile), static_cast<QWidget*>(cmdExportToFile),
                       static_cast<QWidget*>(cmdPut), static_cast<QWidget*>(cmdLayerColor),
                       static_cast<QWidget*>(chkLayerVisible), static_cast<QWidget*>(cmdNewAnnotation),
                       static_cast<QWidget*>(cmdDeleteAnnotation), static_cast<QWidget*>(cmdDeleteAllLayers),
                       static_cast<QWidget*>(chkSelectPlots)})
        w->setEnabled(v);
    setEditingSetEnabled(v);
    setExportSetEnabled(v);
    if (!v) {
        chkSelectPlots->setChecked(false);
        unloadSelectPlots();
    }
    for (QLabel* label : {lblLayers, lblLayerAttributes, lblRegions})
        label->setEnabled(v);
    picTab->setVisible(v);
    gridAnnotationAttributes->setEnabled(v);
    gridRegions->setEnabled(v);
    updateSummaryAvailability();

    selectingTree_ = true;
    TreeView1->clear();
    const com::Ptr<CAnnotations> anns = v ? activeAnnotations() : nullptr;
    if (anns) {
        imagewindow::ImageWindow* active = activeImage();
        const std::vector<LayerNode> nodes =
            BuildLayerNodes(*anns, active ? active->Pindric1->TrackAnnotation().get() : nullptr, active != nullptr);
        std::vector<QTreeWidgetItem*> items;
        for (size_t i = 0; i < nodes.size(); ++i) {
            QTreeWidgetItem* item = nodes[i].parent > 0
                                        ? new QTreeWidgetItem(items[size_t(nodes[i].parent - 1)])
                                        : new QTreeWidgetItem(TreeView1);
            item->setText(0, nodes[i].text);
            item->setData(0, Qt::UserRole, int(i + 1));
            // Renamed through F2 alone (the tree has no edit triggers); made editable here, as
            // a change of the flags later is a change of the item that ends the edit it starts.
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            items.push_back(item);
        }
        TreeView1->expandAll();
        if (!items.empty())
            TreeView1->scrollToItem(items.back());
    }
    selectingTree_ = false;
    UpdateLayerTabSelection();
    frame_.EnableNegativePen();
}

void AnnotationWindow::UpdateLayerTabSelection()
{
    cmdDeleteAnnotation->setEnabled(false);
    cmdDeleteAllLayers->setEnabled(false);
    setEditingSetEnabled(false);
    setExportSetEnabled(false);
    if (!m_bAnnsValid)
        return;
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    if (!anns)
        return;
    selectingTree_ = true;
    if (anns->Count() > 0 && !anns->SelectedAnnotation()) {
        if (const com::Ptr<CAnnotation> first = anns->Item(1).value)
            first->Select();
    }
    if (const com::Ptr<CAnnotation> selected = anns->SelectedAnnotation()) {
        for (int32_t i = 1; i <= anns->Count(); ++i) {
            if (anns->Item(i).value == selected) {
                TreeView1->setCurrentItem(treeItemAt(i));
                break;
            }
        }
        cmdDeleteAnnotation->setEnabled(true);
        cmdDeleteAllLayers->setEnabled(true);
        setExportSetEnabled(true);
        setEditingSetEnabled(selected->ReadOnly() == 0);
    }
    selectingTree_ = false;
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
}

void AnnotationWindow::SelectLayer(bool centerRegion)
{
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    imagewindow::ImageWindow* active = activeImage();
    bool changed = false;
    bool overlayOpened = false;
    if (layer && layer->Selected() != 1) {
        layer->Select();
        changed = true;
        if (active)
            overlayOpened = frame_.OpenOverlay(active);
        frame_.EnableLinkTools();
        if (active)
            active->HideAllPlots(layer->AnnotationId());
        if (frame_.neighbours.tracker->isLoaded())
            frame_.neighbours.tracker->UpdateTracker(false);
    }
    cmdDeleteAnnotation->setEnabled(true);
    setExportSetEnabled(true);
    UpdateAnnotationAttributesGrid();
    UpdateRegionsGrid(true);
    const com::Ptr<CAnnotation> selected = selectedTreeLayer();
    if (!frame_.neighbours.summary->isVisible() && active && selected)
        active->ShowAllDisplayedPlots(selected->AnnotationId());
    if (centerRegion && selected) {
        const com::Ptr<annotations::CRegions> regions = selected->Regions();
        // When the layer changed, the frame's overlay command has tried the markup image: the
        // region's own image is opened only when that opened nothing.
        ShowRegion(regions ? regions->SelectedRegion().get() : nullptr, !changed || !overlayOpened);
    }
    ConferenceUpdate();
    frame_.EnableNegativePen();
}

void AnnotationWindow::NewAnnotation()
{
    imagewindow::ImageWindow* active = activeImage();
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    if (!active || !anns)
        return;
    const com::Ptr<CAnnotation> layer = anns->AddNew().value;
    if (!layer)
        return;
    layer->Select();
    com::DispatchPtr added = layer;
    active->Pindric1_AnnotationAdded(added);
    if (const com::Ptr<annotations::CAttributes> attributes = layer->Attributes())
        attributes->AddNew(QStringLiteral("Description"), QString());
    if (const com::Ptr<annotations::CRegions> regions = layer->Regions()) {
        if (const com::Ptr<annotations::CAttributeHeaders> headers = regions->AttributeHeaders())
            headers->AddNew(QStringLiteral("1"), QStringLiteral("Description"));
    }
    const int n = anns->Count();
    layer->setLineColor(frame_.options.AnnotationLineColor[size_t(((n - 1) % 5 + 5) % 5)]);
    UpdateAnnotationWindow();
    cmdPut->setEnabled(true);
    frame_.neighbours.summary->setPutEnabled(true);
    frame_.OpenOverlay(active);
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
    ConferenceUpdate();
}

void AnnotationWindow::UpdateSaveButton()
{
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    cmdPut->setEnabled(anns && anns->Dirty() != 0);
}

void AnnotationWindow::chkLayerVisible_Click()
{
    if (settingVisibleBox_)
        return;
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    imagewindow::ImageWindow* active = activeImage();
    if (!layer || !active)
        return;
    const int32_t value = chkLayerVisible->isChecked() ? 1 : 0;
    layer->setVisible(value);
    int16_t overlay = 0;
    active->Pindric1->setOverlayVisible(overlay, value != 0);
    if (canSave())
        cmdPut->setEnabled(true);
    else
        UncountWithoutRights();
    ConferenceUpdate();
}

void AnnotationWindow::cmdLayerColor_Click()
{
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    imagewindow::ImageWindow* active = activeImage();
    if (layer && active && layer->LineColorReadOnly() == 0) {
        const int32_t bgr = layer->LineColor();
        QColorDialog dialog(QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF), this);
        dialog.setWindowTitle(tr("Layer Color"));
        if (ui::dialogService().execDialog(dialog) == QDialog::Accepted) {
            const QColor c = dialog.selectedColor();
            const int32_t chosen = c.red() | (c.green() << 8) | (c.blue() << 16);
            layer->setLineColor(chosen);
            cmdLayerColor->setStyleSheet(ColourButtonStyle(chosen));
            active->Pindric1->setZoom(active->Pindric1->zoom());
            ConferenceUpdate();
        }
    }
    UncountWithoutRights();
}

void AnnotationWindow::deleteLayerFiles(CAnnotation& layer)
{
    imagewindow::ImageWindow* active = activeImage();
    if (!active || layer.Exported() != 0)
        return;
    int16_t overlay = 0;
    const QString& folder = frame_.options.MarkupImagePath;
    if (imagewindow::IsDeletableMarkupFile(layer.MarkupImagePath(), folder)) {
        active->Pindric1->CloseOverlayImage(overlay);
        imagewindow::DeleteMarkupFile(layer.MarkupImagePath(), folder);
        return;
    }
    const com::Ptr<annotations::CRegions> regions = layer.Regions();
    if (!regions)
        return;
    for (const com::Ptr<CRegion>& region : regions->regions()) {
        if (region && imagewindow::IsDeletableMarkupFile(region->ImageLocation(), folder)) {
            active->Pindric1->CloseOverlayImage(overlay);
            imagewindow::DeleteMarkupFile(region->ImageLocation(), folder);
        }
    }
}

void AnnotationWindow::cmdDeleteAnnotation_Click()
{
    imagewindow::ImageWindow* active = activeImage();
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    const int index = treeIndexOf(TreeView1->currentItem());
    const com::Ptr<CAnnotation> layer = selectedTreeLayer();
    if (!active || !anns || !layer)
        return;
    pindral::CPindric& control = *active->Pindric1;
    const bool tracking = control.TrackAnnotation() == layer;
    const bool playing = !tracking && control.PlayAnnotation() == layer;
    const QString question = tracking  ? tr("Are you sure you want to delete the current tracking layer?")
                             : playing ? tr("Are you sure you want to delete the currently playing layer?")
                                       : tr("Are you sure you want to delete the selected annotation layer?");
    if (ui::dialogService().message(question, ui::MsgButtons::YesNoCancel, ui::MsgIcon::Exclamation) !=
        ui::MsgResult::Yes)
        return;
    if (tracking)
        control.setTracking(false);
    if (playing)
        control.PlayStop();
    deleteLayerFiles(*layer);
    anns->Remove(index);
    const int32_t count = anns->Count();
    if (count > 0) {
        if (const com::Ptr<CAnnotation> next = anns->Item(std::min(index, count)).value)
            next->Select();
    }
    active->NotifyPlugins(QStringLiteral("LayerDeleted"));
    control.setZoom(control.zoom());
    const com::Ptr<CAnnotation> selected = anns->SelectedAnnotation();
    com::DispatchPtr region = selected && selected->Regions() ? com::DispatchPtr(selected->Regions()->SelectedRegion())
                                                               : com::DispatchPtr();
    com::DispatchPtr layerArg = selected;
    active->Pindric1_NewAnnotationSelected(region, layerArg);
    // The window refreshes itself even while the frame's menu mark is not set.
    UpdateAnnotationWindow();
    frame_.EnableNegativePen();
}

void AnnotationWindow::cmdDeleteAllLayers_Click()
{
    imagewindow::ImageWindow* active = activeImage();
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    if (!active || !anns)
        return;
    pindral::CPindric& control = *active->Pindric1;
    const bool tracking = control.Tracking();
    const bool playing = !tracking && control.Playing();
    const QString question =
        tracking  ? tr("Are you sure you want to delete ALL layers including the current tracking layer?")
        : playing ? tr("Are you sure you want to delete ALL layers including the currently playing layer?")
                  : tr("Are you sure you want to delete ALL of the annotation layers?");
    if (ui::dialogService().message(question, ui::MsgButtons::YesNoCancel, ui::MsgIcon::Exclamation) !=
        ui::MsgResult::Yes)
        return;
    if (tracking)
        control.setTracking(false);
    if (playing)
        control.PlayStop();
    for (int32_t i = 1; i <= anns->Count(); ++i) {
        int16_t overlay = 0;
        control.CloseOverlayImage(overlay);
        if (const com::Ptr<CAnnotation> layer = anns->Item(i).value)
            deleteLayerFiles(*layer);
    }
    active->RemoveAllPlots();
    anns->ClearAnnotations();
    active->NotifyPlugins(QStringLiteral("LayerDeleted"));
    control.setZoom(control.zoom());
    com::DispatchPtr none;
    com::DispatchPtr noLayer;
    active->Pindric1_NewAnnotationSelected(none, noLayer);
    UpdateAnnotationWindow();
}

void AnnotationWindow::cmdPut_Click()
{
    imagewindow::ImageWindow* active = activeImage();
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    if (!active || !anns)
        return;
    if (!active->bCanSaveAnnotations) {
        const QString question =
            tr("You are not authorized to save annotations to the Quorvel server.") + QStringLiteral("\r\n\r\n") +
            tr("Would you like to export the annotations to your local hard drive?");
        if (ui::dialogService().message(question, ui::MsgButtons::YesNo, ui::MsgIcon::Question) ==
                ui::MsgResult::Yes &&
            DoExportToFile()) {
            anns->setDirty(0);
            cmdPut->setEnabled(false);
        }
        return;
    }
    ui::WaitCursor wait;
    frame_.state.gSavingAnnotations = true;
    bool dontSaveTracks = frame_.options.DontSaveTracks;
    const com::Result<bool> saved = active->Pindric1->PutNavAnnotationXML(dontSaveTracks);
    if (saved.succeeded() && saved.value) {
        anns->setDirty(0);
        cmdPut->setEnabled(false);
        frame_.state.gSavingAnnotations = false;
    } else if (active->Pindric1->ErrorCode() != 121) {
        ui::dialogService().message(active->Pindric1->ErrorReason(), ui::MsgButtons::Ok, ui::MsgIcon::Critical);
    }
}

void AnnotationWindow::TreeView1_AfterLabelEdit(QTreeWidgetItem* item)
{
    if (selectingTree_ || !item)
        return;
    const com::Ptr<CAnnotations> anns = activeAnnotations();
    const int index = treeIndexOf(item);
    const com::Ptr<CAnnotation> layer = anns && index > 0 ? anns->Item(index).value : nullptr;
    if (!layer || layer->NameReadOnly() == 1)
        return;
    const QString text = item->text(0);
    layer->setText(text);
    // The tree is rebuilt after the edit has finished.
    QMetaObject::invokeMethod(
        this,
        [this] {
            UpdateLayers();
            frame_.neighbours.linkManager->UpdateLinkManager();
        },
        Qt::QueuedConnection);
}

} // namespace annotationwindows
