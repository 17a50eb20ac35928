/*
 * Opens and closes an overlay image over the open slide and keeps the control's scale, depth and
 * zoom controls in step with it. Opening first closes the current overlay, then tries a list of
 * candidate paths in order until the viewport accepts one. The image-to-overlay resolution ratio
 * then becomes overlayScale, from which the zoom range is set again. Open, close and attribute
 * calls go through a replaceable OverlayCalls object, while the placement accessors talk to the
 * main viewport directly. overlayOpen, overlayScale and overlayDepth carry the state between
 * calls.
 */
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include <QDir>
#include <QSlider>

#include "pindral/control/CPindric.h"
#include "platform/ui/VbConvert.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// The main viewport's own overlay members.
class ViewportOverlayCalls final : public CPindric::OverlayCalls {
public:
    // The viewport's members return plain values, so this adapter's results carry S_OK; an overlay
    // that did not open shows as the value false, not as a failed result.
    com::Result<bool> OpenOverlay(CViewportCtrl& viewport, int16_t index, const QString& path) override
    {
        return {com::S_OK, viewport.OpenOverlay(index, path)};
    }
    com::HResult CloseOverlay(CViewportCtrl& viewport, int16_t index) override
    {
        viewport.CloseOverlay(index);
        return com::S_OK;
    }
    com::Result<double> OverlayMicronsPerPixel(CViewportCtrl& viewport, int16_t index) override
    {
        return {com::S_OK, viewport.OverlayMicronsPerPixel(index)};
    }
    com::Result<QString> GetOverlayAttribute(CViewportCtrl& viewport, int16_t index, const QString& name) override
    {
        return {com::S_OK, viewport.GetOverlayAttribute(index, name)};
    }
};

// "C:\..." (any drive letter): a path of another system's file name space, tried alone.
bool isDrivePath(const QString& name)
{
    // The length test comes first because the indexing below needs three characters. "C:\a.tif"
    // matches, while "C:a.tif" and "C:/a.tif" do not and are treated as relative names.
    if (name.size() < 3 || name[1] != u':' || name[2] != u'\\')
        return false;
    const QChar drive = name[0].toLower();
    return drive >= u'a' && drive <= u'z';
}

// A relative name whose ".." parts climb above the folder it is joined to.
bool climbsOut(const QString& relative)
{
    int depth = 0;
    for (const QString& part : relative.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        // The test runs after each part, not on the final sum: "a/../b" goes 1, 0, 1 and is
        // accepted, but "../a" goes to -1 at once and is refused, although it would end at 0.
        depth += part == u".." ? -1 : 1;
        if (depth < 0)
            return true;
    }
    return false;
}

// `path` (lexically inside `folder`) still lies inside it once links are followed.
bool staysInside(const QString& folder, const QString& path)
{
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and accepts a tail that
    // does not, so a missing file is no error here. The error_code form does not throw for file
    // system errors; they count as outside.
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder.toStdString(), error);
    if (error)
        return false;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path.toStdString(), error);
    if (error)
        return false;
    // Compared part by part, not as text: from /s/a, the target /s/a/o.tif gives "o.tif", while
    // /s/ab/o.tif gives "../ab/o.tif" and is refused. An empty result means no relative path
    // exists.
    const std::filesystem::path rest = target.lexically_relative(base);
    return !rest.empty() && *rest.begin() != "..";
}

} // namespace

CPindric::OverlayCalls& CPindric::overlayViewport() const
{
    // One stateless object serves every control and lives to the end of the program, so the
    // returned reference stays valid. overlayCalls, when set, takes its place.
    static ViewportOverlayCalls viewportCalls;
    if (overlayCalls)
        return *overlayCalls;
    return viewportCalls;
}

// ---- Placement ----

bool CPindric::OverlayVisible(int16_t& index) const
{
    return vpViewer().OverlayVisible(index);
}

void CPindric::setOverlayVisible(int16_t& index, bool value)
{
    // The viewport is told only when the value differs, so repeating the current state causes no
    // setter call.
    if (vpViewer().OverlayVisible(index) != value)
        vpViewer().setOverlayVisible(index, value);
}

int32_t CPindric::OverlayTop(int16_t& index) const
{
    // Derived from the fractional position, so the fraction is lost here; OverlayTopDbl keeps it.
    // Left, width and height work the same way.
    return RoundEven(vpViewer().OverlayTopDbl(index));
}

void CPindric::setOverlayTop(int16_t& index, int32_t value)
{
    vpViewer().setOverlayTop(index, value);
}

double CPindric::OverlayTopDbl(int16_t& index) const
{
    return vpViewer().OverlayTopDbl(index);
}

void CPindric::setOverlayTopDbl(int16_t& index, double value)
{
    vpViewer().setOverlayTopDbl(index, value);
}

int32_t CPindric::OverlayLeft(int16_t& index) const
{
    return RoundEven(vpViewer().OverlayLeftDbl(index));
}

void CPindric::setOverlayLeft(int16_t& index, int32_t value)
{
    vpViewer().setOverlayLeft(index, value);
}

double CPindric::OverlayLeftDbl(int16_t& index) const
{
    return vpViewer().OverlayLeftDbl(index);
}

void CPindric::setOverlayLeftDbl(int16_t& index, double value)
{
    vpViewer().setOverlayLeftDbl(index, value);
}

int32_t CPindric::OverlayWidth(int16_t& index) const
{
    return RoundEven(vpViewer().OverlayWidthDbl(index));
}

void CPindric::setOverlayWidth(int16_t& index, int32_t value)
{
    vpViewer().setOverlayWidth(index, value);
}

double CPindric::OverlayWidthDbl(int16_t& index) const
{
    return vpViewer().OverlayWidthDbl(index);
}

void CPindric::setOverlayWidthDbl(int16_t& index, double value)
{
    vpViewer().setOverlayWidthDbl(index, value);
}

int32_t CPindric::OverlayHeight(int16_t& index) const
{
    return RoundEven(vpViewer().OverlayHeightDbl(index));
}

void CPindric::setOverlayHeight(int16_t& index, int32_t value)
{
    vpViewer().setOverlayHeight(index, value);
}

double CPindric::OverlayHeightDbl(int16_t& index) const
{
    return vpViewer().OverlayHeightDbl(index);
}

void CPindric::setOverlayHeightDbl(int16_t& index, double value)
{
    vpViewer().setOverlayHeightDbl(index, value);
}

// ---- Where an overlay is looked for ----

std::vector<QString> CPindric::OverlayCandidates(const QString& filepath, const QString& imagePath,
                                                  const QString& serverName, int16_t serverPort)
{
    QString name = filepath;
    // "//host[:port]/rest" names a file of some server: the rest is used as a relative name.
    if (name.startsWith(u"//")) {
        // The search starts after the two leading slashes: "//host:8080/a/o.tif" becomes
        // "a/o.tif". A name such as "//host", with no further slash, stays whole and is returned
        // below as an absolute path.
        const qsizetype slash = name.indexOf(u'/', 2);
        if (slash >= 0)
            name = name.mid(slash + 1);
    }
    if (name.isEmpty())
        return {};
    if (isDrivePath(name) || name.startsWith(u'/'))
        return {name};

    // Stored names may use either separator.
    name.replace(u'\\', u'/');
    // Must follow the separator change, since climbsOut splits at '/' only and would take "..\a"
    // for one ordinary part. It precedes the cleaning so that the name is judged as it was given.
    if (climbsOut(name))
        return {};
    name = QDir::cleanPath(name);

    // The order is the order of trial: the name as given, then beside the image, then on the
    // image's server.
    std::vector<QString> candidates{name};
    // The image path may use either separator, so the later of the two ends the folder. A path
    // with neither gives -1 and an empty folder.
    const qsizetype cut = std::max(imagePath.lastIndexOf(u'/'), imagePath.lastIndexOf(u'\\'));
    QString folder = cut >= 0 ? imagePath.left(cut) : QString();

    // Joined to an empty folder the name would become a path from the root.
    if (!folder.isEmpty()) {
        const QString local = folder + u'/' + name;
        if (staysInside(folder, local))
            candidates.push_back(local);
    }

    if (!serverName.isEmpty()) {
        // "@..." names live in the folder of the slide's access token: /@@T/a/b gives /@@T.
        if (name.startsWith(u'@')) {
            const qsizetype token = folder.indexOf(u"/@@");
            if (token < 0) {
                folder = QStringLiteral("/");
            } else {
                // The search starts behind "/@@" to find the slash that ends the token: in
                // /@@T/a/b it is at 4, and left(4) is /@@T. With no such slash the folder already
                // ends with the token.
                const qsizetype next = folder.indexOf(u'/', token + 3);
                if (next >= 0)
                    folder = folder.left(next);
            }
        }
        if (!folder.startsWith(u'/'))
            folder.prepend(u'/');
        QString host = QStringLiteral("//") + serverName;
        // The port is held in a signed 16-bit value, so 40000 arrives as -25536; the cast restores
        // it. Port 0 is left out of the name.
        if (serverPort != 0)
            host += u':' + QString::number(static_cast<uint16_t>(serverPort));
        if (!folder.endsWith(u'/'))
            folder += u'/';
        // Both slashes are ensured above, so server "srv", port 80, folder "images" and name
        // "o.tif" give "//srv:80/images/o.tif".
        candidates.push_back(host + folder + name);
    }
    return candidates;
}

double CPindric::OverlayScaleFor(double imageMicronsPerPixel, double overlayMicronsPerPixel)
{
    if (overlayMicronsPerPixel == 0.0)
        return 1.0;
    // An image at 0.5 and an overlay at 0.25 microns per pixel give 2.0.
    const double scale = imageMicronsPerPixel / overlayMicronsPerPixel;
    // A resolution that cannot scale the zoom range (none on the slide, a negative or broken
    // one) leaves the range as it is.
    if (!std::isfinite(scale) || scale <= 0.0)
        return 1.0;
    // Ratios within two percent of 1 count as equal resolution: 0.5 / 0.495 is about 1.01 and
    // becomes exactly 1.0.
    if (scale > 0.98 && scale < 1.02)
        return 1.0;
    return scale;
}

// ---- Opening and closing ----

com::Result<bool> CPindric::TryOpenOverlay(int16_t index, const QString& path)
{
    if (path.isEmpty())
        return {com::S_OK, false};
    return overlayViewport().OpenOverlay(vpViewer(), index, path);
}

com::Result<bool> CPindric::OpenOverlayImage(int16_t& index, const QString& filepath)
{
    // An empty name returns before the close below, so the overlay now open stays. Any other name
    // closes it, even when no candidate opens afterwards.
    if (filepath.isEmpty())
        return {com::S_OK, false};
    const com::HResult closed = CloseOverlayImage(index);
    if (com::FAILED(closed))
        return {closed, false};

    CViewportCtrl& viewer = vpViewer();
    bool opened = false;
    for (const QString& candidate :
         OverlayCandidates(filepath, viewer.ImagePath(), viewer.QuenmarName(), viewer.QuenmarPort())) {
        const com::Result<bool> tried = TryOpenOverlay(index, candidate);
        // A failed result ends the search with its code; a plain false only moves on to the next
        // candidate.
        if (tried.failed())
            return {tried.hr, false};
        if (tried.value) {
            opened = true;
            break;
        }
    }

    if (opened) {
        // Set before the calls that can still fail, so that a later CloseOverlayImage does not
        // take its early return and leave the overlay open.
        overlayOpen = true;
        const com::Result<double> mpp = overlayViewport().OverlayMicronsPerPixel(viewer, index);
        if (mpp.failed())
            return {mpp.hr, false};
        overlayScale = OverlayScaleFor(viewer.MicronsPerPixel(), mpp.value);
        const com::Result<QString> depth =
            overlayViewport().GetOverlayAttribute(viewer, index, QStringLiteral("TotalDepth"));
        if (depth.failed())
            return {depth.hr, false};
        // A missing TotalDepth leaves overlayDepth unchanged.
        if (!depth.value.isEmpty())
            overlayDepth = vb::Val(depth.value);
    }

    // The zoom range, slider scale and captions follow the new overlay scale.
    setMaxZoom(MaxZoom());
    UserControl_Resize();
    if (sldrZoom) {
        // setValue emits valueChanged at once when the value differs; the guard is up for just
        // that call and marks the move as made by code, not by the user.
        sliderGuard = true;
        sldrZoom->setValue(ZoomToSlider(zoom()));
        sliderGuard = false;
    }
    UpdateZoomButtons();
    picFocus.setVisible(viewer.Is3D() && zoomVisible);
    PositionLabel(false);
    return {com::S_OK, opened};
}

com::HResult CPindric::CloseOverlayImage(int16_t& index)
{
    // Without an open overlay this is a successful no-op, which lets OpenOverlayImage call it
    // unconditionally.
    if (!overlayOpen)
        return com::S_OK;
    // Reset before MaxZoom() is asked below, so the zoom range is set for the image alone.
    overlayScale = 1.0;
    overlayOpen = false;
    CViewportCtrl& viewer = vpViewer();
    const com::HResult closed = overlayViewport().CloseOverlay(viewer, index);
    if (com::FAILED(closed))
        return closed;
    setMaxZoom(MaxZoom());
    UpdateZoomButtons();
    overlayDepth = 0.0;
    // Setting the same zoom redraws the view without the overlay.
    viewer.setZoom(viewer.Zoom());
    return com::S_OK;
}

com::Result<QString> CPindric::GetOverlayAttribute(int16_t& index, QString& Name)
{
    // Uses the same OverlayCalls object as opening, so a replacement sees attribute reads too.
    return overlayViewport().GetOverlayAttribute(vpViewer(), index, Name);
}

} // namespace pindral
