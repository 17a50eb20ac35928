#pragma once
// The nodes of the annotation window's layer tree: one per layer in collection order, with the
// text the tree shows and the node it hangs under (a result layer under the layer it was
// computed from).
#include <vector>

#include <QString>

namespace annotations {
class CAnnotation;
class CAnnotations;
} // namespace annotations

namespace annotationwindows {

struct LayerNode {
    QString text;
    int parent = 0; // 1-based position of the parent node, 0 for a root node
};

// `track` is the navigation control's current track layer (or nullptr). Layers not yet stored
// (negative ids) are numbered on from the highest id when `numberNewLayers` is true (an image
// window is active), else from 0.
std::vector<LayerNode> BuildLayerNodes(const annotations::CAnnotations& layers, const annotations::CAnnotation* track,
                                       bool numberNewLayers);

} // namespace annotationwindows
