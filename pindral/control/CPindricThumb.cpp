/*
 * Sizes and places the thumbnail panel, keeps the finder and restriction rectangles on it, and
 * turns mouse actions there into view changes, panel sizing or an area selection. An event filter
 * on the picture widget converts positions to twips and calls the three mouse handlers, which
 * share state from press to release: the sizing flag with the last pointer position, or the rubber
 * band's ends. PositionThumbnail has to come first, because the rectangles and the mouse handlers
 * scale by the picture size it sets. Places on the panel are twips, while views and selected areas
 * are image pixels.
 */
#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

#include "platform/ui/VbConvert.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

constexpr int16_t kLeftButton = 1;
// Side of the panel's sizing corner at the picture's bottom-left, in pixels.
constexpr int kSizingCorner = 30;

// Hands the thumbnail picture's mouse to the control in twips of the picture.
class ThumbnailMouseFilter : public QObject {
public:
    // The parent owns the filter, so it goes away with the picture widget; the control is only
    // borrowed.
    ThumbnailMouseFilter(CPindric* control, QObject* parent) : QObject(parent), control_(control) {}

protected:
    // Returning true consumes the event, so the picture widget's own mouse handling does not run
    // for the cases handled here.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonDblClick:
            // The second press of a double click comes as a double click, which the thumbnail
            // has no use for: the first press navigated or began the rubber band already.
            // Only the left button double-clicks; another button's second press is a press.
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                return true;
            [[fallthrough]];
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPointF p = twipsOf(m);
            control_->imgThumbNail_MouseDown(CPindric::ButtonMask(m->button()), CPindric::ShiftMask(m->modifiers()),
                                             static_cast<float>(p.x()), static_cast<float>(p.y()));
            return true;
        }
        // A move passes the buttons held down, while press and release pass the one button that
        // changed. The handlers compare both with kLeftButton.
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPointF p = twipsOf(m);
            control_->imgThumbNail_MouseMove(CPindric::ButtonMask(m->buttons()), CPindric::ShiftMask(m->modifiers()),
                                             static_cast<float>(p.x()), static_cast<float>(p.y()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPointF p = twipsOf(m);
            control_->imgThumbNail_MouseUp(CPindric::ButtonMask(m->button()), CPindric::ShiftMask(m->modifiers()),
                                           static_cast<float>(p.x()), static_cast<float>(p.y()));
            return true;
        }
        default:
            return QObject::eventFilter(watched, e);
        }
    }

private:
    QPointF twipsOf(const QMouseEvent* m) const { return control_->twipsOf(*m); }

    CPindric* control_;
};

} // namespace

void CPindric::PositionThumbnail()
{
    // Works in twips. With no image or a control of no size there are no proportions to divide by,
    // so the panel stays where it was.
    const CViewportCtrl& vp = vpViewer();
    const double iw = vp.ImageWidth();
    const double ih = vp.ImageHeight();
    const double W = RoundEven(ScaleWidthTwips());
    const double H = RoundEven(ScaleHeightTwips());
    if (iw == 0 || ih == 0 || W == 0 || H == 0)
        return;

    // The thumbnail takes its share of the side that limits it, keeping the image's proportions.
    const double a = ih / iw;
    // Example: a 40000 x 20000 image gives a = 0.5. In a control of 12000 x 9000 twips H / W is
    // 0.75, so the width limits; with a ratio of 0.25 the panel is 3000 wide and 0.5 * 3000 = 1500
    // high.
    int32_t tw = 0;
    int32_t th = 0;
    if (H / W > a) {
        tw = RoundEven(W * thumbSizeRatio);
        th = RoundEven(a * tw);
    } else {
        th = RoundEven(H * thumbSizeRatio);
        tw = RoundEven(th / a);
    }

    // Right-aligned with a margin, but never further left than the margin itself.
    const int32_t left = std::max(RoundEven(W - tw - panelMargin), int32_t(panelMargin));
    const double py = twips_.y;
    // The panel stays at least 20 pixels smaller than the viewport's place on both axes. The inner
    // max keeps that limit from turning negative when the viewport is smaller than 20 pixels.
    const int32_t width = RoundEven(std::min<double>(std::max(tw, 0), std::max(vpViewerPlace.Width() - 20 * py, 0.0)));
    const int32_t height =
        RoundEven(std::min<double>(std::max(th, 0), std::max(vpViewerPlace.Height() - 20 * py, 0.0)));
    picThumbNail.Move(left, panelMargin, width, height);
    picThumbNail_Resize();

    // The picture fills the panel. Its size has to be set before the calls below, which scale by
    // it.
    imgThumbNail.Move(0, 0, picThumbNail.Width(), picThumbNail.Height());
    FitThumbnailFrame();
    shpThumbRestrictor.setVisible(restrict);
    PositionThumbRestrictor();
    PositionThumbNav();
}

void CPindric::FitThumbnailFrame()
{
    shpThumbNailWhite.Move(imgThumbNail.Left(), imgThumbNail.Top(), RoundEven(imgThumbNail.Width() - 2 * twips_.x),
                           RoundEven(imgThumbNail.Height() - 2 * twips_.y));
}

// Runs after a new panel size and after a view change. Without an image the finder keeps its last
// place.
void CPindric::PositionThumbNav()
{
    const CViewportCtrl& vp = vpViewer();
    const double iw = vp.ImageWidth();
    const double ih = vp.ImageHeight();
    if (iw == 0 || ih == 0)
        return;
    const double tw = imgThumbNail.Width();
    const double th = imgThumbNail.Height();
    const double px = twips_.x;
    const double py = twips_.y;

    // From one pixel before the view's left and top edges to its right and bottom edges.
    const int32_t left = RoundEven(tw * vp.ViewX() / iw - px);
    // Example for the horizontal axis: a picture 3000 twips wide, an image 40000 wide, a view at
    // 10000 of width 8000 and 15 twips per pixel give left 750 - 15 = 735 and width 15 + 600 =
    // 615. The right edge is then 1350, which is 18000 of 40000 on the thumbnail.
    const int32_t top = RoundEven(th * vp.ViewY() / ih - py);
    const int32_t width = RoundEven(px + tw * vp.ViewWidth() / iw);
    const int32_t height = RoundEven(py + th * vp.ViewHeight() / ih);
    shpThumbFinder.Move(left, top, width, height);
    shpThumbFinder.ZOrderTop();
    shpThumbFinderWhite.Move(RoundEven(left - px), RoundEven(top - py), RoundEven(width + 2 * px),
                             RoundEven(height + 2 * py));
    // Raised after the black finder, so the white frame, one pixel larger on each side, ends up
    // above it.
    shpThumbFinderWhite.ZOrderTop();
}

// Same mapping as PositionThumbNav for the restricted area, but it also divides by the pixel size,
// so a zero there is refused along with a missing image. PositionThumbnail ignores the result.
com::HResult CPindric::PositionThumbRestrictor()
{
    const CViewportCtrl& vp = vpViewer();
    const double iw = vp.ImageWidth();
    const double ih = vp.ImageHeight();
    const double px = twips_.x;
    const double py = twips_.y;
    if (iw == 0 || ih == 0 || px == 0 || py == 0)
        return vb::kDivisionByZero;
    const double tw = imgThumbNail.Width();
    const double th = imgThumbNail.Height();

    // Whole thumbnail pixels, so the rectangle sits on the pixel grid of the picture.
    const int32_t l = RoundEven((tw * restrictLeft / iw - px) / px);
    const int32_t t = RoundEven((th * restrictTop / ih - py) / py);
    const int32_t w = RoundEven((tw * restrictWidth / iw + px) / px);
    const int32_t h = RoundEven((th * restrictHeight / ih + py) / py);
    // Back from whole pixels to twips: at 15 twips per pixel, pixel 49 becomes 735.
    shpThumbRestrictor.Move(RoundEven(l * px), RoundEven(t * py), RoundEven(w * px), RoundEven(h * py));
    shpThumbRestrictor.ZOrderTop();
    return com::S_OK;
}

// ---- Navigating on the thumbnail ----

void CPindric::ThumbNav(float& X, float& Y)
{
    const CViewportCtrl& vp = vpViewer();
    const double tw = imgThumbNail.Width();
    const double th = imgThumbNail.Height();
    if (tw == 0 || th == 0)
        return;
    // The pointer's share of the picture becomes an image position, and half the view is taken off
    // so that the point lands in the middle. Example: X = 1500 of 3000 on an image 40000 wide with
    // a view of 8000 gives 20000 - 4000 = 16000.
    int32_t x = RoundEven(X * static_cast<double>(vp.ImageWidth()) / tw - vp.ViewWidth() / 2.0);
    int32_t y = RoundEven(Y * static_cast<double>(vp.ImageHeight()) / th - vp.ViewHeight() / 2.0);
    // x and y are the view's top-left corner here; the zoom in imgThumbNail_MouseUp passes a
    // centre and true instead.
    bool centered = false;
    SetView(x, y, centered);
}

// The signal and the hiding of old selection rectangles happen for any button; the rest is for the
// left one. The press then decides what the drag will be: sizing, navigating or a rubber band.
com::HResult CPindric::imgThumbNail_MouseDown(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    emit MouseDown();
    SelectOff();
    if (Button != kLeftButton)
        return com::S_OK;

    const double px = twips_.x;
    const double py = twips_.y;
    if (X < kSizingCorner * px && Y > imgThumbNail.Height() - kSizingCorner * py) {
        lastMouseX = RoundEven(X);
        lastMouseY = RoundEven(Y);
        thumbSizing = true;
        return com::S_OK;
    }
    // The release does not reset this flag, so a press outside the corner must, or the next drag
    // would size the panel again.
    thumbSizing = false;

    // The press records a jump at once. Moves while dragging add nothing to the history, and the
    // release adds one pan entry in nmPan.
    if (navigationMode != nmZoom && navigationMode != nmSelectArea) {
        ThumbNav(X, Y);
        return AddViewToHistory(vtJump);
    }
    // Close in, the thumbnail is too coarse to pick an area from.
    if (vpViewer().Zoom() >= 2)
        return com::S_OK;

    // The band is drawn in twips, while selectLeft and selectTop keep its start in whole pixels
    // for the release. The max in the divisions below guards against a pixel size that rounds to
    // zero.
    selecting = true;
    thumbSelectStartX = thumbSelectEndX = RoundEven(X);
    thumbSelectStartY = thumbSelectEndY = RoundEven(Y);
    shpThumbSelect.Move(thumbSelectStartX, thumbSelectStartY, 0, 0);
    shpThumbSelect.setVisible(true);
    shpThumbSelect.ZOrderTop();
    selectLeft = thumbSelectStartX / std::max(RoundEven(px), 1);
    selectTop = thumbSelectStartY / std::max(RoundEven(py), 1);
    return com::S_OK;
}

com::HResult CPindric::imgThumbNail_MouseMove(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    const bool inCorner = X < kSizingCorner * twips_.x && Y > imgThumbNail.Height() - kSizingCorner * twips_.y;
    if (Button != kLeftButton) {
        if (QWidget* picture = imgThumbNail.widget()) {
            if (inCorner)
                picture->setCursor(QCursor(Qt::SizeBDiagCursor));
            else if (navigationMode == nmZoom || navigationMode == nmSelectArea)
                picture->setCursor(ilsCursors.value(QStringLiteral("Select")));
            else
                picture->setCursor(ilsCursors.value(QStringLiteral("ThumbNav")));
        }
        return com::S_OK;
    }

    // Example: with W = 12000, a panel 3000 wide, a last X of 200 and a pointer now at 80, the
    // ratio becomes (200 - 80 + 3000) / 12000 = 0.26, so dragging left widens the panel.
    if (thumbSizing) {
        const double W = ScaleWidthTwips();
        const double H = ScaleHeightTwips();
        const double IW = vpViewer().ImageWidth();
        const double IH = vpViewer().ImageHeight();
        if (W == 0 || H == 0 || IW == 0 || IH == 0)
            return com::S_OK;
        // The corner follows the pointer along the side that limits the panel.
        if (H / W > IH / IW)
            thumbSizeRatio = (lastMouseX - X + picThumbNail.Width()) / W;
        else
            thumbSizeRatio = (Y - lastMouseY + picThumbNail.Height()) / H;
        // X is measured from the picture, which moves as the panel is resized. If the left edge
        // goes from 8900 to 8780, a pointer at 80 is at 200 in the new place. The top edge stays
        // at the margin, so Y needs no such correction.
        const int32_t oldLeft = picThumbNail.Left();
        PositionThumbnail();
        // Measure the next step from the panel's new place.
        lastMouseX = RoundEven(X + oldLeft - picThumbNail.Left());
        lastMouseY = RoundEven(Y);
        return com::S_OK;
    }

    if (navigationMode != nmZoom && navigationMode != nmSelectArea) {
        ThumbNav(X, Y);
        return com::S_OK;
    }

    // The drag may go any way from the start: from 900 to 300 the band is placed at 300 with a
    // width of 600.
    if (selecting) {
        thumbSelectEndX = RoundEven(X);
        thumbSelectEndY = RoundEven(Y);
        shpThumbSelect.setVisible(false);
        shpThumbSelect.Move(std::min(thumbSelectStartX, thumbSelectEndX), std::min(thumbSelectStartY, thumbSelectEndY),
                            std::abs(thumbSelectEndX - thumbSelectStartX),
                            std::abs(thumbSelectEndY - thumbSelectStartY));
        shpThumbSelect.setVisible(true);
    }
    return com::S_OK;
}

com::HResult CPindric::imgThumbNail_MouseUp(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    if (Button != kLeftButton)
        return com::S_OK;

    com::HResult result = com::S_OK;
    // Keeps the first failure but lets the remaining steps run, so the mode is still reset and
    // MouseUp still emitted.
    const auto keep = [&result](com::HResult hr) {
        if (com::SUCCEEDED(result))
            result = hr;
    };

    // Must be tested before the block below, which sets the mode to nmPan; afterwards a finished
    // selection would be recorded as a pan too.
    if (navigationMode == nmPan)
        keep(AddViewToHistory(vtPan));

    if ((navigationMode == nmZoom || navigationMode == nmSelectArea) && selecting) {
        selecting = false;
        const double px = twips_.x;
        const double py = twips_.y;
        selectBottom = RoundEven(Y) / std::max(RoundEven(py), 1);
        selectRight = RoundEven(X) / std::max(RoundEven(px), 1);
        // Puts the sides in order and makes the area at least one pixel each way, so a plain click
        // works and the division by the height below cannot be by zero.
        if (selectRight < selectLeft)
            std::swap(selectRight, selectLeft);
        if (selectBottom < selectTop)
            std::swap(selectBottom, selectTop);
        if (selectRight == selectLeft)
            selectRight = selectLeft + 1;
        if (selectBottom == selectTop)
            selectBottom = selectTop + 1;

        // Thumbnail pixels per image pixel.
        const double s = (imgThumbNail.Width() / px) / vpViewer().ImageWidth();
        if (s > 0) {
            if (navigationMode == nmZoom) {
                shpThumbSelect.setVisible(false);
                const int32_t w = std::max(RoundEven((selectRight - selectLeft) / s), 1);
                const int32_t h = std::max(RoundEven((selectBottom - selectTop) / s), 1);
                int32_t cx = RoundEven(((selectRight + selectLeft) / 2.0) / s);
                int32_t cy = RoundEven(((selectTop + selectBottom) / 2.0) / s);
                // The side that fills the view first sets the zoom. Example: a view of 800 x 600
                // has va = 1.33 and a square selection sa = 1, so the height decides; at 4000
                // image pixels the zoom is 600 / 4000 = 0.15, and the width takes 600 of the 800.
                const double va = (vpViewerPlace.Width() / px) / (vpViewerPlace.Height() / py);
                const double sa = static_cast<double>(selectRight - selectLeft) / (selectBottom - selectTop);
                const int32_t vw = RoundEven(vpViewerPlace.Width() / px);
                const int32_t vh = RoundEven(vpViewerPlace.Height() / py);
                // No drawing of the steps between: the zoom first, then the centre.
                QWidget* viewer = vpViewer_;
                // The earlier state is put back afterwards, so updates that were already off stay
                // off.
                const bool updates = viewer && viewer->updatesEnabled();
                if (viewer)
                    viewer->setUpdatesEnabled(false);
                if (va >= sa)
                    setZoom(static_cast<float>(static_cast<double>(vh) / h));
                else
                    setZoom(static_cast<float>(static_cast<double>(vw) / w));
                bool centered = true;
                SetView(cx, cy, centered);
                if (viewer)
                    viewer->setUpdatesEnabled(updates);
                keep(AddViewToHistory(vtJump));
            } else {
                // The area goes to the host in image pixels, ordered left, right, top, bottom. The
                // band stays visible in this case.
                int32_t left = RoundEven(selectLeft / s);
                int32_t right = RoundEven(selectRight / s);
                int32_t top = RoundEven(selectTop / s);
                int32_t bottom = RoundEven(selectBottom / s);
                emit AreaSelected(left, right, top, bottom);
            }
        }
        // One selection ends the zoom or select mode, whichever it was.
        navigationMode = nmPan;
    }

    emit MouseUp();
    return result;
}

// The flag keeps a second call from installing another filter, which would handle the same mouse
// event twice.
void CPindric::connectThumbnailMouse()
{
    QWidget* picture = imgThumbNail.widget();
    if (!picture || thumbnailMouseConnected)
        return;
    thumbnailMouseConnected = true;
    // The pointer changes over the sizing corner with no button held.
    picture->setMouseTracking(true);
    // With this attribute set the widget would get no mouse events, and the filter would see none.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    picture->installEventFilter(new ThumbnailMouseFilter(this, picture));
}

} // namespace pindral
