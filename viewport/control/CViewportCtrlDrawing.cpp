// Drawing and progress of the viewport control: the view buffer (refreshed from the main
// client, reusing what is still in view after a scroll), strips delivered by the client's
// worker, the overlay layer, the blit, and the progress message with its redraw timer.
#include "viewport/control/CViewportCtrl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>

#include "client/cKov.h"
#include "pixel/PixelCopy.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrlEvents.h"
#include "viewport/iq/cIQCommandIF.h"

namespace {

// Bytes per row of a view buffer of `width` pixels: whole groups of 4 pixels.
int bufferStride(int width)
{
    // A width of 5 becomes 8 pixels, or 24 bytes; a width of 8 gives 24 as well. The result
    // divides by 3, so other methods can recover the padded width in pixels from it.
    return ((width + 3) / 4 * 4) * 3;
}

// Half-open rectangles overlap; touching edges do not.
bool overlaps(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// A COLORREF (0x00BBGGRR) as a colour.
QColor colorOf(uint32_t colorref)
{
    return QColor(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF));
}

int truncate(double v)
{
    // NaN and the infinities become 0, and other values are clamped first, because converting a
    // double outside the range of int is undefined. The cast drops the fraction toward zero, so
    // -0.5 gives 0.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

// ---- Properties ----

int16_t CViewportCtrl::ViewProgress() const
{
    // A client being opened belongs to the open's thread: what the clients last reported stands.
    if (opening_)
        return static_cast<int16_t>(std::min(mainProgress_.load(), overlayProgress_.load()));
    // The slower client decides: 100 for the main image and 40 for the overlay give 40.
    return static_cast<int16_t>(std::min(mainClient_->GetViewProgress(), overlayClient_->GetViewProgress()));
}

bool CViewportCtrl::ProgressiveRendering() const
{
    return mainClient_->GetProgressiveRendering();
}

void CViewportCtrl::setProgressiveRendering(bool value)
{
    mainClient_->SetProgressiveRendering(value);
    // A multi-plane overlay stays non-progressive whatever the caller asks for.
    overlayClient_->SetProgressiveRendering(overlayClient_->IsMultiPlane() ? false : value);
    // A client that does not render progressively is always complete, and reports so.
    if (!value) {
        // An old partial value left here would hold the minimum down: a stored 40 would keep
        // ViewProgress at 40 during an open.
        mainProgress_ = 100;
        overlayProgress_ = 100;
    }
}

bool CViewportCtrl::Prefetch() const
{
    return mainClient_->GetPrefetch();
}

void CViewportCtrl::setPrefetch(bool value)
{
    mainClient_->SetPrefetch(value);
    overlayClient_->SetPrefetch(value);
}

int16_t CViewportCtrl::PrefetchThreads() const
{
    return static_cast<int16_t>(mainClient_->GetPrefetchThreads());
}

void CViewportCtrl::setPrefetchThreads(int16_t value)
{
    mainClient_->SetPrefetchThreads(value);
    overlayClient_->SetPrefetchThreads(value);
}

void CViewportCtrl::setOverridePicture(const QImage& picture)
{
    overridePicture_ = picture;
    // The view buffer is left alone, since OnDraw shows this picture in its place, stretched to
    // the bounds. A null picture brings the view back.
    invalidateAll();
}

QRect CViewportCtrl::viewBufferRect() const
{
    // OnDraw changes the region under this lock, so the four numbers returned belong to one and
    // the same view.
    std::lock_guard guard(viewBufferLock_);
    return QRect(viewBufferX_, viewBufferY_, viewBufferWidth_, viewBufferHeight_);
}

// ---- Fetching ----

std::unique_ptr<uint8_t[]> CViewportCtrl::fetchViewBitmap(cKov& client, int x, int y, int width, int height,
                                                          int bgr, bool wait)
{
    // Null stands both for an empty area and for a client that gave nothing. Otherwise the caller
    // owns the pixels, which the callers here read as packed rows of width * 3 bytes.
    if (width <= 0 || height <= 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> pixels;
    if (!client.GetViewBitmap(pixels, x, y, width, height, bgr != 0, wait))
        return nullptr;
    return pixels;
}

int CViewportCtrl::ProcessStripIQ(uint8_t* pixels, int width, int height)
{
    // Painting and strip delivery both come here, so the lock admits one at a time to the engine.
    // Both already hold viewBufferLock_; code holding iqLock_ must therefore not go on to take
    // viewBufferLock_, or the two could deadlock.
    std::lock_guard guard(iqLock_);
    ++stripsProcessedWithIQ_;
    // View pictures hold blue, green, red; they are processed in place.
    return (*iqCommandIF_)->IQ(pixels, width, height, nullptr, 0);
}

// ---- Paint ----

void CViewportCtrl::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    // OnDraw would query the main client, which belongs to the opening thread for now, so only the
    // background is filled.
    if (opening_) {
        painter.fillRect(e->rect(), palette().window());
        return;
    }
    OnDraw(painter, rect(), e->rect());
}

void CViewportCtrl::OnDraw(QPainter& painter, const QRect& bounds, const QRect& drawRect)
{
    // Held for the whole paint, because strips are written into the same buffer from worker
    // threads. The refresh, scroll, overlay and blit steps below take no lock of their own and
    // rely on this one.
    std::lock_guard bufferGuard(viewBufferLock_);

    if (!overridePicture_.isNull()) {
        painter.drawImage(bounds, overridePicture_);
        return;
    }

    const int left = drawRect.x();
    const int top = drawRect.y();
    // Right and bottom are exclusive edges; QRect::right() and bottom() would give one less.
    const int right = drawRect.x() + drawRect.width();
    const int bottom = drawRect.y() + drawRect.height();
    if (processLogExists())
        LogPrintf("OnDraw - %d,%d,%d,%d (%dx%d)", left, right, top, bottom, drawRect.width(), drawRect.height());

    int x = 0, y = 0, w = 0, h = 0;
    mainClient_->GetViewRegion(&x, &y, &w, &h, nullptr, nullptr);

    int dw = drawRect.width();
    int dh = drawRect.height();
    const QColor background = colorOf(mainClient_->GetBackgroundColor());
    // The part of the area beyond the view gets the background colour. Painting rows 0 to 600 of a
    // view 500 high fills 100 rows from 500 on and leaves dh at 500.
    if (bottom > h) {
        painter.fillRect(QRect(left, h, dw, bottom - h), background);
        dh = h - top;
    }
    if (right > w) {
        painter.fillRect(QRect(w, top, right - w, h), background);
        dw = w - left;
    }
    // An area wholly beside or below the view ends up with a zero or negative size and has nothing
    // left to blit.
    if (dw <= 0 || dh <= 0)
        return;

    const bool iq = mainClient_->GetIQActive() && !mainClient_->IsMultiPlane();

    // With no valid buffer, or none that shares pixels with the new region, everything is fetched.
    // A moved or resized region that still overlaps is scrolled, and an unchanged one is blitted
    // as it stands, with the strips written to it since.
    if (!viewBufferValid_ || !viewBuffer_ || !overlaps(viewBufferX_, viewBufferY_, viewBufferWidth_,
                                                       viewBufferHeight_, x, y, w, h)) {
        refreshViewBuffer(x, y, w, h, iq);
    } else if (viewBufferX_ != x || viewBufferY_ != y || viewBufferWidth_ != w || viewBufferHeight_ != h) {
        scrollViewBuffer(x, y, w, h, iq);
    }
    if (!viewBuffer_)
        return;

    // The overlay is written into the buffer itself. Fetched bands and strips bring main image
    // pixels only, so it is laid again at each paint, before the blit.
    layOverlay();
    blit(painter, left, top, dw, dh, h);
}

void CViewportCtrl::rememberProcessedStrip(int x, int y, int width, int height)
{
    // Only a complete view goes through the image engine, and with colour management its
    // copy differs from what was drawn.
    if (mainClient_->GetICM() || mainClient_->GetViewProgress() < 100)
        return;
    constexpr size_t kRemembered = 16;
    // The oldest entry gives way at 16. Losing one only means that its strip is processed and
    // copied once more.
    if (processedStrips_.size() >= kRemembered)
        processedStrips_.erase(processedStrips_.begin());
    processedStrips_.push_back({x, y, width, height});
}

void CViewportCtrl::refreshViewBuffer(int x, int y, int w, int h, bool iq)
{
    viewBuffer_.reset();
    viewBufferValid_ = true;
    // Fetched rows are packed, so asking for the padded width makes them exactly as long as the
    // buffer's stride, and the fetched block can serve as the buffer without a copy. For w = 5 the
    // fetch is 8 wide, while viewBufferWidth_ stays 5.
    const int roundedWidth = bufferStride(w) / 3;
    // These rectangles describe the picture just discarded. A leftover entry would make
    // OnStripReady drop a strip that the new buffer needs.
    processedStrips_.clear();
    // The fetch counts from the view's own corner, hence 0, 0, while the buffer's position and the
    // remembered strips are kept in the coordinates of GetViewRegion.
    viewBuffer_ = fetchViewBitmap(*mainClient_, 0, 0, roundedWidth, h, 1, false);
    if (viewBuffer_ && iq) {
        ProcessStripIQ(viewBuffer_.get(), roundedWidth, h);
        rememberProcessedStrip(x, y, roundedWidth, h);
    }
    viewBufferX_ = x;
    viewBufferY_ = y;
    // After a failed fetch the region is empty, and the missing buffer makes the next paint try
    // again.
    viewBufferWidth_ = viewBuffer_ ? w : 0;
    viewBufferHeight_ = viewBuffer_ ? h : 0;
    viewBufferStride_ = bufferStride(w);
}

void CViewportCtrl::scrollViewBuffer(int nx, int ny, int nw, int nh, bool iq)
{
    const int ox = viewBufferX_, oy = viewBufferY_, ow = viewBufferWidth_, oh = viewBufferHeight_;
    const int s = bufferStride(nw);
    viewBufferValid_ = true;

    // Keep the part still in view. A pan keeps the buffer's size, so the pixels move inside it
    // (no allocation, no copy of the whole view per frame); a resize needs a new buffer.
    const int destX = std::max(0, ox - nx), destY = std::max(0, oy - ny);
    const int srcX = std::max(0, nx - ox), srcY = std::max(0, ny - oy);
    // Moving from ox = 100 to nx = 130 at width 400 gives srcX = 30, destX = 0 and copyW = 370;
    // moving back to 70 gives srcX = 0, destX = 30 and again 370.
    const int copyW = nx < ox ? std::min(ow, nw - destX) : std::min(ox - nx + ow, nw);
    const int copyH = ny < oy ? std::min(oh, nh - destY) : std::min(oy - ny + oh, nh);
    if (nw == ow && nh == oh && s == viewBufferStride_) {
        if (copyW > 0 && copyH > 0)
            moveRectRGB(viewBuffer_.get(), s, destX, destY, copyW, copyH, srcX, srcY);
    } else {
        // make_unique zeroes the array, so whatever is neither copied nor fetched shows black.
        auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(s) * static_cast<size_t>(nh));
        if (copyW > 0 && copyH > 0)
            copyRectRGB(buffer.get(), s, destX, destY, copyW, copyH, viewBuffer_.get(), viewBufferStride_, srcX,
                        srcY);
        viewBuffer_ = std::move(buffer);
        viewBufferStride_ = s;
    }

    // Fetch the uncovered bands; a band the client cannot give stays black.
    auto band = [&](int bx, int by, int bw, int bh) {
        // Band coordinates count from the corner of the new view. The callers need not check that
        // a band has any extent, as an empty one ends here.
        if (bw <= 0 || bh <= 0)
            return;
        std::unique_ptr<uint8_t[]> pixels = fetchViewBitmap(*mainClient_, bx, by, bw, bh, 1, false);
        if (!pixels) {
            // After a move inside the same buffer the band still holds old pixels, which would
            // show as a stale copy if they were not cleared.
            for (int row = 0; row < bh; ++row)
                std::memset(viewBuffer_.get() + static_cast<ptrdiff_t>(by + row) * s + bx * 3, 0, size_t(bw) * 3);
            return;
        }
        // Only the new band goes through the engine, before it is copied in; the pixels kept from
        // the old view have been through it already and must not be processed twice.
        if (iq) {
            ProcessStripIQ(pixels.get(), bw, bh);
            rememberProcessedStrip(nx + bx, ny + by, bw, bh);
        }
        copyRectRGB(viewBuffer_.get(), s, bx, by, bw, bh, pixels.get(), static_cast<ptrdiff_t>(bw) * 3, 0, 0);
    };
    // The side bands cover only the rows shared by the old and new views, because the top and
    // bottom bands span the full width; no corner is fetched twice. For a 400 x 300 view going
    // from (0, 0) to (30, 20), the right band is 30 x 280 at column 370 and the bottom one 400 x
    // 20 at row 280.
    const int y0 = std::max(0, oy - ny);
    const int hb = std::min(ny + nh, oy + oh) - ny - y0;
    if (oy > ny)
        band(0, 0, nw, oy - ny);
    if (ox > nx)
        band(0, y0, ox - nx, hb);
    if (nx + nw > ox + ow)
        band(ox - nx + ow, y0, nx + nw - ox - ow, hb);
    if (ny + nh > oy + oh) {
        const int b = ny + nh - oy - oh;
        band(0, nh - b, nw, b);
    }

    viewBufferX_ = nx;
    viewBufferY_ = ny;
    viewBufferWidth_ = nw;
    viewBufferHeight_ = nh;
}

void CViewportCtrl::layOverlay()
{
    if (!overlayVisible_ || !overlayClient_->IsOpen())
        return;
    const double z = mainClient_->GetZoom();
    const double mainMpp = mainClient_->GetMicronsPerPixel();
    // The quotient turns overlay pixels into main image pixels: 0.5 over 0.25 gives r = 2, so an
    // overlay 100 pixels wide spans 200 of the main image.
    const double overlayMpp = overlayClient_->GetMicronsPerPixel();
    // Without a scale on either side the overlay is drawn at the main image's scale.
    const double r = (mainMpp == 0.0 || overlayMpp == 0.0) ? 1.0 : overlayMpp / mainMpp;

    // One direction of the placement: where to start in the overlay client's view, how many pixels
    // to take, and where they go in the view buffer.
    struct Axis {
        int source = 0;
        int size = 0;
        int destination = 0;
    };
    // At zoom 1 and r = 1, an overlay with start 101 and extent 200, in a buffer of 400 starting
    // at 0, gets source 100, size 199 and destination 101. One that runs past the buffer's end
    // takes its size from that end instead: an extent of 400 gives 298.
    auto place = [&](double start, double extent, int bufferStart, int bufferSize, int viewStart) {
        Axis a;
        a.source = std::max(0, truncate(z * (start - 1) - bufferStart));
        if (z * (start + r * extent) < bufferStart + bufferSize)
            a.size = truncate(z * (start - 1 + r * extent) - bufferStart - a.source - 1);
        else
            a.size = truncate(bufferStart + bufferSize - z * start - 1);
        a.destination = truncate(z * start - viewStart);
        // The destination is settled before the size is cut, since raising it to 1 shifts the far
        // end as well. In a buffer of 400, a destination raised to 1 leaves at most 399 pixels;
        // more would be written beyond the buffer's edge.
        if (a.destination <= 0)
            a.destination = 1;
        if (a.destination + a.size > bufferSize)
            a.size = bufferSize - a.destination;
        return a;
    };
    const Axis ax = place(overlayLeft_, overlayWidth_, viewBufferX_, viewBufferWidth_, mainClient_->GetViewX());
    const Axis ay = place(overlayTop_, overlayHeight_, viewBufferY_, viewBufferHeight_, mainClient_->GetViewY());
    if (ax.size <= 0 || ay.size <= 0)
        return;
    // With colour management on, this fetch waits for its pixels, whereas the fetches from the
    // main client do not wait.
    std::unique_ptr<uint8_t[]> pixels =
        fetchViewBitmap(*overlayClient_, ax.source, ay.source, ax.size, ay.size, 1, mainClient_->GetICM());
    if (!pixels)
        return;
    copyRectRGB(viewBuffer_.get(), viewBufferStride_, ax.destination, ay.destination, ax.size, ay.size,
                pixels.get(), static_cast<ptrdiff_t>(ax.size) * 3, 0, 0);
}

void CViewportCtrl::blit(QPainter& painter, int left, int top, int dw, int dh, int h)
{
    // The image wraps the buffer without copying it, so it is valid only while OnDraw holds the
    // buffer lock. Its width includes the padding pixels, which the source rectangle keeps out of
    // the picture.
    const QImage picture(viewBuffer_.get(), viewBufferStride_ / 3, h, viewBufferStride_, QImage::Format_BGR888);
    const QRect source(left, top, dw, dh);
    const int layers = annotations_ ? annotations_->Count() : 0;
    if (layers <= 0 && !axesVisible_) {
        painter.drawImage(QPoint(left, top), picture, source);
        return;
    }
    QImage offscreen(dw, dh, QImage::Format_RGB32);
    {
        // The inner block ends this painter before the offscreen image is drawn. The axes come
        // after the annotations and so lie on top.
        QPainter memory(&offscreen);
        memory.setRenderHint(QPainter::Antialiasing, false);
        memory.drawImage(QPoint(0, 0), picture, source);
        // The painters draw in client coordinates.
        memory.translate(-left, -top);
        if (layers > 0)
            DrawAnnotations(memory);
        if (axesVisible_)
            DrawAxes(memory);
    }
    painter.drawImage(QPoint(left, top), offscreen);
}

// ---- Strips and progress (worker threads) ----

void CViewportCtrl::OnStripReady(void* context, uint8_t* strip, int x, int y, int width, int height, double,
                                 double)
{
    // Ownership is taken before any test, so each early return frees the strip. It is released
    // with delete[], so it must have been allocated with new[].
    std::unique_ptr<uint8_t[]> owned(strip);
    auto* self = static_cast<CViewportCtrl*>(context);
    if (!self || self->closing_ || !owned)
        return;
    // Strips are handled one at a time. The locks are taken in the order stripLock_,
    // viewBufferLock_, iqLock_, and other code that needs several of them must keep to it.
    std::lock_guard stripGuard(self->stripLock_);
    {
        std::lock_guard bufferGuard(self->viewBufferLock_);
        // The image engine's copy of a view already drawn and processed brings nothing new.
        const std::array<int, 4> rect = {x, y, width, height};
        auto& processed = self->processedStrips_;
        if (const auto known = std::find(processed.begin(), processed.end(), rect); known != processed.end()) {
            // An entry is good for one strip only; a later strip with the same rectangle is
            // handled in full.
            processed.erase(known);
            ++self->stripsDelivered_;
            return;
        }
        const int bx = self->viewBufferX_, by = self->viewBufferY_;
        const int bw = self->viewBufferWidth_, bh = self->viewBufferHeight_;
        // The view may have moved on since the strip was requested. Such a strip is dropped
        // without being counted.
        if (!self->viewBuffer_ || !overlaps(x, y, width, height, bx, by, bw, bh))
            return;
        const int destX = std::max(0, x - bx), destY = std::max(0, y - by);
        const int srcX = std::max(0, bx - x), srcY = std::max(0, by - y);
        // A strip 256 wide at x = 500, for a buffer 300 wide at 400, goes to destX = 100 with
        // copyW = 200; its last 56 columns lie outside.
        const int copyW = bx < x ? std::min(bw - destX, width) : std::min(x - bx + width, bw);
        const int copyH = by < y ? std::min(bh - destY, height) : std::min(y - by + height, bh);
        if (copyW > 0 && copyH > 0) {
            // The engine gets the whole strip, though perhaps only part of it is copied, and it
            // runs before the copy so that the buffer receives finished pixels.
            if (self->mainClient_->GetIQActive())
                self->ProcessStripIQ(owned.get(), width, height);
            copyRectRGB(self->viewBuffer_.get(), self->viewBufferStride_, destX, destY, copyW, copyH, owned.get(),
                        static_cast<ptrdiff_t>(width) * 3, srcX, srcY);
        }
        ++self->stripsDelivered_;
    }
    owned.reset();
    // Widgets may be touched only in the GUI thread, so the worker posts an event, which Qt's
    // queue then owns and deletes.
    QCoreApplication::postEvent(self, new QEvent(viewport_events::kRepaint));
}

void CViewportCtrl::OnMainProgress(void* context, int value)
{
    auto* self = static_cast<CViewportCtrl*>(context);
    if (!self || self->closing_)
        return;
    // Stored first, because postViewProgress takes the minimum from the stored values.
    self->mainProgress_ = value;
    self->postViewProgress();
}

void CViewportCtrl::OnOverlayProgress(void* context, int value)
{
    auto* self = static_cast<CViewportCtrl*>(context);
    if (!self || self->closing_)
        return;
    self->overlayProgress_ = value;
    self->postViewProgress();
}

void CViewportCtrl::postViewProgress()
{
    const int p = std::min(mainProgress_.load(), overlayProgress_.load());
    // The timer and the redraw belong to the GUI thread: the message carries the progress there.
    auto* update = new viewport_events::ViewUpdateEvent(p);
    // Publishing must come before posting: once queued, the event belongs to Qt and the GUI thread
    // may already have deleted it.
    update->publish();
    QCoreApplication::postEvent(this, update);
}

int CViewportCtrl::FailedTiles() const
{
    return mainClient_->GetFailedTileCount() + overlayClient_->GetFailedTileCount();
}

int CViewportCtrl::FailedServerTiles() const
{
    const auto fromServer = [](const cKov& client) {
        const char* server = client.GetQuenmarName();
        // A client whose name is null or empty has no server, and its failures count as 0 here,
        // though FailedTiles includes them.
        return server && *server ? client.GetFailedTileCount() : 0;
    };
    return fromServer(*mainClient_) + fromServer(*overlayClient_);
}

void CViewportCtrl::RetryFailedTiles()
{
    mainClient_->RetryFailedTiles();
    overlayClient_->RetryFailedTiles();
    // Called after both retries, so that the signal, if the counts changed, carries the figure
    // they left.
    noticeFailedTiles();
    invalidateViewBuffer();
    invalidateAll();
}

int CViewportCtrl::LateTiles() const
{
    return mainClient_->GetLateTileCount() + overlayClient_->GetLateTileCount();
}

void CViewportCtrl::noticeFailedTiles()
{
    const int failed = FailedTiles();
    const int late = LateTiles();
    if (failed == failedTilesShown_ && late == lateTilesShown_)
        return;
    // Stored before the signal goes out, so a slot that leads back here finds nothing changed. A
    // change in late tiles alone also emits, with the same failed count as before.
    failedTilesShown_ = failed;
    lateTilesShown_ = late;
    emit failedTilesChanged(failed);
}

void CViewportCtrl::noticeThumbnail()
{
    // The repair comes first, so that a generation it raises is noticed in this same call.
    mainClient_->RepairThumbnail();
    const uint32_t generation = mainClient_->GetThumbnailGeneration();
    if (generation == thumbnailGenerationShown_)
        return;
    thumbnailGenerationShown_ = generation;
    emit thumbnailChanged();
}

void CViewportCtrl::progressChanged(int progress)
{
    noticeFailedTiles();
    noticeThumbnail();
    // For a fused main image the notices above still go out, but neither the timer nor the final
    // redraw is used.
    if (mainClient_->IsFused())
        return;
    if (progress >= 100) {
        stopProgressTimer();
        invalidateViewBuffer();
        invalidateAll();
        return;
    }
    // Starting an active timer again would restart its interval, and reports arriving faster than
    // that would keep it from ever firing.
    if (!progressTimer_.isActive())
        progressTimer_.start(kProgressTimerMs, this);
}

void CViewportCtrl::stopProgressTimer()
{
    progressTimer_.stop();
}

void CViewportCtrl::OnViewUpdateMessage(int progress)
{
    emit ViewUpdate(static_cast<short>(progress));
}

void CViewportCtrl::OnTimerMessage(int timerId)
{
    if (timerId == kProgressTimer) {
        noticeFailedTiles(); // a tile the view waits for may have become late
        // The timer keeps running, so a partial view is composed again at each tick until
        // progressChanged sees 100 and stops it.
        invalidateViewBuffer();
        invalidateAll();
        return;
    }
    if (timerId == kAuthTimer)
        authenticationTimerFired();
}
