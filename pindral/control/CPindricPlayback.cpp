// Track playback: steps through the views of a recorded track in the main view, holding each
// view for its recorded interval and gliding to the next one in 75 ms ticks; and the automatic
// tour, one glide to the next view of tissue not yet seen.
#include <algorithm>
#include <cmath>
#include <optional>

#include "imagelib/client/cKov.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/control/cTrackMap.h"

namespace pindral {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;
using ::annotations::CRegions;

namespace {

constexpr double kTrackType = 7.0;
// The interval a step of the tour is given, and the hold of a continuing track's path.
constexpr float kTourIntervalSeconds = 1.5f;
constexpr double kContinuationWaitMs = 1500.0;
constexpr double kLongestHoldMs = 1000.0;
constexpr double kLongestGlideMs = 10000.0;
// Intervals of stored tracks beyond a day are taken as a day: a longer wait could not be
// counted down in single precision.
constexpr double kLongestIntervalSeconds = 86400.0;
constexpr com::HResult kObjectNotSet = com::HResult(int32_t(0x800A005Bu));

com::HResult objectNotSet()
{
    return com::fail(kObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
}

bool isTrack(const CAnnotation& layer)
{
    return vb::Val(layer.Type()) == kTrackType;
}

// The view region as playback reads it; regions without the two corners are not views.
struct PlayRegion {
    com::Ptr<CRegion> region;
    double centreX = 0.0;
    double centreY = 0.0;
    float zoom = 0.0f;
    double focus = 0.0;
};

std::optional<PlayRegion> readRegion(const CAnnotation& track, int32_t index)
{
    const com::Ptr<CRegions> regions = track.Regions();
    if (!regions || index < 1 || index > regions->Count())
        return std::nullopt;
    const com::Ptr<CRegion> region = regions->Item(index).value;
    if (!region || region->VertexCount() < 3)
        return std::nullopt;
    PlayRegion r;
    r.region = region;
    r.centreX = (double(region->VertexX(1)) + region->VertexX(3)) / 2.0;
    r.centreY = (double(region->VertexY(1)) + region->VertexY(3)) / 2.0;
    r.zoom = region->Zoom();
    r.focus = region->ImageFocus();
    return r;
}

int32_t regionCount(const CAnnotation& track)
{
    const com::Ptr<CRegions> regions = track.Regions();
    return regions ? regions->Count() : 0;
}

QString attributeValue(const CRegion& region, int32_t index)
{
    const com::Ptr<::annotations::CAttributes> attributes = region.Attributes();
    if (!attributes)
        return {};
    const com::Ptr<::annotations::CAttribute> attribute = attributes->Item(index).value;
    return attribute ? attribute->Value() : QString();
}

// The view type of a track word, compared exactly; anything else is a jump.
EViewType viewTypeOfWord(const QString& word)
{
    for (int32_t t = vtJump; t <= vtNext; ++t) {
        if (word == CPindric::TrackViewTypeWord(t))
            return static_cast<EViewType>(t);
    }
    return vtJump;
}

// An interval text of a track in seconds: the user's decimal separator, else the point.
double intervalSeconds(const QString& text)
{
    bool ok = false;
    double v = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = vb::Val(text);
    if (!std::isfinite(v))
        return 0.0;
    return std::min(v, kLongestIntervalSeconds);
}

// The timer interval for a wait in milliseconds: at most the longest single wait, at least 1.
int waitInterval(double ms)
{
    return std::max(1, RoundEven(std::min(ms, double(CPindric::kPlayMaxWaitMs))));
}

} // namespace

com::HResult CPindric::PlayTrack(CAnnotation* Ann, int16_t& regIndex)
{
    if (!Ann)
        return objectNotSet();
    if (!isTrack(*Ann))
        return com::S_OK;
    // Keep the track alive through the calls below, whoever else lets it go.
    const com::Ptr<CAnnotation> track(Ann);
    if (const com::HResult hr = setTracking(false); com::FAILED(hr))
        return hr;

    if (regIndex < 2)
        regIndex = 2;
    const int32_t count = regionCount(*track);
    if (count < regIndex)
        regIndex = static_cast<int16_t>(count);

    playAnnotation = track;
    playStep = -1;
    playRegionIndex = regIndex;
    // A wait left over from a playback stopped during a hold does not delay this one.
    playWait = 0.0f;
    connect(&tmrPlayTrack, &QTimer::timeout, this, &CPindric::tmrPlayTrack_Timer, Qt::UniqueConnection);
    tmrPlayTrack.setInterval(kPlayTickMs);
    tmrPlayTrack.start();
    emit TrackStatusChanged();
    return com::S_OK;
}

void CPindric::PlayStop()
{
    tmrPlayTrack.stop();
    playAnnotation = nullptr;
    playWait = 0.0f;
    emit TrackStatusChanged();
}

com::HResult CPindric::PlayView(CAnnotation* Ann, int16_t& regIndex)
{
    if (!Ann)
        return objectNotSet();
    const com::Ptr<CAnnotation> track(Ann);
    const com::Ptr<CRegions> regions = track->Regions();
    if (!regions)
        return objectNotSet();
    const com::Ptr<CRegion> region = regions->Item(regIndex).value;
    if (!region)
        return objectNotSet();
    if (const com::HResult hr = region->Select(); com::FAILED(hr))
        return hr;
    const com::Ptr<CRegion> selected = regions->SelectedRegion();
    com::DispatchPtr arg(selected);
    emit NewRegionSelected(arg);
    if (!selected)
        return objectNotSet();

    int32_t x = RoundEven((double(selected->VertexX(1)) + selected->VertexX(3)) / 2.0);
    int32_t y = RoundEven((double(selected->VertexY(1)) + selected->VertexY(3)) / 2.0);
    if (viewX() + ViewWidth() / 2.0 != x || viewY() + ViewHeight() / 2.0 != y) {
        bool centred = true;
        SetView(x, y, centred);
    }
    if (zoom() != selected->Zoom())
        setZoom(selected->Zoom());
    if (focus() != selected->ImageFocus())
        setFocus(selected->ImageFocus());

    if (trackMapping && !mapping) {
        if (ImageWidget* image = imageOf(imgThumbNail))
            image->setPicture(TrackMap());
    }
    emit TrackStatusChanged();
    return com::S_OK;
}

com::HResult CPindric::PlayNext()
{
    // The next view of the tour from the current one, as the main viewport's map proposes it.
    CViewportCtrl& vp = vpViewer();
    const cKov& client = vp.mainClient();
    cTrackMap::ClientView view;
    view.viewX = client.GetViewX();
    view.viewY = client.GetViewY();
    view.viewWidth = client.GetViewWidth();
    view.viewHeight = client.GetViewHeight();
    view.zoom = client.GetZoom();
    view.focus = client.GetFocus();
    int32_t x = 0, y = 0, width = 0, height = 0;
    double nextZoom = 0.0, nextFocus = view.focus;
    if (!vp.trackMap().NextView(view, x, y, width, height, nextZoom, nextFocus)) {
        Beep();
        return com::S_OK;
    }
    nextFocus = view.focus;

    if (Tracking()) {
        if (const com::HResult hr = AddTrackView(x, y, width, height, static_cast<float>(nextZoom), nextFocus, vtNext,
                                                 kTourIntervalSeconds);
            com::FAILED(hr))
            return hr;
        playAnnotation = trackAnnotation;
        const int32_t start = regionCount(*playAnnotation) - 1;
        playRegionIndex = static_cast<int16_t>(std::clamp<int32_t>(start, 0, INT16_MAX));
        // The glide starts on the first tick without showing the start region again.
        playStep = 0;
        playWait = 0.0f;
        connect(&tmrPlayTrack, &QTimer::timeout, this, &CPindric::tmrPlayTrack_Timer, Qt::UniqueConnection);
        tmrPlayTrack.setInterval(kPlayTickMs);
        tmrPlayTrack.start();
        emit TrackStatusChanged();
        return com::S_OK;
    }

    if (viewX() != x || viewY() != y) {
        bool centred = false;
        SetView(x, y, centred);
    }
    const float z = static_cast<float>(nextZoom);
    if (z != zoom())
        setZoom(z);
    if (nextFocus != focus())
        setFocus(nextFocus);
    return com::S_OK;
}

com::HResult CPindric::tmrPlayTrack_Timer()
{
    if (!playAnnotation) {
        tmrPlayTrack.stop();
        return com::S_OK;
    }
    // Long holds are served in pieces; a remainder below half a millisecond is no wait.
    if (playWait >= 0.5f) {
        const int interval = waitInterval(playWait);
        tmrPlayTrack.setInterval(interval);
        playWait -= static_cast<float>(interval);
        if (playWait < 0.0f)
            playWait = 0.0f;
        return com::S_OK;
    }
    // While an open fills the viewport's client on its thread the step waits, neither reading
    // nor moving the view (a hold above touches neither and runs on). It is tried again a tick
    // later, not after the rest of a long hold piece.
    if (IsOpening()) {
        tmrPlayTrack.setInterval(kPlayTickMs);
        return com::S_OK;
    }
    playWait = 0.0f;

    const com::Ptr<CAnnotation> startTrack = playAnnotation;
    const int32_t count = regionCount(*startTrack);
    const std::optional<PlayRegion> start = readRegion(*startTrack, playRegionIndex);
    if (!start) {
        // Not a view (a track read from a document may hold such regions): skip it.
        if (playRegionIndex >= 1 && playRegionIndex < count) {
            ++playRegionIndex;
            playStep = -1;
            tmrPlayTrack.setInterval(kPlayTickMs);
        } else {
            PlayStop();
        }
        return com::S_OK;
    }

    std::optional<PlayRegion> target;
    EViewType type = vtJump;
    double wait = 0.0;
    if (playRegionIndex < count) {
        target = readRegion(*startTrack, playRegionIndex + 1);
        if (!target) {
            // The next region is no view: it is skipped after the start region is shown.
            ++playRegionIndex;
            playStep = -1;
            tmrPlayTrack.setInterval(kPlayTickMs);
            return com::S_OK;
        }
        type = viewTypeOfWord(attributeValue(*target->region, 1));
        wait = intervalSeconds(attributeValue(*target->region, 2)) * 1000.0 - kPlayTickMs;
    } else {
        // The end of the track: carry on with a track recorded as its continuation. An input
        // id of 0 links to nothing: unnumbered tracks (id 0) do not all continue each other.
        com::Ptr<CAnnotation> next;
        if (const com::Ptr<CAnnotations> layers = vpViewer().Annotations()) {
            for (int32_t i = 1; i <= layers->Count() && !next; ++i) {
                const com::Ptr<CAnnotation> candidate = layers->Item(i).value;
                if (candidate && candidate != startTrack && isTrack(*candidate) &&
                    candidate->InputAnnotationId() != 0 &&
                    candidate->InputAnnotationId() == startTrack->AnnotationId())
                    next = candidate;
            }
        }
        if (next) {
            if (startTrack->Selected() != 0) {
                if (const com::HResult hr = next->Select(); com::FAILED(hr)) {
                    PlayStop();
                    return hr;
                }
                const com::Ptr<CRegions> nextRegions = next->Regions();
                com::DispatchPtr region(nextRegions ? nextRegions->Item(1).value : nullptr);
                com::DispatchPtr layer(next);
                emit NewAnnotationSelected(region, layer);
            }
            playAnnotation = next;
            playRegionIndex = 1;
            target = readRegion(*next, 2);
            type = vtNext;
            wait = kContinuationWaitMs;
        }
    }

    const double glide = type == vtJump ? 0.0 : std::min(wait - std::min(wait, kLongestHoldMs), kLongestGlideMs);

    const int32_t before = playStep;
    ++playStep;
    if (before == -1) {
        int16_t shown = playRegionIndex;
        if (const com::HResult hr = PlayView(playAnnotation.get(), shown); com::FAILED(hr)) {
            PlayStop();
            return hr;
        }
        const double dwell = wait - glide;
        if (RoundEven(dwell) > 0) {
            const int interval = waitInterval(dwell);
            tmrPlayTrack.setInterval(interval);
            playWait = static_cast<float>(dwell - interval);
            return com::S_OK;
        }
        playStep = 1;
    }

    tmrPlayTrack.setInterval(kPlayTickMs);
    if (target && glide >= double(playStep) * kPlayTickMs) {
        const double r = double(playStep) * kPlayTickMs / glide;
        int32_t x = RoundEven((1.0 - r) * start->centreX + r * target->centreX);
        int32_t y = RoundEven((1.0 - r) * start->centreY + r * target->centreY);
        const float z = static_cast<float>((1.0f - float(r)) * start->zoom + float(r) * target->zoom);
        const double f = (1.0 - r) * start->focus + r * target->focus;
        if (viewX() + ViewWidth() / 2.0 != x || viewY() + ViewHeight() / 2.0 != y) {
            bool centred = true;
            SetView(x, y, centred);
        }
        if (z != zoom())
            setZoom(z);
        if (f != focus())
            setFocus(f);
        return com::S_OK;
    }

    if (playRegionIndex < regionCount(*playAnnotation) && playRegionIndex < INT16_MAX) {
        playStep = -1;
        ++playRegionIndex;
    } else {
        PlayStop();
    }
    return com::S_OK;
}

} // namespace pindral
