// Reading one view of the walk into the view record (channel planes, the colour view, the
// class-label image and the region masks) and turning its markup into a block of the markup
// image.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "client/cKov.h"
#include "output/cPem.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows of the view at the centre of a buffer with a margin of n pixels on every side.
uint8_t* copyCentre(const uint8_t* source, int width, int height, int n, int pixelBytes)
{
    const size_t row = static_cast<size_t>(width) * pixelBytes;
    const size_t sourceRow = static_cast<size_t>(width + 2 * n) * pixelBytes;
    auto* view = new uint8_t[row * height + 1];
    for (int r = 0; r < height; ++r)
        std::memcpy(view + r * row, source + (r + n) * sourceRow + static_cast<size_t>(n) * pixelBytes, row);
    return view;
}

// Pixels that neither a plug-in nor the composition writes stay black, never garbage.
uint8_t* newMarkupBuffer(size_t pixels) { return new uint8_t[pixels * 3 + 1](); }

// Whether 64 mask bytes are all 0: eight words ORed together, without a branch between them.
bool allZero64(const uint8_t* mask)
{
    uint64_t any = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t word = 0;
        std::memcpy(&word, mask + 8 * i, sizeof word);
        any |= word;
    }
    return any == 0;
}

} // namespace

int cZeltAlgorithmPrx::readView(cZeltChannelList& record)
{
    int x = 0, y = 0, w = 0, h = 0;
    double zoom = 1.0;
    inputImage_->GetViewRegion(&x, &y, &w, &h, &zoom, nullptr);
    if (!record.channels) {
        if (const int result = prepareChannelList(record, w, h, zoom); result < 0)
            return result;
    }
    record.classLabelBuffer = nullptr;
    record.p1x = x;
    record.p1y = y;
    record.p2x = x + w;
    record.p2y = y + h;
    for (int i = 0; i < record.channelCount; ++i)
        record.channels[i].viewBuffer = nullptr;
    const size_t pixels = static_cast<size_t>(w) * h;
    // Only a plug-in that takes the channel list draws into the markup buffer; for one that
    // draws into its view, the painted view becomes the markup block (see analyzeView).
    if (!record.markupBuffer && multiChannelViewNeeded_)
        record.markupBuffer = newMarkupBuffer(pixels);
    if (!record.maskBuffer)
        record.maskBuffer = new uint8_t[pixels + 1];
    record.view.maskBuffer = record.maskBuffer;

    if (multiChannelViewNeeded_) {
        const int n = neighbourhood_;
        std::vector<std::unique_ptr<uint8_t[]>> planes;
        const bool read = n < 1 ? inputImage_->GetView(planes) : inputImage_->GetView(planes, -n, -n, w + 2 * n, h + 2 * n);
        bool complete = read && static_cast<int>(planes.size()) >= record.channelCount;
        for (int i = 0; complete && i < record.channelCount; ++i)
            complete = planes[i] != nullptr;
        if (!complete)
            return setLastError(-4006, n < 1 ? "Failed to read image" : "Failed to read view with neighborhood.");
        readNextViewAhead(inputImage_.get(), &inputReadAhead_, 1, x, y, w, h);
        for (int i = 0; i < record.channelCount; ++i) {
            cZeltChannel& channel = record.channels[i];
            if (n < 1) {
                channel.viewBuffer = planes[i].release();
            } else {
                // Planes come as one byte per sample; the first channel's size applies to all.
                const int sample = std::max(record.channels[0].bytesPerSample, 1);
                channel.neighborhoodViewBuffer = planes[i].release();
                channel.viewBuffer = copyCentre(channel.neighborhoodViewBuffer, w, h, n, sample);
            }
        }
    }
    if (const int result = readRgbView(record.view); result < 0)
        return result;
    if (classLabelImage_) {
        std::unique_ptr<uint8_t[]> labels;
        if (!classLabelImage_->GetViewBitmap(labels, 0, 0, w, h, false, true) || !labels)
            return setLastError(-4006, "Failed to read label image");
        record.classLabelBuffer = labels.release();
        record.view.classLabelBuffer = record.classLabelBuffer;
    }
    std::memset(record.maskBuffer, 0, pixels);
    int result = 2003;
    if (currentRegion_) {
        result = currentRegion_->generateAndApplyMask(record, w, h, x, y, overlap_, zoom_);
        if (result == cZeltRoa::kNoVertices)
            return setLastError(-4007, "Failed to generate and apply mask.");
    }
    for (const auto& region : regions_) {
        if (!region->getNegative() || (currentRegion_ && !currentRegion_->intersects(region.get())))
            continue;
        if (region->generateAndApplyMask(record, w, h, x, y, overlap_, zoom_) == cZeltRoa::kNoVertices)
            return setLastError(-4007, "Failed to generate and apply mask.");
    }
    if (!currentRegion_)
        excludeBeyondImage(record, w, h, x, y);
    return result;
}

void cZeltAlgorithmPrx::excludeBeyondImage(cZeltChannelList& record, int w, int h, int x, int y) const
{
    // The whole image's box reaches past the image (one more column and row, and views of
    // equal size): what lies beyond is excluded as pixels outside a region are, so that it is
    // never counted as analysed; the markup shows it as read.
    int64_t imageWidth = 0, imageHeight = 0;
    imageSizeAtZoom(imageWidth, imageHeight);
    const int inside = static_cast<int>(std::clamp<int64_t>(imageWidth - x, 0, w));
    const int rowsInside = static_cast<int>(std::clamp<int64_t>(imageHeight - y, 0, h));
    if (inside == w && rowsInside == h)
        return;
    auto exclude = [&](size_t p) {
        record.maskBuffer[p] = 1;
        for (int i = 0; i < record.channelCount; ++i) {
            const cZeltChannel& channel = record.channels[i];
            if (channel.viewBuffer && channel.bytesPerSample > 0)
                std::memset(channel.viewBuffer + p * channel.bytesPerSample, maskValue_, channel.bytesPerSample);
        }
        if (record.view.viewBuffer)
            std::memset(record.view.viewBuffer + p * 3, maskValue_, 3);
    };
    for (int row = 0; row < h; ++row) {
        const size_t first = static_cast<size_t>(row) * w;
        for (int column = row < rowsInside ? inside : 0; column < w; ++column)
            exclude(first + column);
    }
}

void cZeltAlgorithmPrx::imageSizeAtZoom(int64_t& width, int64_t& height) const
{
    width = static_cast<int64_t>(std::trunc(inputImage_->GetImageWidth() * zoom_));
    height = static_cast<int64_t>(std::trunc(inputImage_->GetImageHeight() * zoom_));
}

int cZeltAlgorithmPrx::readRgbView(cZeltView& view)
{
    int x = 0, y = 0, w = 0, h = 0;
    rgbImage_->GetViewRegion(&x, &y, &w, &h, static_cast<double*>(nullptr), nullptr);
    view.viewBuffer = nullptr;
    const int n = neighbourhood_;
    // The view the read-ahead composed while the plug-ins analysed the last one, when it is
    // this one: the same pixels the client would compose now.
    std::unique_ptr<uint8_t[]> pixels;
    cViewReadAhead* readAhead = nullptr;
    for (auto& slot : readAheads_) {
        if (slot && (pixels = slot->take(*rgbImage_, x, y, n > 0 ? -n : 0, n > 0 ? -n : 0, w + 2 * std::max(n, 0),
                                         h + 2 * std::max(n, 0)))) {
            readAhead = slot.get();
            break;
        }
    }
    if (n > 0) {
        if (!pixels && (!rgbImage_->GetViewBitmap(pixels, -n, -n, w + 2 * n, h + 2 * n, false, true) || !pixels))
            return setLastError(-4006, "Failed to read view with neighborhood.");
        view.neighborhoodViewBuffer = pixels.release();
        view.viewBuffer = copyCentre(view.neighborhoodViewBuffer, w, h, n, 3);
    } else if (pixels || (rgbImage_->GetViewBitmap(pixels, 0, 0, w, h, false, true) && pixels)) {
        view.viewBuffer = pixels.release();
    }
    if (!view.viewBuffer)
        return setLastError(-4006, "Failed to read image");
    view.p1x = x;
    view.p1y = y;
    view.p2x = x + w;
    view.p2y = y + h;
    // A plug-in that classifies the neighbourhood tells the image from the host's fill beyond it.
    int64_t imageWidth = 0, imageHeight = 0;
    if (inputImage_)
        imageSizeAtZoom(imageWidth, imageHeight);
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    view.imageWidth = static_cast<int32_t>(std::clamp<int64_t>(imageWidth, 0, kLargest));
    view.imageHeight = static_cast<int32_t>(std::clamp<int64_t>(imageHeight, 0, kLargest));
    if (saveOutput_) {
        // The markup shows the image where the mask says so: keep the view as read instead of
        // composing it a second time. The read-ahead made that copy off this thread when it
        // read the view.
        const size_t bytes = static_cast<size_t>(w) * h * 3;
        if (!(readAhead && n <= 0 && readAhead->takeCopy(pristineView_, pristineBytes_, bytes))) {
            if (pristineBytes_ != bytes) {
                pristineView_ = std::make_unique<uint8_t[]>(bytes);
                pristineBytes_ = bytes;
            }
            std::memcpy(pristineView_.get(), view.viewBuffer, bytes);
        }
    }
    readNextViewAhead(rgbImage_.get(), readAheads_, kColourViewsAhead, x, y, w, h, saveOutput_ != 0 && n <= 0);
    return 0;
}

bool cZeltAlgorithmPrx::nextViewOrigin(int& x, int& y) const
{
    // The walk goes right along a row of views, then to the start of the next row.
    const ZeltProcessedBox& box = processedBox_;
    if (box.processedViewWidth <= 0 || box.processedViewHeight <= 0)
        return false;
    x += box.processedViewWidth;
    if (x >= box.xmax) {
        x = box.xmin;
        y += box.processedViewHeight;
    }
    return y < box.ymax;
}

void cZeltAlgorithmPrx::readNextViewAhead(cKov* client, std::unique_ptr<cViewReadAhead>* readAheads, int count, int x,
                                          int y, int width, int height, bool keepCopy)
{
    // A fused set is left out: its copy would share the set's member clients with the walk's own.
    if (!client || client->IsFused())
        return;
    const int n = neighbourhood_ > 0 ? neighbourhood_ : 0;
    const int left = -n, top = -n, w = width + 2 * n, h = height + 2 * n;
    std::vector<std::pair<int, int>> wanted;
    for (int i = 0, vx = x, vy = y; i < count && nextViewOrigin(vx, vy); ++i)
        wanted.emplace_back(vx, vy);
    // Views already being read stay with their read-ahead; the others take the free ones.
    std::vector<bool> busy(static_cast<size_t>(count), false);
    std::vector<bool> covered(wanted.size(), false);
    for (size_t v = 0; v < wanted.size(); ++v) {
        for (int i = 0; i < count && !covered[v]; ++i) {
            if (!busy[static_cast<size_t>(i)] && readAheads[i] &&
                readAheads[i]->isReading(*client, wanted[v].first, wanted[v].second, left, top, w, h))
                busy[static_cast<size_t>(i)] = covered[v] = true;
        }
    }
    for (size_t v = 0; v < wanted.size(); ++v) {
        if (covered[v])
            continue;
        for (int i = 0; i < count; ++i) {
            if (busy[static_cast<size_t>(i)])
                continue;
            if (!readAheads[i])
                readAheads[i] = std::make_unique<cViewReadAhead>();
            readAheads[i]->start(*client, wanted[v].first, wanted[v].second, left, top, w, h, keepCopy);
            busy[static_cast<size_t>(i)] = true;
            break;
        }
    }
}

bool cZeltAlgorithmPrx::composeMarkup(uint8_t* markup, const uint8_t* mask, int width, int height) const
{
    if (!markup || !mask)
        return false;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (!pristineView_ || pristineBytes_ < pixels * 3)
        return true; // no image to show: the markup stays as the plug-ins left it
    composeMarkupFrom(markup, mask, pristineView_.get(), pixels);
    return true;
}

void cZeltAlgorithmPrx::composeMarkupFrom(uint8_t* markup, const uint8_t* mask, const uint8_t* image, size_t pixels)
{
    size_t p = 0;
    while (p < pixels) {
        // Most of a mask is 0 (the plug-ins' markup stays): such runs are passed 64 pixels at
        // a time, with a test the compiler turns into a few vector instructions.
        if ((p & 63) == 0 && p + 64 <= pixels && allZero64(mask + p)) {
            p += 64;
            continue;
        }
        const uint8_t* source = image + 3 * p;
        uint8_t* target = markup + 3 * p;
        if (mask[p] == 1) {
            std::memcpy(target, source, 3);
        } else if (mask[p] == 2) {
            const uint8_t grey = static_cast<uint8_t>((source[0] + source[1] + source[2]) / 3);
            target[0] = target[1] = target[2] = grey;
        }
        ++p;
    }
}

int cZeltAlgorithmPrx::handOffMarkup(cZeltChannelList& record, bool lastView)
{
    if (saveOutput_ == 0) {
        record.release(false, false);
        return 0;
    }
    if (!compressionInitialised_) {
        if (!InitCompression()) {
            callMessageCallback(ZELT_SEVERITY_ERROR, 0, "InitCompression failed");
            record.release(true, true);
            return setLastError(-4004, "Failed to initialize compression.");
        }
        compressionInitialised_ = 1;
    }
    if (const int failed = checkCompressor(); failed != 0) {
        record.release(true, true);
        return failed;
    }
    const int width = record.p2x - record.p1x, height = record.p2y - record.p1y;
    if (!record.markupBuffer)
        record.markupBuffer = newMarkupBuffer(static_cast<size_t>(width) * height);
    composeMarkup(record.markupBuffer, record.maskBuffer, width, height);
    incrementBufferCount();
    // A full ring refuses the block: wait for the compressor to let go of strips, then hand it
    // over again, so that no block of the markup is lost.
    uint8_t* block = record.markupBuffer;
    // Refusals while the compressor's readers wait for more markup: the ring cannot hold what
    // a row of tiles needs, and waiting longer would never end.
    constexpr int kStarvedRefusals = 100;
    int starved = 0;
    while (!markupImage_->WriteMemory(this, block, record.p1x - processedBox_.xmin, record.p1y - processedBox_.ymin,
                                      width, height, 3 * width)) {
        starved = markupImage_->GetMemoryReadersWaiting() > 0 ? starved + 1 : 0;
        if (stopRequested_ || !compressor_->IsRunning() || starved >= kStarvedRefusals) {
            delete[] block;
            decrementBufferCount();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    record.markupBuffer = nullptr;
    record.release(false, false);
    if (starved >= kStarvedRefusals) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Markup image could not be written: the views are too small for it.");
        return setLastError(-4004, "Failed to write markup image: the views are too small for it.");
    }
    if (lastView)
        return endMarkupOutput();
    waitForBuffer();
    return checkCompressor();
}

int cZeltAlgorithmPrx::checkCompressor()
{
    // A compressor that ended before the region's last view has failed (a full disk, a folder
    // that cannot be written): the region's markup cannot be completed, so the run ends now
    // instead of analysing the rest and parking its blocks.
    if (!compressor_ || stopRequested_ || compressor_->IsRunning() || compressor_->Succeeded())
        return 0;
    const std::string reason = markupImage_ ? markupImage_->GetLastError().c_str() : "";
    releaseMarkupOutput();
    callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Markup image could not be written.");
    const std::string text = reason.empty() ? std::string("Failed to write markup image.")
                                            : "Failed to write markup image: " + reason;
    return setLastError(-4004, text.c_str());
}

void cZeltAlgorithmPrx::sendMarkupEvent(int regionId)
{
    if (saveOutput_ != 1 || !markupCallback_ || ownerDetached_)
        return;
    callMessageCallback(ZELT_SEVERITY_INFO, 0, "Sending markup event");
    callMessageCallback(ZELT_SEVERITY_INFO, 0, markupImageName_.c_str());
    markupCallback_(markupUserData_, markupImageName_.c_str(), regionId);
}
