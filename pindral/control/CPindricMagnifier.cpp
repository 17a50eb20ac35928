#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cstdint>

#include <QCursor>

#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// A 32-bit difference kept inside the range instead of wrapping.
int32_t clampedDifference(int32_t a, int32_t b)
{
    const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

int32_t clampedSum(int32_t a, int32_t b)
{
    const int64_t s = static_cast<int64_t>(a) + static_cast<int64_t>(b);
    return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// The panel's pointer pictures: "Pan" while idle, "Grab" while the panel is moved.
QCursor panCursor()
{
    return QCursor(Qt::OpenHandCursor);
}

QCursor grabCursor()
{
    return QCursor(Qt::ClosedHandCursor);
}

} // namespace

void CPindric::UpdateMagnifier(int32_t& centerX, int32_t& centerY)
{
    CViewportCtrl& magnifier = vpMagnifier();
    const double zoom = magnifier.Zoom();
    const int32_t halfWidth =
        TwipsToImagePixels(RoundEven(vpMagnifierPlace.Width() / 2.0), zoom, 1);
    const int32_t halfHeight =
        TwipsToImagePixels(RoundEven(vpMagnifierPlace.Height() / 2.0), zoom, 2);
    centerX = clampedDifference(centerX, halfWidth);
    centerY = clampedDifference(centerY, halfHeight);
    magnifier.SetViewXY(centerX, centerY);
}

void CPindric::PositionMagnifier(bool resetCorner)
{
    const double px = twipsScale().x;
    const double W = ScaleWidthTwips();
    const double H = ScaleHeightTwips();

    if (resetCorner) {
        if (vpViewer().AxesType() == 2)
            magnifierRightMargin = RoundEven(W - panelMargin - picMagnifier.Width());
        else
            magnifierRightMargin = panelMargin;
        magnifierBottomMargin = panelMargin;
    }

    // At most half of the panel may hang out past the top or left edge...
    picMagnifier.setLeft(RoundEven(Max(-picMagnifier.Width() / 2.0, picMagnifier.Left())));
    picMagnifier.setTop(RoundEven(Max(-picMagnifier.Height() / 2.0, picMagnifier.Top())));
    picMagnifier.setWidth(RoundEven(Max(600.0, magnifierWidthRatio * W)));
    picMagnifier.setHeight(RoundEven(Max(600.0, H * magnifierHeightRatio)));
    // ...and, with the new size, past the right or bottom edge.
    picMagnifier.setLeft(RoundEven(Min(W - picMagnifier.Width() / 2.0, picMagnifier.Left())));
    picMagnifier.setTop(RoundEven(Min(H - picMagnifier.Height() / 2.0, picMagnifier.Top())));

    const int32_t panelWidth = picMagnifier.Width();
    const int32_t panelHeight = picMagnifier.Height();
    vpMagnifierPlace.Move(RoundEven(2 * px), RoundEven(2 * px),
                          RoundEven(Max(0.0, panelWidth - 4 * px)),
                          RoundEven(Max(0.0, panelHeight - 4 * px)));

    // While the user resizes the panel its corner follows the pointer, so it is not pulled
    // back to the edge it is anchored to.
    if (!magnifierSizing) {
        if (magnifierRightMargin > 0)
            picMagnifier.setLeft(RoundEven(W - panelWidth - magnifierRightMargin));
        if (magnifierBottomMargin > 0)
            picMagnifier.setTop(RoundEven(H - panelHeight - magnifierBottomMargin));
    }

    shpMagnifierWhite.Move(RoundEven(px), RoundEven(px), RoundEven(panelWidth - 2 * px),
                           RoundEven(panelHeight - 2 * px));

    StoreMagnifierMargins();
}

void CPindric::StoreMagnifierMargins()
{
    const float W = static_cast<float>(ScaleWidthTwips());
    const float H = static_cast<float>(ScaleHeightTwips());
    // A control too small to hold the panel (a window squeezed for a moment while the frame
    // arranges its windows, or one being made or unloaded) only pushes the panel about: the
    // corner it belongs to stays recorded, so the panel goes back there when the control grows.
    if (W < static_cast<float>(picMagnifier.Width()) || H < static_cast<float>(picMagnifier.Height()))
        return;
    const float left = static_cast<float>(picMagnifier.Left());
    const float top = static_cast<float>(picMagnifier.Top());

    // Equal gaps anchor to the right and the bottom.
    const float rightGap = W - left - static_cast<float>(picMagnifier.Width());
    magnifierRightMargin = rightGap > left ? 0 : RoundEven(rightGap);
    const float bottomGap = H - top - static_cast<float>(picMagnifier.Height());
    magnifierBottomMargin = bottomGap > top ? 0 : RoundEven(bottomGap);
}

void CPindric::vpMagnifier_MouseDown(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    emit MouseDown();
    if (Button != 1)
        return;
    lastMouseX = RoundEven(X);
    lastMouseY = RoundEven(Y);

    const bool inCorner = X > vpMagnifierPlace.Width() - 10 * twipsScale().x &&
                          Y > vpMagnifierPlace.Height() - 10 * twipsScale().y;
    if (!inCorner) {
        if (QWidget* panel = picMagnifier.widget())
            panel->setCursor(grabCursor());
        magnifierDragging = true;
        magnifierSizing = false;
    } else {
        magnifierSizing = true;
    }
}

void CPindric::vpMagnifier_MouseMove(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    if (Button != 1) {
        QWidget* panel = picMagnifier.widget();
        if (!panel)
            return;
        const bool inCorner = X > vpMagnifierPlace.Width() - 10 * twipsScale().x &&
                              Y > vpMagnifierPlace.Height() - 10 * twipsScale().y;
        panel->setCursor(inCorner ? QCursor(Qt::SizeAllCursor)
                                  : (magnifierDragging ? grabCursor() : panCursor()));
        return;
    }

    const double W = ScaleWidthTwips();
    const double H = ScaleHeightTwips();

    if (magnifierSizing) {
        // An empty control has no size to take a share of.
        if (W <= 0 || H <= 0)
            return;
        magnifierWidthRatio = (X - lastMouseX + picMagnifier.Width()) / W;
        magnifierHeightRatio = (Y - lastMouseY + picMagnifier.Height()) / H;
        PositionMagnifier(false);
        lastMouseX = RoundEven(X);
        lastMouseY = RoundEven(Y);
        return;
    }

    if (!magnifierDragging)
        return;

    // X and Y are relative to the magnifier, which moves with the pointer, so the press
    // position stays the reference for the whole drag.
    const double panelWidth = picMagnifier.Width();
    const double panelHeight = picMagnifier.Height();
    int32_t top = RoundEven(picMagnifier.Top() + static_cast<double>(Y) - lastMouseY);
    int32_t left = RoundEven(picMagnifier.Left() + static_cast<double>(X) - lastMouseX);
    top = RoundEven(Max(top, -panelHeight / 2));
    left = RoundEven(Max(left, -panelWidth / 2));
    top = RoundEven(Min(top, vpViewerPlace.Height() - panelHeight / 2));
    left = RoundEven(Min(left, vpViewerPlace.Width() - panelWidth / 2));
    picMagnifier.setTop(top);
    picMagnifier.setLeft(left);
    StoreMagnifierMargins();

    // The panel's place on the control read as a place in the main view: the image point
    // under the panel's centre.
    const CViewportCtrl& viewer = vpViewer();
    const double zoom = viewer.Zoom();
    int32_t centerX = clampedSum(
        TwipsToImagePixels(RoundEven(picMagnifier.Left() + panelWidth / 2), zoom, 1),
        viewer.ViewX());
    int32_t centerY = clampedSum(
        TwipsToImagePixels(RoundEven(picMagnifier.Top() + panelHeight / 2), zoom, 2),
        viewer.ViewY());
    UpdateMagnifier(centerX, centerY);
}

void CPindric::vpMagnifier_MouseUp(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Button;
    (void)Shift;
    (void)X;
    (void)Y;
    // The resizing state lasts until the next press outside the corner.
    magnifierDragging = false;
    if (QWidget* panel = picMagnifier.widget())
        panel->setCursor(panCursor());
}

void CPindric::connectMagnifierMouse()
{
    CViewportCtrl* magnifier = vpMagnifier_;
    if (!magnifier)
        return;
    // The pointer follows the zone under it even with no button held.
    magnifier->setMouseTracking(true);
    // The viewport reports pixels of itself; the handlers work in twips.
    connect(magnifier, &CViewportCtrl::MouseDown, this, [this](short b, short s, int x, int y) {
        vpMagnifier_MouseDown(b, s, static_cast<float>(x * twipsScale().x),
                              static_cast<float>(y * twipsScale().y));
    });
    connect(magnifier, &CViewportCtrl::MouseMove, this, [this](short b, short s, int x, int y) {
        vpMagnifier_MouseMove(b, s, static_cast<float>(x * twipsScale().x),
                              static_cast<float>(y * twipsScale().y));
    });
    connect(magnifier, &CViewportCtrl::MouseUp, this, [this](short b, short s, int x, int y) {
        vpMagnifier_MouseUp(b, s, static_cast<float>(x * twipsScale().x),
                            static_cast<float>(y * twipsScale().y));
    });
}

} // namespace pindral
