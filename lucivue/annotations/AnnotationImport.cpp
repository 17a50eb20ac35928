/*
 * Renumbers freshly imported layers and regions in passes whose order matters. Layers without an
 * id are numbered first. For a server image the layers then draw new ids, and only after that the
 * regions, because the region pass finds dependent layers by the layer ids already replaced. A
 * last pass, run for local and server images alike, resets positive region links. Two helpers
 * flatten the collections into plain pointer lists for these passes.
 */
#include "annotations/AnnotationImport.h"

#include <vector>

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"

namespace annotationwindows {

using annotations::CAnnotation;
using annotations::CRegion;

namespace {

// The pointers own nothing, so the collection must keep its layers while the list is in use. Null
// layers are dropped here, so the passes need no null test.
std::vector<CAnnotation*> layersOf(const annotations::CAnnotations& all)
{
    std::vector<CAnnotation*> layers;
    for (int32_t i = 1; i <= all.Count(); ++i) {
        if (CAnnotation* layer = all.Item(i).value.get())
            layers.push_back(layer);
    }
    return layers;
}

std::vector<CRegion*> regionsOf(const CAnnotation& layer)
{
    std::vector<CRegion*> regions;
    if (const com::Ptr<annotations::CRegions> r = layer.Regions()) {
        for (const com::Ptr<CRegion>& region : r->regions()) {
            if (region)
                regions.push_back(region.get());
        }
    }
    return regions;
}

} // namespace

void RenumberImportedAnnotations(annotations::CAnnotations& all, bool serverImage,
                                 const std::function<int32_t()>& nextId)
{
    const std::vector<CAnnotation*> layers = layersOf(all);
    for (CAnnotation* layer : layers) {
        if (layer->AnnotationId() == 0) {
            // 0 is no id (the source failed); a server may number downwards, below 0.
            const int32_t id = nextId();
            if (id != 0)
                layer->setAnnotationId(id);
        }
    }
    if (serverImage) {
        for (CAnnotation* layer : layers) {
            const int32_t id = nextId();
            if (id == 0)
                continue;
            // A read-only layer keeps the old id in the layers computed from it.
            if (layer->ReadOnly() == 0) {
                // Must run before the layer takes its new id, since it matches on the old one: if
                // layer 5 becomes -12, a layer with input 5 is set to -12 here.
                for (CAnnotation* other : layers) {
                    if (other->InputAnnotationId() == layer->AnnotationId())
                        other->setInputAnnotationId(id);
                }
            }
            layer->setAnnotationId(id);
            if (layer->MarkupImagePath().startsWith(u'@'))
                layer->setMarkupImagePath(QString());
            for (CRegion* region : regionsOf(*layer)) {
                if (region->ImageLocation().startsWith(u'@'))
                    region->setImageLocation(QString());
            }
        }
        for (CAnnotation* layer : layers) {
            for (CRegion* region : regionsOf(*layer)) {
                const int32_t id = nextId();
                if (id == 0)
                    continue;
                const int32_t old = region->RegionId();
                for (CAnnotation* other : layers) {
                    if (other->InputAnnotationId() == layer->AnnotationId()) {
                        for (CRegion* r : regionsOf(*other)) {
                            if (r->InputRegionId() == old)
                                r->setInputRegionId(id);
                        }
                    } else if (other->InputAnnotationId() == 0) {
                        // Without an input layer the region links have nothing to refer to, so
                        // they are zeroed.
                        for (CRegion* r : regionsOf(*other))
                            r->setInputRegionId(0);
                    }
                }
                region->setRegionId(id);
            }
        }
    }
    for (CAnnotation* layer : layers) {
        for (CRegion* region : regionsOf(*layer)) {
            // Negative links survive: one rewritten to -20 above stays, while one still at 3
            // becomes 0.
            if (region->InputRegionId() > 0)
                region->setInputRegionId(0);
        }
    }
}

} // namespace annotationwindows
