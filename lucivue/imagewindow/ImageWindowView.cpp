// View and pointer events of an image window, its status-bar read-outs, the following rules of
// view synchronisation, and the display states of the image (live rectangle, false colour,
// image-quality label).
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <random>

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMdiSubWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QTime>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/RotateWindow.h"
#include "imagewindow/Neighbours.h"
#include "mainframe/MainFrame.h"
#include "platform/com/Variant.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellState.h"
#include "viewport/control/CViewportCtrl.h"

namespace imagewindow {

namespace {

// A whole pixel of a computed position (halves to even); `fallback` when out of range.
int32_t wholePixel(double value, int32_t fallback = 0)
{
    // The conversion fails for a value outside the 32-bit range, and the caller's fallback then
    // takes its place.
    const com::Result<int32_t> r = vb::CLng(value);
    return r.failed() ? fallback : r.value;
}

// The longest the timing test waits for one view to finish drawing.
constexpr int kTimingLimitMs = 60000;

// What the synchronisation object answers for a point beyond the 32-bit range.
constexpr int32_t kUnmapped = std::numeric_limits<int32_t>::min();

} // namespace

// Joins the control's events to the handlers of this window. The lambdas pass reference arguments
// on as references, so what a handler writes reaches the control. Each has this window as its
// context object, so Qt drops the connection when the window is destroyed.
void ImageWindow::connectControlEvents()
{
    pindral::CPindric* c = Pindric1;
    connect(c, &pindral::CPindric::ViewChanged, this, &ImageWindow::Pindric1_ViewChanged);
    connect(c, &pindral::CPindric::MouseDown, this, &ImageWindow::Pindric1_MouseDown);
    connect(c, &pindral::CPindric::MouseUpXY, this,
            [this](int32_t& x, int32_t& y) { Pindric1_MouseUpXY(x, y); });
    connect(c, &pindral::CPindric::MouseMove, this,
            [this](int32_t& x, int32_t& y) { Pindric1_MouseMove(x, y); });
    connect(c, &pindral::CPindric::ImageMouseDown, this,
            [this](int16_t& button, int32_t& x, int32_t& y) { Pindric1_ImageMouseDown(button, x, y); });
    connect(c, &pindral::CPindric::AreaSelected, this, &ImageWindow::Pindric1_AreaSelected);
    connect(c, &pindral::CPindric::NewAnnotationSelected, this,
            [this](com::DispatchPtr& region, com::DispatchPtr& layer) { Pindric1_NewAnnotationSelected(region, layer); });
    connect(c, &pindral::CPindric::NewRegionSelected, this,
            [this](com::DispatchPtr& region) { Pindric1_NewRegionSelected(region); });
    connect(c, &pindral::CPindric::AnnotationAdded, this,
            [this](com::DispatchPtr& layer) { Pindric1_AnnotationAdded(layer); });
    connect(c, &pindral::CPindric::RegionAddedEx, this,
            [this](com::DispatchPtr& region) { Pindric1_RegionAddedEx(region); });
    connect(c, &pindral::CPindric::RegionMoved, this,
            [this](com::DispatchPtr& region) { Pindric1_RegionMoved(region); });
    connect(c, &pindral::CPindric::AllRegionsMoved, this, &ImageWindow::Pindric1_AllRegionsMoved);
    connect(c, &pindral::CPindric::RegionDeleted2, this,
            [this](int16_t& index, com::DispatchPtr& region) {
                // The control's event carries 16 bits; the window's own callers pass 32.
                int32_t wide = index;
                // The handler gets a widened copy, so a change it makes to the index does not go
                // back to the control.
                Pindric1_RegionDeleted2(wide, region);
            });
    connect(c, &pindral::CPindric::AnnotationsChanged, this, &ImageWindow::Pindric1_AnnotationsChanged);
    connect(c, &pindral::CPindric::TrackStatusChanged, this, &ImageWindow::Pindric1_TrackStatusChanged);
    connect(c, &pindral::CPindric::ViewHistoryChanged, this, &ImageWindow::Pindric1_ViewHistoryChanged);
    connect(c, &pindral::CPindric::FocusChanged, this, &ImageWindow::Pindric1_FocusChanged);
    connect(c, &pindral::CPindric::LabelTransformChanged, this, &ImageWindow::Pindric1_LabelTransformChanged);
    connect(c, &pindral::CPindric::AlgorithmStatus, this, &ImageWindow::Pindric1_AlgorithmStatus);
    connect(c, &pindral::CPindric::Authenticate, this, &ImageWindow::Pindric1_Authenticate);
    connectFailedTiles();
    // Queued: the window goes once the caller of the read has returned.
    for (CViewportCtrl* viewer : {&Pindric1->vpViewer(), &Pindric1->vpMagnifier()})
        connect(viewer, &CViewportCtrl::servedReadEnded, this, &ImageWindow::closeAfterRead, Qt::QueuedConnection);
}

void ImageWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A window folded to its title bar (standing behind a maximised one, or minimised) shows
    // nothing: its control keeps the size it had, and with it its view, its zoom and its fit,
    // which an empty area would reset.
    if (Pindric1 && !size().isEmpty())
        Pindric1->setGeometry(0, 0, width(), height());
}

// ---- View change ----

void ImageWindow::Pindric1_ViewChanged()
{
    // Events can still arrive after the window has been unloaded; they must not reach the
    // neighbours or the plug-ins.
    if (unloaded_)
        return;
    try {
        // Only the active window updates the neighbours and drives the others. This also stops
        // synchronised windows from driving each other: a view that FollowView sets belongs to a
        // window that is not active. Plug-ins are told below in either case.
        if (isActiveForm()) {
            Neighbours& n = frame_.neighbours;
            if (Pindric1->IsFused())
                n.adjust->fuseViewChanged();
            DisplayCoordinates();
            QImage none;
            Pindric1->setOverridePicture(none);
            if (frame_.state.gAnalysisMacroLoaded && n.analysis->roaScreenSelected())
                n.analysis->UpdateRoaDependentParams();

            FollowView();

            if (n.analysis->bTuneMode()) {
                // Fires once, a second after the last view change.
                tmrTune.stop();
                // Restarting the timer on every change puts the final update off until the view
                // rests. Until then OnMove stays true, and tmrTune_Timer sets it back.
                tmrTune.start();
                n.tuning->setOnMove(true);
                n.tuning->hideOverlay();
                n.tuning->UpdateView();
            }

            if (QmrImageIndex != -1 && frame_.state.gConferenceLeader) {
                // The conference gets the centre of the view, not its corner: a view at 1000 that
                // is 500 wide gives 1250. Dividing by 2.0 keeps the half pixel of an odd width
                // until wholePixel rounds it.
                const int32_t x = wholePixel(Pindric1->viewX() + Pindric1->ViewWidth() / 2.0);
                const int32_t y = wholePixel(Pindric1->viewY() + Pindric1->ViewHeight() / 2.0);
                n.conference->SendUpdatePosition(QmrImageIndex, Tag, x, y, Pindric1->zoom(), Pindric1->focus());
            }
        }
    } catch (const std::exception& e) {
        frame_.dialogs().message(QStringLiteral("Error in ViewChanged event handler.  ") + QString::fromUtf8(e.what()),
                                 ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        // After an error the plug-ins are not told of this view change.
        return;
    }
    NotifyPlugins(QStringLiteral("ViewChanged"));
}

// Moves the other loaded image windows along with this one. Sync mode 0 does nothing, mode 1
// repeats the movement made since the reference positions were stored, and mode 2 asks the tandrel
// object for the matching point. Zoom follows in both modes when SyncZoom is on, panning when
// SyncPan is on.
void ImageWindow::FollowView()
{
    const mainframe::MainState& state = frame_.state;
    const shell::MainOptions& options = frame_.options;
    if (state.gSyncMode == 0)
        return;
    pindral::CPindric& a = *Pindric1;
    // The centre is compared rather than the corner, because windows of different sizes share a
    // centre but not a corner.
    const double aCentreX = a.viewX() + a.ViewWidth() / 2.0;
    const double aCentreY = a.viewY() + a.ViewHeight() / 2.0;

    for (ImageWindow* other : frame_.loadedImageWindows()) {
        // A window that is being unloaded may still be in the list and is left alone.
        if (other == this || other->bUnloading)
            continue;
        pindral::CPindric& b = other->control();
        // The ratio of the two reference zooms is kept: with references of 20 here and 10 there, a
        // zoom of 4 here sets 2 there. A reference of 0 would divide by zero, so zoom is then not
        // followed. The zoom is set before the position, so that the centring below works with the
        // new zoom.
        if (options.SyncZoom && mSyncZoom != 0.0)
            b.setZoom(float(a.zoom() * other->mSyncZoom / mSyncZoom));

        if (state.gSyncMode == 1 && options.SyncPan) {
            // How far this centre moved since the mode was switched on, in the other's pixels.
            const int32_t dx = wholePixel(aCentreX - mSyncPosX);
            const int32_t dy = wholePixel(aCentreY - mSyncPosY);
            // Scales the movement by the reference zooms: with 20 here and 10 there, s is 2 and a
            // move of 100 pixels becomes 200. Without a reference zoom in the other window the
            // movement is taken over unscaled.
            const double s = other->mSyncZoom != 0.0 ? mSyncZoom / other->mSyncZoom : 1.0;
            // A result beyond the 32-bit range falls back to the other window's reference centre,
            // not to 0, so it does not jump to the corner of its image.
            int32_t x = wholePixel(other->mSyncPosX + dx * s, other->mSyncPosX);
            int32_t y = wholePixel(other->mSyncPosY + dy * s, other->mSyncPosY);
            bool centred = true;
            b.SetView(x, y, centred);
        } else if (state.gSyncMode == 2 && options.SyncPan && mTandrelIndex != -1 && other->mTandrelIndex != -1) {
            int32_t x = 0;
            int32_t y = 0;
            // Both windows need an index here, and -1 means there is none. The point passed in is
            // the view centre, so the mapped point is set as a centre too.
            const com::HResult hr = frame_.neighbours.tandrel->MapPoint(
                mTandrelIndex, wholePixel(aCentreX), wholePixel(aCentreY), other->mTandrelIndex, x, y);
            // A point that maps outside the 32-bit range comes back as the smallest integer.
            if (com::SUCCEEDED(hr) && x != kUnmapped && y != kUnmapped) {
                bool centred = true;
                b.SetView(x, y, centred);
            }
        }
    }
}

// ---- Pointer ----

void ImageWindow::Pindric1_MouseDown()
{
    mMouseDown = true;
    QWidget::setFocus();
}

void ImageWindow::Pindric1_MouseUpXY(int32_t& ImagePixX, int32_t& ImagePixY)
{
    mMouseDown = false;
    // Every drawing or measuring tool acts for one press and release: the command itself runs,
    // also while its item is disabled (an extraction's run), where a trigger would do nothing.
    frame_.mnuPopupPan_Click();
    NotifyPlugins(QStringLiteral("ImageClick"), QStringLiteral("<X>") + QString::number(ImagePixX)
                                                     + QStringLiteral("</X><Y>") + QString::number(ImagePixY)
                                                     + QStringLiteral("</Y>"));
}

// Shows the pointer position and moves the marker and the cross hairs with it. For a conference
// leader the same position also goes to the conference.
void ImageWindow::Pindric1_MouseMove(int32_t& ImagePixX, int32_t& ImagePixY)
{
    imgPixX = ImagePixX;
    imgPixY = ImagePixY;
    frame_.setStatusPanelText(3, QString::number(ImagePixX) + QStringLiteral(" , ") + QString::number(ImagePixY));

    const bool marker = Pindric1->MarkerVisible();
    if (marker) {
        // SetMarkerPos takes its arguments by reference. Copies keep the event's own values
        // unchanged for the cross hair and the conference below.
        int32_t x = ImagePixX;
        int32_t y = ImagePixY;
        Pindric1->SetMarkerPos(x, y);
    }
    // The cross hair follows the pointer only while panning is synchronised. FollowMouse returns
    // early in sync mode 0, but the conference message below is sent regardless of the mode.
    const bool crossHair = Pindric1->CrossHairVisible() && frame_.options.SyncPan;
    if (crossHair)
        FollowMouse(ImagePixX, ImagePixY);

    if (frame_.state.gConferenceLeader && QmrImageIndex != -1) {
        ConferenceWindowApi& conference = *frame_.neighbours.conference;
        if (marker)
            conference.SendUpdateMarker(QmrImageIndex, ImagePixX, ImagePixY, true);
        if (crossHair)
            conference.SendCrossHair(QmrImageIndex, ImagePixX, ImagePixY, true);
    }
}

// Puts the cross hair at the pointer in this window and at the corresponding point in each other
// loaded window. Sync modes other than 1 and 2 leave every cross hair where it is.
void ImageWindow::FollowMouse(int32_t x, int32_t y)
{
    const int16_t mode = frame_.state.gSyncMode;
    if (mode != 1 && mode != 2)
        return;
    int32_t ownX = x;
    int32_t ownY = y;
    Pindric1->SetCrossHairPos(ownX, ownY);
    Pindric1->update();
    for (ImageWindow* other : frame_.loadedImageWindows()) {
        if (other == this || other->bUnloading)
            continue;
        pindral::CPindric& b = other->control();
        int32_t bx = 0;
        int32_t by = 0;
        // Example for mode 1: pointer at 1200, own view at 1000 and the other view at 5000 give
        // 5000 + 1200 - 1000 = 5200. Zoom plays no part in this.
        if (mode == 1) {
            // The same offset from the view's top left, in base-image pixels.
            bx = b.viewX() + x - Pindric1->viewX();
            by = b.viewY() + y - Pindric1->viewY();
        } else {
            // In mode 2 a window without an index, or a point that cannot be mapped, leaves the
            // other cross hair at its last position.
            if (mTandrelIndex == -1 || other->mTandrelIndex == -1)
                continue;
            if (com::FAILED(frame_.neighbours.tandrel->MapPoint(mTandrelIndex, x, y, other->mTandrelIndex, bx, by))
                || bx == kUnmapped || by == kUnmapped)
                continue;
        }
        b.SetCrossHairPos(bx, by);
        b.update();
    }
}

void ImageWindow::Pindric1_ImageMouseDown(int16_t& Button, int32_t& ImagePixX, int32_t& ImagePixY)
{
    // Button 2 opens the tool menu first; other buttons go straight to the stage move.
    if (Button == 2 && frame_.mnuPopup) {
        // The rest of the press waits for the tool menu: a tool chosen in it decides whether
        // the stage moves. Run once the menu has gone and its command has run (the command
        // runs after the menu hides), without holding the press in a nested event loop.
        QMenu* menu = frame_.mnuPopup;
        // The slot has to disconnect the very connection it runs on, which does not exist yet when
        // the lambda is made. The shared holder is captured first and filled in afterwards.
        auto once = std::make_shared<QMetaObject::Connection>();
        // The event's arguments are references that are no longer valid when the menu closes, so
        // their values are kept.
        const int32_t x = ImagePixX;
        const int32_t y = ImagePixY;
        *once = connect(menu, &QMenu::aboutToHide, this, [this, once, x, y] {
            QObject::disconnect(*once);
            QTimer::singleShot(0, this, [this, x, y] {
                if (!unloaded_)
                    MoveStageTo(x, y);
            });
        });
        menu->popup(QCursor::pos());
        // If the menu did not open, aboutToHide will not come. The waiting connection is removed
        // and the move is made now, so a later opening of the menu cannot start an old move.
        if (!menu->isVisible()) {
            QObject::disconnect(*once);
            MoveStageTo(x, y);
        }
        return;
    }
    MoveStageTo(ImagePixX, ImagePixY);
}

// Moves the live stage to an image point and tells the control about it. It does nothing unless
// the pan tool is chosen, the scanner window is loaded and the scanner is connected. The loaded
// test comes before the connection is asked about.
void ImageWindow::MoveStageTo(int32_t ImagePixX, int32_t ImagePixY)
{
    LiveScannerApi& live = *frame_.neighbours.liveScanner;
    if (Pindric1->NavigationMode() != pindral::nmPan || !live.isLoaded() || !live.bConnected())
        return;
    const std::optional<StagePoint> stage = StagePosition(ImagePixX, ImagePixY);
    if (!stage)
        return;
    // The values pass through single precision. StagePosition has already refused values that do
    // not fit into a float.
    live.Move(double(float(stage->x)), double(float(stage->y)), false);
    QVariant x(ImagePixX);
    QVariant y(ImagePixY);
    Pindric1->LiveMove(x, y);
}

// Converts an image pixel to a stage position with the attributes stored in the image. Returns
// nothing when Top or Left is missing or when the result is not a finite number.
std::optional<ImageWindow::StagePoint> ImageWindow::StagePosition(int32_t ImagePixX, int32_t ImagePixY)
{
    auto attribute = [this](const char* name) {
        QString key = QString::fromLatin1(name);
        return Pindric1->GetAttribute(key);
    };
    const QString top = attribute("Top");
    const QString left = attribute("Left");
    // Only these two attributes are required. The offsets and the skew are read without such a
    // test.
    if (top.isEmpty() || left.isEmpty())
        return std::nullopt;
    const double T = vb::Val(top);
    const double L = vb::Val(left);
    const double dx = vb::Val(attribute("LineAreaXOffset"));
    const double dy = vb::Val(attribute("LineAreaYOffset"));
    const double k = vb::Val(attribute("LineCameraSkew"));
    // Microns per pixel become millimetres per pixel, the unit the sums below use.
    const double m = Pindric1->MicronsPerPixel() / 1000.0;
    StagePoint p;
    // Example with m 0.0005, L 5, offset dx 1 and pixel 20000: 10 + 5 - 1 = 14.
    p.x = m * ImagePixX + L - dx;
    // Y falls as the pixel row rises, hence the minus sign. The skew term needs p.x, so p.x must
    // be computed first. With T 20, row 10000, dy 2 and k 0.01, and p.x 14 and L 5 as above: 20 -
    // 5 - 2 + 9 * 0.01 = 13.09.
    p.y = T - m * ImagePixY - dy + (p.x - L) * k;
    // Values from the file drive the stage: anything not finite (or beyond a single) is refused.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(float(p.x)) || !std::isfinite(float(p.y)))
        return std::nullopt;
    return p;
}

// Hands a selected area to the extract window, provided that window is waiting for a selection.
// The arguments come as left, right, top, bottom.
void ImageWindow::Pindric1_AreaSelected(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    ExtractWindowApi& extract = *frame_.neighbours.extract;
    if (!extract.bImageExtractSel())
        return;
    extract.show();
    // An area that is too small grows to the right and downwards, with its top left corner fixed:
    // 100 to 130 with a minimum width of 50 becomes 100 to 150.
    if (right - left < extract.MinWidth())
        right = left + extract.MinWidth();
    if (bottom - top < extract.MinHeight())
        bottom = top + extract.MinHeight();
    extract.DoExtract(left, right, top, bottom);
}

// ---- Other events of the control ----

void ImageWindow::Pindric1_TrackStatusChanged()
{
    if (frame_.neighbours.tracker->isLoaded())
        frame_.neighbours.tracker->UpdateTracker(false);
}

void ImageWindow::Pindric1_ViewHistoryChanged()
{
    // The back and forward tools follow the view history.
    frame_.EnableTools(true);
}

// Stores the new focus in the selected region of the selected layer, but only when that region has
// an image location. With no layer or no selected region nothing happens.
void ImageWindow::Pindric1_FocusChanged(double focus)
{
    com::Ptr<::annotations::CAnnotation> layer = Pindric1->SelectedAnnotation();
    if (!layer || !layer->Regions())
        return;
    com::Ptr<::annotations::CRegion> region = layer->Regions()->SelectedRegion();
    if (region && !region->ImageLocation().isEmpty())
        region->setImageFocus(focus);
}

void ImageWindow::Pindric1_LabelTransformChanged()
{
    frame_.options.LabelTransform = Pindric1->LabelTransform();
}

// ---- Status bar ----

void ImageWindow::DisplayCoordinates()
{
    // A view can be larger than the image. The smaller number is shown: a view 1200 wide over an
    // image 800 wide reads 800.
    const int32_t visibleWidth = std::min(Pindric1->ViewWidth(), Pindric1->ImageWidth());
    const int32_t visibleHeight = std::min(Pindric1->ViewHeight(), Pindric1->ImageHeight());
    frame_.setStatusPanelText(2, QString::number(Pindric1->viewX()) + QStringLiteral(" , ")
                                     + QString::number(Pindric1->viewY()) + QStringLiteral(" : ")
                                     + QString::number(visibleWidth) + QStringLiteral(" x ")
                                     + QString::number(visibleHeight));
}

// Shows the image dimensions, the image size and the file size in the status bar.
void ImageWindow::DisplayFileSize()
{
    auto megabytes = [](double bytes) {
        const double mb = bytes / 1024.0 / 1024.0;
        // The tests run on megabytes, from the largest unit down, and 1048576 MB is one terabyte.
        // Both limits are exclusive: 1536 MB reads as 1.5GB, while exactly 1024 MB stays in
        // megabytes.
        if (mb > 1048576.0)
            return vb::FormatNumber(mb / 1024.0 / 1024.0, u"#,##0.0TB");
        if (mb > 1024.0)
            return vb::FormatNumber(mb / 1024.0, u"#,##0.0GB");
        return vb::FormatNumber(mb, u"#,##0MB");
    };
    QString text = QString::number(Pindric1->ImageWidth()) + QStringLiteral(" x ")
                 + QString::number(Pindric1->ImageHeight()) + QStringLiteral(" x ")
                 + QString::number(Pindric1->ImageChannels());
    const int16_t layers = Pindric1->Layers();
    // The layer count is shown only for an image with at least two layers.
    if (layers >= 2)
        text += QStringLiteral(" x ") + QString::number(layers);
    text += QStringLiteral(" = ") + megabytes(Pindric1->ImageSize()) + QStringLiteral(", file = ")
          + megabytes(Pindric1->FileSize());
    frame_.setStatusPanelText(1, text);
}

// Builds the text that names a markup together with the image it belongs to. No markup gives an
// empty text, and an image without a DataURL gives the markup path alone. Otherwise the result is
// the path, a bar and a URL.
QString ImageWindow::MakeOverlayUrl(const QString& markupPath) const
{
    if (markupPath.isEmpty())
        return {};
    if (DataURL.isEmpty())
        return markupPath;
    QString url = DataURL;
    const qsizetype at = DataURL.lastIndexOf(u'@');
    // A markup that starts with @ replaces the last @ part of the image's URL: "base/@12" with
    // "@57" gives "@57|base/@57". Any other markup keeps the URL as it is: "a.xml|base/@12".
    if (markupPath.startsWith(u'@') && at >= 0)
        url = DataURL.left(at) + markupPath;
    return markupPath + u'|' + url;
}

// ---- Timers ----

void ImageWindow::tmrTune_Timer()
{
    tmrTune.stop();
    AlgorithmTuningApi& tuning = *frame_.neighbours.tuning;
    tuning.setOnMove(false);
    tuning.hideOverlay();
    tuning.UpdateView();
}

// Measures how long the control takes to draw a random view, then shows this time and the running
// average.
void ImageWindow::tmrTest_Timer()
{
    // The wait below processes events, so the timer can fire again while a measurement runs. The
    // busy flag turns such a tick away.
    if (timingBusy_ || unloaded_)
        return;
    timingBusy_ = true;
    bringToFront();
    QCoreApplication::processEvents();

    mainframe::MainState& state = frame_.state;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::mt19937& random = frame_.shellState().Random;
    // The clock starts before the view is set, so the time includes the SetView call.
    const int t0 = QTime::currentTime().msecsSinceStartOfDay();
    int32_t x = wholePixel(unit(random) * Pindric1->ImageWidth());
    int32_t y = wholePixel(unit(random) * Pindric1->ImageHeight());
    bool centred = false;
    Pindric1->SetView(x, y, centred);

    // The view draws while events run; a view that never finishes ends the wait after a minute.
    int last = -1;
    bool timedOut = false;
    for (int waited = 0;; waited += 100) {
        QCoreApplication::processEvents();
        // The window can be unloaded while events are processed. Nothing more of it may be used
        // then, so the measurement is dropped.
        if (unloaded_)
            return;
        const int progress = Pindric1->ViewProgress();
        if (progress >= 100)
            break;
        // The status text is written only when the percentage has changed.
        if (progress != last) {
            frame_.setStatusPanelText(7, QStringLiteral("(") + QString::number(progress) + QStringLiteral("%)"));
            last = progress;
        }
        // The limit counts the 100 ms pauses, not the time spent in event processing, so the real
        // wait can be longer.
        if (waited >= kTimingLimitMs) {
            timedOut = true;
            break;
        }
        QThread::msleep(100);
    }
    int t1 = QTime::currentTime().msecsSinceStartOfDay();
    // The clock starts again at midnight. A start at 86399000 ms and an end at 500 ms give
    // 86400500 ms and so 1.5 seconds.
    if (t1 < t0)
        t1 += 86400 * 1000;
    const float elapsed = float(t1 - t0) / 1000.0f;
    timingBusy_ = false;
    // A run that timed out is not added to the total, so it does not distort the average.
    if (timedOut) {
        frame_.setStatusPanelText(7, QStringLiteral("Timeout"));
        DisplayCoordinates();
        return;
    }
    // The sum and the count are kept in the main frame's state, so the average covers the runs of
    // all windows that share it.
    state.gTimingTotal += elapsed;
    ++state.gTimingCount;
    // Rounded to thousandths as the language rounds (halves to even) and shown in its general
    // form: 1.5 reads "1.5", not "1.500".
    auto rounded = [](double v) { return vb::FormatNumber(com::roundHalfEven(v * 1000.0) / 1000.0, u""); };
    frame_.setStatusPanelText(7, QStringLiteral("Elapsed=") + rounded(elapsed) + QStringLiteral("  Average=")
                                     + rounded(state.gTimingTotal / state.gTimingCount));
    DisplayCoordinates();
}

// ---- Live rectangle, false colour, image quality ----

void ImageWindow::ShowLiveRect()
{
    Neighbours& n = frame_.neighbours;
    if (n.liveScanner->isLoaded()) {
        // The live rectangle needs a known image scale, an image without a DataURL and a live
        // connection. The scale test also protects the division below.
        if (Pindric1->MicronsPerPixel() != 0.0 && DataURL.isEmpty() && frame_.state.gLiveConnected) {
            Pindric1->setLiveVisible(true);
            // The camera field in image pixels.
            const float r = float(n.liveScanner->LiveMPP() / Pindric1->MicronsPerPixel());
            // The camera mode is in camera pixels, and r turns them into image pixels: 0.25
            // microns live over 0.5 in the image gives 0.5, so 1000 camera pixels cover 500 image
            // pixels.
            const QSize mode = n.liveScanner->selectedCameraMode();
            Pindric1->setLiveWidth(r * float(mode.width()));
            Pindric1->setLiveHeight(r * float(mode.height()));
            n.liveScanner->setCaptureZStackEnabled(true);
        } else {
            n.liveScanner->setCaptureZStackEnabled(false);
        }
    }
    if (n.rotate->isLoaded()) {
        n.rotate->EnableButtons(true);
        n.rotate->UpdateButtons();
    }
}

// Brings the false-colour menu and window in line with the image. One channel enables them. Any
// other count disables the menu item and, if the false-colour window is open, closes it and clears
// the item's check mark.
void ImageWindow::UpdateFalseColorState()
{
    Neighbours& n = frame_.neighbours;
    if (Pindric1->ImageChannels() == 1) {
        setMenuEnabled("mnuImageFalseColor", true);
        // A hue of -1 means that none has been set for this image. It then gets the current hue
        // from the options, and the film strip is redrawn to match.
        if (Pindric1->FalseHue() == -1) {
            int32_t hue = frame_.options.CurrentHue;
            Pindric1->setFalseHue(hue);
            RefreshFilmStripPicture();
        }
        n.adjust->falseColorUpdateState();
        return;
    }
    setMenuEnabled("mnuImageFalseColor", false);
    if (n.adjust->falseColorLoaded()) {
        n.adjust->unloadFalseColor();
        if (QAction* item = frame_.menuItem(QStringLiteral("mnuImageFalseColor")))
            item->setChecked(false);
    }
}

void ImageWindow::UpdateFalseColor(bool enable, int16_t NewHue)
{
    int32_t hue = NewHue;
    Pindric1->setFalseHue(hue);
    Pindric1->setFalseColor(enable);
    RefreshFilmStripPicture();
}

// Draws the film-strip tile again from the control's thumbnail. It is called after a colour change
// and needs both a strip item and a control.
void ImageWindow::RefreshFilmStripPicture()
{
    if (!fsi || !Pindric1)
        return;
    const QSize size = RotateWindow::TilePictureSize(Pindric1->transform(), Pindric1->ImageWidth(), Pindric1->ImageHeight());
    if (size.isEmpty())
        return;
    bool mruMap = false;
    int32_t width = size.width();
    int32_t height = size.height();
    const com::Result<QImage> picture = Pindric1->SizedThumbnail(mruMap, width, height);
    // When the thumbnail cannot be made, an empty picture replaces the old one, so the strip does
    // not go on showing outdated colours.
    fsi->setPicture(picture.succeeded() ? picture.value : QImage());
}

bool ImageWindow::IQPermitted() const
{
    return Pindric1->ImageChannels() > 1 && !Pindric1->IsFused();
}

void ImageWindow::UpdateIQSetname(const QString& setname)
{
    sIQSetName = setname;
    ShowOnImageIQText(true);
}

// Shows or hides the image-quality label on the image. The argument is only a request: the image
// must permit it, the IQ button must exist and be checked, and the set name must not be "none" in
// any letter case.
void ImageWindow::ShowOnImageIQText(bool bShow)
{
    QAction* iq = frame_.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("IQ"));
    bool show = bShow && IQPermitted() && iq && iq->isChecked() && sIQSetName.toLower() != QLatin1String("none");
    QString name = sIQSetName;
    // The control is called in either case, because a false value is what takes a label already on
    // show away.
    Pindric1->IQOnImageText(name, show);
}

} // namespace imagewindow
