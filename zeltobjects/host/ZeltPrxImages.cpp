// The image clients of a run (input, RGB and class-label image), the geometry of the walk
// (neighbourhood margin, processed box, view size) and the channel records of the input image.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "client/cKov.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Cache of each client: one file and 50 MB of decoded blocks.
constexpr int kClientFiles = 1;
constexpr int64_t kClientCacheBytes = 50000000;
// The most a run's client caches for one row of views.
constexpr int64_t kMaxRunCacheBytes = int64_t(2) << 30;
// A run whose views cannot be read with their neighbourhood ends with this code.
constexpr int kNeighbourhoodRefused = -4006;
// Messages of the opening are formatted into 512 bytes.
constexpr size_t kOpenMessageLength = 511;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

int32_t truncated(double value)
{
    if (!(value > std::numeric_limits<int32_t>::min() - 1.0 && value < std::numeric_limits<int32_t>::max() + 1.0))
        return value > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(value));
}

} // namespace

int cZeltAlgorithmPrx::setImageName(const char* text)
{
    imageName_ = text ? text : "";
    return 0;
}

std::unique_ptr<cKov> cZeltAlgorithmPrx::prepareClient() const
{
    auto client = std::make_unique<cKov>(kClientFiles, kClientCacheBytes);
    client->SetBackgroundColor(0xFFFFFF);
    client->SetUserid(userId_.c_str());
    // A ready authorization value is passed on as it is; anything else is a password.
    if (startsWith(password_, "Basic ") || startsWith(password_, "Vkt ") || startsWith(password_, "/@@"))
        client->SetAuthtok(password_.c_str());
    else
        client->SetPassword(password_.c_str());
    return client;
}

void cZeltAlgorithmPrx::reportOpenFailure(const char* format, const std::string& path, int code)
{
    std::string text = platform::cFormat(format, path.c_str(), code);
    if (text.size() > kOpenMessageLength)
        text.resize(kOpenMessageLength);
    callMessageCallback(ZELT_SEVERITY_ERROR, 0, text.c_str());
}

int cZeltAlgorithmPrx::openImage()
{
    closeImage();
    inputImage_ = prepareClient();
    if (!inputImage_->openImage(imageName_.c_str())) {
        reportOpenFailure("Failed to open image. path = %s \t error code = %d", imageName_,
                          inputImage_->GetLastErrorCode());
        return -4002;
    }
    inputImage_->SetRGBOutput(0);
    // A fused set is analysed as its members are, not as the user last showed them.
    inputImageSettings_ = inputImage_->ResetViewSet(false);
    rgbImage_ = prepareClient();
    if (!rgbImage_->openImage(imageName_.c_str())) {
        reportOpenFailure("Failed to open image for RGB data. path = %s \t error code = %d", imageName_,
                          rgbImage_->GetLastErrorCode());
        return -4002;
    }
    rgbImage_->SetRGBOutput(1);
    rgbImageSettings_ = rgbImage_->ResetViewSet(false);

    const cZeltInfo* info = algorithm_.getTitleInfo(false);
    const cZeltInfo* preInfo = preProcessor_.isLoaded() ? preProcessor_.getTitleInfo(false) : nullptr;
    const bool classLabelNeeded = (info && info->getClassLabelImage()) || (preInfo && preInfo->getClassLabelImage());
    if (!classLabelNeeded)
        return 0;
    char path[512];
    if (getSummaryAttribute("Class Label", path, sizeof path) < 0) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Class label image path required but not specified.");
        return -4002;
    }
    classLabelImagePath_ = path;
    completeClassLabelPath();
    classLabelImage_ = prepareClient();
    if (!classLabelImage_->openImage(classLabelImagePath_.c_str())) {
        reportOpenFailure("Failed to open class label image. path = %s \t error code = %d", classLabelImagePath_,
                          classLabelImage_->GetLastErrorCode());
        return -4002;
    }
    // Labels are read view by view at the input's coordinates: another size would label the
    // wrong pixels.
    if (classLabelImage_->GetImageWidth() != inputImage_->GetImageWidth() ||
        classLabelImage_->GetImageHeight() != inputImage_->GetImageHeight()) {
        reportOpenFailure("Class label image size differs from the input image. path = %s \t error code = %d",
                          classLabelImagePath_, 0);
        return -4002;
    }
    return 0;
}

void cZeltAlgorithmPrx::completeClassLabelPath()
{
    classLabelImagePath_ = completeClassLabelPath(imageName_, classLabelImagePath_);
}

std::string cZeltAlgorithmPrx::completeClassLabelPath(const std::string& imageName, const std::string& labelPath)
{
    // A bare file name is looked for next to the input image (on its server for a URL).
    if (labelPath.find_first_of("/\\") != std::string::npos)
        return labelPath;
    const char separator = imageName.find('/') != std::string::npos ? '/' : '\\';
    const size_t last = imageName.rfind(separator);
    return (last == std::string::npos ? std::string() : imageName.substr(0, last + 1)) + labelPath;
}

int cZeltAlgorithmPrx::closeImage()
{
    // Each client closes its image, then goes. The read-aheads read through the clients'
    // caches: they go first. Whatever goes wrong here, the run still ends with its final
    // record: the failure is reported and the clients are left as far as closing got.
    try {
        for (auto& readAhead : readAheads_)
            readAhead.reset();
        inputReadAhead_.reset();
        if (classLabelImage_) {
            classLabelImage_->CloseFile();
            classLabelImage_.reset();
        }
        if (inputImage_) {
            inputImage_->RestoreViewSet(inputImageSettings_ ? inputImageSettings_->c_str() : nullptr);
            inputImageSettings_.reset();
            inputImage_->CloseFile();
            inputImage_.reset();
        }
        if (rgbImage_) {
            rgbImage_->RestoreViewSet(rgbImageSettings_ ? rgbImageSettings_->c_str() : nullptr);
            rgbImageSettings_.reset();
            rgbImage_->CloseFile();
            rgbImage_.reset();
        }
    } catch (...) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Exception in closeImage");
        setLastError(-4001, "Exception in closeImage");
    }
    return 0;
}

// ---- geometry -------------------------------------------------------------------------------

double cZeltAlgorithmPrx::neighbourhoodMicronsPerPixel() const
{
    const double mpp = inputImage_ ? inputImage_->GetMicronsPerPixel() : 0.0f;
    return mpp == 0.0 ? 0.4667 : mpp;
}

int cZeltAlgorithmPrx::calcNeighborhoodSize()
{
    const double mpp = neighbourhoodMicronsPerPixel();
    double microns = 0.0;
    if (cZeltParameter* parameter = findParameter("Classifier Neighborhood"))
        parameter->getValue(&microns);
    const int32_t pixels = truncated(microns / mpp * zoom_);
    if (pixels > kLargestNeighbourhoodPixels) {
        // Refused rather than cut: a view with less border than the plug-in asked for would be
        // analysed wrongly near its edges.
        neighbourhood_ = 0;
        const std::string text = platform::cFormat("Classifier Neighborhood of %d pixels exceeds the largest of %d pixels.",
                                                   pixels, kLargestNeighbourhoodPixels);
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, text.c_str());
        return setLastError(kNeighbourhoodRefused, text.c_str());
    }
    neighbourhood_ = pixels;
    return 0;
}

int cZeltAlgorithmPrx::calcProcessedBox(ZeltProcessedBox& box, double zoom) const
{
    if (!currentRegion_) {
        box.xmin = box.ymin = 0;
        box.xmax = inputImage_ ? truncated(inputImage_->GetImageWidth() * zoom) : 0;
        box.ymax = inputImage_ ? truncated(inputImage_->GetImageHeight() * zoom) : 0;
        return 0;
    }
    const cZeltRoa::Box scaled = currentRegion_->getScaledBox(zoom);
    box.xmin = scaled.xMin;
    box.xmax = scaled.xMax;
    box.ymin = scaled.yMin;
    box.ymax = scaled.yMax;
    // Negative regions that cut into the region widen the box to the left only.
    for (const auto& region : regions_) {
        if (!region->getNegative() || !currentRegion_->intersects(region.get()))
            continue;
        box.xmin = std::min(box.xmin, region->getScaledBox(zoom).xMin);
    }
    return 0;
}

int64_t cZeltAlgorithmPrx::runCacheBytes(const cKov& client, int boxWidth, int viewWidth, int viewHeight) const
{
    // The tiles of one row of views across the box and of the views read ahead: each tile of a
    // row is then decoded once, even where two rows of views share a row of tiles. Views below
    // zoom 1 read a level at most twice their own resolution.
    const int64_t tw = std::max(client.GetTileWidth(), 16), th = std::max(client.GetTileHeight(), 16);
    const double f = zoom_ < 1.0 ? 2.0 : 1.0;
    const int64_t margin = 2 * static_cast<int64_t>(std::max(neighbourhood_, 0));
    const auto tilesOver = [f](int64_t pixels, int64_t tile) {
        return static_cast<int64_t>(std::ceil(static_cast<double>(pixels) * f / tile)) + 1;
    };
    const int64_t rows = tilesOver(viewHeight + margin, th);
    const int64_t columns = tilesOver(boxWidth + margin, tw) + tilesOver(kColourViewsAhead * (viewWidth + margin), tw);
    const int sampleBytes = (std::max(client.GetImageBitDepth(), 8) + 7) / 8;
    const int64_t pixelBytes = std::max<int64_t>(3, int64_t(std::max(client.GetImageChannels(), 1)) * sampleBytes);
    const int64_t wanted = rows * columns * tw * th * pixelBytes;
    return std::clamp<int64_t>(wanted + wanted / 8, kClientCacheBytes, kMaxRunCacheBytes);
}

int cZeltAlgorithmPrx::initProcessedBox()
{
    ZeltProcessedBox& box = processedBox_;
    // A region beyond the image's edges is walked all the same: its views read as background.
    calcProcessedBox(box, zoom_);
    box.xmax += 1;
    box.ymax += 1;
    const int b = box.xmax - box.xmin;
    const int a = box.ymax - box.ymin;
    if (b <= 0 || a <= 0) {
        callMessageCallback(ZELT_SEVERITY_WARNING, 0, "Invalid ROA found. Width or height is 0.");
        return -4010;
    }
    int w = viewWidth_;
    int h = viewHeight_;
    if (viewHeight_ <= 0)
        h = inputImage_ ? inputImage_->GetImageHeight() : a;
    if (viewWidth_ <= 0)
        w = inputImage_ ? inputImage_->GetImageWidth() : b;
    w = std::max(w, 1);
    h = std::max(h, 1);
    // Spread the leftover columns (rows) over the views.
    auto spread = [](int extent, int& size, int& count) {
        count = extent / size;
        if (count > 0) {
            size += (extent % size) / count;
            count = extent / size;
            return extent - count * size;
        }
        return 0;
    };
    int nx = 0, ny = 0;
    const int gx = spread(b, w, nx);
    const int gy = spread(a, h, ny);
    if (nx * ny == 0) {
        if (b < w)
            w = b;
        if (a < h)
            h = a;
    }
    const int cx = (box.xmax - box.xmin) / w;
    const int cy = (box.ymax - box.ymin) / h;
    if (gx > 0) {
        w += 1;
        box.xmax = box.xmin + cx * w;
    }
    if (gy > 0) {
        h += 1;
        box.ymax = box.ymin + cy * h;
    }
    box.processedViewWidth = w;
    box.processedViewHeight = h;
    callMessageCallback(ZELT_SEVERITY_INFO, 0,
                        platform::cFormat("Processed box: xmin=%d xmax=%d ymin=%d ymax=%d", box.xmin, box.xmax,
                                          box.ymin, box.ymax).c_str());
    callMessageCallback(ZELT_SEVERITY_INFO, 0, platform::cFormat("View Width=%d View Height=%d", w, h).c_str());
    callMessageCallback(ZELT_SEVERITY_INFO, 0, platform::cFormat("Overlap=%d", overlap_).c_str());
    callMessageCallback(ZELT_SEVERITY_INFO, 0,
                        platform::cFormat("Processed Zoom=%f", static_cast<double>(static_cast<float>(zoom_))).c_str());
    callMessageCallback(ZELT_SEVERITY_INFO, 0,
                        platform::cFormat("Width difference=%d, Height Difference=%d", b - (box.xmax - box.xmin),
                                          a - (box.ymax - box.ymin)).c_str());
    for (cKov* client : {inputImage_.get(), rgbImage_.get(), classLabelImage_.get()}) {
        if (!client)
            continue;
        client->SetViewSize(w + overlap_, h + overlap_);
        client->SetZoom(zoom_);
        client->SetMotionHint(9);
        client->SetCacheMemory(kClientFiles, runCacheBytes(*client, b, w + overlap_, h + overlap_));
    }
    return 0;
}

// ---- channel records ------------------------------------------------------------------------

int cZeltAlgorithmPrx::prepareChannelList(cZeltChannelList& list, int width, int height, double zoom)
{
    const std::string text = inputImage_ ? inputImage_->GetImageMetadata(0) : std::string();
    cXmlNode metadata;
    if (text.empty() || !metadata.parse(text.c_str()))
        return setLastError(-4002, "Failed to get image meta-data");
    const int count = metadata.getChildCount("Image");
    list.allocateChannels(count);
    delete[] list.maskBuffer;
    list.maskBuffer = new uint8_t[static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) + 1];
    list.neighborhoodSizePixels = neighbourhood_;
    list.zoom = zoom;
    if (classLabelImage_)
        list.classLabelChannelCount = classLabelImage_->GetImageChannels();
    auto childInt = [](const cXmlNode& node, const char* name, int fallback) {
        const char* value = node.getChildText(name);
        return value ? platform::cAtoi(value) : fallback;
    };
    for (int i = 0; i < count; ++i) {
        const cXmlNode& image = *metadata.getChild("Image", i);
        cZeltChannel& channel = list.channels[i];
        channel.setDefaults();
        channel.index = childInt(image, "Index", 0);
        channel.bitsPerSample = childInt(image, "AcqBitDepth", 8);
        channel.bytesPerSample = childInt(image, "BytesPerSample", 3);
        const char* alignment = image.getChildText("ByteAlignment");
        channel.byteAlignment = alignment && platform::iequals(alignment, "left") ? 0 : 1;
        const char* mpp = image.getChildText("MPP");
        const double value = mpp ? static_cast<float>(platform::cAtof(mpp)) : -1.0;
        channel.mpp = value > 0.0 ? value : -1.0;
        copyMetadataElement(image, channel.metadata);
    }
    cZeltView& view = list.view;
    view.clear();
    view.maskBuffer = list.maskBuffer;
    view.bitsPerSample = 8;
    view.channelCount = 3;
    view.byteAlignment = 1;
    view.neighborhoodSizePixels = neighbourhood_;
    view.zoom = zoom;
    const double mpp = rgbImage_ ? rgbImage_->GetMicronsPerPixel() : 0.0;
    view.mpp = mpp > 0.0 ? mpp : -1.0;
    view.classLabelChannelCount = classLabelImage_ ? 3 : 0;
    return 0;
}
