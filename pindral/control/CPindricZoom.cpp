// Zoom, focus, transform and view position of the navigation control. The zoom, the view
// origin, the focus and the transform live in the main viewport; the control decides what to
// set and keeps the zoom and focus panels, the magnifier and the thumbnail finder in step.
#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

constexpr int32_t kDefaultSliderMax = 10000;
// Height of one zoom button: the seventh button lengthens the zoom and focus panels by it.
constexpr int32_t kZoomButtonHeight = 270;
// Images without a thumbnail are never fitted below this zoom.
constexpr double kNoThumbnailFitFloor = 0.2;
// Slide formats whose focus values are a thousand times what the read-out shows.
constexpr int16_t kCompTypeNdp = 13;
constexpr int16_t kCompTypeVms = 14;

// Watches a slider for the release of a mouse button and reports it in the control's button
// numbering (1 left, 2 right, 4 middle).
class MouseUpWatcher : public QObject {
public:
    MouseUpWatcher(QObject* parent, std::function<void(int16_t)> onUp)
        : QObject(parent), onUp_(std::move(onUp))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            int16_t button = 0;
            switch (mouse->button()) {
            case Qt::LeftButton: button = 1; break;
            case Qt::RightButton: button = 2; break;
            case Qt::MiddleButton: button = 4; break;
            default: break;
            }
            // The slider has set its value on the press or during the drag already.
            if (button != 0)
                onUp_(button);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(int16_t)> onUp_;
};

double roundToHundredths(double value)
{
    return std::nearbyint(value * 100.0) / 100.0;
}

} // namespace

// ---- Slider mapping ----

double CPindric::SliderToZoomAt(int32_t position, int32_t sliderMax, double maxZoom)
{
    const double step = sliderMax / 10.0;
    if (step == 0.0 || maxZoom == 0.0)
        return 0.0;
    const double ratio = position / step;
    double z = ratio * ratio / (100.0 / maxZoom);
    if (z > 0.2)
        z = roundToHundredths(z);
    return z;
}

int16_t CPindric::ZoomToSliderAt(double zoom, int32_t sliderMax, double maxZoom)
{
    const double root = std::sqrt(100.0 * zoom / maxZoom);
    // A zoom that gives no position (negative, NaN) sits at the bottom of the slider.
    if (std::isnan(root))
        return 0;
    const double position = std::min(static_cast<double>(sliderMax), (sliderMax / 10.0) * root);
    const int32_t rounded = RoundEven(position);
    return static_cast<int16_t>(std::clamp<int32_t>(rounded, INT16_MIN, INT16_MAX));
}

double CPindric::EffectiveMaxZoom() const
{
    return std::max(maxZoom, overlayScale);
}

double CPindric::SliderToZoom(int32_t position) const
{
    return SliderToZoomAt(position, sldrZoom ? sldrZoom->maximum() : kDefaultSliderMax, EffectiveMaxZoom());
}

int16_t CPindric::ZoomToSlider(double zoom) const
{
    return ZoomToSliderAt(zoom, sldrZoom ? sldrZoom->maximum() : kDefaultSliderMax, EffectiveMaxZoom());
}

// ---- Zoom ----

float CPindric::zoom() const
{
    return static_cast<float>(vpViewer().Zoom());
}

void CPindric::setZoom(float value)
{
    SelectOff();

    const int32_t sliderMin = sldrZoom ? sldrZoom->minimum() : 0;
    const int32_t sliderMax = sldrZoom ? sldrZoom->maximum() : kDefaultSliderMax;
    // The slider's positions are rounded to hundredths, so its lowest one may lie above the
    // fit zoom it was set from; a fit keeps its own zoom, or the image would be cut at its edges.
    double lowest = SliderToZoom(sliderMin);
    if (exactFit_)
        lowest = std::min(lowest, double(value));
    double bounded = value;
    if (!(bounded >= lowest)) // NaN too
        bounded = lowest;
    bounded = std::min(bounded, SliderToZoom(sliderMax));
    const float z = static_cast<float>(bounded);

    CViewportCtrl& viewer = vpViewer();
    if (restrict) {
        // The layout resizes the viewport to the restrict rectangle at the new zoom; hidden
        // meanwhile so it is not drawn twice.
        const bool wasVisible = !viewer.isHidden();
        if (wasVisible)
            viewer.hide();
        viewer.setZoom(z);
        // This layout follows the zoom just set: a fit it ran again would set a zoom of its
        // own, whose layout would fit again, and so on without end.
        zoomLayout_ = true;
        UserControl_Resize();
        zoomLayout_ = false;
        if (wasVisible) {
            viewer.show();
            static_cast<QWidget&>(viewer).setFocus();
            update();
        }
    } else {
        viewer.setZoom(z);
        update();
        PositionLiveNav();
        PositionThumbNav();
    }

    if (lblZoom) {
        const int16_t appMag = viewer.ImageAppMag();
        QString caption;
        if (appMag > 0 && displayMagAsX)
            caption = vb::FormatNumber(appMag * static_cast<double>(z), u"#0.0") + u'X';
        else if (viewer.Zoom() >= 1.0)
            caption = vb::FormatNumber(z, u"#0%");
        else
            caption = vb::FormatNumber(z, u"#0.0%");
        lblZoom->setText(caption);
    }

    if (sldrZoom) {
        sliderGuard = true;
        sldrZoom->setValue(ZoomToSlider(z));
        sliderGuard = false;
    }

    if (picMagnifier.Visible())
        vpMagnifier().setZoom(viewer.Zoom() * magnifierMag);

    picFocus.setVisible(viewer.Is3D() && zoomVisible);
    PositionLabel(false);
}

// ---- Fit ----

std::optional<double> CPindric::FitZoomFor(double w, double h, double cw, double ch, const TwipsScale& twips,
                                           double minZoom, double maxZoom, bool hasThumbnail)
{
    if (w == 0.0 || h == 0.0 || cw == 0.0 || ch == 0.0 || twips.x == 0.0 || twips.y == 0.0)
        return std::nullopt;
    double z = (w / h > cw / ch) ? cw / twips.x / w : ch / twips.y / h;
    z = Max(z, minZoom);
    z = Min(z, maxZoom);
    if (!hasThumbnail)
        z = Max(z, kNoThumbnailFitFloor);
    return z;
}

QVariant CPindric::CalcFitZoom()
{
    const CViewportCtrl& viewer = vpViewer();
    const double w = restrict ? restrictWidth : viewer.ImageWidth();
    const double h = restrict ? restrictHeight : viewer.ImageHeight();
    // A zoom the bounds bring down to 0 is still a fit zoom; only a missing size gives the 1.
    const std::optional<double> z = FitZoomFor(w, h, ScaleWidthTwips(), ScaleHeightTwips(), twipsScale(),
                                               minZoom, maxZoom, viewer.HasThumbnail());
    if (!z)
        return QVariant(int32_t(1));
    return QVariant(*z);
}

com::HResult CPindric::ZoomFit()
{
    const double z = CalcFitZoom().toDouble();
    if (sldrZoom) {
        // Raising the minimum may pull the value up with it; that is the fit's own doing, not
        // a zoom change by the user.
        sliderGuard = true;
        sldrZoom->setMinimum(std::min<int32_t>(ZoomToSlider(z), sldrZoom->maximum() - 1));
        sliderGuard = false;
    }
    exactFit_ = !restrict;
    setZoom(static_cast<float>(z));
    exactFit_ = false;
    // The view is centred in the viewport's size, which must be the new one also while the
    // control is not shown yet (a hidden widget hears of its resizes only when it is shown).
    CViewportCtrl& viewer = vpViewer();
    viewer.SyncViewSize();
    int32_t x = RoundEven(viewer.ImageWidth() / 2.0);
    int32_t y = RoundEven(viewer.ImageHeight() / 2.0);
    bool centred = true;
    bool addToHistory = true;
    const com::HResult hr = SetViewEx(x, y, centred, addToHistory);
    fitFlag = true;
    return hr;
}

// ---- Maximum and zoom steps ----

void CPindric::setMaxZoom(double value)
{
    vpViewer().DoLog(QStringLiteral("Pindric: MaxZoom set to ") + QString::number(value, 'g', 15));
    maxZoom = value;

    const double effective = EffectiveMaxZoom();
    int32_t grow = 0;
    if (effective > 1.0) {
        zoomPresets = {0.05, 0.1, 0.2, 0.25, 0.5, 1.0, effective};
        lastZoomStep = 6;
        if (!cmdZoom[6].Visible()) {
            grow = kZoomButtonHeight;
            cmdZoom[6].setVisible(true);
        }
    } else {
        zoomPresets = {0.05, 0.1, 0.2, 0.25, 0.5, 1.0};
        lastZoomStep = 5;
        if (cmdZoom[6].Visible()) {
            grow = -kZoomButtonHeight;
            cmdZoom[6].setVisible(false);
        }
    }
    if (grow != 0) {
        picZoom.setHeight(picZoom.Height() + grow);
        sldrZoomPlace.setHeight(sldrZoomPlace.Height() + grow);
        picFocus.setHeight(picFocus.Height() + grow);
        sldrFocusPlace.setHeight(sldrFocusPlace.Height() + grow);
        lblZoomPlace.setTop(lblZoomPlace.Top() + grow);
        lblFocusPlace.setTop(lblFocusPlace.Top() + grow);
    }

    if (picZoom.widget())
        picZoom.widget()->update();
    PositionLabel(false);
    update();
}

void CPindric::UpdateZoomButtons()
{
    const int16_t appMag = vpViewer().ImageAppMag();
    const int last = std::min<int>(lastZoomStep, static_cast<int>(zoomPresets.size()) - 1);
    for (int i = 0; i <= last && i < 7; ++i) {
        auto* button = qobject_cast<QPushButton*>(cmdZoom[i].widget());
        if (!button)
            continue;
        const double step = zoomPresets[static_cast<size_t>(i)];
        QString caption;
        if (appMag > 0 && displayMagAsX) {
            const double mag = step * appMag;
            const bool whole = RoundEven(mag * 10.0) % 10 == 0;
            caption = vb::FormatNumber(mag, whole ? u"#0" : u"#0.0") + u'X';
        } else {
            caption = vb::FormatNumber(step, u"#0%");
        }
        button->setText(caption);
    }
}

double CPindric::NominalMicronsPerPixelOf(double mpp)
{
    if (mpp == 0.0)
        return 0.5;
    if (mpp >= 0.23 && mpp <= 0.251)
        return 0.25;
    if (mpp >= 0.46 && mpp <= 0.51)
        return 0.5;
    return roundToHundredths(mpp);
}

double CPindric::NominalMicronsPerPixel() const
{
    return NominalMicronsPerPixelOf(vpViewer().MicronsPerPixel());
}

// ---- Focus ----

double CPindric::focus() const
{
    return vpViewer().Focus();
}

void CPindric::setFocus(double value)
{
    CViewportCtrl& viewer = vpViewer();
    viewer.setFocus(value);
    vpMagnifier().setFocus(value);

    // Moving the slider runs its change handler at once, which sets the focus again on a
    // whole slider step (and raises its own FocusChanged first).
    if (sldrFocus)
        sldrFocus->setValue(RoundEven(-viewer.Focus() * 100.0));

    if (lblFocus) {
        double shown = viewer.Focus();
        const int32_t depth = viewer.ImageDepth();
        if (depth >= 2)
            shown = shown * depth / 2.0;
        else if (overlayDepth > 1.0)
            shown = shown * RoundEven(overlayDepth) / 2.0;
        const int16_t compType = viewer.ImageCompType();
        if (compType == kCompTypeNdp || compType == kCompTypeVms)
            shown = shown / 1000.0;
        lblFocus->setText(vb::FormatNumber(shown, u"0.000"));
    }

    emit FocusChanged(value);
}

// ---- Transform ----

int32_t CPindric::transform() const
{
    return vpViewer().Transform();
}

com::HResult CPindric::setTransform(int32_t& value)
{
    vpViewer().setTransform(value);
    if (fitFlag) {
        const com::HResult hr = ZoomFit();
        if (com::FAILED(hr))
            return hr;
    }
    vpMagnifier().setTransform(value);

    if (trackMapping && !mapping && TrackAnnotation())
        RecordTrackView(vtNext, TimeOfDay() - lastViewTime);
    RefreshThumbnailPicture();

    PositionThumbnail();
    return AddViewToHistory(vtJump);
}

QVariant CPindric::TransformPoint(double& X, double& Y)
{
    vpViewer().TransformPoint(X, Y);
    return QVariant();
}

QVariant CPindric::UnTransformPoint(double& X, double& Y)
{
    vpViewer().UnTransformPoint(X, Y);
    return QVariant();
}

void CPindric::TransformPixel(int32_t& X, int32_t& Y)
{
    double x = X;
    double y = Y;
    vpViewer().TransformPoint(x, y);
    X = RoundEven(x);
    Y = RoundEven(y);
}

void CPindric::UnTransformPixel(int32_t& X, int32_t& Y)
{
    double x = X;
    double y = Y;
    vpViewer().UnTransformPoint(x, y);
    X = RoundEven(x);
    Y = RoundEven(y);
}

// ---- Restrict rectangle ----

void CPindric::setRestrict(bool value)
{
    restrict = value;
    UserControl_Resize();
}

void CPindric::setRestrictLeft(int32_t value)
{
    restrictLeft = value;
    UserControl_Resize();
}

void CPindric::setRestrictTop(int32_t value)
{
    restrictTop = value;
    UserControl_Resize();
}

void CPindric::setRestrictWidth(int32_t value)
{
    restrictWidth = value;
    UserControl_Resize();
}

void CPindric::setRestrictHeight(int32_t value)
{
    restrictHeight = value;
    UserControl_Resize();
}

// ---- View position ----

void CPindric::SetView(int32_t& X, int32_t& Y, bool& bCentered)
{
    SelectOff();

    const double z = zoom();
    int64_t x = X;
    int64_t y = Y;
    if (bCentered) {
        x = RoundEven(X - (vpViewerPlace.Width() / 2.0 / twipsScale().x) / z);
        y = RoundEven(Y - (vpViewerPlace.Height() / 2.0 / twipsScale().y) / z);
    }

    if (restrict) {
        const int64_t viewWidth = TwipsToImagePixels(vpViewerPlace.Width(), z, 1);
        const int64_t viewHeight = TwipsToImagePixels(vpViewerPlace.Height(), z, 2);
        const int64_t right = int64_t(restrictLeft) + restrictWidth;
        const int64_t bottom = int64_t(restrictTop) + restrictHeight;
        if (x + viewWidth > right)
            x = right - viewWidth;
        if (y + viewHeight > bottom)
            y = bottom - viewHeight;
        x = std::max<int64_t>(x, restrictLeft);
        y = std::max<int64_t>(y, restrictTop);
    }

    const auto x32 = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    const auto y32 = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    vpViewer().SetViewXY(x32, y32);
    if (!magnifierHeld)
        vpMagnifier().SetViewXY(x32, y32);
}

com::HResult CPindric::SetViewEx(int32_t& X, int32_t& Y, bool& bCentered, bool& bAddViewToHistory)
{
    SetView(X, Y, bCentered);
    if (bAddViewToHistory)
        return AddViewToHistory(vtJump);
    return com::S_OK;
}

int32_t CPindric::viewX() const
{
    return vpViewer().ViewX();
}

void CPindric::setViewX(int32_t value)
{
    vpViewer().setViewX(value);
}

int32_t CPindric::viewY() const
{
    return vpViewer().ViewY();
}

void CPindric::setViewY(int32_t value)
{
    vpViewer().setViewY(value);
}

int32_t CPindric::ViewWidth() const
{
    return vpViewer().ViewWidth();
}

int32_t CPindric::ViewHeight() const
{
    return vpViewer().ViewHeight();
}

// ---- Navigation settings ----

void CPindric::setNavigationMode(EnumNavModes value)
{
    edgeDirection = dirNONE;
    navigationMode = value;
    draggingRegion = value == nmDragRegion && allowDragRegion;
}

void CPindric::setPanDirection(int16_t value)
{
    panDirection = (value == 0 || value == 1) ? value : int16_t(0);
}

// ---- Zoom and focus panels ----

void CPindric::cmdZoom_Click(int index)
{
    if (index < 0 || index >= static_cast<int>(zoomPresets.size()))
        return;
    setZoom(static_cast<float>(zoomPresets[static_cast<size_t>(index)]));
    fitFlag = false;
    AddViewToHistory(vtJump);
}

void CPindric::cmdFit_Click()
{
    ZoomFit();
}

void CPindric::sldrZoom_Change()
{
    // The lowest zoom is the fit: the whole slide in view, not the corner the old centre keeps.
    if (!sliderGuard && sldrZoom && !restrict && sldrZoom->value() == sldrZoom->minimum()) {
        ZoomFit();
        return;
    }
    if (!sliderGuard && sldrZoom)
        setZoom(static_cast<float>(SliderToZoom(sldrZoom->value())));
    fitFlag = false;
}

void CPindric::sldrZoom_Scroll()
{
    if (!sliderGuard && sldrZoom)
        setZoom(static_cast<float>(SliderToZoom(sldrZoom->value())));
}

void CPindric::sldrZoom_MouseUp(int16_t button)
{
    if (button == 1)
        AddViewToHistory(vtZoom);
}

void CPindric::sldrFocus_Change()
{
    if (sldrFocus)
        setFocus(-sldrFocus->value() / 100.0);
}

void CPindric::sldrFocus_Scroll()
{
    sldrFocus_Change();
}

void CPindric::sldrFocus_MouseUp(int16_t button)
{
    if (button == 1)
        AddViewToHistory(vtFocus);
}

void CPindric::ConnectZoomControls()
{
    if (zoomControlsConnected || !sldrZoom || !sldrFocus)
        return;
    zoomControlsConnected = true;

    for (int i = 0; i < 7; ++i) {
        if (auto* button = qobject_cast<QPushButton*>(cmdZoom[i].widget()))
            connect(button, &QPushButton::clicked, this, [this, i] { cmdZoom_Click(i); });
    }
    if (auto* button = qobject_cast<QPushButton*>(cmdFit.widget()))
        connect(button, &QPushButton::clicked, this, [this] { cmdFit_Click(); });

    // A value change while the thumb is dragged is a scroll step; any other change (keys,
    // page clicks, a set by program) and the end of a drag are changes.
    // Raising the minimum above the value pulls the value up: that re-bound is no change of
    // the zoom (it would end the fit mode that the layout is about to refit).
    connect(sldrZoom, &QSlider::rangeChanged, this, [this](int min, int max) {
        const int v = sldrZoom->value();
        zoomRangeRebound = v < min || v > max;
    });
    connect(sldrZoom, &QSlider::valueChanged, this, [this] {
        if (zoomRangeRebound) {
            zoomRangeRebound = false;
            return;
        }
        if (sldrZoom->isSliderDown())
            sldrZoom_Scroll();
        else
            sldrZoom_Change();
    });
    connect(sldrZoom, &QSlider::sliderReleased, this, [this] { sldrZoom_Change(); });
    sldrZoom->installEventFilter(new MouseUpWatcher(this, [this](int16_t b) { sldrZoom_MouseUp(b); }));

    connect(sldrFocus, &QSlider::valueChanged, this, [this] {
        if (sldrFocus->isSliderDown())
            sldrFocus_Scroll();
        else
            sldrFocus_Change();
    });
    connect(sldrFocus, &QSlider::sliderReleased, this, [this] { sldrFocus_Change(); });
    sldrFocus->installEventFilter(new MouseUpWatcher(this, [this](int16_t b) { sldrFocus_MouseUp(b); }));
}

} // namespace pindral
