// Markup overlays: the image an analysis wrote for a layer, or the image a region carries, shown
// over the slide as overlay 0; and the layer lookup by annotation id.
#include "mainframe/MainFrame.h"

#include "imagewindow/ImageWindow.h"
#include "imagewindow/ViewerSettings.h"
#include "viewport/annotations/Annotations.h"

namespace mainframe {

// Without a window given, the active one is used. True means that an image was opened, though it
// may be hidden with its layer; false covers no window, no selected layer, no image path and a
// failed opening.
bool MainFrame::OpenOverlay(imagewindow::ImageWindow* window)
{
    if (!window)
        window = ActiveForm();
    if (!window || !window->Pindric1)
        return false;
    pindral::CPindric& nav = *window->Pindric1;
    const com::Ptr<::annotations::CAnnotation> layer = nav.SelectedAnnotation();
    if (!layer)
        return false;
    com::Ptr<::annotations::CRegion> region;
    if (const com::Ptr<::annotations::CRegions> regions = layer->Regions()) {
        // With no region selected, the first one is used and also becomes the selected region, a
        // change that stays after the call. Items count from 1.
        region = regions->SelectedRegion();
        if (!region && regions->Count() > 0) {
            const auto first = regions->Item(1);
            if (first.succeeded() && first.value) {
                region = first.value;
                regions->setSelectedRegion(region.get());
            }
        }
    }

    int16_t overlay = 0;
    if (region && !region->ImageLocation().isEmpty()) {
        // The region's own image: shown even on a hidden layer, at the image's focus.
        nav.setOverlayVisible(overlay, false);
        // The overlay was hidden first and is shown again only after gamma and focus are set, so a
        // failed opening leaves it hidden.
        const com::Result<bool> opened = nav.OpenOverlayImage(overlay, window->MakeOverlayUrl(region->ImageLocation()));
        if (!opened.succeeded() || !opened.value)
            return false;
        imagewindow::ApplyDefaultGamma(nav, state.gMainGamma, state.gZStackGamma);
        nav.setFocus(region->ImageFocus());
        nav.setOverlayVisible(overlay, true);
        return true;
    }

    nav.setOverlayVisible(overlay, false);
    // Closed before the path is looked at, so a layer without markup does not keep the image of
    // the layer shown before.
    nav.CloseOverlayImage(overlay);
    const QString markup = layer->MarkupImagePath();
    if (markup.trimmed().isEmpty())
        return false;
    const com::Result<bool> opened = nav.OpenOverlayImage(overlay, window->MakeOverlayUrl(markup));
    if (!opened.succeeded() || !opened.value)
        return false;
    imagewindow::ApplyDefaultGamma(nav, state.gMainGamma, state.gZStackGamma);
    // Unlike a region's image, the layer's markup follows the layer's own visibility.
    nav.setOverlayVisible(overlay, layer->Visible() != 0);
    return true;
}

// Gives the position counted from 1, as Item() takes it, or -1 when no layer has the id or there
// is no image. Callers can test for a position above 0.
int MainFrame::FindLayer(int32_t annotationId) const
{
    imagewindow::ImageWindow* active = ActiveForm();
    if (!active || !active->Pindric1)
        return -1;
    const com::Ptr<::annotations::CAnnotations> layers = active->Pindric1->annotations();
    if (!layers)
        return -1;
    for (int32_t i = 1; i <= layers->Count(); ++i) {
        const auto layer = layers->Item(i);
        if (layer.succeeded() && layer.value && layer.value->AnnotationId() == annotationId)
            return i;
    }
    return -1;
}

} // namespace mainframe
