#pragma once
// Layers that the analysis commands add to the active image: a new layer goes through the
// detailed annotation window (which gives it its description attribute and tells the image
// window), or, while that window is not loaded, straight into the image's annotations.
#include "platform/com/IDispatchable.h"

namespace annotations {
class CAnnotation;
}

namespace imagewindow {
class ImageWindow;
}

namespace mainframe {
class MainFrame;
}

namespace analysis {

// Adds a layer to the image of `window`, selects it and returns it; null when none was added.
com::Ptr<::annotations::CAnnotation> NewAnnotationLayer(mainframe::MainFrame& frame, imagewindow::ImageWindow& window);

} // namespace analysis
