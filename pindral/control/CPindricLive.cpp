/*
 * Keeps a rectangle placed over the main viewport to mark a live field, given as a centre and a
 * size in image pixels. Each setter stores its value and then recomputes the whole placement,
 * while LiveMove converts two variants and repositions once for both. While the rectangle is
 * hidden, values are only stored.
 */
#include "pindral/control/CPindric.h"

#include <QVariant>

#include "platform/com/Variant.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

// ---- Live-scanner rectangle ----

bool CPindric::LiveVisible() const
{
    return shpLive.Visible();
}

void CPindric::setLiveVisible(bool value)
{
    // Visibility is set first because PositionLiveNav returns early while the rectangle is hidden;
    // showing it thus applies the stored values.
    shpLive.setVisible(value);
    PositionLiveNav();
}

void CPindric::setLiveWidth(float value)
{
    liveWidth = value;
    PositionLiveNav();
}

void CPindric::setLiveHeight(float value)
{
    liveHeight = value;
    PositionLiveNav();
}

void CPindric::setLiveX(float value)
{
    liveX = value;
    PositionLiveNav();
}

void CPindric::setLiveY(float value)
{
    liveY = value;
    PositionLiveNav();
}

com::HResult CPindric::LiveMove(QVariant& newX, QVariant& newY)
{
    const com::Result<float> x = com::toFloat(newX);
    if (x.failed())
        return x.hr;
    liveX = x.value;
    const com::Result<float> y = com::toFloat(newY);
    if (y.failed())
        return y.hr;
    liveY = y.value;
    PositionLiveNav();
    return com::S_OK;
}

// The rectangle lies in the main viewport, in twips from its top-left corner. It is not
// clipped: a field outside the view is simply placed where it cannot be seen.
void CPindric::PositionLiveNav()
{
    if (!shpLive.Visible())
        return;
    const CViewportCtrl& viewer = vpViewer();
    const double viewX = viewer.ViewX();
    const double viewY = viewer.ViewY();
    const double z = viewer.Zoom();
    const TwipsScale& tw = twipsScale();
    // With liveX 100, liveWidth 40, viewX 60, zoom 2 and 15 twips per pixel: (100 - 20 - 60) * 2 *
    // 15 = 600 twips.
    const double left = (double(liveX) - double(liveWidth) / 2.0 - viewX) * z * tw.x;
    const double top = (double(liveY) - double(liveHeight) / 2.0 - viewY) * z * tw.y;
    const double width = z * double(liveWidth) * tw.x;
    const double height = z * double(liveHeight) * tw.y;
    shpLive.Move(RoundEven(left), RoundEven(top), RoundEven(width), RoundEven(height));
    shpLive.ZOrderTop();
}

} // namespace pindral
