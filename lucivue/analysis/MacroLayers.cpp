/*
 * Adds a layer by asking the annotation window first and comparing the layer count before and
 * after; if the count has not risen, it adds and announces the layer itself.
 */
#include "analysis/MacroLayers.h"

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"

namespace analysis {

com::Ptr<::annotations::CAnnotation> NewAnnotationLayer(mainframe::MainFrame& frame, imagewindow::ImageWindow& window)
{
    if (!window.Pindric1)
        return {};
    const com::Ptr<::annotations::CAnnotations> layers = window.Pindric1->annotations();
    if (!layers)
        return {};
    const int32_t before = layers->Count();
    frame.neighbours.annotations->NewAnnotation();
    if (layers->Count() > before)
        return layers->SelectedAnnotation();
    const com::Ptr<::annotations::CAnnotation> layer = layers->AddNew().value;
    if (!layer)
        return {};
    // The annotation window did not act, so selecting the layer and notifying the image window
    // must be done here.
    layer->Select();
    com::DispatchPtr added = layer;
    window.Pindric1_AnnotationAdded(added);
    return layer;
}

} // namespace analysis
