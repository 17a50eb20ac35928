#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QEvent>
#include <QSlider>

#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

constexpr int16_t kLeftButton = 1;
constexpr int16_t kRightButton = 2;
// Half the side of the dead zone around the anchor, in image pixels.
constexpr double kAutoPanDeadZone = 16.0;

// Any press on the anchor stops automatic panning.
class AnchorPressFilter : public QObject {
public:
    AnchorPressFilter(CPindric* control, QObject* parent) : QObject(parent), control_(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            control_->picAutoPan_MouseDown();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    CPindric* control_;
};

// Top-left corner of a child's window on the screen.
QPoint screenOrigin(const FormControl& c)
{
    return c.widget() ? c.widget()->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
}

} // namespace

// ---- Pointer ----

QPoint CPindric::CursorPos() const
{
    return cursorPosHook ? cursorPosHook() : QCursor::pos();
}

void CPindric::MoveCursorTo(const QPoint& screenPoint)
{
    if (cursorMoveHook) {
        cursorMoveHook(screenPoint);
        return;
    }
    // Platforms that do not let programs move the pointer ignore this; nothing depends on it.
    QCursor::setPos(screenPoint);
}

void CPindric::SetCursorPixelPos(double& BaseImagePixelX, double& BaseImagePixelY)
{
    const CViewportCtrl& viewer = vpViewer();
    const double zoom = viewer.Zoom();
    const QPoint origin = screenOrigin(picViewArea);
    const int32_t x = RoundEven(zoom * (BaseImagePixelX - viewer.ViewX()) + origin.x());
    const int32_t y = RoundEven(zoom * (BaseImagePixelY - viewer.ViewY()) + origin.y());
    MoveCursorTo(QPoint(x, y));
}

void CPindric::CenterCursor()
{
    const QPoint origin = screenOrigin(picViewArea);
    // A scale below half a twip per pixel would round to 0: count it as 1.
    const int32_t tx = std::max(RoundEven(twips_.x), 1);
    const int32_t ty = std::max(RoundEven(twips_.y), 1);
    const int32_t w = picViewArea.Width() / tx;
    const int32_t h = picViewArea.Height() / ty;
    MoveCursorTo(QPoint(origin.x() + w / 2, origin.y() + h / 2));
}

// ---- Wheel and double click ----

com::HResult CPindric::MouseWheel(int16_t Flags, int16_t zDelta, float X, float Y)
{
    (void)Flags;
    (void)X;
    (void)Y;
    if (sldrZoom) {
        // One step per call, whatever the size of the turn; the slider's change handler zooms.
        const int position = sldrZoom->value();
        if (zDelta <= 0)
            sldrZoom->setValue(std::min(position + sldrZoom->pageStep(), sldrZoom->maximum()));
        else
            sldrZoom->setValue(std::max(position - sldrZoom->pageStep(), sldrZoom->minimum()));
    }
    return AddViewToHistory(vtZoom);
}

com::HResult CPindric::vpViewer_DblClick()
{
    if (lastUpButton == kRightButton) {
        if (autoPanOn) {
            StopAutoPan();
        } else {
            float x = static_cast<float>(lastUpX);
            float y = static_cast<float>(lastUpY);
            StartAutoPanAt(x, y);
        }
        return com::S_OK;
    }
    if (lastUpButton != kLeftButton)
        return com::S_OK;
    if (navigationMode != nmPan || edgeDirection != dirNONE)
        return com::S_OK;

    const CViewportCtrl& viewer = vpViewer();
    const double viewZoom = viewer.Zoom();
    int32_t px = std::max(RoundEven(lastMouseX / viewZoom + viewer.ViewX()), 0);
    int32_t py = std::max(RoundEven(lastMouseY / viewZoom + viewer.ViewY()), 0);

    com::HResult result = com::S_OK;
    if (zoom() < 1) {
        // Full resolution on the clicked point, recorded as a jump.
        setZoom(1.0f);
        bool centered = true;
        bool addToHistory = true;
        result = SetViewEx(px, py, centered, addToHistory);
    } else {
        // Back to the last overview: skip the earlier entries at full resolution or more.
        while (CanGoBack() && zoom() >= 1) {
            const size_t previous = static_cast<size_t>(historyIndex) - 2;
            if (previous >= viewHistory.size() || !viewHistory[previous])
                break;
            setZoom(static_cast<float>(viewHistory[previous]->zoom));
            if (zoom() >= 1)
                --historyIndex;
        }
        result = GoBack();
    }
    if (com::FAILED(result))
        return result;
    CenterCursor();
    return com::S_OK;
}

// ---- Automatic panning ----

void CPindric::startAutoPan()
{
    float x = static_cast<float>(lastMouseX * twips_.x);
    float y = static_cast<float>(lastMouseY * twips_.y);
    StartAutoPanAt(x, y);
}

void CPindric::StartAutoPanAt(float& x, float& y)
{
    picAutoPan.Move(RoundEven(x - picAutoPan.Width() / 2.0), RoundEven(y - picAutoPan.Height() / 2.0),
                    picAutoPan.Width(), picAutoPan.Height());
    picAutoPan.setVisible(true);
    picAutoPan.ZOrderTop();
    autoPanOn = true;
    tmrAutoPan.start();
    if (picViewArea.widget())
        picViewArea.widget()->setCursor(ilsCursors.value(QStringLiteral("AutoPan")));
}

void CPindric::StopAutoPan()
{
    autoPanOn = false;
    picAutoPan.setVisible(false);
    tmrAutoPan.stop();
}

void CPindric::picAutoPan_MouseDown()
{
    StopAutoPan();
}

void CPindric::tmrAutoPan_Timer()
{
    if (!autoPanOn) {
        tmrAutoPan.stop();
        return;
    }
    // While an open fills the viewport's client on its thread the view is neither read nor
    // moved: the tick would race that thread. Panning goes on once the open has ended.
    if (IsOpening())
        return;
    const QWidget* anchor = picAutoPan.widget();
    if (!anchor)
        return;
    const QPoint origin = anchor->mapToGlobal(QPoint(0, 0));
    const int32_t ax = RoundEven(origin.x() + anchor->width() / 2.0);
    const int32_t ay = RoundEven(origin.y() + anchor->height() / 2.0);
    const QPoint pointer = CursorPos();

    const CViewportCtrl& viewer = vpViewer();
    const double viewZoom = viewer.Zoom();
    if (!(viewZoom > 0))
        return;
    const double dx = (pointer.x() - ax) / viewZoom;
    const double dy = (pointer.y() - ay) / viewZoom;
    if (std::abs(dx) <= kAutoPanDeadZone && std::abs(dy) <= kAutoPanDeadZone)
        return;
    // Both axes drift by a quarter of their offset, the one inside the dead zone too.
    int32_t x = RoundEven(viewer.ViewX() + dx / 4);
    int32_t y = RoundEven(viewer.ViewY() + dy / 4);
    bool centered = false;
    SetView(x, y, centered);
}

// ---- Edge scroll ----

void CPindric::tmrMouseNav_Timer()
{
    if (edgeDirection == dirNONE)
        return;
    // As automatic panning: no step while an open fills the viewport on its thread.
    if (IsOpening())
        return;
    const CViewportCtrl& viewer = vpViewer();
    const double viewZoom = viewer.Zoom();
    if (!(viewZoom > 0))
        return;
    // Screen pixels per tick; the tenfold must stay a 16-bit number. A speed of 0 stands
    // still and a negative one runs backwards, as the keyboard steps do.
    const int16_t speed = std::clamp<int16_t>(scrollSpeed, -kMaxScrollSpeed, kMaxScrollSpeed);
    const double step = (speed * 10) / viewZoom;
    int32_t x = viewer.ViewX();
    int32_t y = viewer.ViewY();
    switch (edgeDirection) {
    case dirUP:
        y = RoundEven(y - step);
        break;
    case dirDOWN:
        y = RoundEven(y + step);
        break;
    case dirLEFT:
        x = RoundEven(x - step);
        break;
    case dirRIGHT:
        x = RoundEven(x + step);
        break;
    default:
        return;
    }
    bool centered = false;
    SetView(x, y, centered);
}

// ---- Wiring ----

void CPindric::connectWheelAndAutoPan()
{
    if (wheelConnected || !vpViewer_)
        return;
    wheelConnected = true;
    // The viewport reports every wheel event, also a sideways scroll and the start and end of a
    // touchpad scroll, which carry no vertical turn; only a turn of the wheel is a wheel message.
    connect(vpViewer_, &CViewportCtrl::MouseWheel, this, [this](short flags, short delta, float x, float y) {
        if (delta != 0)
            MouseWheel(flags, delta, x, y);
    });
    connect(vpViewer_, &CViewportCtrl::DblClick, this, [this] { vpViewer_DblClick(); });
    if (QWidget* anchor = picAutoPan.widget())
        anchor->installEventFilter(new AnchorPressFilter(this, anchor));
    connect(&tmrAutoPan, &QTimer::timeout, this, [this] { tmrAutoPan_Timer(); });
    connect(&tmrMouseNav, &QTimer::timeout, this, [this] { tmrMouseNav_Timer(); });
}

} // namespace pindral
