// Annotation and region events of an image window: colour and id of a new layer, the companion
// windows, markup overlays, the slide conference and the plug-in notifications.
#include <QAction>
#include <QByteArray>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
#include "mainframe/MainFrame.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"

namespace imagewindow {

namespace {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;

// The default colour of a new layer (green 0xFF, red and blue 0x22).
constexpr int32_t kDefaultLayerColor = 2293538;

// Gives null for a null object as well as for one of another type, so the event handlers test the
// result before using it. The pointer is only borrowed: the caller's DispatchPtr has to keep the
// object alive meanwhile.
CAnnotation* asLayer(const com::DispatchPtr& object)
{
    return dynamic_cast<CAnnotation*>(object.get());
}

CRegion* asRegion(const com::DispatchPtr& object)
{
    return dynamic_cast<CRegion*>(object.get());
}

// The byte array takes its own copy of the table, so the result stays valid after the local table
// is gone. Channels 0, 1 and 2 are used as red, green and blue.
QByteArray curve(const adjust::gamma& gamma, int channel)
{
    const adjust::gamma::Table table = gamma.GammaValues(channel);
    return QByteArray(reinterpret_cast<const char*>(table.data()), qsizetype(table.size()));
}

// "<Region>0x...</Region>" and the like.
QString objectElement(const char* name, const void* object)
{
    const QString tag = QString::fromLatin1(name);
    return u'<' + tag + QStringLiteral(">0x") + ImageWindow::PluginAddress(object) + QStringLiteral("</") + tag + u'>';
}

} // namespace

// Sends the complete annotation XML each time rather than a difference, so the handlers below can
// call it after any change without saying what changed. An image without an annotation collection
// sends an empty string.
void ImageWindow::ConferenceUpdate()
{
    // Nothing goes out while the image index is -1 or while this frame does not lead the
    // conference.
    if (QmrImageIndex == -1 || !frame_.state.gConferenceLeader)
        return;
    com::Ptr<CAnnotations> anns = Pindric1->annotations();
    frame_.neighbours.conference->SendUpdateAnnotations(QmrImageIndex, anns ? anns->XML() : QString());
}

// Returns true only if the image opened. The overlay is hidden first and shown last, so a failed
// open leaves no overlay on screen, and the caller can try another image.
bool ImageWindow::ShowOverlay(const QString& name, CRegion* region)
{
    int16_t index = 0;
    Pindric1->setOverlayVisible(index, false);
    const com::Result<bool> opened = Pindric1->OpenOverlayImage(index, MakeOverlayUrl(name));
    if (!opened.succeeded() || !opened.value)
        return false;
    // The curves of the image and of the Z stack are both handed over before the overlay becomes
    // visible, so it is not shown without them.
    QByteArray r = curve(GammaImage, 0), g = curve(GammaImage, 1), b = curve(GammaImage, 2);
    QByteArray rz = curve(GammaZStack, 0), gz = curve(GammaZStack, 1), bz = curve(GammaZStack, 2);
    Pindric1->SetGammaZBytes(r, g, b, rz, gz, bz);
    Pindric1->setOverlayVisible(index, true);
    if (region)
        Pindric1->setFocus(region->ImageFocus());
    return true;
}

// ---- Layers ----

void ImageWindow::Pindric1_AnnotationAdded(com::DispatchPtr& NewAnnotation)
{
    Neighbours& n = frame_.neighbours;
    com::Ptr<CAnnotations> anns = Pindric1->annotations();
    if (CAnnotation* layer = asLayer(NewAnnotation)) {
        // A layer that arrives with any other colour keeps it; only the default colour is replaced
        // from the options.
        if (layer->LineColor() == kDefaultLayerColor && anns) {
            // The first layer takes colour 0, the sixth colour 0 again.
            const int32_t count = anns->Count();
            // Adding 5 before the second remainder keeps the index within 0 to 4 even for a count
            // of 0: -1 % 5 is -1, which becomes 4. A count of 7 gives index 1.
            const int index = int(((count - 1) % 5 + 5) % 5);
            layer->setLineColor(frame_.options.AnnotationLineColor[size_t(index)]);
        }
        // Id 0 means that the layer has no id yet. The ids of the layers present are collected for
        // the choice of the new one; the collection counts from 1, and items that cannot be read
        // are left out.
        if (layer->AnnotationId() == 0) {
            QList<int32_t> ids;
            for (int32_t i = 1; anns && i <= anns->Count(); ++i) {
                const com::Result<com::Ptr<CAnnotation>> item = anns->Item(i);
                if (item.succeeded() && item.value)
                    ids.push_back(item.value->AnnotationId());
            }
            // If no id can be had, the layer stays at 0 and the rest of the handler still runs.
            const com::Result<int32_t> id = shell::NextAnnotationId(Pindric1->GetNextAnnotationId(), ids);
            if (id.succeeded())
                layer->setAnnotationId(id.value);
        }
    }
    n.annotations->UpdateAnnotationWindow();
    n.linkManager->UpdateLinkManager();
    ConferenceUpdate();
    NotifyPlugins(QStringLiteral("LayerAdded"), objectElement("Annotation", NewAnnotation.get()));
}

// Brings everything that depends on the selected layer into step: plot windows, companion windows,
// the conference, the tools and at last the overlay. The early returns at the end skip overlay
// work only, so steps that must always happen belong before them.
void ImageWindow::Pindric1_NewAnnotationSelected(com::DispatchPtr& SelectedRegion, com::DispatchPtr& SelectedAnnotation)
{
    Neighbours& n = frame_.neighbours;
    QWidget::setFocus();

    if (CAnnotation* layer = asLayer(SelectedAnnotation)) {
        // Plots are switched only on a change from one known layer to another. Going from layer 3
        // to 5 hides the windows of layer 3 and reopens those of layer 5 marked as displayed; the
        // first selection, with the last id still 0, just records the id.
        if (layer->AnnotationId() != mLastAnnotationId && mLastAnnotationId != 0)
            ShowAllDisplayedPlots(layer->AnnotationId());
        mLastAnnotationId = layer->AnnotationId();
    }
    if (menuChecked("mnuViewAnnotationsWindow")) {
        n.annotations->UpdateAnnotationWindow();
        if (n.summary->isVisible())
            n.summary->SelectMacroForLayer();
    }
    if (menuChecked("mnuViewLinkManager"))
        n.linkManager->UpdateLinkManager();
    ConferenceUpdate();
    frame_.EnableLinkTools();
    frame_.EnableNegativePen();
    n.summary->LayersChanged();
    if (n.tracker->isLoaded())
        n.tracker->UpdateTracker(false);

    // The old overlay is hidden before anything is looked up, so that it does not stay over the
    // image when no layer is selected.
    int16_t overlay = 0;
    Pindric1->setOverlayVisible(overlay, false);
    com::Ptr<CAnnotation> selected = Pindric1->SelectedAnnotation();
    if (!selected)
        return;
    // The region's own image comes first. If it has none, or it does not open, the layer's markup
    // image is tried instead.
    CRegion* region = asRegion(SelectedRegion);
    if (region && !region->ImageLocation().trimmed().isEmpty() && ShowOverlay(region->ImageLocation(), region))
        return;
    // The layer's own markup image; the focus follows the given region when it opened.
    ShowOverlay(selected->MarkupImagePath(), region);
}

// ---- Regions ----

void ImageWindow::Pindric1_NewRegionSelected(com::DispatchPtr& /*SelectedRegion*/)
{
    Neighbours& n = frame_.neighbours;
    QWidget::setFocus();
    if (menuChecked("mnuViewAnnotationsWindow")) {
        // The annotations window takes over the new selection first, because the summary is then
        // given the index read back from it.
        n.annotations->UpdateRegionSelection();
        n.summary->SetRegion(n.annotations->GetSelectedRegionIndex());
    }
    if (menuChecked("mnuViewLinkManager"))
        n.linkManager->UpdateLinkManager();
    ConferenceUpdate();

    // The region of the selected layer, whatever the event carried.
    com::Ptr<CRegion> region;
    if (com::Ptr<CAnnotation> layer = Pindric1->SelectedAnnotation()) {
        if (com::Ptr<::annotations::CRegions> regions = layer->Regions())
            region = regions->SelectedRegion();
    }
    // A region without an image location leaves the present overlay as it is; here there is no
    // fallback to the layer's image.
    if (region && !region->ImageLocation().trimmed().isEmpty())
        ShowOverlay(region->ImageLocation(), region.get());
    frame_.EnableLinkTools();
    // The cast makes the address that of the dispatch interface, which may differ from the address
    // of the CRegion itself. A plain CRegion pointer would pass to void unadjusted.
    NotifyPlugins(QStringLiteral("RegionSelected"),
                  objectElement("Region", static_cast<const com::IDispatchable*>(region.get())));
}

void ImageWindow::Pindric1_RegionAddedEx(com::DispatchPtr& newRegion)
{
    Neighbours& n = frame_.neighbours;
    if (menuChecked("mnuViewAnnotationsWindow")) {
        bool oneRegion = false;
        // True only when the selected layer now holds exactly one region, that is, when its first
        // region was just added. Without a selected layer it stays false.
        if (com::Ptr<CAnnotation> layer = Pindric1->SelectedAnnotation())
            oneRegion = layer->Regions() && layer->Regions()->Count() == 1;
        n.annotations->UpdateRegionsGrid(oneRegion);
        n.annotations->setPutEnabled(true);
        if (n.summary->isVisible()) {
            n.summary->NewRegionAdded(newRegion);
            n.summary->UpdateForm();
        }
    }
    if (menuChecked("mnuViewLinkManager")) {
        // Links need the stored id of the new region at once; a failed save is left to the
        // control's error state and its lost-session event.
        if (ImageWindow* active = frame_.ActiveForm()) {
            bool dontSaveTracks = false;
            active->control().PutNavAnnotationXML(dontSaveTracks);
        }
        n.linkManager->UpdateLinkManager();
    }
    ConferenceUpdate();
    NotifyPlugins(QStringLiteral("RegionAdded"), objectElement("Region", newRegion.get()));
}

// Only the plug-ins are told of a move; neither the conference nor the companion windows are
// updated here.
void ImageWindow::Pindric1_RegionMoved(com::DispatchPtr& Reg)
{
    NotifyPlugins(QStringLiteral("RegionMoved"), objectElement("Region", Reg.get()));
}

void ImageWindow::Pindric1_AllRegionsMoved()
{
    NotifyPlugins(QStringLiteral("AllRegionsMoved"));
}

// The deleted region is not used: the windows are rebuilt from what remains, and the plug-ins get
// the event name without an object address.
void ImageWindow::Pindric1_RegionDeleted2(int32_t& /*OldRegionIndex*/, com::DispatchPtr& /*Reg*/)
{
    Neighbours& n = frame_.neighbours;
    if (menuChecked("mnuViewAnnotationsWindow")) {
        n.annotations->UpdateRegionsGrid(false);
        if (n.summary->isVisible())
            n.summary->UpdateForm();
    }
    if (menuChecked("mnuViewLinkManager"))
        n.linkManager->UpdateLinkManager();
    ConferenceUpdate();
    NotifyPlugins(QStringLiteral("RegionDeleted"));
}

// Refreshes the annotations window whether or not its menu entry is checked, unlike the selection
// and region handlers.
void ImageWindow::Pindric1_AnnotationsChanged()
{
    ConferenceUpdate();
    NotifyPlugins(QStringLiteral("AnnotationsChanged"));
    frame_.neighbours.annotations->UpdateAnnotationWindow();
}

} // namespace imagewindow
