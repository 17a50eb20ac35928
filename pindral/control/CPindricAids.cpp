// Display aids of the navigation control: the floating panels the host switches on and off
// (magnifier, thumbnail navigator, label, zoom and focus, image-quality label, colour-management
// indicator, progress bar), the marker and cross hair over the main view, axes and grid, gamma
// tables, snapshots and logging.
#include "pindral/control/CPindric.h"

#include <algorithm>

#include <QBrush>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>

#include "imagelib/client/cKov.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

constexpr int kCacheMapIntervalMs = 333;
const QString kZStack = QStringLiteral("ZStack");
const QString kImageType = QStringLiteral("IMAGETYPE");

void showPicture(const FormControl& holder, const QImage& picture)
{
    if (ImageWidget* image = imageOf(holder))
        image->setPicture(picture);
}

// A picture box shows its picture from the top-left corner, over its back colour.
void showOnPictureBox(const FormControl& box, const QImage& picture)
{
    if (ImageWidget* image = imageOf(box)) {
        image->setPicture(picture);
        return;
    }
    QWidget* widget = box.widget();
    if (!widget)
        return;
    QPalette surface = widget->palette();
    surface.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(picture)));
    widget->setPalette(surface);
    widget->setAutoFillBackground(true);
}

// The overlay image's attribute (overlay 0), empty while no overlay is open.
QString overlayAttribute(const CViewportCtrl& viewport, const QString& name)
{
    const std::optional<std::string> value =
        viewport.overlayClient().GetAttribute(name.toUtf8().constData());
    return value ? QString::fromStdString(*value) : QString();
}

// The viewed-area map of the track for the thumbnail; null while none can be drawn.
QImage viewedAreaMap(const CPindric& control)
{
    return control.TrackMap();
}

// The main viewport's snapshot of its view into a file, and of its view as data.
bool viewportSnapshot(CViewportCtrl& viewport, const QString& fileName)
{
    return viewport.Snapshot(fileName);
}

QString viewportSnapdata(CViewportCtrl& viewport, int32_t doAnnotations)
{
    return viewport.Snapdata(doAnnotations);
}

} // namespace

// ---- Magnifier ----

bool CPindric::MagnifierVisible() const
{
    return picMagnifier.Visible();
}

void CPindric::setMagnifierVisible(bool v)
{
    if (v)
        vpMagnifier().setZoom(vpViewer().Zoom() * magnifierMag);
    magnifierVisible = v;
    const bool shown = v && vpViewer().ImageWidth() > 0;
    picMagnifier.setVisible(shown);
    shpMagnifierWhite.setVisible(shown);
}

void CPindric::setMagnifierMag(float m)
{
    magnifierMag = m;
    vpMagnifier().setZoom(vpViewer().Zoom() * m);
}

// ---- Thumbnail navigator ----

void CPindric::setThumbnailVisible(bool v)
{
    thumbnailVisible = v;
    const bool shown = v && vpViewer().HasThumbnail();
    picThumbNail.setVisible(shown);
    shpThumbNailWhite.setVisible(shown);
}

com::HResult CPindric::RefreshThumbnailPicture()
{
    if (trackMapping && !mapping) {
        showViewedAreaMap();
        return com::S_OK;
    }
    bool mruMap = mapping;
    const com::Result<QImage> picture = Thumbnail(mruMap);
    if (picture.failed())
        return picture.hr;
    showPicture(imgThumbNail, picture.value);
    return com::S_OK;
}

void CPindric::showViewedAreaMap()
{
    // No map without a thumbnail to draw it on; the picture then stays as it is.
    const QImage map = viewedAreaMap(*this);
    if (!map.isNull())
        showPicture(imgThumbNail, map);
}

bool CPindric::Mapping()
{
    if (!mapping && trackMapping)
        showViewedAreaMap();
    return mapping;
}

com::HResult CPindric::setMapping(bool v)
{
    mapping = v;
    tmrCacheMap.setInterval(kCacheMapIntervalMs);
    connect(&tmrCacheMap, &QTimer::timeout, this, &CPindric::tmrCacheMap_Timer, Qt::UniqueConnection);
    if (v)
        tmrCacheMap.start();
    else
        tmrCacheMap.stop();
    bool mruMap = v;
    const com::Result<QImage> picture = Thumbnail(mruMap);
    if (picture.failed())
        return picture.hr;
    showPicture(imgThumbNail, picture.value);
    return com::S_OK;
}

void CPindric::tmrCacheMap_Timer()
{
    // While an open fills the viewport's client on its thread the map is not read: the tick
    // would race that thread, and the open loads the new image's picture when it ends.
    if (IsOpening())
        return;
    // A tick has no caller to report to: a picture the viewport cannot give leaves the old one.
    bool mruMap = mapping;
    const com::Result<QImage> picture = Thumbnail(mruMap);
    if (picture.succeeded())
        showPicture(imgThumbNail, picture.value);
}

// ---- Label and macro picture ----

void CPindric::setLabelVisible(bool v)
{
    labelVisible = v;
    picLabel.setVisible(v && (vpViewer().HasMacro() || vpViewer().HasLabel()));
}

int16_t CPindric::LabelTransform() const
{
    return vpViewer().LabelTransform();
}

int16_t CPindric::MacroTransform() const
{
    return vpViewer().MacroTransform();
}

com::HResult CPindric::setLabelTransform(int16_t t)
{
    return turnLabelPanel(t, vpViewer().LabelTransform(), &CViewportCtrl::setLabelTransform, &CPindric::LabelImage);
}

com::HResult CPindric::setMacroTransform(int16_t t)
{
    return turnLabelPanel(t, vpViewer().MacroTransform(), &CViewportCtrl::setMacroTransform, &CPindric::MacroImage);
}

// The label and the macro picture turn the same way: the viewport keeps the orientation, the
// panel shows the turned picture while an image is open.
com::HResult CPindric::turnLabelPanel(int16_t t, int16_t current, void (CViewportCtrl::*store)(int16_t),
                                      com::Result<QImage> (CPindric::*picture)() const)
{
    if (t == current)
        return com::S_OK;
    (vpViewer().*store)(t);
    if (vpViewer().ImageWidth() > 0) {
        const com::Result<QImage> turned = (this->*picture)();
        if (turned.failed())
            return turned.hr;
        reloadLabelPicture(turned.value);
    }
    PositionLabel(true);
    emit LabelTransformChanged();
    return com::S_OK;
}

void CPindric::reloadLabelPicture(const QImage& picture)
{
    // Loaded unstretched, so that the picture's own proportions reach the layout, then
    // stretched over the panel again.
    ImageWidget* image = imageOf(imgLabel);
    if (!image)
        return;
    image->setStretch(false);
    image->setPicture(picture);
    image->setStretch(true);
}

// ---- Zoom and focus panels ----

void CPindric::setZoomVisible(bool v)
{
    zoomVisible = v;
    picZoom.setVisible(v);
    picFocus.setVisible(v && vpViewer().Is3D());
    PositionLabel(false);
}

// ---- Axes and grid ----

bool CPindric::axesVisible() const
{
    return vpViewer().AxesVisible();
}

void CPindric::setAxesVisible(bool v)
{
    vpViewer().setAxesVisible(v);
    PlacePanelsForAxes();
}

int16_t CPindric::AxesType() const
{
    return vpViewer().AxesType();
}

void CPindric::setAxesType(int16_t v)
{
    vpViewer().setAxesType(v);
    PlacePanelsForAxes();
}

bool CPindric::GridVisible() const
{
    return vpViewer().GridVisible();
}

void CPindric::setGridVisible(bool v)
{
    vpViewer().setGridVisible(v);
}

// ---- Marker and cross hair ----

std::optional<QPoint> CPindric::ImagePointToViewTwips(double X, double Y) const
{
    const CViewportCtrl& viewer = vpViewer();
    const int32_t viewWidth = viewer.ViewWidth();
    const int32_t viewHeight = viewer.ViewHeight();
    if (viewWidth <= 0 || viewHeight <= 0)
        return std::nullopt;
    const int32_t width = vpViewerPlace.Width();
    const int32_t height = vpViewerPlace.Height();
    const int32_t px = RoundEven(double(width) * (X - viewer.ViewX()) / viewWidth);
    const int32_t py = RoundEven(double(height) * (Y - viewer.ViewY()) / viewHeight);
    return QPoint(std::clamp(px, 0, std::max(width, 0)), std::clamp(py, 0, std::max(height, 0)));
}

bool CPindric::MarkerVisible() const
{
    return shpMarker.Visible();
}

void CPindric::setMarkerVisible(bool& v)
{
    shpMarker.setVisible(v);
}

int32_t CPindric::MarkerWidth() const
{
    return shpMarker.Width();
}

void CPindric::setMarkerWidth(int32_t& w)
{
    shpMarker.Move(shpMarker.Left(), shpMarker.Top(), w, w);
    if (twipsScale().x > 0) {
        if (ShapeWidget* shape = shapeOf(shpMarker))
            shape->setBorderWidth(RoundEven(w / twipsScale().x / 3.0));
    }
}

QVariant CPindric::SetMarkerPos(int32_t& X, int32_t& Y)
{
    const std::optional<QPoint> point = ImagePointToViewTwips(X, Y);
    if (!point)
        return {};
    const int32_t width = shpMarker.Width();
    const int32_t height = shpMarker.Height();
    shpMarker.Move(RoundEven(point->x() - width / 2.0), RoundEven(point->y() - height / 2.0), width,
                   height);
    return {};
}

bool CPindric::CrossHairVisible() const
{
    return CrossHairVert.Visible();
}

void CPindric::setCrossHairVisible(bool& v)
{
    CrossHairHoriz.setVisible(v);
    CrossHairVert.setVisible(v);
}

QVariant CPindric::SetCrossHairPos(int32_t& X, int32_t& Y)
{
    const std::optional<QPoint> point = ImagePointToViewTwips(X, Y);
    if (!point)
        return {};
    const int32_t px = point->x();
    const int32_t py = point->y();
    CrossHairVert.Move(px, py - crossHairHalfHeight, px, py + crossHairHalfHeight);
    CrossHairHoriz.Move(px - crossHairHalfWidth, py, px + crossHairHalfWidth, py);
    return {};
}

// ---- Image-quality set label ----

void CPindric::IQOnImageText(QString& setName, bool& bEnable)
{
    picIQ.setVisible(bEnable);
    if (lblIQ)
        lblIQ->setText(QStringLiteral("IQ: ") + setName);
    PositionStatusPanels();
}

// ---- Colour management ----

void CPindric::UpdateICMIndicator()
{
    if (vpViewer().SourceProfileName().isEmpty()) {
        picICM.setVisible(false);
        return;
    }
    const FormControl& source = vpViewer().ICM() ? imgICM : imgICMSlash;
    if (const ImageWidget* picture = imageOf(source))
        showOnPictureBox(picICM, picture->picture());
    picICM.setVisible(true);
}

bool CPindric::ICMState() const
{
    return vpViewer().ICM();
}

com::HResult CPindric::setICMState(bool& v)
{
    vpViewer().setICM(v);
    vpMagnifier().setICM(v);
    const com::HResult hr = RefreshThumbnailPicture();
    if (com::FAILED(hr))
        return hr;
    UpdateICMIndicator();
    return com::S_OK;
}

bool CPindric::TargetProfile(const QString& FileName)
{
    // Only the main viewport's answer counts.
    vpMagnifier().SetTargetProfilePath(FileName);
    return vpViewer().SetTargetProfilePath(FileName);
}

bool CPindric::FalseColor() const
{
    return vpViewer().FalseColor();
}

com::HResult CPindric::setFalseColor(bool& v)
{
    vpViewer().setFalseColor(v);
    vpMagnifier().setFalseColor(v);
    return RefreshThumbnailPicture();
}

int32_t CPindric::FalseHue() const
{
    return vpViewer().FalseHue();
}

com::HResult CPindric::setFalseHue(int32_t& v)
{
    vpViewer().setFalseHue(v);
    vpMagnifier().setFalseHue(v);
    return RefreshThumbnailPicture();
}

// ---- Progressive rendering ----

void CPindric::setProgressiveRendering(bool& v)
{
    progressiveRendering = v;
    vpViewer().setProgressiveRendering(v);
    vpMagnifier().setProgressiveRendering(v);
    if (pbarView)
        pbarView->setVisible(v);
    if (!v)
        picProgress.setVisible(false);
}

// ---- Gamma ----

void CPindric::SetGamma(const QString& r, const QString& G, const QString& b)
{
    vpViewer().SetGamma(r, G, b);
    vpMagnifier().SetGamma(r, G, b);
    vpViewer().SetOverlayGamma(r, G, b);
}

void CPindric::SetGammaZ(const QString& r, const QString& G, const QString& b, const QString& RZ,
                         const QString& GZ, const QString& BZ)
{
    if (vpViewer().GetAttribute(kImageType) == kZStack) {
        vpViewer().SetGamma(RZ, GZ, BZ);
        vpMagnifier().SetGamma(RZ, GZ, BZ);
    } else {
        vpViewer().SetGamma(r, G, b);
        vpMagnifier().SetGamma(r, G, b);
    }
    if (overlayAttribute(vpViewer(), kImageType) == kZStack)
        vpViewer().SetOverlayGamma(RZ, GZ, BZ);
    else
        vpViewer().SetOverlayGamma(r, G, b);
}

com::HResult CPindric::SetGammaZBytes(QByteArray& r, QByteArray& G, QByteArray& b, QByteArray& RZ,
                                      QByteArray& GZ, QByteArray& BZ)
{
    // The viewports copy a whole table from each array: a shorter one would be read past its end.
    for (const QByteArray* table : {&r, &G, &b, &RZ, &GZ, &BZ}) {
        if (table->size() != kGammaTableSize)
            return com::fail(com::E_INVALIDARG, QStringLiteral("A gamma table must hold 256 bytes"));
    }
    if (vpViewer().GetAttribute(kImageType) == kZStack) {
        vpViewer().SetGammaBytes(RZ, GZ, BZ);
        vpMagnifier().SetGammaBytes(RZ, GZ, BZ);
    } else {
        vpViewer().SetGammaBytes(r, G, b);
        vpMagnifier().SetGammaBytes(r, G, b);
    }
    if (overlayAttribute(vpViewer(), kImageType) == kZStack)
        vpViewer().SetOverlayGammaBytes(RZ, GZ, BZ);
    else
        vpViewer().SetOverlayGammaBytes(r, G, b);
    return com::S_OK;
}

QString CPindric::GetGammaR() const
{
    return vpViewer().GetGammaR();
}

QString CPindric::GetGammaG() const
{
    return vpViewer().GetGammaG();
}

QString CPindric::GetGammaB() const
{
    return vpViewer().GetGammaB();
}

// ---- Snapshot ----

bool CPindric::Snapshot(const QString& FileName)
{
    const QString ending = FileName.right(4);
    if (ending == QLatin1String(".tif")) {
        vpViewer().setSnapCompType(kov_c_none);
    } else if (ending == QLatin1String(".jpg")) {
        vpViewer().setSnapCompType(kov_c_jpg_kvd);
        vpViewer().setSnapCompQuality(70);
    } else {
        Beep();
        return false;
    }
    return viewportSnapshot(vpViewer(), FileName);
}

QString CPindric::SnapData(int32_t& doAnnotations)
{
    return viewportSnapdata(vpViewer(), doAnnotations);
}

// ---- Logging ----

void CPindric::setLog(bool v)
{
    logOn = v;
    vpViewer().setLog(v);
    vpMagnifier().setLog(v);
}

QString CPindric::LogPath() const
{
    return vpViewer().LogPath();
}

void CPindric::setLogPath(QString& path)
{
    vpViewer().setLogPath(path);
    vpMagnifier().setLogPath(path);
}

void CPindric::DoLog(QString& message)
{
    vpViewer().DoLog(message);
}

} // namespace pindral
