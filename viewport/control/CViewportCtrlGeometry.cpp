// View geometry of the viewport control: position, zoom, focus and orientation of the view,
// the mapping between image and display pixels, the redraw after a view change with the motion
// hint for the main client, the overlay client's view, resize and the wheel.
#include "viewport/control/CViewportCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QResizeEvent>
#include <QWheelEvent>

#include "client/cKov.h"

namespace {

// Truncates toward zero and keeps the result within int: 2.7 gives 2, -2.7 gives -2, and 3e9 gives
// 2147483647.
int clampToInt(double v)
{
    // NaN and the infinities become 0. This has to come before the clamp, which lets NaN through,
    // and converting NaN to int is undefined.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Adds 0.5 to a positive and -0.5 to a negative value, then truncates.
int roundHalfAway(double v)
{
    // 2.5 becomes 3.0 and gives 3, and -2.5 becomes -3.0 and gives -3, so positions on either side
    // of zero round alike.
    return clampToInt(v >= 0 ? v + 0.5 : v - 0.5);
}

} // namespace

// ---- View position, zoom and focus ----

int32_t CViewportCtrl::ViewX() const
{
    // The client keeps its position in display pixels at the current zoom, while hosts work in
    // image pixels: 300 at zoom 0.25 is reported as 1200.
    return roundHalfAway(mainClient_->GetViewX() / mainClient_->GetZoom());
}

int32_t CViewportCtrl::ViewY() const
{
    return roundHalfAway(mainClient_->GetViewY() / mainClient_->GetZoom());
}

// Takes image pixels. Below zoom 1 several values fall on the same display pixel, so a value may
// read back changed: 1001 at zoom 0.25 is stored as 250 and read as 1000.
void CViewportCtrl::setViewX(int32_t value)
{
    mainClient_->SetViewX(roundHalfAway(value * mainClient_->GetZoom()));
    // The overlay has to follow before UpdateView, which may repaint at once and would otherwise
    // draw it at the old position.
    if (overlayVisible_)
        SyncOverlayView();
    UpdateView();
    emit ViewChanged(0);
}

void CViewportCtrl::setViewY(int32_t value)
{
    mainClient_->SetViewY(roundHalfAway(value * mainClient_->GetZoom()));
    if (overlayVisible_)
        SyncOverlayView();
    UpdateView();
    emit ViewChanged(0);
}

// Moves both axes in one step, so there is one redraw and one ViewChanged; setViewX followed by
// setViewY would give two of each and show the view halfway.
void CViewportCtrl::SetViewXY(int32_t x, int32_t y)
{
    const double z = mainClient_->GetZoom();
    mainClient_->SetViewXY(roundHalfAway(x * z), roundHalfAway(y * z));
    if (overlayVisible_)
        SyncOverlayView();
    UpdateView();
    emit ViewChanged(0);
}

double CViewportCtrl::Zoom() const
{
    return mainClient_->GetZoom();
}

void CViewportCtrl::setZoom(double value)
{
    mainClient_->SetZoom(value);
    if (overlayVisible_)
        SyncOverlayView();
    // Pixels drawn at the old zoom can't be scrolled into place. With the origin unknown,
    // UpdateView redraws the whole window and then records the new origin.
    viewOriginKnown_ = false;
    invalidateViewBuffer();
    UpdateView();
    emit ViewChanged(0);
}

double CViewportCtrl::Focus() const
{
    // The overlay's focus is reported only when it alone has several planes; in every other case
    // the main image decides.
    if (overlayClient_->IsMultiPlane() && !mainClient_->IsMultiPlane())
        return overlayClient_->GetFocus();
    return mainClient_->GetFocus();
}

void CViewportCtrl::setFocus(double value)
{
    mainClient_->SetFocus(value);
    overlayClient_->SetFocus(value);
    if (overlayVisible_)
        SyncOverlayView();
    if (mainClient_->IsMultiPlane())
        invalidateViewBuffer();
    // A new focus leaves the view position as it was. With a known origin UpdateView would find a
    // move of 0,0 and draw nothing, so the origin is forgotten first.
    viewOriginKnown_ = false;
    UpdateView();
    emit ViewChanged(0);
}

// ---- Display switches ----

bool CViewportCtrl::ViewClip() const
{
    // The client's switch is a number, 1 for on and 2 for off; a value other than 1 reads as off.
    return mainClient_->GetViewClip() == 1;
}

void CViewportCtrl::setViewClip(bool value)
{
    mainClient_->SetViewClip(value ? 1 : 2);
}

bool CViewportCtrl::SeamHighlight() const
{
    return mainClient_->GetSeamHighlight();
}

void CViewportCtrl::setSeamHighlight(bool value)
{
    mainClient_->SetSeamHighlight(value);
    overlayClient_->SetSeamHighlight(value);
    invalidateViewBuffer();
    // The view does not move here, so UpdateView could take it for a scroll by nothing; the window
    // is invalidated directly instead.
    invalidateAll();
}

bool CViewportCtrl::PixelSmooth() const
{
    return mainClient_->GetPixelSmooth();
}

void CViewportCtrl::setPixelSmooth(bool value)
{
    mainClient_->SetPixelSmooth(value);
    overlayClient_->SetPixelSmooth(value);
    invalidateViewBuffer();
    invalidateAll();
}

bool CViewportCtrl::Interpolate() const
{
    return mainClient_->GetInterpolate();
}

void CViewportCtrl::setInterpolate(bool value)
{
    mainClient_->SetInterpolate(value);
    overlayClient_->SetInterpolate(value);
}

// ---- Sizes ----

int32_t CViewportCtrl::ImageWidth() const
{
    return mainClient_->GetImageWidth();
}

int32_t CViewportCtrl::ImageHeight() const
{
    return mainClient_->GetImageHeight();
}

int32_t CViewportCtrl::ViewWidth() const
{
    // Rounds up, so that an image pixel shown only in part counts: 1000 display pixels at zoom 3
    // are 333.33 image pixels and give 334, while 500 at zoom 0.5 stay exactly 1000.
    return clampToInt(mainClient_->GetViewWidth() / mainClient_->GetZoom() + 0.99999);
}

int32_t CViewportCtrl::ViewHeight() const
{
    return clampToInt(mainClient_->GetViewHeight() / mainClient_->GetZoom() + 0.99999);
}

// ---- Orientation ----

int32_t CViewportCtrl::Transform() const
{
    return mainClient_->GetTransform();
}

// Keeps the image point in the middle of the window there while the image turns or flips under it.
void CViewportCtrl::setTransform(int32_t value)
{
    int cx = ViewX() + ViewWidth() / 2;
    int cy = ViewY() + ViewHeight() / 2;
    // Must run before SetTransform, because it undoes whichever transform is current.
    // CenterOnImagePoint below then applies the new one to the same point, and through SetViewXY
    // also emits ViewChanged.
    UnTransformPointInt(cx, cy);
    mainClient_->SetTransform(value);
    overlayClient_->SetTransform(value);
    CenterOnImagePoint(cx, cy);
    PlaceOverlay();
    // The calls above went through UpdateView, which marks the origin as known, so it is cleared
    // only after them.
    viewOriginKnown_ = false;
    invalidateViewBuffer();
    invalidateAll();
}

// Maps a point of the unturned image to the displayed one. 0 to 3 are quarter turns clockwise, 4
// to 7 include a mirroring, and odd values swap the axes. w and h are the sides of the displayed
// image: an image of 1000 x 600 under transform 1 shows as 600 x 1000, and the point 100,50 goes
// to 600 - 50 = 550 and 100.
void CViewportCtrl::TransformXY(double& x, double& y) const
{
    const double w = ImageWidth(), h = ImageHeight();
    // Both inputs are copied first, since x is overwritten before y is computed.
    const double ix = x, iy = y;
    switch (Transform()) {
    case 0: break;
    case 1: x = w - iy; y = ix; break;
    case 2: x = w - ix; y = h - iy; break;
    case 3: x = iy; y = h - ix; break;
    case 4: y = h - iy; break;
    case 5: x = w - iy; y = h - ix; break;
    case 6: x = w - ix; break;
    case 7: x = iy; y = ix; break;
    default: break;
    }
}

// The exact inverse of TransformXY under the same transform, so a change to one case needs the
// matching change in the other. With w = 600 and transform 1, the point 550,100 goes back to x =
// 100 and y = 600 - 550 = 50.
void CViewportCtrl::UnTransformXY(double& x, double& y) const
{
    const double w = ImageWidth(), h = ImageHeight();
    const double dx = x, dy = y;
    switch (Transform()) {
    case 0: break;
    case 1: x = dy; y = w - dx; break;
    case 2: x = w - dx; y = h - dy; break;
    case 3: x = h - dy; y = dx; break;
    case 4: y = h - dy; break;
    case 5: x = h - dy; y = w - dx; break;
    case 6: x = w - dx; break;
    case 7: x = dy; y = dx; break;
    default: break;
    }
}

void CViewportCtrl::TransformPointInt(int& x, int& y) const
{
    double dx = x, dy = y;
    TransformXY(dx, dy);
    x = clampToInt(dx);
    y = clampToInt(dy);
}

void CViewportCtrl::UnTransformPointInt(int& x, int& y) const
{
    double dx = x, dy = y;
    UnTransformXY(dx, dy);
    x = clampToInt(dx);
    y = clampToInt(dy);
}

// Takes a point of the unturned image. With a view 1000 image pixels wide, a point at displayed x
// 5000 puts the left edge at 4500.
void CViewportCtrl::CenterOnImagePoint(int x, int y)
{
    const int t = Transform();
    // No mapping exists for other values, so the view goes to the top left corner.
    if (t < 0 || t > 7) {
        SetViewXY(0, 0);
        return;
    }
    TransformPointInt(x, y);
    SetViewXY(x - ViewWidth() / 2, y - ViewHeight() / 2);
}

// ---- Redrawing ----

void CViewportCtrl::invalidateAll()
{
    update();
}

void CViewportCtrl::InvalidateImageRect(int left, int top, int right, int bottom)
{
    // A rectangle without height, or a transformed view, redraws the whole window. Only transform
    // 0 reaches the code below, where the two point mappings leave the corners as they are.
    if (bottom == top || Transform() != 0) {
        invalidateAll();
        return;
    }
    TransformPointInt(left, top);
    TransformPointInt(right, bottom);
    // At zoom 0.5 with the view at display x 100, the image columns 400 to 600 give l = 0.5 * (400
    // - 200) - 10 = 90 and r = 0.5 * (600 - 200) + 10 = 210, an area 120 pixels wide.
    const double z = mainClient_->GetZoom();
    const double vx = mainClient_->GetViewX(), vy = mainClient_->GetViewY();
    // Each edge with its ten pixels around is truncated as a whole.
    const int l = clampToInt(z * (left - vx / z) - 10);
    const int t = clampToInt(z * (top - vy / z) - 10);
    const int r = clampToInt(z * (right - vx / z) + 10);
    const int b = clampToInt(z * (bottom - vy / z) + 10);
    update(QRect(l, t, r - l, b - t));
}

// Turns a move of the view into one of eight directions, counted clockwise from 1 for up through 3
// for right, 5 for down and 7 for left; even numbers are the diagonals. A positive dy means down.
int CViewportCtrl::MotionHint(int dx, int dy)
{
    // The integer quotient sorts the move: above 4 it counts as horizontal, 0 means dy is the
    // larger part and it counts as vertical, the rest is diagonal. 50,10 gives 5 and so 3; 30,-10
    // gives -3 and so 2; 40,50 gives 0 and so 5. The 1000 stands for a purely horizontal move and
    // avoids dividing by zero.
    const int q = dy == 0 ? 1000 : dx / dy;
    const int a = std::abs(q);
    if (a > 4)
        return dx >= 0 ? 3 : 7;
    if (a == 0)
        return dy >= 0 ? 5 : 1;
    if (dx >= 0)
        return dy >= 0 ? 4 : 2;
    return dy >= 0 ? 6 : 8;
}

// Brings the window up to date after a view change, by scrolling what is already drawn where it
// can and by a full redraw otherwise. Scrolling is right only if nothing but the position changed;
// callers that change anything else clear viewOriginKnown_ first.
void CViewportCtrl::UpdateView()
{
    bool scrolled = false;
    if (viewOriginKnown_) {
        const int dx = mainClient_->GetViewX() - lastViewX_;
        const int dy = mainClient_->GetViewY() - lastViewY_;
        // After a move larger than the window none of the drawn pixels would stay in view, so
        // there is nothing to scroll.
        if (std::abs(dx) <= clientWidth_ && std::abs(dy) <= clientHeight_) {
            scrolled = true;
            // A move of 0,0 counts as scrolled: nothing is redrawn and the last motion hint stays.
            if (dx != 0 || dy != 0) {
                const QRect area = axesVisible_ ? QRect(kAxesMargin, kAxesMargin, clientWidth_ - 2 * kAxesMargin,
                                                        clientHeight_ - 2 * kAxesMargin)
                                                : QRect(0, 0, clientWidth_, clientHeight_);
                // The content goes against the move of the view: in a window 800 wide without
                // axes, dx = 30 shifts it 30 to the left and uncovers columns 770 to 799. With
                // axes shown only the area inside their margin scrolls, so that the axes stay in
                // place.
                if (axesVisible_)
                    scroll(-dx, -dy, area);
                else
                    scroll(-dx, -dy);
                // The parts that came into view are drawn now, before the caller reports the
                // move: a host that reads the window in its handler sees the new view whole.
                repaint(QRegion(area).subtracted(QRegion(area.translated(-dx, -dy))));
                mainClient_->SetMotionHint(MotionHint(dx, dy));
            }
        }
    }
    if (!scrolled) {
        invalidateAll();
        // 0 is no direction: after a jump or a full redraw the last move says nothing about the
        // next one.
        mainClient_->SetMotionHint(0);
    }
    // Read back from the client rather than taken from the caller's request, since the client may
    // have clipped it; the next difference then matches what is on screen.
    lastViewX_ = mainClient_->GetViewX();
    lastViewY_ = mainClient_->GetViewY();
    viewOriginKnown_ = true;
}

// ---- Overlay client ----

void CViewportCtrl::SyncOverlayView()
{
    const double z = mainClient_->GetZoom();
    const double mainMpp = mainClient_->GetMicronsPerPixel();
    const double overlayMpp = overlayClient_->GetMicronsPerPixel();
    // Without a scale on either side the overlay keeps the main image's scale.
    double r = (mainMpp == 0.0 || overlayMpp == 0.0) ? 1.0 : overlayMpp / mainMpp;
    // Scales within two percent of each other count as equal, so the overlay is drawn at exactly
    // the main zoom.
    if (r > 0.98 && r < 1.02)
        r = 1.0;
    // An overlay of 0.5 microns per pixel over a main image of 0.25 gives r = 2: each of its
    // pixels covers two main pixels in each direction and is drawn at twice the zoom.
    overlayClient_->SetZoom(z * r);
    if (mainClient_->IsMultiPlane())
        overlayClient_->SetFocus(mainClient_->GetFocus());
    // Placement counts from 1, so overlayLeft_ = 1 puts both left edges together. With the main
    // view at 500, zoom 0.5 and overlayLeft_ = 201, the overlay's view starts at 500 - 0.5 * 200 =
    // 400.
    overlayClient_->SetViewXY(clampToInt(mainClient_->GetViewX() - z * (overlayLeft_ - 1)),
                              clampToInt(mainClient_->GetViewY() - z * (overlayTop_ - 1)));
}

void CViewportCtrl::setOverlayVisible(bool value)
{
    SyncOverlayView();
    // Set before PlaceOverlay, which does nothing for a hidden overlay.
    overlayVisible_ = value;
    PlaceOverlay();
    invalidateViewBuffer();
    invalidateAll();
}

namespace {

// The common path of the four placement setters. The store comes first because SyncOverlayView
// reads the placement; the origin is cleared because the main view does not move, and UpdateView
// would otherwise draw nothing.
template <class Store>
void putPlacement(CViewportCtrl& control, bool& originKnown, Store store)
{
    store();
    control.SyncOverlayView();
    control.invalidateViewBuffer();
    originKnown = false;
    control.UpdateView();
}

} // namespace

void CViewportCtrl::setOverlayTopDbl(double value)
{
    putPlacement(*this, viewOriginKnown_, [&] { overlayTop_ = value; });
}

void CViewportCtrl::setOverlayLeftDbl(double value)
{
    putPlacement(*this, viewOriginKnown_, [&] { overlayLeft_ = value; });
}

void CViewportCtrl::setOverlayWidthDbl(double value)
{
    putPlacement(*this, viewOriginKnown_, [&] { overlayWidth_ = value; });
}

void CViewportCtrl::setOverlayHeightDbl(double value)
{
    putPlacement(*this, viewOriginKnown_, [&] { overlayHeight_ = value; });
}

// Size of the overlay before any transform. It is only recorded here and takes effect at the next
// PlaceOverlay, as does the offset below.
void CViewportCtrl::setOverlayNativeSize(double width, double height)
{
    overlayNativeWidth_ = width;
    overlayNativeHeight_ = height;
}

void CViewportCtrl::setOverlayOffset(double x, double y)
{
    overlayRepositionLeft_ = x;
    overlayRepositionTop_ = y;
}

// Derives the overlay's placement from its untransformed offset and size, replacing what the
// placement setters stored. Under transform 1 on a displayed image 600 wide, an offset of 100,50
// and a size of 200 x 80 give a width of 80, a height of 200, left = 600 - 50 - 80 = 470 and top =
// 100.
void CViewportCtrl::PlaceOverlay()
{
    if (!overlayVisible_)
        return;
    const int t = Transform();
    if (t < 0 || t > 7)
        return;
    const double w = ImageWidth(), h = ImageHeight();
    const bool odd = (t % 2) != 0;
    overlayWidth_ = odd ? overlayNativeHeight_ : overlayNativeWidth_;
    overlayHeight_ = odd ? overlayNativeWidth_ : overlayNativeHeight_;
    const double ox = overlayRepositionLeft_, oy = overlayRepositionTop_;
    const double ow = overlayWidth_, oh = overlayHeight_;
    double left = ox, top = oy;
    switch (t) {
    case 0: left = ox; top = oy; break;
    case 1: left = w - oy - ow; top = ox; break;
    case 2: left = w - ox - ow; top = h - oy - oh; break;
    case 3: left = oy; top = h - ox - oh; break;
    case 4: left = ox; top = h - oy - oh; break;
    case 5: left = w - oy - ow; top = h - ox - oh; break;
    case 6: left = w - ox - ow; top = oy; break;
    case 7: left = oy; top = ox; break;
    default: break;
    }
    // The setters also synchronize the overlay's view and redraw, which the direct writes of width
    // and height above leave to them.
    setOverlayLeftDbl(left);
    setOverlayTopDbl(top);
}

// ---- Window messages ----

void CViewportCtrl::OnSize(int width, int height)
{
    if (processLogExists())
        LogPrintf("OnSize - %d: %d,%d", 0, width, height);
    clientWidth_ = width;
    clientHeight_ = height;
    mainClient_->SetViewSize(width, height);
    // The new size may move the main view (its clipping keeps it on the image): the overlay
    // follows, or it would be read from where the view was.
    if (overlayVisible_)
        SyncOverlayView();
    UpdateView();
    emit ViewChanged(0);
}

// Does nothing when the recorded size already matches the widget, so repeated calls cause no
// redraw and no signal.
void CViewportCtrl::SyncViewSize()
{
    if (clientWidth_ != width() || clientHeight_ != height())
        OnSize(width(), height());
}

void CViewportCtrl::resizeEvent(QResizeEvent* e)
{
    // Another thread is using the client during an open, so its view size is left alone;
    // runClientServingEvents sets it after joining that thread.
    if (opening_) {
        sizePending_ = true; // taken over once the open ends
        QWidget::resizeEvent(e);
        return;
    }
    OnSize(e->size().width(), e->size().height());
    QWidget::resizeEvent(e);
}

void CViewportCtrl::wheelEvent(QWheelEvent* e)
{
    // During an open the wheel is dropped altogether and the host gets no signal.
    if (opening_)
        return;
    // The key flags of the wheel message: buttons and modifier keys.
    short flags = 0;
    // The bits add up: the left button held together with Ctrl gives 0x0001 + 0x0008 = 0x0009.
    if (e->buttons() & Qt::LeftButton)
        flags |= 0x0001;
    if (e->buttons() & Qt::RightButton)
        flags |= 0x0002;
    if (e->modifiers() & Qt::ShiftModifier)
        flags |= 0x0004;
    if (e->modifiers() & Qt::ControlModifier)
        flags |= 0x0008;
    if (e->buttons() & Qt::MiddleButton)
        flags |= 0x0010;
    // The host gets screen coordinates, not positions within the widget, and only the vertical
    // wheel angle.
    const QPointF global = e->globalPosition();
    emit MouseWheel(flags, static_cast<short>(e->angleDelta().y()), static_cast<float>(global.x()),
                    static_cast<float>(global.y()));
    QWidget::wheelEvent(e);
}
