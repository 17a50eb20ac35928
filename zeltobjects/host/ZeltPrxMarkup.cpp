// The markup output of a run: per region (or for the whole image) an image in memory receives
// the markup of every view, and an output compressor writes it as a pyramid file on its own
// workers; the name rule of the markup files; the bounded hand-over of markup blocks.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "client/cKov.h"
#include "output/cPem.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Processors.h"
#include "zeltobjects/host/ZeltHostCallbacks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <ctime>

namespace {

constexpr int kJfif = 8;
// The ring of an image in memory holds 999 pending strips; one more block may be in hand.
constexpr int kMaxBuffersInFlight = 998;

// A title as part of a file name: no folders, no extension, nothing unprintable.
std::string fileNamePart(const std::string& title)
{
    std::string name = title;
    for (char& c : name)
        if (c == '.' || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32)
            c = '_';
    return name.empty() ? std::string("markup") : name;
}

} // namespace

void cZeltAlgorithmPrx::chooseMarkupCompression(int selected, int inputType, int inputQuality, int quality, int& type,
                                                int& outQuality)
{
    if (selected == 0) {
        const bool unwritable = inputType == kJfif || (inputType >= 13 && inputType <= 16);
        type = unwritable ? 2 : inputType;
        outQuality = unwritable ? 70 : inputQuality;
        return;
    }
    type = selected == 2 ? 3 : 2;
    outQuality = quality;
}

std::string cZeltAlgorithmPrx::markupOffsetText(int processedPixels) const
{
    if (!(zoom_ > 0))
        return std::to_string(processedPixels);
    return std::to_string(static_cast<int>(std::trunc(processedPixels / zoom_)));
}

std::string cZeltAlgorithmPrx::markupMppText() const
{
    const float mpp = inputImage_ ? inputImage_->GetMicronsPerPixel() : 0.0f;
    const float value = mpp / static_cast<float>(zoom_);
    return platform::cFormat("%.8f", static_cast<double>(value));
}

const char* cZeltAlgorithmPrx::makeMarkupImageName()
{
    if (markupImagePath_.empty()) {
        const cZeltInfo* info = algorithm_.getTitleInfo(false);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const std::string name =
            fileNamePart(info ? info->getTitle() : "") +
            platform::cFormat(" (%04d%02d%02d_%02d%02d%02d)", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec);
        // A default name goes to the program's own markup folder, not wherever the process runs.
        const auto folder = platform::paths::stateDir() / "markup";
        platform::paths::ensureDir(folder);
        markupImagePath_ = (folder / name).string();
    }
    if (!currentRegion_) {
        markupImageName_ = markupImagePath_;
        return markupImageName_.c_str();
    }
    markupImageName_ = regionMarkupName(markupImagePath_, currentRegion_->getRegionId());
    return markupImageName_.c_str();
}

std::string cZeltAlgorithmPrx::regionMarkupName(const std::string& path, int regionId)
{
    size_t separator = path.find_last_of('\\');
    if (separator == std::string::npos)
        separator = path.find_last_of('/');
    // The extension of the file name goes, also of a bare name without a folder; a dot in a
    // folder name is no extension.
    const size_t dot = path.find_last_of('.');
    const bool extension = dot != std::string::npos && (separator == std::string::npos ? dot > 0 : dot > separator);
    const std::string base = extension ? path.substr(0, dot) : path;
    return base + std::to_string(regionId) + ".kvd";
}

int cZeltAlgorithmPrx::InitCompression()
{
    releaseMarkupOutput();
    if (inputImage_ && inputImage_->GetImageCompType() == kJfif && zoom_ != 0.0 && zoom_ != 1.0) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Markup cannot be created for a sub-sampled JFIF image");
        return 0;
    }
    const ZeltProcessedBox& box = processedBox_;
    const int width = box.xmax - box.xmin, height = box.ymax - box.ymin;
    markupImage_ = std::make_unique<cKov>(0, 0);
    compressor_ = std::make_unique<cPem>(markupImage_.get());
    if (markupImage_->memopen(width, height, overlap_ + 10, overlap_ + 10, false, 3, 8) != 1) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Output cKov memopen failed");
        return 0;
    }
    markupImage_->SetMemoryReleaseCallback(&cZeltAlgorithmPrx::bufferReleased);
    markupImage_->Init(this, &zelt::compressorMessage);
    markupImage_->SetErrorCallback(this, &zelt::reportImageError);

    cPem& pem = *compressor_;
    pem.SetOutputWidth(width);
    pem.SetOutputHeight(height);
    pem.SetRowFirst(false);
    pem.SetThreadPriority(-1);
    // The markup is coded beside the walk's own threads (the decoding of the views read ahead,
    // the plug-ins' counting): a quarter of the processors keeps pace with the walk, whose
    // markup takes about one and a half of them, without taking the others from it. All of
    // them made each new band's burst of coding hold the walk's reads up.
    pem.SetThreadCount(std::max(2, platform::processorCount() / 4));
    int32_t selected = 1, quality = 30;
    if (cZeltParameter* parameter = getParameterAt(4))
        parameter->getValue(&selected);
    if (cZeltParameter* parameter = getParameterAt(5))
        parameter->getValue(&quality);
    int type = 2, outQuality = quality;
    chooseMarkupCompression(selected, inputImage_ ? inputImage_->GetImageCompType() : 2,
                            inputImage_ ? inputImage_->GetImageCompQuality() : 70, quality, type, outQuality);
    pem.SetCompType(type);
    pem.SetCompQuality(outQuality);
    transferProfile();

    if (!pem.Open(makeMarkupImageName(), true)) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "cPem open failed");
        return 0;
    }
    markupImageName_ = pem.GetOutputPath();
    pem.AddDescription("OffsetX", markupOffsetText(box.xmin).c_str());
    pem.AddDescription("OffsetY", markupOffsetText(box.ymin).c_str());
    pem.AddDescription("MPP", markupMppText().c_str());
    const cZeltInfo* info = algorithm_.getTitleInfo(false);
    pem.AddDescription("Algorithm", info ? info->getTitle() : "");
    if (!pem.Start()) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "cPem start failed.");
        return 0;
    }
    const int across = box.processedViewWidth > 0 ? width / box.processedViewWidth : 1;
    {
        std::lock_guard lock(bufferMutex_);
        maxMarkupBuffers_ = std::min(across * 2 + 2, kMaxBuffersInFlight);
        markupBuffersInUse_ = 0;
    }
    callMessageCallback(ZELT_SEVERITY_INFO, 2, platform::cFormat("Max buffer count = %d", maxMarkupBuffers_).c_str());
    return 1;
}

void cZeltAlgorithmPrx::transferProfile()
{
    // The markup is shown in the colours of the slide it was made from.
    int length = 0;
    const uint8_t* profile = inputImage_ ? inputImage_->GetICCProfile(length) : nullptr;
    if (profile && length > 0 && markupImage_->setSrcProfile(profile, length))
        callMessageCallback(ZELT_SEVERITY_INFO, 0, "ICC profile transferred");
}

void cZeltAlgorithmPrx::bufferReleased(void* owner, uint8_t* pixels)
{
    delete[] pixels;
    if (cZeltAlgorithmPrx* proxy = fromCallbackObject(owner))
        proxy->decrementBufferCount();
}

int cZeltAlgorithmPrx::waitForBuffer()
{
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Waiting for Buffer");
    {
        // The limit holds while the compressor can go on with what it has. Short views, narrow
        // views and overlaps can make a row of tiles need more views than the limit: when its
        // readers wait for markup not handed over yet, the next view goes to them at once.
        std::unique_lock lock(bufferMutex_);
        while (markupBuffersInUse_ >= maxMarkupBuffers_ && !stopRequested_ && compressor_ && compressor_->IsRunning() &&
               markupImage_->GetMemoryReadersWaiting() == 0)
            bufferReleased_.wait_for(lock, std::chrono::milliseconds(5));
    }
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Got a Buffer");
    return 1;
}

int cZeltAlgorithmPrx::waitForCompressionEnd()
{
    if (markupImage_)
        markupImage_->WriteMemory(nullptr, nullptr, 0, 0, 0, 0, 0);
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Waiting for compression to end");
    // The run's result waits for this: a short step keeps the end close to the file's.
    while (compressor_ && compressor_->IsRunning() && !stopRequested_)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Compression done");
    return 1;
}

int cZeltAlgorithmPrx::endMarkupOutput()
{
    if (!compressor_)
        return 0;
    waitForCompressionEnd();
    compressor_->Abort();
    const bool written = compressor_->Succeeded();
    compressor_->Close();
    compressionInitialised_ = 0;
    if (written || stopRequested_)
        return 0;
    // The compressor's reason is in the log already; the run must not end as a success.
    callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Markup image could not be written.");
    return setLastError(-4004, "Failed to write markup image.");
}

void cZeltAlgorithmPrx::releaseMarkupOutput()
{
    if (compressor_)
        compressor_->Abort();
    compressor_.reset();
    markupImage_.reset();
    compressionInitialised_ = 0;
}

int cZeltAlgorithmPrx::setMarkupImagePath(const char* text)
{
    markupImagePath_ = text ? text : "";
    return 0;
}

int cZeltAlgorithmPrx::getMarkupImagePath(std::string& out) const
{
    out = markupImagePath_;
    return 0;
}

int cZeltAlgorithmPrx::getIncremental()
{
    const cZeltInfo* info = algorithm_.getTitleInfo(false);
    return info ? info->getIncremental() : 0;
}
