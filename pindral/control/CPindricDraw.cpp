// Drawing regions with the mouse: the press, drag and release steps of the drawing tools and
// the choice of the layer that receives a new region.
#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;
using ::annotations::CRegions;

namespace {

// Ties two places together: NewAnnotationLayer creates the region header under this name, and
// DrawRegionPress looks the header up by it to label the report region.
const QString kDescription = QStringLiteral("Description");
const QString kReportImage = QStringLiteral("Report Image");

// A layer's Type holds its kind as decimal text.
int layerKind(const CAnnotation& layer)
{
    // NewAnnotationLayer writes the type with QString::number, so the result can be compared
    // directly with the enumAnnotationType values.
    return static_cast<int>(vb::Val(layer.Type()));
}

com::HResult noAnnotations()
{
    return com::fail(com::E_POINTER, QStringLiteral("The viewport has no annotations"));
}

// For an AddNew that reports success but hands back no object.
com::HResult noObject(const QString& what)
{
    return com::fail(com::E_OUTOFMEMORY, QStringLiteral("Could not create %1").arg(what));
}

// The four corners of a w x h rectangle centred on (x, y): top-left, top-right, bottom-right,
// bottom-left.
void addRectangleVertices(CRegion& region, double x, double y, double w, double h)
{
    // DrawRegionDrag addresses the corners by number, so this order must stay. Centre (100, 50)
    // with size 40 x 20 gives (80, 40), (120, 40), (120, 60), (80, 60). With size 0 x 0 all four
    // fall on the centre, ready to be dragged open.
    region.AddVertexDbl(x - w / 2, y - h / 2);
    region.AddVertexDbl(w / 2 + x, y - h / 2);
    region.AddVertexDbl(w / 2 + x, h / 2 + y);
    region.AddVertexDbl(x - w / 2, h / 2 + y);
}

// The far corner of a rectangle dragged open from (x1, y1) to the pointer (x, y): with Shift a
// square, with Shift+Ctrl the aspect of the fixed sizes. An aspect with a size of 0 or less is
// undefined; the rectangle is then dragged freely.
struct FarCorner {
    double x, y;
};

FarCorner constrainedCorner(double x, double y, double x1, double y1, int16_t shift, double fixedW, double fixedH)
{
    // The signs keep the corner on the pointer's side of the anchor. A pointer level with the
    // anchor counts as the negative direction, so a square dragged along one axis still opens to a
    // definite side.
    const double gx = x > x1 ? 1.0 : -1.0;
    const double gy = y > y1 ? 1.0 : -1.0;
    // Bit 1 of `shift` is Shift and bit 2 is Ctrl. The side that is too short for the aspect is
    // lengthened, so the pointer's distance is kept on the other axis. With fixed sizes 200 x 100
    // and the anchor at (0, 0), the pointer (50, 40) gives 2 >= 1.25 and the corner (80, 40); the
    // pointer (100, 20) gives 2 < 5 and the corner (100, 50).
    if ((shift & 3) == 3 && fixedW > 0 && fixedH > 0) {
        const double dx = std::abs(x - x1);
        // At least 1, because the next test divides by it and a level drag would make it 0.
        const double dy = std::max(1.0, std::abs(y - y1));
        if (fixedW / fixedH >= dx / dy)
            return {x1 + gx * dy / fixedH * fixedW, y};
        return {x, y1 + gy * dx / fixedW * fixedH};
    }
    // Shift without Ctrl: the longer distance sets both sides, so from (0, 0) the pointer (10, 4)
    // gives (10, 10).
    if ((shift & 3) == 1) {
        const double dx = std::abs(x - x1);
        const double dy = std::abs(y - y1);
        if (dx > dy)
            return {x, y1 + gy * dx};
        return {x1 + gx * dy, y};
    }
    return {x, y};
}

} // namespace

// ---- Layers ----

int16_t CPindric::FindRootLayerIndex(int32_t annotationId) const
{
    // Follows InputAnnotationId from layer to layer until one has no input, and returns that
    // layer's position in the collection, counted from 1, not its id. With id 5 (input 0) at
    // position 1 and id 8 (input 5) at position 2, a search for 8 finds position 2, goes on to id
    // 5 and returns 1. The result is -1 without a collection, for an id that no layer has, or for
    // a circle.
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return -1;
    // Input ids may run in a circle in stored data: a layer met twice ends the search.
    std::unordered_set<int32_t> visited;
    int32_t id = annotationId;
    for (;;) {
        if (!visited.insert(id).second)
            return -1;
        int32_t found = -1;
        const int32_t count = collection->Count();
        for (int32_t i = 1; i <= count; ++i) {
            const com::Ptr<CAnnotation> layer = collection->Item(i).value;
            if (layer && layer->AnnotationId() == id) {
                found = i;
                break;
            }
        }
        // The range is tested before the cast below; a larger position would otherwise be cut down
        // to a wrong one.
        if (found < 0 || found > INT16_MAX)
            return -1;
        const int32_t input = collection->Item(found).value->InputAnnotationId();
        if (input <= 0)
            return static_cast<int16_t>(found);
        id = input;
    }
}

// Adds a layer, selects it, gives it a Description attribute and a Description header for its
// regions, and sets its type last. The first step that fails ends the work with its error and a
// null layer. Because the layer is selected, GetDrawingLayer finds it again at the next press.
com::Result<com::Ptr<CAnnotation>> CPindric::NewAnnotationLayer(::annotations::enumAnnotationType type)
{
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return {noAnnotations(), nullptr};
    auto added = collection->AddNew();
    if (added.failed())
        return {added.hr, nullptr};
    const com::Ptr<CAnnotation> layer = added.value;
    if (!layer)
        return {noObject(QStringLiteral("a layer")), nullptr};
    if (const com::HResult hr = layer->Select(); com::FAILED(hr))
        return {hr, nullptr};
    if (const auto attribute = layer->Attributes()->AddNew(kDescription, QString()); attribute.failed())
        return {attribute.hr, nullptr};
    const int32_t id = GetNextAttributeHeaderId();
    // Regions attach their attribute values to a header by this id, as DrawRegionPress does with
    // header->ID().
    if (const auto header = layer->Regions()->AttributeHeaders()->AddNew(QString::number(id), kDescription);
        header.failed())
        return {header.hr, nullptr};
    if (const com::HResult hr = layer->setType(QString::number(type)); com::FAILED(hr))
        return {hr, nullptr};
    return {com::S_OK, layer};
}

// Settles which layer gets the new region and leaves it selected and in `drawLayer`, where the
// drag and release steps look for it. An ordinary writable selection is used as it is. No
// selection or a read-only layer leads to a new manual layer, a result layer to the root of its
// input chain, and a report layer to one named "Annotation" or, failing that, a new one.
com::Result<com::Ptr<CAnnotation>> CPindric::GetDrawingLayer()
{
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return {noAnnotations(), nullptr};
    com::Ptr<CAnnotation> p = collection->SelectedAnnotation();
    auto fresh = [&]() -> com::HResult {
        auto made = NewAnnotationLayer(::annotations::atManual);
        // Assigned even on failure, when it becomes null, so callers must test the returned
        // HRESULT before they touch `p`.
        p = made.value;
        return made.hr;
    };
    if (!p) {
        if (const com::HResult hr = fresh(); com::FAILED(hr))
            return {hr, nullptr};
    }
    if (layerKind(*p) != ::annotations::atReport) {
        if (p->InputAnnotationId() <= 0) {
            if (p->ReadOnly() == 1) {
                if (const com::HResult hr = fresh(); com::FAILED(hr))
                    return {hr, nullptr};
            }
        } else {
            // A result layer: draw into the layer its results were computed from.
            const int16_t i = FindRootLayerIndex(p->InputAnnotationId());
            // No root can be named when an input layer is missing or the inputs form a circle; a
            // new layer then takes the region.
            if (i < 0) {
                if (const com::HResult hr = fresh(); com::FAILED(hr))
                    return {hr, nullptr};
            } else {
                p = collection->Item(i).value;
            }
            if (const com::HResult hr = p->Select(); com::FAILED(hr))
                return {hr, nullptr};
            // Only noted here. DrawRegionRelease raises NewAnnotationSelected once the region is
            // finished or dropped.
            drawLayerChanged = true;
        }
    }
    // Tested again rather than as an else branch, because the root found above may itself be the
    // report layer.
    if (layerKind(*p) == ::annotations::atReport) {
        // The report layer never receives drawn regions.
        com::Ptr<CAnnotation> named;
        const int32_t count = collection->Count();
        for (int32_t i = 1; i <= count && !named; ++i) {
            const com::Ptr<CAnnotation> layer = collection->Item(i).value;
            if (layer && layer->Name() == QLatin1String("Annotation"))
                named = layer;
        }
        if (named) {
            p = named;
        } else if (const com::HResult hr = fresh(); com::FAILED(hr)) {
            return {hr, nullptr};
        }
        if (const com::HResult hr = p->Select(); com::FAILED(hr))
            return {hr, nullptr};
        drawLayerChanged = true;
    }
    drawLayer = p;
    return {com::S_OK, p};
}

// ---- Press ----

com::Result<bool> CPindric::DrawRegionPress(double x, double y, int16_t Shift, float w, float h, float l)
{
    // Creates the region at the pointer. A result of true means that it already has its final size
    // and RegionAddedEx has been raised; false leaves it to DrawRegionDrag and DrawRegionRelease.
    // Report mode chooses its own layer, while the other modes go through GetDrawingLayer.
    const bool ctrl = (Shift & 2) != 0;
    if (navigationMode == nmReport) {
        const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
        if (!collection)
            return {noAnnotations(), false};
        com::Ptr<CAnnotation> report;
        if (collection->SelectedAnnotation()) {
            const int32_t count = collection->Count();
            for (int32_t i = 1; i <= count && !report; ++i) {
                const com::Ptr<CAnnotation> layer = collection->Item(i).value;
                if (layer && layerKind(*layer) == ::annotations::atReport)
                    report = layer;
            }
            if (report) {
                if (const com::HResult hr = report->Select(); com::FAILED(hr))
                    return {hr, false};
            }
        }
        if (!report) {
            auto made = NewAnnotationLayer(::annotations::atReport);
            if (made.failed())
                return {made.hr, false};
            report = made.value;
            if (const com::HResult hr = report->setName(kReportImage); com::FAILED(hr))
                return {hr, false};
        }
        // Set by hand because this mode does not call GetDrawingLayer, and the later steps work on
        // `drawLayer`.
        drawLayer = report;
        // One report rectangle per slide.
        const com::Ptr<CRegions> regions = report->Regions();
        while (regions->Count() > 0) {
            if (const com::HResult hr = regions->Remove(regions->Count()); com::FAILED(hr))
                return {hr, false};
        }
        auto added = regions->AddNew();
        if (added.failed())
            return {added.hr, false};
        const com::Ptr<CRegion> region = added.value;
        if (!region)
            return {noObject(QStringLiteral("a region")), false};
        // The drag and release steps find the region through SelectedRegion, so it has to be
        // selected before they run.
        region->Select();
        const com::Ptr<::annotations::CAttributeHeaders> headers = regions->AttributeHeaders();
        const int32_t headerCount = headers ? headers->Count() : 0;
        for (int32_t i = 1; i <= headerCount; ++i) {
            const com::Ptr<::annotations::CAttributeHeader> header = headers->Item(i).value;
            if (header && header->Name() == kDescription) {
                const auto attribute =
                    region->Attributes()->AddNew(header->ID(), QStringLiteral("Appears on Printed Report"));
                if (attribute.failed())
                    return {attribute.hr, false};
                break;
            }
        }
        region->setText(kReportImage);
        region->setType(::annotations::rtPolygon);
        double rw = w;
        double rh = h;
        // Options 0 and 2 take the configured size, 1 and 3 the size passed in. Options 0 and 1
        // record zoom 1, 2 and 3 the current zoom. Any other value keeps the passed size and sets
        // no zoom.
        switch (reportRegionOptions) {
        case 0:
            region->setZoom(1.0f);
            rw = reportRegionWidth;
            rh = reportRegionHeight;
            break;
        case 1:
            region->setZoom(1.0f);
            break;
        case 2: {
            const double zoom = vpViewer().Zoom();
            // Floating-point division would not stop at 0 but yield infinite sizes, so the error
            // is raised explicitly.
            if (zoom == 0)
                return {com::fail(vb::kDivisionByZero, QStringLiteral("Division by zero")), false};
            region->setZoom(static_cast<float>(zoom));
            // The configured size is meant at the current zoom and is converted to image units: a
            // width of 800 at zoom 0.5 covers 1600.
            rw = reportRegionWidth / zoom;
            rh = reportRegionHeight / zoom;
            break;
        }
        case 3:
            region->setZoom(static_cast<float>(vpViewer().Zoom()));
            break;
        default:
            break;
        }
        addRectangleVertices(*region, x, y, rw, rh);
        // With a size in both directions the rectangle is complete and is announced at once;
        // otherwise the event waits for the release.
        if (rw > 0 && rh > 0) {
            com::DispatchPtr arg(region);
            emit RegionAddedEx(arg);
            return {com::S_OK, true};
        }
        return {com::S_OK, false};
    }

    auto chosen = GetDrawingLayer();
    if (chosen.failed())
        return {chosen.hr, false};
    auto added = chosen.value->Regions()->AddNew();
    if (added.failed())
        return {added.hr, false};
    const com::Ptr<CRegion> region = added.value;
    if (!region)
        return {noObject(QStringLiteral("a region")), false};
    const float zoom = static_cast<float>(vpViewer().Zoom());
    bool fixedSize = false;
    switch (navigationMode) {
    case nmPen:
    case nmNegativePen:
        if (navigationMode == nmNegativePen)
            region->setNegativeROA(1);
        region->Select();
        region->setType(::annotations::rtPolyline);
        region->setZoom(zoom);
        // One vertex only. DrawRegionRelease keeps a pen region if the drag has added at least one
        // more.
        region->AddVertexDbl(x, y);
        break;
    case nmRectangle:
        region->Select();
        region->setType(::annotations::rtPolygon);
        region->setZoom(zoom);
        addRectangleVertices(*region, x, y, w, h);
        // Ctrl together with a positive size completes the rectangle at the press. The ellipse
        // below follows the same rule.
        fixedSize = w > 0 && h > 0 && ctrl;
        break;
    case nmEllipse:
        region->Select();
        region->setType(::annotations::rtEllipse);
        region->setZoom(zoom);
        region->setAnalyze(0);
        // An ellipse is held by two opposite corners of its bounding box, not four: centre (100,
        // 50) with size 40 x 20 gives (80, 40) and (120, 60).
        region->AddVertexDbl(x - double(w) / 2, y - double(h) / 2);
        region->AddVertexDbl(double(w) / 2 + x, double(h) / 2 + y);
        fixedSize = w > 0 && h > 0 && ctrl;
        break;
    case nmArrow:
    case nmRuler:
        region->Select();
        region->setType(navigationMode == nmArrow ? ::annotations::rtArrow : ::annotations::rtRuler);
        region->setAnalyze(0);
        region->setZoom(zoom);
        region->AddVertexDbl(x, y);
        // The end starts `l` to the right of the press point, or on it when `l` is 0. `fixedSize`
        // stays false for arrows and rulers, so their event always comes from the release.
        region->AddVertexDbl(double(l) + x, y);
        break;
    default:
        break;
    }
    if (fixedSize) {
        com::DispatchPtr arg(region);
        emit RegionAddedEx(arg);
    }
    return {com::S_OK, fixedSize};
}

// ---- Drag ----

com::HResult CPindric::DrawRegionDrag(double x, double y, int16_t Shift)
{
    // Reshapes the region that the press left selected in `drawLayer`. Without a layer or a
    // selected region there is nothing to drag, which is not an error.
    if (!drawLayer)
        return com::S_OK;
    const com::Ptr<CRegion> region = drawLayer->Regions()->SelectedRegion();
    if (!region)
        return com::S_OK;
    // Vertex 1 is the anchor: the shapes below are measured from it and it is not moved.
    const double x1 = region->VertexXDbl(1);
    const double y1 = region->VertexYDbl(1);
    switch (navigationMode) {
    case nmPen:
    case nmNegativePen: {
        const int32_t n = region->VertexCount();
        // A pointer that has not moved since the last vertex adds none, so a press held still
        // leaves a pen region with one vertex and the release can tell it from a stroke.
        if (x != region->VertexXDbl(n) || y != region->VertexYDbl(n)) {
            region->AddVertexDbl(x, y);
            region->setType(static_cast<int16_t>(Shift & 1));
        }
        break;
    }
    case nmRectangle:
    case nmReport: {
        // Vertex 1 stays on the press point; 2 keeps its y and 4 its x.
        const FarCorner c = constrainedCorner(x, y, x1, y1, Shift, fixedRegionWidth, fixedRegionHeight);
        // With vertex 1 at (10, 10) and the corner at (30, 25), vertex 2 becomes (30, 10), vertex
        // 3 (30, 25) and vertex 4 (10, 25).
        region->setVertexXDbl(2, c.x);
        region->setVertexYDbl(4, c.y);
        region->setVertexXDbl(3, c.x);
        region->setVertexYDbl(3, c.y);
        break;
    }
    case nmEllipse: {
        const FarCorner c = constrainedCorner(x, y, x1, y1, Shift, fixedRegionWidth, fixedRegionHeight);
        region->setVertexXDbl(2, c.x);
        region->setVertexYDbl(2, c.y);
        break;
    }
    case nmArrow:
    case nmRuler: {
        // Ctrl with a configured length scales the pointer's offset to that length. From (0, 0)
        // with length 100, the pointer (30, 40) is 50 away and the end goes to (60, 80).
        if (fixedRegionLength > 0 && (Shift & 2) != 0) {
            // Keep the fixed length; only the direction follows the pointer.
            float d = static_cast<float>(std::sqrt((x - x1) * (x - x1) + (y - y1) * (y - y1)));
            // Prevents a division by zero while the pointer is on the press point. Within a
            // distance of 1 the line therefore comes out shorter than the fixed length.
            d = std::max(d, 1.0f);
            x = (x - x1) * fixedRegionLength / d + x1;
            y = (y - y1) * fixedRegionLength / d + y1;
        }
        region->setVertexXDbl(2, x);
        region->setVertexYDbl(2, y);
        break;
    }
    default:
        break;
    }
    return com::S_OK;
}

// ---- Release ----

com::HResult CPindric::DrawRegionRelease()
{
    // Decides whether the drag produced a shape. A kept region is announced with RegionAddedEx,
    // otherwise the last region of the layer is removed; after either, a pending change of layer
    // is reported.
    if (!drawLayer)
        return com::S_OK;
    const com::Ptr<CRegions> regions = drawLayer->Regions();
    const com::Ptr<CRegion> region = regions->SelectedRegion();
    bool keep = false;
    if (region) {
        switch (navigationMode) {
        case nmPen:
        case nmNegativePen:
            keep = region->VertexCount() > 1;
            break;
        case nmRectangle:
        case nmReport:
            // Four equal corners mean that nothing was dragged open. One differing pair is enough
            // to keep the region, so a rectangle pulled along a single axis stays.
            keep = region->VertexXML(4) != region->VertexXML(3) || region->VertexXML(3) != region->VertexXML(2)
                   || region->VertexXML(2) != region->VertexXML(1);
            break;
        case nmEllipse:
        case nmArrow:
        case nmRuler:
            // These shapes have two vertices, and they coincide if the pointer did not open them.
            keep = region->VertexXML(2) != region->VertexXML(1);
            break;
        default:
            break;
        }
    }
    if (keep) {
        com::DispatchPtr arg(regions->SelectedRegion());
        emit RegionAddedEx(arg);
    } else if (const com::HResult hr = regions->Remove(regions->Count()); com::FAILED(hr)) {
        // A click without movement: the region just made goes again, without an event.
        return hr;
    }
    if (drawLayerChanged) {
        // Read again after the removal above, so the event describes the selection as it is now
        // and not the region that has gone.
        com::DispatchPtr selectedRegion(regions->SelectedRegion());
        com::DispatchPtr selectedLayer(drawLayer);
        // Cleared before the event is raised: directly connected handlers run inside the emit, and
        // one that draws or releases again must not find the old flag still set.
        drawLayerChanged = false;
        emit NewAnnotationSelected(selectedRegion, selectedLayer);
    }
    return com::S_OK;
}

} // namespace pindral
