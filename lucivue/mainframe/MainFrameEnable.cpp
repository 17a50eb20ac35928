// Tool enabling: the frame's menu items and toolbar buttons follow the image windows. Enabled
// states are pushed: whoever changes what is possible calls EnableTools, EnableNegativePen or
// EnableLinkTools; the Image menu refreshes Fuse Images and False Color as it opens.
//
// Entries whose window or feature the program does not have yet follow the rules below like
// the others (the rules read the "absent" neighbours: never loaded, nothing selected), and on
// top of that stay disabled while their command is missing: LockMissingCommands keeps every
// item and button of MissingCommandItems / MissingCommandButtons off, whatever a rule says.
#include "mainframe/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>

#include "imagewindow/ImageWindow.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace mainframe {

namespace {

using LayerPtr = com::Ptr<::annotations::CAnnotation>;

void enableItem(QAction* item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

// Whether a layer of the collection is the result of an incremental analysis fed by `inputId`.
bool hasIncrementalLayerFedBy(const ::annotations::CAnnotations& layers, int32_t inputId)
{
    for (const LayerPtr& layer : layers.layers()) {
        if (layer && layer->Incremental() == 1 && layer->InputAnnotationId() == inputId)
            return true;
    }
    return false;
}

// The negative pen's state for the active window: rule A (EnableNegativePen) or rule B (inside
// EnableTools). They differ only when the selected layer is itself an analysis result.
bool negativePenAllowed(imagewindow::ImageWindow* active, bool ruleA)
{
    if (!active || !active->Pindric1)
        return false;
    const com::Ptr<::annotations::CAnnotations> layers = active->Pindric1->annotations();
    if (!layers)
        return true;
    const LayerPtr selected = layers->SelectedAnnotation();
    if (!selected)
        return true;
    if (selected->Incremental() == 1)
        return false;
    int32_t fedBy = selected->AnnotationId();
    if (ruleA && selected->InputAnnotationId() != 0)
        fedBy = selected->InputAnnotationId();
    return !hasIncrementalLayerFedBy(*layers, fedBy);
}

} // namespace

void MainFrame::EnableTools(bool enable)
{
    imagewindow::ImageWindow* active = ActiveForm();
    auto item = [this](const char* name) { return menuItem(QString::fromLatin1(name)); };
    auto button = [this](const char* key, bool enabled) { setButtonEnabled(QString::fromLatin1(key), enabled); };

    // 1-2. Items that take the flag.
    for (const char* name :
         {"mnuFileSaveSnapshot", "mnuFileMailSnapshot", "mnuFileSaveView", "mnuFileCloseImage", "mnuFileCloseAllImages",
          "mnuImageAdjustments", "mnuImageInformation", "mnuImageResolution", "mnuImageFuseThis", "mnuImageFalseColor",
          "mnuImagePinned", "mnuImageGoto", "mnuViewRotateWindow", "mnuWindowCascade", "mnuWindowTileHorizontal",
          "mnuWindowTileVertical", "mnuCopy", "mnuToolsManualSync", "mnuToolsTandrel", "mnuPopupAutopan",
          "mnuPopupPan", "mnuPopupZoom", "mnuPopupRuler", "mnuPopupPen", "mnuPopupNegativePen", "mnuPopupRectangle",
          "mnuPopupEllipse", "mnuPopupArrow", "mnuPopupReport"})
        enableItem(item(name), enable);
    if (!enable) {
        if (QAction* keepOpen = item("mnuImagePinned"))
            keepOpen->setChecked(false);
    }

    // 3-4. Nothing of a region extraction while one runs.
    const bool extractAllowed = enable && !neighbours.extract->bImageExtractAct();
    enableItem(item("mnuPopupExtract"), extractAllowed);
    button("CloseImage", enable);
    button("ExtractRegion", extractAllowed);

    // 5.
    for (const char* key : {"Snapshot", "MailSnapshot", "SaveView", "Adjust", "Information", "Manual Synchronize"})
        button(key, enable);

    // 6. Synchronisation and tracking.
    button("Smart Synchronize", enable);
    if (active) {
        enableItem(item("mnuViewTrackingWindow"), enable);
        enableItem(item("mnuToolsTandrel"), enable);
        if (pic2S)
            pic2S->hide();
        if (pic2Sclinical)
            pic2Sclinical->hide();
    }

    // 7. The link stepping buttons keep what EnableLinkTools gave them while the flag is on.
    button("LinkManager", enable);
    if (!enable) {
        button("LinkNext", false);
        button("LinkPrev", false);
    }

    // 8-10.
    for (const char* key : {"Pan", "Zoom", "Ruler", "Pen"})
        button(key, enable);
    const bool negativePen = negativePenAllowed(active, false);
    enableItem(item("mnuPopupNegativePen"), negativePen);
    if (QAction* pen = toolbarButton(ToolbarId::Standard, QStringLiteral("NegativePen")))
        pen->setEnabled(negativePen);
    for (const char* key : {"Rectangle", "Ellipse", "Arrow", "Report", "Back", "Forward", "ICM"})
        button(key, enable);

    // 11.
    if (active)
        active->SetUserRights();

    // 12. Image quality.
    if (!enable || !active || !active->IQPermitted()) {
        button("IQ", false);
    } else {
        button("IQ", true);
        const QString white = QStringLiteral("IQ_white");
        for (ToolbarId id : {ToolbarId::Standard, ToolbarId::Clinical}) {
            if (toolbarButton(id, QStringLiteral("IQ")) && buttonImage(id, QStringLiteral("IQ")) != white)
                setButtonImage(id, QStringLiteral("IQ"), white);
        }
        if (shellState().IQSetCount == 0) {
            GetIQSets();
            UpdateIQButtonMenu(QStringLiteral("None"));
        }
    }

    // 13.
    SetRemoteAnalysisState();

    // 14. The view history decides Back and Forward.
    if (active && active->Pindric1) {
        if (!active->Pindric1->CanGoBack())
            button("Back", false);
        if (!active->Pindric1->CanGoForward())
            button("Forward", false);
    }

    // 15. No image keeps a selection rectangle.
    if (enable) {
        for (imagewindow::ImageWindow* window : loadedImageWindows()) {
            if (window && window->Pindric1)
                window->Pindric1->SelectOff();
        }
    }
}

// Commands whose window or feature this build does not have yet. The rules above still run for
// them (and decide again once the feature exists); until then their items and buttons stay
// disabled, so nothing the user can click does nothing.
const QStringList& MainFrame::MissingCommandItems()
{
    static const QStringList items = {};
    return items;
}

const QStringList& MainFrame::MissingCommandButtons()
{
    static const QStringList keys = {};
    return keys;
}

void MainFrame::LockMissingCommands()
{
    auto lock = [this](QAction* action) {
        if (!action)
            return;
        unlockedStates_.emplace_back(action, action->isEnabled());
        action->setEnabled(false);
        connect(action, &QAction::changed, this, [this, action] {
            if (missingCommandsLocked_ && action->isEnabled())
                action->setEnabled(false);
        });
    };
    for (const QString& name : MissingCommandItems())
        lock(menuItem(name));
    for (const QString& key : MissingCommandButtons()) {
        lock(toolbarButton(ToolbarId::Standard, key));
        lock(toolbarButton(ToolbarId::Clinical, key));
    }
}

void MainFrame::UnlockMissingCommands()
{
    missingCommandsLocked_ = false;
    for (const auto& [action, enabled] : unlockedStates_) {
        if (action)
            action->setEnabled(enabled);
    }
    unlockedStates_.clear();
}

void MainFrame::EnableNegativePen()
{
    const bool allowed = negativePenAllowed(ActiveForm(), true);
    if (QAction* item = menuItem(QStringLiteral("mnuPopupNegativePen")))
        item->setEnabled(allowed);
    if (QAction* pen = toolbarButton(ToolbarId::Standard, QStringLiteral("NegativePen")))
        pen->setEnabled(allowed);
}

void MainFrame::EnableLinkTools()
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return;
    const com::Ptr<::annotations::CAnnotations> layers = active->Pindric1->annotations();

    int32_t annotationId = 0;
    int32_t regionId = 0;
    QList<shell::AnnotationLink> links;
    if (layers) {
        if (const LayerPtr selected = layers->SelectedAnnotation()) {
            const com::Ptr<::annotations::CRegions> regions = selected->Regions();
            if (regions) {
                if (const com::Ptr<::annotations::CRegion> region = regions->SelectedRegion()) {
                    annotationId = selected->AnnotationId();
                    regionId = region->RegionId();
                }
            }
        }
        if (const com::Ptr<::annotations::CAnnotationLinks> all = layers->AnnotationLinks()) {
            for (int32_t i = 1; i <= all->Count(); ++i) {
                const auto link = all->Item(i);
                if (link.failed() || !link.value)
                    continue;
                links.append({link.value->LinkType(), link.value->SourceAnnotationId(), link.value->SourceRegionId()});
            }
        }
    }
    const bool forward = shell::CountRegionLinks(links, annotationId, regionId, true) > 0;
    const bool backward = shell::CountRegionLinks(links, annotationId, regionId, false) > 0;
    setButtonEnabled(QStringLiteral("LinkNext"), forward);
    enableItem(menuItem(QStringLiteral("mnuViewNextLink")), forward);
    setButtonEnabled(QStringLiteral("LinkPrev"), backward);
    enableItem(menuItem(QStringLiteral("mnuViewPrevLink")), backward);
}

void MainFrame::SetRemoteAnalysisState()
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1 || !state.gAnalysisMacroLoaded)
        return;
    imagewindow::AnalysisWindowApi& analysis = *neighbours.analysis;
    QAction* item = menuItem(QStringLiteral("mnuViewAlgorithmsWindow"));
    if (active->Pindric1->QuenmarName() != analysis.RemoteServerName()) {
        if (analysis.isVisible())
            analysis.hide();
        if (item)
            item->setChecked(false);
        return;
    }
    // Showing the analysis window must not take the focus from the window the user works in.
    const QPointer<QWidget> focused = QApplication::activeWindow();
    analysis.show();
    if (focused)
        focused->activateWindow();
    if (item)
        item->setChecked(true);
}

void MainFrame::mnuImage_Click()
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return;

    // Fuse Images: two local images, or two images of servers that can fuse, and not on a fused image.
    if (QAction* fuse = menuItem(QStringLiteral("mnuImageFuseThis"))) {
        if (active->Pindric1->IsFused()) {
            fuse->setEnabled(false);
        } else {
            fuse->setEnabled(state.gImageWindowCount > 1);
            if (fuse->isEnabled()) {
                int local = 0;
                int fusableServer = 0;
                for (imagewindow::ImageWindow* window : loadedImageWindows()) {
                    if (!window || !window->Pindric1)
                        continue;
                    if (window->Pindric1->QuenmarName().isEmpty())
                        ++local;
                    else if (window->Pindric1->QuenmarVersion() >= 10001)
                        ++fusableServer;
                }
                fuse->setEnabled(local >= 2 || fusableServer >= 2);
            }
        }
    }

    // False Color works on one-channel images only.
    if (QAction* falseColor = menuItem(QStringLiteral("mnuImageFalseColor"))) {
        if (active->Pindric1->ImageChannels() == 1) {
            falseColor->setEnabled(true);
        } else {
            falseColor->setEnabled(false);
            neighbours.adjust->unloadFalseColor();
            falseColor->setChecked(false);
        }
    }
}

} // namespace mainframe
