// Snapshots of what the control shows: the view buffer with annotations and axes drawn over
// it, written to a TIFF or JPEG file by the main client, or handed back as data.
#include <cstring>
#include <memory>
#include <mutex>

#include <QPainter>

#include "imagelib/client/cKov.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/control/ShutterSound.h"

void CViewportCtrl::playShutterSound()
{
    if (!shutterSound_)
        shutterSound_ = std::make_unique<ShutterSound>();
    shutterSound_->play();
}

std::unique_ptr<uint8_t[]> CViewportCtrl::RenderViewImage(bool withAnnotations, int& width, int& height)
{
    width = 0;
    height = 0;
    std::lock_guard bufferGuard(viewBufferLock_);
    // Before the first paint there is no buffer yet: fill it as a paint would.
    if (!viewBufferValid_ || !viewBuffer_) {
        int x = 0, y = 0, w = 0, h = 0;
        mainClient_->GetViewRegion(&x, &y, &w, &h, nullptr, nullptr);
        if (w <= 0 || h <= 0)
            return nullptr;
        refreshViewBuffer(x, y, w, h, mainClient_->GetIQActive() && !mainClient_->IsMultiPlane());
        if (!viewBuffer_)
            return nullptr;
        layOverlay();
    }

    // The buffer's rows hold its width rounded up to a multiple of 4 pixels.
    const int w = viewBufferStride_ / 3;
    const int h = viewBufferHeight_;
    if (w <= 0 || h <= 0)
        return nullptr;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    auto pixels = std::make_unique<uint8_t[]>(rowBytes * static_cast<size_t>(h));
    std::memcpy(pixels.get(), viewBuffer_.get(), rowBytes * static_cast<size_t>(h));

    if (withAnnotations) {
        const int layers = annotations_ ? annotations_->Count() : 0;
        if (layers > 0 || axesVisible_) {
            // The painter draws straight into the returned pixels, in the order blue, green, red.
            QImage picture(pixels.get(), w, h, static_cast<qsizetype>(rowBytes), QImage::Format_BGR888);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing, false);
            if (layers > 0)
                DrawAnnotations(painter);
            if (axesVisible_)
                DrawAxes(painter);
        }
    }
    width = w;
    height = h;
    return pixels;
}

bool CViewportCtrl::Snapshot(const QString& filepath)
{
    int width = 0;
    int height = 0;
    const std::unique_ptr<uint8_t[]> pixels = RenderViewImage(true, width, height);
    if (!pixels)
        return false;
    const std::string path = filepath.toStdString();
    // The client writes under a temporary name and renames, so a failure leaves no partial file.
    // Its report of a failed write is logged, but the control's error stays as it was.
    std::pair<int, std::string> before = errorState();
    if (!mainClient_->SaveSnapshot(path.c_str(), pixels.get(), width, height, snapCompType_, snapCompQuality_,
                                   nullptr, true)) {
        std::lock_guard guard(errorLock_);
        errorCode_ = before.first;
        errorMessage_ = std::move(before.second);
        return false;
    }
    playShutterSound();
    return true;
}

QString CViewportCtrl::Snapdata(int32_t doAnnotations)
{
    int width = 0;
    int height = 0;
    const std::unique_ptr<uint8_t[]> pixels = RenderViewImage((doAnnotations & 0xFF) != 0, width, height);
    if (!pixels)
        return QString();
    // One character per byte, so that the host gets the bytes back whatever its locale.
    const qsizetype bytes = static_cast<qsizetype>(width) * height * 3;
    return QString::fromLatin1(reinterpret_cast<const char*>(pixels.get()), bytes);
}
