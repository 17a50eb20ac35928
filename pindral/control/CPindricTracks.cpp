// Viewing tracks: while tracking is on, every view the user reaches becomes one region of a
// hidden, read-only layer of type 7, and the main viewport draws the seen parts of the slide
// as a viewed-area map on the thumbnail.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QRegularExpression>

#include "imagelib/client/cKov.h"
#include "imagelib/pixel/PixelTransform.h"
#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Attribute.h"
#include "viewport/annotations/AttributeHeaders.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/control/cTrackMap.h"

namespace pindral {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CAttributeHeader;
using ::annotations::CRegion;
using ::annotations::CRegions;

namespace {

constexpr int32_t kTrackLineColor = 0xA0A0A0;
constexpr double kTrackType = 7.0;
// These names are the keys by which FindOrAddAttributeHeader finds the columns, so both must match
// the stored names exactly.
const QString kTrackTypeHeader = QStringLiteral("Track Type");
const QString kIntervalHeader = QStringLiteral("Interval");
// Calling a member of an object that is not there (a collection that gave no item).
constexpr com::HResult kObjectNotSet = com::HResult(int32_t(0x800A005Bu));

com::HResult objectNotSet()
{
    return com::fail(kObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
}

// Runs the steps in order and stops at the first that fails, giving its result.
template <class... Steps>
com::HResult inOrder(Steps&&... steps)
{
    // Steps are passed as callables, since plain calls would all run before the first result could
    // be tested. After a failure the remaining ones are not called.
    com::HResult hr = com::S_OK;
    ((hr = com::FAILED(hr) ? hr : steps()), ...);
    return hr;
}

// The type is text, so it is compared as a number; setTracking writes "7".
bool isTrack(const CAnnotation& layer)
{
    return vb::Val(layer.Type()) == kTrackType;
}

// A whole pixel of a coordinate, cut toward zero and kept inside 32 bits.
int32_t truncatePixel(double v)
{
    // Converting a NaN or a value beyond 32 bits to an integer is undefined, so both are dealt
    // with before the cast.
    if (!std::isfinite(v))
        return 0;
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(v);
}

// The centre of the main viewport's view, in whole pixels (halves to even).
void viewCentre(const CViewportCtrl& vp, int32_t& x, int32_t& y)
{
    // Example: a view at 100 of width 5 has its centre at 102.5, which gives 102; at 101 it is
    // 103.5, which gives 104.
    x = RoundEven(vp.ViewX() + vp.ViewWidth() / 2.0);
    y = RoundEven(vp.ViewY() + vp.ViewHeight() / 2.0);
}

// A QImage built on a buffer does not own it, and the callers' buffers end with their function,
// hence the copy. The line length is given because the rows are packed, without the 4-byte
// alignment QImage would otherwise assume.
QImage rgbPicture(const uint8_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return {};
    return QImage(pixels, width, height, width * 3, QImage::Format_RGB888).copy();
}

// Feeds the views of a track and of the tracks it continues into the viewport's map, as the
// viewport does for its TrackMap picture: the map forgets all coverage first; in the first
// layer the views end with its selected region (the replay position). True when a track was
// met.
bool markTrackViews(CViewportCtrl& vp, CAnnotation* first)
{
    cTrackMap& map = vp.trackMap();
    map.ResetCoverage();
    bool metTrack = false;
    // Guards against layers that name each other as input: the walk ends at the first layer met
    // twice.
    std::unordered_set<const CAnnotation*> walked;
    com::Ptr<CAnnotation> current(first);
    bool isFirst = true;
    while (current && walked.insert(current.get()).second) {
        if (isTrack(*current)) {
            metTrack = true;
            if (const com::Ptr<CRegions> regions = current->Regions()) {
                // Starts at 2 because region 1 holds the path of view centres, not a view.
                for (int32_t i = 2; i <= regions->Count(); ++i) {
                    const com::Ptr<CRegion> region = regions->Item(i).value;
                    if (!region)
                        continue;
                    double x1 = region->LeftDbl(), y1 = region->TopDbl();
                    double x2 = region->RightDbl(), y2 = region->BottomDbl();
                    // The corners are turned back to the unrotated image one by one. A turn or
                    // mirroring may swap which is left or top, so the sides are sorted again
                    // before the size is taken.
                    vp.UnTransformXY(x1, y1);
                    vp.UnTransformXY(x2, y2);
                    const double left = std::min(x1, x2), top = std::min(y1, y2);
                    map.AddView(truncatePixel(left), truncatePixel(top), truncatePixel(std::max(x1, x2) - left),
                                truncatePixel(std::max(y1, y2) - top), region->Zoom(), region->ImageFocus());
                    // Tested after AddView, so the selected view itself is still on the map.
                    // Earlier tracks in the chain are taken whole.
                    if (isFirst && region->Selected() != 0)
                        break;
                }
            }
        }
        isFirst = false;
        // An id of zero or less ends the chain, as does one that no layer in the same collection
        // carries. A layer that is not a track adds no views, but its input is still followed.
        const int32_t input = current->InputAnnotationId();
        const com::Ptr<CAnnotations> parent = current->ParentAnnotations();
        com::Ptr<CAnnotation> next;
        if (input > 0 && parent) {
            for (int32_t i = 1; i <= parent->Count() && !next; ++i) {
                const com::Ptr<CAnnotation> candidate = parent->Item(i).value;
                if (candidate && candidate->AnnotationId() == input)
                    next = candidate;
            }
        }
        current = next;
    }
    return metTrack;
}

// Gathers the client's current view for MakeImage, which gets it together with the coverage marked
// before.
cTrackMap::ClientView clientView(const cKov& client)
{
    cTrackMap::ClientView view;
    view.viewX = client.GetViewX();
    view.viewY = client.GetViewY();
    view.viewWidth = client.GetViewWidth();
    view.viewHeight = client.GetViewHeight();
    view.zoom = client.GetZoom();
    view.focus = client.GetFocus();
    return view;
}

// The viewed-area map of a track (null: the selected layer) for the current view, in the
// view's orientation; the plain thumbnail when no track is involved; null when neither exists.
QImage viewportTrackMap(CViewportCtrl& vp, CAnnotation* track)
{
    com::Ptr<CAnnotation> first(track);
    if (!first) {
        if (const com::Ptr<CAnnotations> layers = vp.Annotations())
            first = layers->SelectedAnnotation();
    }
    cKov& client = vp.mainClient();
    // Also clears the earlier coverage when no track is met, so the map starts empty in either
    // case.
    if (!markTrackViews(vp, first.get())) {
        std::unique_ptr<uint8_t[]> thumbnail;
        int width = client.GetThumbWidth(), height = client.GetThumbHeight();
        if (width <= 0 || height <= 0 || !client.GetThumbnail(thumbnail, width, height, false))
            return {};
        return rgbPicture(thumbnail.get(), width, height);
    }
    cTrackMap& map = vp.trackMap();
    const std::vector<uint8_t> pixels = map.MakeImage(clientView(client));
    int width = map.GetWidth(), height = map.GetHeight();
    // The picture reads three bytes per pixel: 200 x 100 needs 60000. A shorter buffer is refused,
    // since copying it would read past its end.
    if (pixels.empty() || pixels.size() < size_t(width) * size_t(height) * 3)
        return {};
    // The views were marked in the unrotated image, so the finished map is turned to match what
    // the viewport shows.
    const int orientation = client.GetTransform();
    if (orientation == 0)
        return rgbPicture(pixels.data(), width, height);
    std::vector<uint8_t> turned(pixels.size());
    if (!transformImage(turned.data(), width, height, pixels.data(), orientation, 3))
        return {};
    return rgbPicture(turned.data(), width, height);
}

} // namespace

// These words are stored in the track itself and so are not translated. An unlisted type gives a
// null string.
QString CPindric::TrackViewTypeWord(int32_t viewType)
{
    switch (viewType) {
    case vtJump:
        return QStringLiteral("jump");
    case vtPan:
        return QStringLiteral("pan");
    case vtZoom:
        return QStringLiteral("zoom");
    case vtFocus:
        return QStringLiteral("focus");
    case vtNext:
        return QStringLiteral("next");
    default:
        return {};
    }
}

QString CPindric::FormatTrackInterval(double seconds, const QLocale& locale)
{
    return vb::FormatNumber(seconds, u"#.0", locale);
}

namespace {

// Reads a number the way the track wrote it: the user's decimal separator, else the point.
double readTrackNumber(const QString& text)
{
    // The locale is tried first because the point-only reading would stop at the comma of "12,5"
    // and give 12.
    bool ok = false;
    const double v = QLocale::system().toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    return vb::Val(text);
}

// The time as the user's system shows it (its long time form). Qt's long picture may name the
// time zone, which that form never carries.
QString systemTime(const QLocale& locale, const QTime& time)
{
    QString picture = locale.timeFormat(QLocale::LongFormat);
    // Removes a separate run of t with the blanks around it: "HH:mm:ss t" becomes "HH:mm:ss". The
    // word boundaries leave a t inside a longer word alone.
    picture.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    return locale.toString(time, picture.trimmed()).trimmed();
}

// "mm/dd Hh:Nn" in the user's separators.
QString pathStamp(const QDateTime& now)
{
    return vb::FormatDateTime(now, u"mm/dd Hh:Nn");
}

} // namespace

// Turning tracking on builds the track layer, its attribute columns and the path region, then
// records the current view as the first one. Asking for the state already in force does nothing
// and emits no signal.
com::HResult CPindric::setTracking(bool newTrack)
{
    if (newTrack == Tracking())
        return com::S_OK;
    if (!newTrack) {
        // Lets go of the layer without removing it from the collection, so the recorded track
        // stays there.
        trackAnnotation = nullptr;
        emit TrackStatusChanged();
        return com::S_OK;
    }

    PlayStop();

    CViewportCtrl& vp = vpViewer();
    const com::Ptr<CAnnotations> layers = vp.Annotations();
    if (!layers)
        return objectNotSet();
    // Read before the new layer is added and selected below, or the earlier track could no longer
    // be told from it.
    const com::Ptr<CAnnotation> selected = layers->SelectedAnnotation();
    const auto added = layers->AddNew();
    if (added.failed())
        return added.hr;
    if (!added.value)
        return objectNotSet();
    // Set before the layer is filled, because FindOrAddAttributeHeader and RecordTrackView reach
    // it through this member.
    trackAnnotation = added.value;
    const com::Ptr<CAnnotation> track = trackAnnotation;

    // A track recorded while an earlier one is selected continues it.
    if (selected && isTrack(*selected)) {
        // This link is what markTrackViews follows to put the earlier track's views on the same
        // map.
        if (const com::HResult hr = track->setInputAnnotationId(selected->AnnotationId()); com::FAILED(hr))
            return hr;
        const com::Ptr<CRegions> selectedRegions = selected->Regions();
        if (selectedRegions) {
            // Selects the path region of the earlier track. Region 1 lies outside the loop in
            // markTrackViews, so a selection there does not cut the views short.
            if (const com::Ptr<CRegion> path = selectedRegions->Item(1).value) {
                if (const com::HResult hr = path->Select(); com::FAILED(hr))
                    return hr;
            }
        }
    }

    // Read once, so the layer's note and the path's text show the same moment. A source set by the
    // caller replaces the clock.
    const QDateTime now = trackDateTimeSource ? trackDateTimeSource() : QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    const QString recorded = QStringLiteral("recorded on ") + locale.toString(now.date(), QLocale::ShortFormat) +
                             QStringLiteral(" at ") + systemTime(locale, now.time());

    if (const com::HResult hr = inOrder([&] { return track->Select(); },
                                        [&] { return track->setType(QStringLiteral("7")); },
                                        [&] { return track->setReadOnly(1); }, [&] { return track->setVisible(0); },
                                        [&] { return track->setLineColor(kTrackLineColor); });
        com::FAILED(hr))
        return hr;
    const com::Ptr<::annotations::CAttributes> layerAttributes = track->Attributes();
    if (!layerAttributes)
        return objectNotSet();
    if (const auto a = layerAttributes->AddNew(QStringLiteral("View Track"), recorded); a.failed())
        return a.hr;

    const com::Ptr<CRegions> regions = track->Regions();
    if (!regions || !regions->AttributeHeaders())
        return objectNotSet();
    // Both columns are made before any region, and the region code below finds them by name, as
    // the ids come from GetNextAttributeHeaderId.
    for (const QString& name : {kTrackTypeHeader, kIntervalHeader}) {
        const auto header = regions->AttributeHeaders()->AddNew(QString::number(GetNextAttributeHeaderId()), name);
        if (header.failed())
            return header.hr;
    }

    // Region 1: the path of view centres and the total time.
    const auto pathAdded = regions->AddNew();
    if (pathAdded.failed())
        return pathAdded.hr;
    const com::Ptr<CRegion> path = pathAdded.value;
    if (!path)
        return objectNotSet();
    int32_t cx = 0, cy = 0;
    viewCentre(vp, cx, cy);
    if (const com::HResult hr = inOrder(
            [&] { return path->Select(); }, [&] { return path->setType(0); },
            [&] { return path->setText(pathStamp(now)); },
            [&] { return path->setZoom(static_cast<float>(CalcFitZoom().toDouble())); },
            [&] { return path->setImageFocus(0.0); }, [&] { return path->AddVertex(cx, cy); });
        com::FAILED(hr))
        return hr;
    const auto interval = FindOrAddAttributeHeader(kIntervalHeader);
    if (interval.failed())
        return interval.hr;
    if (!path->Attributes())
        return objectNotSet();
    // The total starts at zero and is the first attribute of the path; AddTrackView relies on that
    // when it updates Item(1).
    if (const auto a = path->Attributes()->AddNew(interval.value->ID(), QStringLiteral("0")); a.failed())
        return a.hr;

    // The first view comes with no time spent. It adds the same centre to the path again, so the
    // path has one vertex more than there are recorded views.
    if (const com::HResult hr = RecordTrackView(vtJump, 0.0f); com::FAILED(hr))
        return hr;
    lastViewTime = TimeOfDay();
    emit TrackStatusChanged();
    return com::S_OK;
}

// Does nothing when tracking is off, so it can be called on a view change without asking first.
// AddTrackView reports that case as an error instead.
com::HResult CPindric::RecordTrackView(EViewType viewType, float seconds)
{
    if (!trackAnnotation)
        return com::S_OK;
    const CViewportCtrl& vp = vpViewer();
    return AddTrackView(vp.ViewX(), vp.ViewY(), vp.ViewWidth(), vp.ViewHeight(), static_cast<float>(vp.Zoom()),
                        vp.Focus(), viewType, seconds);
}

// Adds one view as a rectangle with its kind and interval, then brings the path, the total time
// and the map up to date before telling the host. A failing step returns at once, and what was
// added before it stays.
com::HResult CPindric::AddTrackView(int32_t x, int32_t y, int32_t width, int32_t height, float zoom, double focus,
                                    EViewType viewType, float interval)
{
    const com::Ptr<CAnnotation> track = trackAnnotation;
    if (!track)
        return objectNotSet();
    const com::Ptr<CRegions> regions = track->Regions();
    if (!regions)
        return objectNotSet();
    const auto added = regions->AddNew();
    if (added.failed())
        return added.hr;
    const com::Ptr<CRegion> region = added.value;
    if (!region)
        return objectNotSet();
    // Widened to double before adding, because x + width could overflow 32 bits near the upper
    // limit. The corners then go round from the top-left.
    const double left = x, top = y, right = double(x) + width, bottom = double(y) + height;
    // Selecting the new region makes it the replay position. As the last region, it lets
    // markTrackViews take in the views before it as well.
    if (const com::HResult hr = inOrder(
            [&] { return region->Select(); }, [&] { return region->setType(1); },
            [&] { return region->setZoom(zoom); }, [&] { return region->setImageFocus(focus); },
            [&] { return region->AddVertexDbl(left, top); }, [&] { return region->AddVertexDbl(right, top); },
            [&] { return region->AddVertexDbl(right, bottom); }, [&] { return region->AddVertexDbl(left, bottom); });
        com::FAILED(hr))
        return hr;
    const com::Ptr<::annotations::CAttributes> attributes = region->Attributes();
    if (!attributes)
        return objectNotSet();
    const auto typeHeader = FindOrAddAttributeHeader(kTrackTypeHeader);
    if (typeHeader.failed())
        return typeHeader.hr;
    if (const auto a = attributes->AddNew(typeHeader.value->ID(), TrackViewTypeWord(viewType)); a.failed())
        return a.hr;
    const auto intervalHeader = FindOrAddAttributeHeader(kIntervalHeader);
    if (intervalHeader.failed())
        return intervalHeader.hr;
    if (const auto a = attributes->AddNew(intervalHeader.value->ID(), FormatTrackInterval(interval)); a.failed())
        return a.hr;

    // The path gains the centre of the view shown now and the interval in its total.
    const com::Ptr<CRegion> path = regions->Item(1).value;
    if (!path)
        return objectNotSet();
    const QDateTime now = trackDateTimeSource ? trackDateTimeSource() : QDateTime::currentDateTime();
    int32_t cx = 0, cy = 0;
    viewCentre(vpViewer(), cx, cy);
    // The stamp is written again with each view, so the path's text tells when the latest one was
    // recorded.
    if (const com::HResult hr =
            inOrder([&] { return path->setText(pathStamp(now)); }, [&] { return path->AddVertex(cx, cy); });
        com::FAILED(hr))
        return hr;
    const com::Ptr<::annotations::CAttribute> total =
        path->Attributes() ? path->Attributes()->Item(1).value : com::Ptr<::annotations::CAttribute>();
    if (!total)
        return objectNotSet();
    // The total is kept as text with one decimal, so rounding happens at each step: 12.3 plus 0.44
    // is 12.74 and is stored as 12.7.
    if (const com::HResult hr = total->setValue(FormatTrackInterval(readTrackNumber(total->Value()) + interval));
        com::FAILED(hr))
        return hr;

    // The map is asked for every time: it also brings the tour's record of seen areas up to date.
    const QImage map = TrackMap();
    // Shown only while track mapping is on and the other map, mapping, is off. A null map leaves
    // the present picture in place.
    if (trackMapping && !mapping && !map.isNull()) {
        if (ImageWidget* image = imageOf(imgThumbNail))
            image->setPicture(map);
    }

    // Emitted last, so a listener finds the region, the path and the total complete.
    com::DispatchPtr arg(region);
    emit RegionAddedEx(arg);
    return com::S_OK;
}

// Gives the first header with exactly this name, or adds one. A successful result always holds a
// header, which is why the callers use its ID without testing for null.
com::Result<com::Ptr<CAttributeHeader>> CPindric::FindOrAddAttributeHeader(const QString& name)
{
    const com::Ptr<CAnnotation> track = trackAnnotation;
    const com::Ptr<CRegions> regions = track ? track->Regions() : nullptr;
    const com::Ptr<::annotations::CAttributeHeaders> headers = regions ? regions->AttributeHeaders() : nullptr;
    if (!headers)
        return {objectNotSet(), nullptr};
    for (int32_t i = 1; i <= headers->Count(); ++i) {
        const com::Ptr<CAttributeHeader> header = headers->Item(i).value;
        if (header && header->Name() == name)
            return {com::S_OK, header};
    }
    auto added = headers->AddNew(QString::number(GetNextAttributeHeaderId()), name);
    if (added.failed())
        return {added.hr, nullptr};
    if (!added.value)
        return {objectNotSet(), nullptr};
    return {com::S_OK, added.value};
}

// The setting is stored in any case, but mapping takes precedence: while it is on, or when track
// mapping is turned off, the picture comes from Thumbnail.
com::HResult CPindric::setTrackMapping(bool newTrackMap)
{
    trackMapping = newTrackMap;
    if (newTrackMap && !mapping) {
        const QImage map = TrackMap();
        if (ImageWidget* image = imageOf(imgThumbNail))
            image->setPicture(map);
        return com::S_OK;
    }
    bool mruMap = mapping;
    const com::Result<QImage> picture = Thumbnail(mruMap);
    if (picture.failed())
        return picture.hr;
    if (ImageWidget* image = imageOf(imgThumbNail))
        image->setPicture(picture.value);
    return com::S_OK;
}

namespace {

// After a change of the map's settings the thumbnail shows the new map, when it shows one.
void refreshMapAfterSettings(CPindric& control)
{
    // The same condition as in AddTrackView, so a changed setting does not replace a picture that
    // is no track map.
    if (!control.trackMapping || control.mapping)
        return;
    const QImage map = control.TrackMap();
    if (ImageWidget* image = imageOf(control.imgThumbNail))
        image->setPicture(map);
}

} // namespace

int16_t CPindric::TrackGranule() const
{
    return vpViewer().TrackGranule();
}

// The value lives in the viewport, whose map is drawn with it, so the picture has to be made anew
// after the change.
void CPindric::setTrackGranule(int16_t newTrackGranule)
{
    vpViewer().setTrackGranule(newTrackGranule);
    refreshMapAfterSettings(*this);
}

int16_t CPindric::TrackWhiteThreshold() const
{
    return vpViewer().TrackWhiteThreshold();
}

void CPindric::setTrackWhiteThreshold(int16_t newTrackWhiteThreshold)
{
    vpViewer().setTrackWhiteThreshold(newTrackWhiteThreshold);
    refreshMapAfterSettings(*this);
}

com::Result<float> CPindric::TrackMinResolution() const
{
    const double minimumZoom = vpViewer().TrackMinimumZoom();
    if (minimumZoom == 0.0)
        return {com::fail(vb::kDivisionByZero, QStringLiteral("Division by zero")), 0.0f};
    return {com::S_OK, static_cast<float>(NominalMicronsPerPixel() / minimumZoom)};
}

com::HResult CPindric::setTrackMinResolution(float newTrackMinResolution)
{
    // Zero would give an infinite minimum zoom: refused, nothing changes.
    if (newTrackMinResolution == 0.0f)
        return com::fail(vb::kDivisionByZero, QStringLiteral("Division by zero"));
    // The inverse of TrackMinResolution: 0.25 / 2.5 gives the zoom 0.1 again. A coarser resolution
    // therefore means a lower minimum zoom.
    vpViewer().setTrackMinimumZoom(NominalMicronsPerPixel() / double(newTrackMinResolution));
    refreshMapAfterSettings(*this);
    return com::S_OK;
}

// While tracking is off the pointer is null, and the selected layer is used instead. Though const,
// the call clears and marks again the coverage held by the viewport.
QImage CPindric::TrackMap() const
{
    return viewportTrackMap(vpViewer(), trackAnnotation.get());
}

} // namespace pindral
