// Travelling along annotation links: Next and Previous Annotation Link, the link manager's menu
// item and FollowLink, which opens or activates the image at the other end of a link and moves
// to that end.
#include "mainframe/MainFrame.h"

#include <QAction>

#include "annotations/AnnotationLinks.h"
#include "imagewindow/ImageWindow.h"
#include "pindral/control/CPindric.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace mainframe {

using annotations::CAnnotation;
using annotations::CAnnotationLink;
using annotations::CAnnotationLinks;
using annotations::CAnnotations;

// CreateMenus has to run first: connectMenuCommands looks the items up by name and passes over a
// name it does not find, so an earlier call would leave the three commands unconnected without an
// error.
void MainFrame::ConnectLinkCommands()
{
    connectMenuCommands({
        {"mnuViewLinkManager", &MainFrame::mnuViewLinkManager_Click},
        {"mnuViewNextLink", &MainFrame::mnuViewNextLink_Click},
        {"mnuViewPrevLink", &MainFrame::mnuViewPrevLink_Click},
    });
}

// Toggles on the item's check mark, which still shows the state before the click because
// addMenuItem undoes Qt's own toggle. Each branch therefore sets the mark and the toolbar button
// itself.
void MainFrame::mnuViewLinkManager_Click()
{
    QAction* item = menuItem(QStringLiteral("mnuViewLinkManager"));
    if (!item)
        return;
    if (item->isChecked()) {
        // The window's own closing unchecks the item, releases the button and keeps its place.
        neighbours.linkManager->unload();
        item->setChecked(false);
        setButtonPressed(QStringLiteral("LinkManager"), false);
        return;
    }
    setButtonPressed(QStringLiteral("LinkManager"), true);
    item->setChecked(true);
    // The window is brought up to date before it shows; with no active image window setAnnsValid
    // gets false.
    neighbours.linkManager->setAnnsValid(ActiveForm() != nullptr);
    neighbours.linkManager->UpdateLinkManager();
    neighbours.linkManager->show();
    // Showing the link manager can take the activation, so the frame asks for it back.
    activateWindow();
}

// While the link manager is visible its own follow command takes over. Going back has no such
// branch and starts from the selected region in either case.
void MainFrame::mnuViewNextLink_Click()
{
    if (neighbours.linkManager->isVisible()) {
        neighbours.linkManager->cmdFollowLink_Mouse();
        return;
    }
    NavigateLink(true);
}

void MainFrame::mnuViewPrevLink_Click()
{
    NavigateLink(false);
}

// Returns the 1-based index of the only matching link, 0 when there is none and -1 when there are
// several. Both directions match on the source ids; only the link type differs. With matches at 2
// and 5, the first sets the result to 2 and the second ends the search with -1.
int16_t MainFrame::FindLinkIndex(pindral::CPindric& control, int32_t annotationId, int32_t regionId, bool forward)
{
    const QString wanted = forward ? QStringLiteral("source") : QStringLiteral("target");
    const com::Ptr<CAnnotations> anns = control.annotations();
    const com::Ptr<CAnnotationLinks> links = anns ? anns->AnnotationLinks() : nullptr;
    int16_t result = 0;
    for (int32_t i = 1; links && i <= links->Count(); ++i) {
        const com::Ptr<CAnnotationLink> l = links->Item(i).value;
        if (!l || l->LinkType() != wanted || l->SourceAnnotationId() != annotationId ||
            l->SourceRegionId() != regionId)
            continue;
        if (result != 0)
            return -1;
        result = int16_t(i);
    }
    return result;
}

// Ids 0 and 0 stand for the image as a whole, so with nothing selected the first search already
// covers it. If region 3 is selected and has no link, the search runs again with 0 and 0; if it
// has several, the -1 stands and the link manager opens.
void MainFrame::NavigateLink(bool forward)
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return;
    pindral::CPindric& control = *active->Pindric1;
    int32_t annotationId = 0;
    int32_t regionId = 0;
    if (const com::Ptr<CAnnotations> anns = control.annotations()) {
        if (const com::Ptr<CAnnotation> layer = anns->SelectedAnnotation()) {
            const com::Ptr<annotations::CRegions> regions = layer->Regions();
            if (const com::Ptr<annotations::CRegion> region = regions ? regions->SelectedRegion() : nullptr) {
                annotationId = layer->AnnotationId();
                regionId = region->RegionId();
            }
        }
    }
    int16_t r = FindLinkIndex(control, annotationId, regionId, forward);
    // A selected region without links: the links of the image as a whole.
    if (r == 0 && regionId > 0)
        r = FindLinkIndex(control, 0, 0, forward);
    if (r > 0) {
        FollowLink(r);
        EnableLinkTools();
    } else if (r == -1) {
        QAction* item = menuItem(QStringLiteral("mnuViewLinkManager"));
        // The click handler is a toggle: on a checked item it would close the window that is
        // needed here.
        if (item && !item->isChecked())
            mnuViewLinkManager_Click();
        neighbours.linkManager->setFocus();
    }
}

// Takes the 1-based index from FindLinkIndex. The target fields are read for both link types, so
// travelling back needs no code of its own.
void MainFrame::FollowLink(int32_t LinkIndex)
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return;
    const com::Ptr<CAnnotations> anns = active->Pindric1->annotations();
    const com::Ptr<CAnnotationLinks> links = anns ? anns->AnnotationLinks() : nullptr;
    const com::Ptr<CAnnotationLink> link = links ? links->Item(LinkIndex).value : nullptr;
    if (!link)
        return;
    const int32_t targetLayer = link->TargetAnnotationId();
    const int32_t targetRegion = link->TargetRegionId();
    QString target = link->TargetFilename();

    imagewindow::ImageWindow* W = active;
    // An empty file name or the active image's own path keeps the move inside the active window.
    if (!target.isEmpty() && target != active->ImagePath) {
        W = nullptr;
        for (imagewindow::ImageWindow* w : loadedImageWindows()) {
            if (w->Tag == target) {
                W = w;
                break;
            }
        }
        // A text with at most one "//" names a path on the active image's server. A local image
        // has no server, and its paths are opened as they are.
        const QString server = active->Pindric1->QuenmarName();
        const qsizetype first = target.indexOf(QStringLiteral("//"));
        const qsizetype last = target.lastIndexOf(QStringLiteral("//"));
        // Without any "//" both searches give -1 and the difference is 0, so "/a/b.svs" on server
        // "host" becomes "//host/a/b.svs". Two separate "//" give a positive difference and the
        // text stays as it is.
        if (!server.isEmpty() && last - first < 1)
            target = QStringLiteral("//") + server + target;
        if (!W) {
            shell::OpenImageRequest request;
            request.imagePath = target;
            // The cast gives null when no image window came back, and the check below then ends
            // the move.
            W = dynamic_cast<imagewindow::ImageWindow*>(OpenImageWindow(request));
        }
    }
    if (!W || !W->Pindric1)
        return;

    pindral::CPindric& control = *W->Pindric1;
    // The image stays hidden while layer and position change. A return added between here and the
    // last line would leave it hidden.
    control.setVisible(false);
    W->bringToFront();
    // A link to the image as a whole has ids of 0, so its window only comes to the front.
    if (targetLayer != 0 && targetRegion != 0) {
        if (const com::Ptr<CAnnotations> wAnns = control.annotations()) {
            for (int32_t i = 1; i <= wAnns->Count(); ++i) {
                const com::Ptr<CAnnotation> layer = wAnns->Item(i).value;
                if (layer && layer->AnnotationId() == targetLayer) {
                    if (layer->Selected() != 1)
                        layer->Select();
                    break;
                }
            }
        }
        if (const com::Ptr<annotations::CRegion> region =
                annotationwindows::FindRegion(control, targetLayer, targetRegion))
            annotationwindows::CentreOnRegion(control, *region);
        OpenOverlay(ActiveForm());
    }
    neighbours.linkManager->UpdateLinkManager();
    neighbours.annotations->UpdateAnnotationWindow();
    control.setVisible(true);
}

} // namespace mainframe
