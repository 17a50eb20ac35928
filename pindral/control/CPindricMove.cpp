// Moving regions: one region, the selected region, all regions, the step that keeps a dragged
// region centred on the pointer, and the report of the moves at the next release.
#include "pindral/control/CPindric.h"

#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;
using ::annotations::CRegions;

namespace {

// Layers the user may move regions of.
bool movable(const CAnnotation& layer)
{
    return layer.ReadOnly() != 1;
}

} // namespace

com::HResult CPindric::ShiftOneRegion(const com::Ptr<CRegion>& region, double xOffset, double yOffset)
{
    if (!region)
        return com::S_OK;
    if (const com::HResult hr = region->ShiftRegion(xOffset, yOffset); com::FAILED(hr))
        return hr;
    // An overlay image placed at the region follows its top-left corner.
    if (!region->ImageLocation().isEmpty()) {
        vpViewer().setRepositionOverlayLeftDbl(0, region->LeftDbl());
        vpViewer().setRepositionOverlayTopDbl(0, region->TopDbl());
    }
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (collection) {
        // With no layer selected there is none to mark changed.
        if (const com::Ptr<CAnnotation> selected = collection->SelectedAnnotation()) {
            if (const com::HResult hr = selected->setDirty(-1); com::FAILED(hr))
                return hr;
        }
    }
    movedRegion = region;
    return com::S_OK;
}

com::HResult CPindric::MoveSelectedRegion(double& xOffset, double& yOffset)
{
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return com::S_OK;
    const com::Ptr<CAnnotation> layer = collection->SelectedAnnotation();
    if (!layer || !movable(*layer))
        return com::S_OK;
    return ShiftOneRegion(layer->Regions()->SelectedRegion(), xOffset, yOffset);
}

com::HResult CPindric::MoveAllAnnotationRegions(double& xOffset, double& yOffset)
{
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return com::S_OK;
    const int32_t count = collection->Count();
    for (int32_t i = 1; i <= count; ++i) {
        const com::Ptr<CAnnotation> layer = collection->Item(i).value;
        // Recorded viewing tracks stay where they were seen.
        if (layer && vb::Val(layer->Type()) != ::annotations::atTrack && movable(*layer)) {
            const com::Ptr<CRegions> regions = layer->Regions();
            const int32_t regionCount = regions->Count();
            for (int32_t j = 1; j <= regionCount; ++j) {
                if (const com::HResult hr = ShiftOneRegion(regions->Item(j).value, xOffset, yOffset);
                    com::FAILED(hr))
                    return hr;
            }
        }
        allRegionsMoved = true;
        movedRegion = nullptr;
    }
    return com::S_OK;
}

com::HResult CPindric::DragRegionTo(double x, double y)
{
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return com::S_OK;
    const com::Ptr<CAnnotation> layer = collection->SelectedAnnotation();
    if (!layer || !movable(*layer))
        return com::S_OK;
    const com::Ptr<CRegion> r = layer->Regions()->SelectedRegion();
    if (!r)
        return com::S_OK;
    // The offset that puts the centre of the region's box on the pointer.
    const double left = r->LeftDbl();
    const double top = r->TopDbl();
    const double w = r->RightDbl() - left;
    const double h = r->BottomDbl() - top;
    double xOffset = (x - w / 2) - left;
    double yOffset = (y - h / 2) - top;
    if (navigationMode == nmDragAllRegions)
        return MoveAllAnnotationRegions(xOffset, yOffset);
    return MoveSelectedRegion(xOffset, yOffset);
}

void CPindric::ReportRegionMoves()
{
    if (movedRegion) {
        com::DispatchPtr reg(movedRegion);
        emit RegionMoved(reg);
        movedRegion = nullptr;
    } else if (allRegionsMoved) {
        emit AllRegionsMoved();
        allRegionsMoved = false;
    }
}

} // namespace pindral
