// The track properties, the picture of the viewed areas built from track annotations, and the
// next view of an automatic tour. The per-cell work is the viewed-area map's.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "imagelib/client/cKov.h"
#include "imagelib/pixel/PixelTransform.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace {

// The annotation type of a track.
constexpr int32_t kTrackType = 7;

// Truncation toward zero into an int, saturating where a double is out of range.
int32_t truncated(double value)
{
    // NaN is the one value unequal to itself. It has to leave here, since std::clamp would hand it
    // on and casting it to an int is undefined.
    if (!(value == value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

} // namespace

// ---- Track properties: the value is kept as set; the map takes it only when in its range ----

int16_t CViewportCtrl::TrackGranule() const
{
    return trackGranule_;
}

void CViewportCtrl::setTrackGranule(int16_t value)
{
    trackGranule_ = value;
    // The map ignores a granule outside 1 to 49, so the two can differ: after 60 the property
    // reads 60 while the map goes on with its earlier granule.
    trackMap_.SetGranule(value);
}

int16_t CViewportCtrl::TrackWhiteThreshold() const
{
    return trackWhiteThreshold_;
}

void CViewportCtrl::setTrackWhiteThreshold(int16_t value)
{
    trackWhiteThreshold_ = value;
    trackMap_.SetWhiteThreshold(value);
}

double CViewportCtrl::TrackMinimumZoom() const
{
    return trackMinimumZoom_;
}

void CViewportCtrl::setTrackMinimumZoom(double value)
{
    trackMinimumZoom_ = value;
    // Narrowed to float just as TrackMap narrows each region's zoom, so a view at exactly the
    // minimum, say 0.1, still passes the map's "not below" test. The map also forgets its coverage
    // here, even when the value is unchanged.
    trackMap_.SetMinimumZoom(static_cast<float>(value));
}

// ---- Picture of the viewed areas ----

QImage CViewportCtrl::TrackMap(annotations::CAnnotation* Ann)
{
    com::Ptr<annotations::CAnnotation> current(Ann);
    if (!current && annotations_)
        current = annotations_->SelectedAnnotation();

    // The coverage is rebuilt from this chain of annotations alone. It stays in the map
    // afterwards, and TrackNextView searches by it.
    trackMap_.ResetCoverage();
    bool trackMet = false;
    bool first = true;
    std::unordered_set<const annotations::CAnnotation*> visited;
    // The walk goes from an annotation to the one it continues. The visited set ends it when the
    // ids form a ring, such as A continuing B and B continuing A.
    while (current && visited.insert(current.get()).second) {
        if (platform::cAtoi(current->Type().toStdString()) == kTrackType) {
            trackMet = true;
            const com::Ptr<annotations::CRegions> regions = current->Regions();
            const int32_t count = regions ? regions->Count() : 0;
            // Region 1 is not a view. In the first track the replay position (the selected
            // region) ends the walk; the tracks it continues count whole.
            for (int32_t i = 2; i <= count; ++i) {
                const com::Result<com::Ptr<annotations::CRegion>> item = regions->Item(i);
                const annotations::CRegion* region = item.value.get();
                if (!region)
                    continue;
                double x1 = region->LeftDbl(), y1 = region->TopDbl();
                double x2 = region->RightDbl(), y2 = region->BottomDbl();
                UnTransformXY(x1, y1);
                UnTransformXY(x2, y2);
                // Undoing the orientation can swap which corner has the smaller coordinate, so the
                // rectangle is put in order again before its size is taken.
                const double left = std::min(x1, x2), top = std::min(y1, y2);
                const double right = std::max(x1, x2), bottom = std::max(y1, y2);
                // Position and size are truncated separately: left 10.6 and right 20.4 give x 10
                // and width 9 (from 9.8), so the view ends at 19.
                trackMap_.AddView(truncated(left), truncated(top), truncated(right - left), truncated(bottom - top),
                                  static_cast<float>(region->Zoom()), region->ImageFocus());
                // Tested after AddView, so the selected region itself still counts as viewed.
                if (first && region->Selected() != 0)
                    break;
            }
        }
        // Cleared after the starting annotation whatever its type, so a track reached through a
        // link is never cut at its selected region.
        first = false;

        const int32_t previous = current->InputAnnotationId();
        const com::Ptr<annotations::CAnnotations> parent = current->ParentAnnotations();
        if (previous <= 0 || !parent)
            break;
        com::Ptr<annotations::CAnnotation> next;
        for (const com::Ptr<annotations::CAnnotation>& layer : parent->layers()) {
            if (layer && layer->AnnotationId() == previous) {
                next = layer;
                break;
            }
        }
        // Stays null when no layer of the same parent has the id, which ends the loop.
        current = next;
    }

    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
    // One track in the chain is enough, even without usable regions: the picture then shows all
    // tissue as unseen. Without a track the plain thumbnail is returned.
    if (trackMet) {
        const cTrackMap::ClientView view{mainClient_->GetViewX(),     mainClient_->GetViewY(),
                                         mainClient_->GetViewWidth(), mainClient_->GetViewHeight(),
                                         mainClient_->GetZoom(),      mainClient_->GetFocus()};
        const std::vector<uint8_t> map = trackMap_.MakeImage(view);
        width = trackMap_.GetWidth();
        height = trackMap_.GetHeight();
        const size_t bytes = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 3;
        // An empty map means no image is loaded. The size test also guards the copy below, which
        // reads exactly this many bytes.
        if (map.empty() || map.size() < bytes || bytes == 0)
            return QImage();
        pixels = std::make_unique<uint8_t[]>(bytes);
        // The map keeps its picture unturned, so the client's present orientation is applied here.
        const int orientation = mainClient_->GetTransform();
        if (orientation == 0) {
            std::memcpy(pixels.get(), map.data(), bytes);
        } else if (!transformImage(pixels.get(), width, height, map.data(), orientation, 3)) {
            return QImage();
        }
    } else {
        if (!mainClient_->GetThumbnail(pixels, width, height, false))
            return QImage();
    }
    return PictureFromRGB(std::move(pixels), width, height);
}

// ---- Automatic tour ----

bool CViewportCtrl::TrackNextView(int32_t& nextX, int32_t& nextY, int32_t& nextWidth, int32_t& nextHeight,
                                  double& nextZoom, double& nextFocus)
{
    const cTrackMap::ClientView view{mainClient_->GetViewX(),     mainClient_->GetViewY(),
                                     mainClient_->GetViewWidth(), mainClient_->GetViewHeight(),
                                     mainClient_->GetZoom(),      mainClient_->GetFocus()};
    int32_t x = 0, y = 0, width = 0, height = 0;
    double zoom = 0.0, focus = 0.0;
    // Works on the coverage left by the last TrackMap call and does not mark the proposed view as
    // seen. The outputs are written even when nothing is found.
    const bool found = trackMap_.NextView(view, x, y, width, height, zoom, focus);
    nextX = x;
    nextY = y;
    nextWidth = width;
    nextHeight = height;
    nextZoom = zoom;
    nextFocus = view.focus;
    return found;
}
