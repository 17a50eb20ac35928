/*
 * Builds the layer tree's nodes in two passes: the first gathers the layers and the highest id,
 * the second makes a node for each layer and looks back for its parent. A null layer still gets an
 * empty root node, so node positions stay equal to collection positions.
 */
#include "annotations/LayerTree.h"

#include <algorithm>

#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"

namespace annotationwindows {

std::vector<LayerNode> BuildLayerNodes(const annotations::CAnnotations& layers, const annotations::CAnnotation* track,
                                       bool numberNewLayers)
{
    const int32_t count = layers.Count();
    std::vector<annotations::CAnnotation*> all;
    int32_t highest = 0;
    for (int32_t i = 1; i <= count; ++i) {
        annotations::CAnnotation* layer = layers.Item(i).value.get();
        all.push_back(layer);
        if (layer)
            highest = std::max(highest, layer->AnnotationId());
    }
    // With ids 2, 5 and -1 and numbering on, the highest is 5 and the unnamed layer with id -1
    // shows 6. With negative ids alone the highest stays 0 and counting starts at 1.
    int32_t counter = numberNewLayers ? std::max(highest + 1, 1) : 0;

    std::vector<LayerNode> nodes;
    for (size_t k = 0; k < all.size(); ++k) {
        const annotations::CAnnotation* layer = all[k];
        LayerNode node;
        if (!layer) {
            nodes.push_back(node);
            continue;
        }
        const int type = static_cast<int>(vb::Val(layer->Type()));
        if (!layer->Name().isEmpty()) {
            node.text = layer->Name();
        } else {
            const QString word = type == 7   ? QStringLiteral("Track")
                                 : type == 3 ? QStringLiteral("Result")
                                 : type == 8 ? QStringLiteral("Report Image")
                                             : QStringLiteral("Layer");
            if (type == 8) {
                node.text = word;
            } else {
                const int32_t number = layer->AnnotationId() < 0 ? counter++ : layer->AnnotationId();
                node.text = QString::number(number) + u' ' + word;
            }
        }
        if (type == 7)
            node.text = (layer == track ? QStringLiteral("*") : QStringLiteral("+")) + node.text;
        // Under the first earlier node whose layer is this layer's input (0 names no input).
        for (size_t p = 0; layer->InputAnnotationId() != 0 && p < k; ++p) {
            if (all[p] && all[p]->AnnotationId() == layer->InputAnnotationId()) {
                // p counts from 0 and parents from 1: an input at p = 0 gives parent 1, which
                // leaves 0 for a root.
                node.parent = int(p + 1);
                break;
            }
        }
        nodes.push_back(node);
    }
    return nodes;
}

} // namespace annotationwindows
