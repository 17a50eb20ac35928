// The main viewport's events passed on to the host, and the selection rectangle.
#include "pindral/control/CPindric.h"

#include <QProgressBar>

#include "viewport/control/CViewportCtrl.h"

namespace pindral {

void CPindric::SelectOff()
{
    shpSelect.setVisible(false);
    shpSelectWhite.setVisible(false);
    shpThumbSelect.setVisible(false);
}

void CPindric::SetSelectPos(int32_t& X, int32_t& Y, int32_t& width, int32_t& height)
{
    const CViewportCtrl& viewer = vpViewer();
    const double zoom = viewer.Zoom();
    const double px = twipsScale().x;
    const double py = twipsScale().y;
    shpSelect.Move(RoundEven(zoom * (static_cast<double>(X) - viewer.ViewX()) * px),
                   RoundEven(zoom * (static_cast<double>(Y) - viewer.ViewY()) * py),
                   RoundEven(zoom * width * px), RoundEven(zoom * height * py));
    shpSelect.setVisible(true);

    // The white frame lies two pixels outside the black one (horizontal pixels on both axes).
    const int32_t two = RoundEven(2 * px);
    const int32_t four = RoundEven(4 * px);
    shpSelectWhite.Move(shpSelect.Left() - two, shpSelect.Top() - two, shpSelect.Width() + four,
                        shpSelect.Height() + four);
    shpSelectWhite.setVisible(true);
}

void CPindric::vpViewer_AnnotationAdded(com::DispatchPtr annotation)
{
    emit AnnotationAdded(annotation);
}

void CPindric::vpViewer_AnnotationsChanged(int16_t)
{
    emit AnnotationsChanged();
}

void CPindric::vpViewer_ViewChanged(int16_t)
{
    // The finder and the live-scanner field follow the view before the host hears of it.
    PositionThumbNav();
    PositionLiveNav();
    emit ViewChanged();
}

void CPindric::vpViewer_ViewUpdate(int16_t progress)
{
    if (!progressiveRendering)
        return;
    if (progress < 0 || progress > 100) {
        // Not a progress figure: an empty bar.
        if (pbarView)
            pbarView->setValue(0);
        picProgress.setVisible(true);
    } else if (progress == 100) {
        if (pbarView)
            pbarView->setValue(100);
        picProgress.setVisible(false);
    } else {
        if (pbarView)
            pbarView->setValue(progress);
        picProgress.setVisible(true);
    }
}

void CPindric::connectViewerRelays()
{
    CViewportCtrl* viewer = vpViewer_;
    connect(viewer, &CViewportCtrl::AnnotationAdded, this,
            [this](com::DispatchPtr annotation) { vpViewer_AnnotationAdded(std::move(annotation)); });
    connect(viewer, &CViewportCtrl::AnnotationsChanged, this,
            [this](short unused) { vpViewer_AnnotationsChanged(unused); });
    connect(viewer, &CViewportCtrl::ViewChanged, this, [this](short unused) { vpViewer_ViewChanged(unused); });
    connect(viewer, &CViewportCtrl::ViewUpdate, this, [this](short progress) { vpViewer_ViewUpdate(progress); });
    // The navigator shows the thumbnail drawn again with the tiles it went without.
    connect(viewer, &CViewportCtrl::thumbnailChanged, this, [this] {
        if (vpViewer().HasThumbnail())
            RefreshThumbnailPicture();
    });
}

} // namespace pindral
