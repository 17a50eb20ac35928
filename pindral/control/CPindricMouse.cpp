// Mouse tools of the main view: the press, move and release handlers of the main viewport and
// what each tool (pan, zoom, select area, drawing, region drag) does with them.
#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// Button values are compared whole, so left and right together (3) do not count as a left press.
// The key values below are bits of Shift and are tested through a mask.
constexpr int16_t kLeftButton = 1;
constexpr int16_t kMiddleButton = 4;
constexpr int16_t kShiftKey = 1;
constexpr int16_t kCtrlKey = 2;
// The band along the left, right, top and bottom of the view where the pan tool scrolls.
constexpr double kEdgeBand = 500.0;

// Only the two lowest bits are looked at: 2 and 6 both pass, while 3 (Shift and Ctrl together)
// does not.
bool ctrlAlone(int16_t shift)
{
    return (shift & 3) == kCtrlKey;
}

// These are the modes that the press handler sends to DrawRegionPress and the release handler to
// DrawRegionRelease. A new drawing mode has to be added here and in both switches, or its drag is
// not followed.
bool isDrawingTool(EnumNavModes mode)
{
    switch (mode) {
    case nmPen:
    case nmNegativePen:
    case nmRectangle:
    case nmEllipse:
    case nmArrow:
    case nmRuler:
    case nmReport:
        return true;
    default:
        return false;
    }
}

// A whole image pixel of a view coordinate, kept within 32 bits.
int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// ---- Pointer ----

void CPindric::ShowPointer(const QString& key)
{
    // A key that is not in ilsCursors gives the plain arrow.
    if (QWidget* area = picViewArea.widget())
        area->setCursor(ilsCursors.value(key, QCursor(Qt::ArrowCursor)));
}

void CPindric::ShowSizeAllPointer()
{
    if (QWidget* area = picViewArea.widget())
        area->setCursor(QCursor(Qt::SizeAllCursor));
}

// X and Y are in twips, the limits in image pixels. The result is left in edgeDirection, which the
// next left press in pan mode reads: dirNONE starts a drag, any other value starts the scroll
// timer. The last branch must therefore reset it, or a press in the middle of the view would
// scroll.
void CPindric::EdgeHover(float X, float Y)
{
    const CViewportCtrl& viewer = vpViewer();
    double L = 0;
    double T = 0;
    double R = viewer.ImageWidth();
    double B = viewer.ImageHeight();
    if (restrict) {
        L = restrictLeft;
        T = restrictTop;
        R = double(restrictLeft) + restrictWidth;
        B = double(restrictTop) + restrictHeight;
    }
    const double zoom = viewer.Zoom();
    const double viewX = viewer.ViewX();
    const double viewY = viewer.ViewY();
    // The edges scroll only while the view fills the control on that axis.
    const bool fullWidth = vpViewerPlace.Width() == RoundEven(ScaleWidthTwips());
    const bool fullHeight = vpViewerPlace.Height() == RoundEven(ScaleHeightTwips());

    // The tests run left, right, up, down, so in a corner a possible horizontal scroll wins. Right
    // and down also need more than three screen pixels of image still out of view: at zoom 0.5, 3
    // / zoom is 6 image pixels.
    if (fullWidth && L < viewX && X < kEdgeBand) {
        edgeDirection = dirLEFT;
        ShowPointer(QStringLiteral("Left"));
    } else if (fullWidth && X > ScaleWidthTwips() - kEdgeBand && R - 3 / zoom > viewX + viewer.ViewWidth()) {
        edgeDirection = dirRIGHT;
        ShowPointer(QStringLiteral("Right"));
    } else if (fullHeight && T < viewY && Y < kEdgeBand) {
        edgeDirection = dirUP;
        ShowPointer(QStringLiteral("Up"));
    } else if (fullHeight && Y > ScaleHeightTwips() - kEdgeBand && B - 3 / zoom > viewY + viewer.ViewHeight()) {
        edgeDirection = dirDOWN;
        ShowPointer(QStringLiteral("Down"));
    } else {
        edgeDirection = dirNONE;
        ShowPointer(QStringLiteral("Pan"));
    }
}

// ---- Selection rectangle of the zoom and select-area tools ----

void CPindric::DrawSelectRect()
{
    const CViewportCtrl& viewer = vpViewer();
    const double zoom = viewer.Zoom();
    const double tx = twipsScale().x;
    const double ty = twipsScale().y;
    // During a drag the moving corner may lie left of or above the anchor, so the smaller edge and
    // the absolute size are used. Edges 300 and 200 with ViewX 100, zoom 0.5 and 15 twips per
    // pixel give left (200 - 100) * 0.5 * 15 = 750 and width 750.
    const double left = Min(selectLeft, selectRight);
    const double top = Min(selectTop, selectBottom);
    shpSelect.Move(RoundEven((left - viewer.ViewX()) * zoom * tx), RoundEven((top - viewer.ViewY()) * zoom * ty),
                   RoundEven(std::abs(double(selectRight) - selectLeft) * zoom * tx),
                   RoundEven(std::abs(double(selectBottom) - selectTop) * zoom * ty));
    // The white frame lies two pixels outside the black one (horizontal pixels on both axes).
    const int32_t two = RoundEven(2 * tx);
    const int32_t four = RoundEven(4 * tx);
    shpSelectWhite.Move(shpSelect.Left() - two, shpSelect.Top() - two, shpSelect.Width() + four,
                        shpSelect.Height() + four);
}

// Takes the pointer in image coordinates. Except for a fixed-size selection, selectLeft and
// selectTop are the anchor set by the press and stay put; only selectRight and selectBottom move,
// and they may end up on the smaller side until NormalizeSelection runs.
void CPindric::UpdateSelectRect(double ix, double iy, int16_t Shift)
{
    if (fixedSizeSelection) {
        // The size is read back from the current corners and the rectangle is centred on the
        // pointer: edges 100 and 200 with ix 400 become 350 and 450.
        const double wd = double(selectRight) - selectLeft;
        const double ht = double(selectBottom) - selectTop;
        selectLeft = RoundEven(ix - wd / 2);
        selectRight = RoundEven(wd / 2 + ix);
        selectTop = RoundEven(iy - ht / 2);
        selectBottom = RoundEven(ht / 2 + iy);
        return;
    }
    // The signs make a side that is computed rather than taken from the pointer grow towards the
    // pointer's quadrant.
    const double gx = ix > selectLeft ? 1.0 : -1.0;
    const double gy = iy > selectTop ? 1.0 : -1.0;
    const double fixedW = fixedRegionWidth;
    const double fixedH = fixedRegionHeight;
    // The aspect of a fixed size of 0 or less is undefined: the rectangle is then dragged freely.
    if ((Shift & 3) == 3 && fixedW > 0 && fixedH > 0) {
        // With Shift and Ctrl the rectangle keeps the fixed aspect and reaches the pointer on one
        // axis, covering it on the other. For 200 by 100 and an anchor at 0,0, pointer 150,100
        // gives 2 >= 1.5, so the height is 100 and the width 200; pointer 300,100 gives 2 < 3, so
        // the width is 300 and the height 150. The lower bound of 1 on dy keeps the division
        // defined when the pointer is level with the anchor.
        const double dx = std::abs(ix - selectLeft);
        const double dy = std::max(1.0, std::abs(iy - selectTop));
        if (fixedW / fixedH >= dx / dy) {
            selectBottom = RoundEven(iy);
            selectRight = RoundEven(selectLeft + gx * dy / fixedH * fixedW);
        } else {
            selectRight = RoundEven(ix);
            selectBottom = RoundEven(selectTop + gy * dx / fixedW * fixedH);
        }
        return;
    }
    if ((Shift & 3) == kShiftKey) {
        const double dx = std::abs(ix - selectLeft);
        const double dy = std::abs(iy - selectTop);
        // Shift alone makes a square on the longer distance: anchor 100,100 and pointer 160,130
        // give 160,160.
        if (dx > dy) {
            selectRight = RoundEven(ix);
            selectBottom = RoundEven(selectTop + gy * dx);
        } else {
            selectBottom = RoundEven(iy);
            selectRight = RoundEven(selectLeft + gx * dy);
        }
        return;
    }
    selectRight = RoundEven(ix);
    selectBottom = RoundEven(iy);
}

// Puts the edges in ascending order and widens an empty side to one pixel, so that a click without
// a drag still gives an area and ZoomToSelection has a size to divide by. An edge already at
// INT32_MAX is left alone, since adding 1 would overflow.
void CPindric::NormalizeSelection()
{
    if (selectLeft > selectRight)
        std::swap(selectLeft, selectRight);
    if (selectTop > selectBottom)
        std::swap(selectTop, selectBottom);
    if (selectLeft == selectRight)
        selectRight = selectLeft == INT32_MAX ? selectLeft : selectLeft + 1;
    if (selectTop == selectBottom)
        selectBottom = selectTop == INT32_MAX ? selectTop : selectTop + 1;
}

com::HResult CPindric::ZoomToSelection()
{
    NormalizeSelection();
    shpSelect.setVisible(false);
    shpSelectWhite.setVisible(false);
    // The sum is formed in double because two large 32-bit edges could overflow an int32_t.
    int32_t cx = RoundEven((double(selectRight) + selectLeft) / 2);
    int32_t cy = RoundEven((double(selectBottom) + selectTop) / 2);

    CViewportCtrl& viewer = vpViewer();
    // Hidden while zoom and position change, so the view is drawn once.
    viewer.setVisible(false);
    const double vw = vpViewerPlace.Width() / twipsScale().x;
    const double vh = vpViewerPlace.Height() / twipsScale().y;
    const double w = double(selectRight) - selectLeft;
    const double h = double(selectBottom) - selectTop;
    // The tighter axis sets the zoom so that the whole selection fits. A view of 800 by 600 pixels
    // and a selection of 400 by 400 give 1.33 >= 1, so the height decides and the zoom is 600 /
    // 400 = 1.5.
    if (vw / vh >= w / h)
        setZoom(static_cast<float>(RoundEven(vh) / h));
    else
        setZoom(static_cast<float>(RoundEven(vw) / w));
    bool centered = true;
    SetView(cx, cy, centered);
    viewer.setVisible(true);
    return AddViewToHistory(vtJump);
}

// The corners are selected in the coordinates of the view as shown and are passed through
// UnTransformPoint before being reported. The converted values replace the selection members, so
// these no longer describe the rectangle on screen afterwards.
void CPindric::ReportSelectedArea()
{
    NormalizeSelection();
    CViewportCtrl& viewer = vpViewer();
    double x1 = selectLeft;
    double y1 = selectTop;
    viewer.UnTransformPoint(x1, y1);
    double x2 = selectRight;
    double y2 = selectBottom;
    viewer.UnTransformPoint(x2, y2);
    selectLeft = RoundEven(x1);
    selectTop = RoundEven(y1);
    selectRight = RoundEven(x2);
    selectBottom = RoundEven(y2);
    // A turned or mirrored view brings the corners back reversed.
    if (selectLeft > selectRight)
        std::swap(selectLeft, selectRight);
    if (selectTop > selectBottom)
        std::swap(selectTop, selectBottom);
    // Both horizontal edges come first, then both vertical ones.
    emit AreaSelected(selectLeft, selectRight, selectTop, selectBottom);
}

// ---- Press ----

com::HResult CPindric::vpViewer_MouseDown(int16_t Button, int16_t Shift, float X, float Y)
{
    SelectOff();

    CViewportCtrl& viewer = vpViewer();
    const float mouseX = static_cast<float>(X / twipsScale().x);
    const float mouseY = static_cast<float>(Y / twipsScale().y);
    // Both pairs start equal, in viewport pixels. lastMouseX and lastMouseY advance with a pan
    // drag, while pressPixelX and pressPixelY keep the press position so that the release can tell
    // a click from a drag.
    lastMouseX = RoundEven(mouseX);
    lastMouseY = RoundEven(mouseY);
    pressPixelX = RoundEven(mouseX);
    pressPixelY = RoundEven(mouseY);
    const double zoom = viewer.Zoom();
    // Screen pixel to image point: pixel 300 at zoom 2 with ViewX 50 is 300 / 2 + 50 = 200.
    const double px = mouseX / zoom + viewer.ViewX();
    const double py = mouseY / zoom + viewer.ViewY();

    // The fixed size of the gesture: only with Ctrl alone.
    float w = 0;
    float h = 0;
    float l = 0;
    if (ctrlAlone(Shift)) {
        w = fixedRegionWidth;
        h = fixedRegionHeight;
        l = fixedRegionLength;
    }

    // A middle press starts automatic panning at the pointer; any other press stops it.
    if (Button == kMiddleButton && !autoPanOn) {
        float anchorX = X;
        float anchorY = Y;
        StartAutoPanAt(anchorX, anchorY);
    } else {
        // A middle press made while autoPanOn is set also ends up here, so the middle button works
        // as a toggle.
        StopAutoPan();
    }

    if (Button == kLeftButton) {
        switch (navigationMode) {
        case nmPan:
        case nmDragRegion:
            // The direction comes from the last EdgeHover. Leaving the switch here skips the
            // region drag, but the press signals at the end are still raised.
            if (edgeDirection != dirNONE) {
                // The view scrolls towards that edge while the button is held.
                tmrMouseNav.start();
                break;
            }
            // The pointer comes before the switch: a Ctrl drag begun in pan mode keeps "Grab".
            if (navigationMode == nmPan)
                ShowPointer(QStringLiteral("Grab"));
            else
                ShowSizeAllPointer();
            if (allowDragRegion) {
                const com::Ptr<::annotations::CAnnotations> collection = viewer.Annotations();
                const com::Ptr<::annotations::CAnnotation> layer =
                    collection ? collection->SelectedAnnotation() : nullptr;
                // Ctrl turns the press into a region drag only if the selected annotation is not
                // read-only and has a selected region; Shift as well drags all regions. The mode
                // change is temporary: the release handler returns to nmPan.
                if (layer && layer->ReadOnly() != 1 && (Shift & kCtrlKey) != 0) {
                    const com::Ptr<::annotations::CRegions> regions = layer->Regions();
                    if (regions && regions->SelectedRegion())
                        navigationMode = (Shift & kShiftKey) != 0 ? nmDragAllRegions : nmDragRegion;
                }
                // The mode is tested rather than the keys, because a press rerun after placing a
                // fixed-size region arrives with nmDragRegion already set. From here on every move
                // that passes the early returns goes to DragRegionTo.
                if (navigationMode == nmDragRegion || navigationMode == nmDragAllRegions)
                    draggingRegion = true;
            }
            break;
        case nmZoom:
        case nmSelectArea:
            // At zoom 2 or more no selection starts; selecting stays false, and the release then
            // leaves the tool active.
            if (zoom < 2.0) {
                // Without Ctrl w and h are 0, so both corners start on the pointer and selectLeft,
                // selectTop become the drag's anchor. With a width of 200 and px 500 the edges
                // start at 400 and 600.
                selectLeft = RoundEven(px - w / 2.0);
                selectRight = RoundEven(w / 2.0 + px);
                selectTop = RoundEven(py - h / 2.0);
                selectBottom = RoundEven(h / 2.0 + py);
                DrawSelectRect();
                shpSelect.setVisible(true);
                shpSelectWhite.setVisible(true);
                selecting = true;
                // Both sides must be positive; otherwise UpdateSelectRect would carry an empty
                // side along instead of letting it be dragged out.
                if (w > 0 && h > 0 && (Shift & kCtrlKey) != 0)
                    fixedSizeSelection = true;
            }
            break;
        case nmPen:
        case nmNegativePen:
        case nmRectangle:
        case nmEllipse:
        case nmArrow:
        case nmRuler:
        case nmReport: {
            const com::Result<bool> made = DrawRegionPress(px, py, Shift, w, h, l);
            if (made.failed())
                return made.hr;
            if (made.value) {
                // The new region of fixed size hangs on the pointer: the press runs again as
                // the start of a region drag, and only that run raises the press events.
                navigationMode = nmDragRegion;
                // With nmDragRegion set, the rerun takes the region-drag case above instead of
                // drawing another region. Returning its result directly keeps the signals below
                // from being raised twice.
                return vpViewer_MouseDown(Button, Shift, X, Y);
            }
            break;
        }
        case nmDragAllRegions:
            break;
        }
    }

    emit MouseDown();
    int16_t button = Button;
    int32_t imageX = RoundEven(px);
    int32_t imageY = RoundEven(py);
    emit ImageMouseDown(button, imageX, imageY);
    return com::S_OK;
}

// ---- Move ----

com::HResult CPindric::vpViewer_MouseMove(int16_t Button, int16_t Shift, float X, float Y)
{
    CViewportCtrl& viewer = vpViewer();
    // An empty view has nothing to point at, so neither the signals nor the tools run.
    if (viewer.ViewWidth() == 0 || viewer.ViewHeight() == 0)
        return com::S_OK;
    // The border glide below sets this flag after placing the cursor, so the next move report is
    // swallowed instead of being taken for movement by the user.
    if (ignoreNextMove) {
        ignoreNextMove = false;
        return com::S_OK;
    }

    const double zoom = viewer.Zoom();
    const double ix = X / twipsScale().x / zoom + viewer.ViewX();
    const double iy = Y / twipsScale().y / zoom + viewer.ViewY();
    {
        int32_t imageX = RoundEven(ix);
        int32_t imageY = RoundEven(iy);
        emit MouseMove(imageX, imageY);
    }

    // The magnifier follows the pointer unless a drag or the Shift key holds it.
    if (Button != kLeftButton && (Shift & kShiftKey) == 0 && !magnifierDragging && picMagnifier.Visible()) {
        magnifierHeld = false;
        // UpdateMagnifier overwrites its arguments with the top-left corner of the magnified view,
        // so it gets its own copies and not values needed later.
        int32_t centerX = RoundEven(ix);
        int32_t centerY = RoundEven(iy);
        UpdateMagnifier(centerX, centerY);
    } else {
        // A hidden panel also leads here, so the flag alone does not mean that a drag is under
        // way.
        magnifierHeld = true;
    }

    // Skipped while the left button is down, so the pointer chosen by the press lasts through the
    // drag, and during automatic panning.
    if (Button != kLeftButton && !autoPanOn) {
        switch (navigationMode) {
        case nmPan:
            // Ctrl alone announces a region drag: pointer and edge stay as they are.
            if (!ctrlAlone(Shift))
                EdgeHover(X, Y);
            break;
        case nmZoom:
        case nmSelectArea:
            ShowPointer(QStringLiteral("Select"));
            break;
        case nmRuler:
        case nmDragRegion:
            ShowSizeAllPointer();
            break;
        case nmDragAllRegions:
            break;
        case nmPen:
        case nmNegativePen:
        case nmRectangle:
        case nmEllipse:
        case nmArrow:
        case nmReport:
            ShowPointer(QStringLiteral("Pen"));
            break;
        }
    }

    if (Button == kLeftButton) {
        if (navigationMode == nmPan && edgeDirection == dirNONE) {
            // Drag pan. Slow movements add up until they shift the view by a whole pixel.
            const int32_t tppX = RoundEven(twipsScale().x);
            const int32_t tppY = RoundEven(twipsScale().y);
            // A scale that rounds to 0 would make the integer divisions below divide by zero.
            if (tppX == 0 || tppY == 0)
                return com::S_OK;
            // panDirection 0 gives +1 and 1 gives -1, multiplied by panSpeed. With a positive
            // factor the view origin moves against the pointer, so the image follows the hand.
            const double factor = double(1 - 2 * panDirection) * panSpeed;
            const int32_t sx = RoundEven(X) / tppX;
            const int32_t sy = RoundEven(Y) / tppY;
            const float dx = static_cast<float>(int64_t(sx) - lastMouseX);
            const float dy = static_cast<float>(int64_t(sy) - lastMouseY);
            const int32_t mx = RoundEven(dx / zoom * factor);
            const int32_t my = RoundEven(dy / zoom * factor);
            // Returning without updating lastMouseX and lastMouseY is what lets small steps add
            // up. At zoom 4 and factor 1, one pixel gives 0.25 and rounds to 0; at three pixels
            // from the same reference 0.75 rounds to 1 and the view moves.
            if (mx == 0 && my == 0)
                return com::S_OK;
            int32_t x = clampToInt32(int64_t(viewer.ViewX()) - mx);
            int32_t y = clampToInt32(int64_t(viewer.ViewY()) - my);
            bool centered = false;
            SetView(x, y, centered);
            lastMouseX = sx;
            lastMouseY = sy;
        } else if ((navigationMode == nmZoom || navigationMode == nmSelectArea) && selecting) {
            UpdateSelectRect(ix, iy, Shift);
            DrawSelectRect();
        } else if (isDrawingTool(navigationMode)) {
            const com::HResult hr = DrawRegionDrag(ix, iy, Shift);
            if (com::FAILED(hr))
                return hr;
            // Touching the border glides the view until the pointer's point is its centre.
            const double onePixel = twipsScale().x;
            if (X < onePixel || X > vpViewerPlace.Width() - onePixel || Y < onePixel ||
                Y > vpViewerPlace.Height() - onePixel) {
                const double cx = viewer.ViewX() + viewer.ViewWidth() / 2.0;
                const double cy = viewer.ViewY() + viewer.ViewHeight() / 2.0;
                const double ddx = ix - cx;
                const double ddy = iy - cy;
                // Eleven steps, the first at the current centre. Adding 0.1 ten times gives
                // slightly less than 1.0 in double, so the final step passes the test and lands on
                // the target: from 1000 to 1500 the view goes 1000, 1050, up to 1500.
                for (double t = 0; t <= 1.0; t += 0.1) {
                    int32_t x = RoundEven(cx + ddx * t);
                    int32_t y = RoundEven(cy + ddy * t);
                    bool centered = true;
                    bool addToHistory = true;
                    const com::HResult step = SetViewEx(x, y, centered, addToHistory);
                    if (com::FAILED(step))
                        return step;
                    // The target is the image point from the start of the event, not a screen
                    // position, so it stays the same while the view moves beneath it.
                    double pointX = ix;
                    double pointY = iy;
                    SetCursorPixelPos(pointX, pointY);
                    ignoreNextMove = true;
                }
            }
        }
    }

    // Kept outside the button chain because the region-drag modes match none of its branches.
    if (draggingRegion)
        return DragRegionTo(ix, iy);
    return com::S_OK;
}

// ---- Release ----

com::HResult CPindric::vpViewer_MouseUp(int16_t Button, int16_t Shift, float X, float Y)
{
    (void)Shift;
    // These two positions are in twips, unlike the press and drag positions, which are in pixels.
    lastUpButton = Button;
    lastUpX = RoundEven(X);
    lastUpY = RoundEven(Y);

    // The flag has to be tested before it is cleared. The signal is raised for any ended region
    // drag, even one in which the pointer never moved.
    if (draggingRegion)
        emit AnnotationsChanged();
    draggingRegion = false;
    fixedSizeSelection = false;
    magnifierHeld = false;

    const CViewportCtrl& viewer = vpViewer();
    const double tx = twipsScale().x;
    const double ty = twipsScale().y;
    // The first failure is the handler's result; the gesture still ends cleanly.
    com::HResult result = com::S_OK;
    // Lets later steps run after a failure: if SelectRegionAt fails, the view is still added to
    // the history and the earlier error is returned.
    const auto keep = [&result](com::HResult hr) {
        if (com::SUCCEEDED(result))
            result = hr;
    };

    switch (navigationMode) {
    case nmPan: {
        // Automatic panning outlives the release of the button that started it, so its pointer and
        // the timer are left alone.
        if (!autoPanOn) {
            ShowPointer(QStringLiteral("Pan"));
            tmrMouseNav.stop();
        }
        // A release on the press pixel is a click: it picks the nearest region.
        if (static_cast<float>(X / tx) == static_cast<float>(pressPixelX) &&
            static_cast<float>(Y / ty) == static_cast<float>(pressPixelY)) {
            // Since whole pixels are compared, a release even one pixel away counts as a pan and
            // selects nothing.
            const double zoom = viewer.Zoom();
            int32_t x = RoundEven(X / tx / zoom + viewer.ViewX());
            int32_t y = RoundEven(Y / ty / zoom + viewer.ViewY());
            keep(SelectRegionAt(x, y));
        }
        keep(AddViewToHistory(vtPan));
        break;
    }
    case nmZoom:
    case nmSelectArea:
        if (selecting) {
            selecting = false;
            if (navigationMode == nmZoom)
                keep(ZoomToSelection());
            else
                ReportSelectedArea();
            // The zoom and select-area tools work once: after a finished selection the next press
            // pans.
            navigationMode = nmPan;
        }
        break;
    case nmPen:
    case nmNegativePen:
    case nmRectangle:
    case nmEllipse:
    case nmArrow:
    case nmRuler:
    case nmReport:
        keep(DrawRegionRelease());
        break;
    case nmDragRegion:
    case nmDragAllRegions:
        // This also applies to a region placed at fixed size, whose press switched to
        // nmDragRegion: after the release the drawing tool is no longer active.
        navigationMode = nmPan;
        ShowPointer(QStringLiteral("Pan"));
        break;
    }

    drawLayer = nullptr;

    {
        // Zoom and origin are read after the switch because ZoomToSelection may have changed both;
        // the reported point is the one under the pointer in the resulting view.
        const double zoom = viewer.Zoom();
        int32_t imageX = RoundEven(X / tx / zoom + viewer.ViewX());
        int32_t imageY = RoundEven(Y / ty / zoom + viewer.ViewY());
        emit MouseUpXY(imageX, imageY);
    }
    ReportRegionMoves();
    return result;
}

// ---- Wiring ----

void CPindric::connectViewerMouse()
{
    CViewportCtrl* viewer = vpViewer_;
    if (!viewer || viewerMouseConnected)
        return;
    // Each connect adds another connection, so a second pass would run every handler twice per
    // event. The flag is set only once a viewport exists, so a call made too early can be
    // repeated.
    viewerMouseConnected = true;
    // The edge hover and the magnifier follow the pointer with no button held.
    viewer->setMouseTracking(true);
    // The viewport reports pixels of itself; the handlers work in twips.
    connect(viewer, &CViewportCtrl::MouseDown, this, [this](short b, short s, int x, int y) {
        vpViewer_MouseDown(b, s, static_cast<float>(x * twipsScale().x), static_cast<float>(y * twipsScale().y));
    });
    connect(viewer, &CViewportCtrl::MouseMove, this, [this](short b, short s, int x, int y) {
        vpViewer_MouseMove(b, s, static_cast<float>(x * twipsScale().x), static_cast<float>(y * twipsScale().y));
    });
    connect(viewer, &CViewportCtrl::MouseUp, this, [this](short b, short s, int x, int y) {
        vpViewer_MouseUp(b, s, static_cast<float>(x * twipsScale().x), static_cast<float>(y * twipsScale().y));
    });
}

// Builds the button numbering that the handlers compare with. Held buttons add up, so left and
// middle together give 5, and other buttons contribute nothing.
int16_t CPindric::ButtonMask(Qt::MouseButtons buttons)
{
    int16_t mask = 0;
    if (buttons & Qt::LeftButton)
        mask |= 1;
    if (buttons & Qt::RightButton)
        mask |= 2;
    if (buttons & Qt::MiddleButton)
        mask |= 4;
    return mask;
}

} // namespace pindral
