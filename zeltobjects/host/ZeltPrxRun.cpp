// One analysis run: open the images, check and order the regions, prepare the plug-ins, walk
// every region in a grid of views (each read, masked and handed to the pre-processor and the
// algorithm), make the summary call, clean up, and end with exactly one progress record of
// 100 percent that carries the run's result.
#include "zeltobjects/host/cZeltAlgorithmPrx.h"

#include "base/cXmlNode.h"
#include "client/cKov.h"
#include "platform/Numbers.h"
#include "zeltobjects/records/ZeltRecordText.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr int kRegionOutside = 2002;
constexpr int kNoRegionLeft = -4009;
constexpr int kWholeImage = 2008;
constexpr int kIntermediate = 2007;
constexpr int kAborted = 2006;
constexpr const char* kAbortedText = "Algorithm processing aborted";
constexpr int kRunException = -4001;

} // namespace

int cZeltAlgorithmPrx::runProcessing()
{
    setState(Zelt_Active);
    int result = openImage();
    if (result != 0) {
        callMessageCallback(ZELT_SEVERITY_ERROR, 2, "Failed to open Image");
        setLastError(result, "Failed to open image");
        // The summary attributes stay for the next run. The owner drops its region objects
        // with the final record, so the regions go: a later run must not walk regions its
        // owner no longer shows.
        dropRegions();
    } else {
        result = runAnalysisGuarded();
    }
    closeImage();
    sendProgress(result, 100);
    clearLastError();
    callMessageCallback(ZELT_SEVERITY_INFO, 2, "Zelt processThread:100 percent progress message sent");
    // A threaded run leaves the setting cleared; an owner that sees the run idle sees that too.
    useThread_ = 0;
    setState(Zelt_Idle);
    return result;
}

int cZeltAlgorithmPrx::runAnalysisGuarded()
{
    // Nothing thrown on the run's way (memory for a view too large to hold, above all) may end
    // the program: the run ends with the reason in its final record, and the proxy is left
    // clean for the next run.
    std::string reason;
    try {
        return runAnalysis();
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown exception";
    }
    const std::string text = "Exception in processing thread: " + reason;
    try {
        callMessageCallback(ZELT_SEVERITY_ERROR, 0, text.c_str());
        currentRegion_ = nullptr;
        finishRun();
        if (preProcessor_.isLoaded() && preProcessor_.PostRunCleanup)
            preProcessor_.PostRunCleanup();
        if (algorithm_.isLoaded() && algorithm_.PostRunCleanup)
            algorithm_.PostRunCleanup();
    } catch (...) {
    }
    return setLastError(kRunException, text.c_str());
}

int cZeltAlgorithmPrx::runAnalysis()
{
    int result = regions_.empty() ? 0 : sortRegions();
    if (result == 0) {
        result = prepareRun();
        if (result == 0)
            result = walkRegions();
    }
    currentRegion_ = nullptr;
    finishRun();
    if (preProcessor_.isLoaded() && preProcessor_.PostRunCleanup)
        preProcessor_.PostRunCleanup();
    if (algorithm_.isLoaded() && algorithm_.PostRunCleanup)
        algorithm_.PostRunCleanup();
    return result;
}

int cZeltAlgorithmPrx::sortRegions()
{
    for (const auto& region : regions_) {
        if (!region->hasPolygon()) {
            callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Invalid region specified.");
            return setLastError(-4005, "Invalid region specified.");
        }
    }
    // Each region goes in front of the first placed one that lies below and to the right of
    // it in both directions; ties keep the order of addition.
    std::list<std::unique_ptr<cZeltRoa>> ordered;
    while (!regions_.empty()) {
        std::unique_ptr<cZeltRoa> region = std::move(regions_.front());
        regions_.pop_front();
        const cZeltRoa::Box box = region->getScaledBox(zoom_);
        auto it = ordered.begin();
        for (; it != ordered.end(); ++it) {
            const cZeltRoa::Box placed = (*it)->getScaledBox(zoom_);
            if (placed.xMax > box.xMax && placed.yMax > box.yMax)
                break;
        }
        ordered.insert(it, std::move(region));
    }
    regions_ = std::move(ordered);
    return 0;
}

int cZeltAlgorithmPrx::prepareRun()
{
    readFrameworkParameters();
    if (const int refused = calcNeighborhoodSize(); refused != 0)
        return refused;
    initAlgoParameters();
    // A pre-processor may widen "Classifier Neighborhood" for the image and zoom of this run.
    if (const int refused = calcNeighborhoodSize(); refused != 0)
        return refused;
    const cZeltInfo* info = algorithm_.getTitleInfo(false);
    bool anyNegative = false;
    for (const auto& region : regions_)
        anyNegative = anyNegative || region->getNegative();
    if (info && info->getIncremental() && !anyNegative) {
        int position = 0;
        for (const auto& region : regions_) {
            currentRegion_ = region.get();
            if (region->getOutputAttributesInitialized()) {
                if (!initRegionResults(getRoaCount(), position, region.get()))
                    return setLastError(ZELT_E_REGION_REFUSED, "Error initializing previous run results");
                previousResultsLoaded_ = 1;
            }
            ++position;
        }
    }
    resultCounter_ = -1;
    for (const auto& region : regions_)
        resultCounter_ = std::max(resultCounter_, region->getRegionId());
    return 0;
}

int cZeltAlgorithmPrx::initAlgoParameters()
{
    if (preProcessor_.isLoaded() && preProcessor_.InitAlgoParameters)
        preProcessor_.InitAlgoParameters();
    if (algorithm_.isLoaded() && algorithm_.InitAlgoParameters)
        algorithm_.InitAlgoParameters();
    return 1;
}

int cZeltAlgorithmPrx::initRegionResults(int regionCount, int currentRegion, cZeltRoa* region)
{
    if (!algorithm_.isLoaded())
        return 0;
    if (algorithm_.InitRegionResults2) {
        cXmlNode root;
        root.setName("RegionResults");
        root.addChildInt("RegionCount", regionCount);
        root.addChildInt("CurrentRegion", currentRegion);
        if (region)
            region->makeRoaXml(root.addChild("ZeltRoa"));
        const std::string text = zelt::compactText(root);
        return algorithm_.InitRegionResults2(text.c_str()) == ZELT_OK ? 1 : 0;
    }
    if (algorithm_.InitRegionResults)
        return algorithm_.InitRegionResults(regionCount, currentRegion) == ZELT_OK ? 1 : 0;
    return 0;
}

// ---- the region walk ------------------------------------------------------------------------

bool cZeltAlgorithmPrx::isRegionToProcess(const cZeltRoa& region) const
{
    if (region.getNegative())
        return false;
    return !(previousResultsLoaded_ && region.getOutputAttributesInitialized());
}

bool cZeltAlgorithmPrx::hasActiveRegion() const { return countActiveRegions() > 0; }

int cZeltAlgorithmPrx::countActiveRegions() const
{
    int count = 0;
    for (const auto& region : regions_)
        count += region->getNegative() ? 0 : 1;
    return count;
}

int cZeltAlgorithmPrx::nextRegion(int& regionIndex)
{
    currentRegion_ = nullptr;
    if (regions_.empty())
        return kWholeImage;
    // The region index counts active regions from 0.
    auto it = regions_.begin();
    int active = 0;
    for (; it != regions_.end(); ++it) {
        if (!(*it)->getNegative() && ++active > regionIndex)
            break;
    }
    if (it == regions_.end())
        return hasActiveRegion() ? kNoRegionLeft : kWholeImage;
    for (; it != regions_.end(); ++it) {
        if (!(*it)->getNegative() && isRegionToProcess(**it)) {
            currentRegion_ = it->get();
            return 0;
        }
        ++regionIndex;
    }
    return kNoRegionLeft;
}

void cZeltAlgorithmPrx::placeClients(int x, int y)
{
    for (cKov* client : {inputImage_.get(), rgbImage_.get(), classLabelImage_.get()})
        if (client)
            client->SetViewXY(x, y);
}

int cZeltAlgorithmPrx::walkRegions()
{
    cZeltChannelList record;
    cZeltViewPos position;
    int regionIndex = 0;
    int r = nextRegion(regionIndex);
    while (r == 0 || r == kWholeImage) {
        if (initProcessedBox() != 0) {
            callMessageCallback(ZELT_SEVERITY_WARNING, 0,
                                platform::cFormat("Invalid ROA found. Skipping ROA with index %d",
                                                  currentRegion_ ? currentRegion_->getRegionId() : -1).c_str());
            if (r == kWholeImage)
                break;
            ++regionIndex;
            r = nextRegion(regionIndex);
            continue;
        }
        const ZeltProcessedBox box = processedBox_;
        const int w = box.processedViewWidth;
        const int h = box.processedViewHeight;
        const int totalViews = ((box.ymax - box.ymin) / h) * ((box.xmax - box.xmin) / w);
        int viewCount = 0;
        for (int y = box.ymin; y < box.ymax; y += h) {
            for (int x = box.xmin; x < box.xmax; x += w) {
                ++viewCount;
                placeClients(x, y);
                setCurrentView(x, y, x + w, y + h, x == box.xmin, y == box.ymin);
                const int c = readView(record);
                if (c < 0) {
                    record.release(true, true);
                    return c;
                }
                fillViewPos(position, totalViews, viewCount, regionIndex);
                if (!(c == kRegionOutside && !position.reportRegionResult)) {
                    if (const int a = analyzeView(record, position); a != 0) {
                        callMessageCallback(ZELT_SEVERITY_ERROR, 0, "Error processing view buffer.");
                        record.release(true, true);
                        return a;
                    }
                }
                if (const int m = handOffMarkup(record, position.reportRegionResult != 0); m != 0)
                    return m;
                if (stopRequested_) {
                    record.release(true, true);
                    finishRun();
                    return setLastError(kAborted, kAbortedText);
                }
                reportViewProgress(totalViews, viewCount, regionIndex);
                notifyRegions(false);
            }
            notifyRegions(true);
        }
        sendMarkupEvent(currentRegion_ ? currentRegion_->getRegionId() : -1);
        record.release(false, true);
        ++regionIndex;
        if (r == kWholeImage)
            break;
        r = nextRegion(regionIndex);
    }
    // The summary call: the last view's corners with the buffers already released.
    position.reportRegionResult = 0;
    position.reportSummaryResult = 1;
    analyzeView(record, position);
    record.release(true, true);
    record.clear();
    return 0;
}

int cZeltAlgorithmPrx::fillViewPos(cZeltViewPos& position, int totalViews, int viewCount, int regionIndex) const
{
    if (currentRegion_) {
        position.reportRegionResult = currentRegion_->isLastView(viewLeft_, viewTop_, viewRight_, viewBottom_, zoom_);
        position.currentRoaIndex = regionIndex;
    } else {
        position.reportRegionResult = viewCount == totalViews;
        position.currentRoaIndex = 0;
    }
    position.reportSummaryResult = 0;
    position.roaCount = hasActiveRegion() ? countActiveRegions() : 1;
    return 0;
}

int cZeltAlgorithmPrx::analyzeView(cZeltChannelList& record, const cZeltViewPos& position)
{
    // Each record text is written only when a plug-in of the run takes it: the channel list
    // carries every channel's metadata and costs as much as the rest of a view's bookkeeping.
    std::string listText;
    std::string viewText;
    const std::string positionText = makeViewPosXml(position);
    auto textFor = [&](cZeltAlgorithmDll& plugin) {
        const cZeltInfo* info = plugin.getTitleInfo(false);
        if (info && info->getMultiChannelInterfaceSupported()) {
            if (listText.empty())
                listText = makeChannelListXml(record);
            return listText.c_str();
        }
        if (viewText.empty())
            viewText = makeViewXml(record.view);
        return viewText.c_str();
    };
    // A plug-in that fails a view without saying why through SetError: the run's final record
    // still names the plug-in, the view and the answer, so that no run fails with an empty text.
    const int knownError = lastErrorCode_;
    const std::string knownText = lastErrorText_;
    auto failedView = [&](cZeltAlgorithmDll& plugin, const char* role, int answer) {
        if (lastErrorText_.empty() || (lastErrorCode_ == knownError && lastErrorText_ == knownText)) {
            const cZeltInfo* info = plugin.getTitleInfo(false);
            setLastError(answer, platform::cFormat("The %s '%s' failed on the view at (%d, %d) with code %d and gave no "
                                                   "reason.",
                                                   role, info ? info->getTitle() : "", record.p1x, record.p1y, answer)
                                     .c_str());
        }
        return answer;
    };
    if (preProcessor_.isLoaded() && preProcessImage_ && preProcessor_.AnalyzeImageBuffer) {
        if (const int result = preProcessor_.AnalyzeImageBuffer(textFor(preProcessor_), positionText.c_str()))
            return failedView(preProcessor_, "pre-processor", result);
    }
    if (!algorithm_.isLoaded() || !algorithm_.AnalyzeImageBuffer)
        return ZELT_E_NOT_LOADED;
    const int result = algorithm_.AnalyzeImageBuffer(textFor(algorithm_), positionText.c_str());
    if (result != 0 && !position.reportSummaryResult)
        failedView(algorithm_, "algorithm", result);
    const cZeltInfo* info = algorithm_.getTitleInfo(false);
    const bool singleView = !(info && info->getMultiChannelInterfaceSupported());
    // A single-view plug-in draws its markup into the view itself, which feeds the markup
    // output: the painted view becomes the markup block (its pixels are not read again), so a
    // view of the record's size is handed over instead of copied. A run that saves no markup
    // skips both.
    if (saveOutput_ && singleView && record.view.viewBuffer) {
        const size_t bytes = static_cast<size_t>(record.view.width()) * 3 * record.view.height();
        const bool sameSize = record.view.width() == record.p2x - record.p1x &&
                              record.view.height() == record.p2y - record.p1y;
        if (sameSize) {
            delete[] record.markupBuffer;
            record.markupBuffer = record.view.viewBuffer;
            record.view.viewBuffer = nullptr;
        } else if (record.markupBuffer) {
            std::memcpy(record.markupBuffer, record.view.viewBuffer, bytes);
        }
    }
    return result;
}

int cZeltAlgorithmPrx::reportViewProgress(int totalViews, int viewCount, int regionIndex)
{
    const cZeltInfo* info = algorithm_.getTitleInfo(false);
    if ((info && info->getAlgoReportsProgress()) || totalViews <= 0)
        return 0;
    const int regions = currentRegion_ ? std::max(countActiveRegions(), 1) : 1;
    const double percent = ((regionIndex + static_cast<double>(viewCount) / totalViews) / regions) * 100.0;
    if (percent < 100.0)
        sendProgress(kIntermediate, static_cast<int>(std::trunc(percent)));
    return 0;
}

int cZeltAlgorithmPrx::sendProgress(int status, int percent)
{
    cZeltProgress record;
    record.setProgressStatus(status);
    record.setPercentComplete(percent);
    // The final record of a run that did not succeed carries the reason, an abort's included.
    if (percent == 100 && status != 0)
        record.setStatusDescription(lastErrorText_.c_str());
    return forwardProgress(record);
}

void cZeltAlgorithmPrx::notifyRegions(bool rowDone)
{
    for (const auto& region : regions_) {
        if (rowDone)
            region->releaseRowState();
        else
            region->carryRowState();
    }
}

void cZeltAlgorithmPrx::finishRun()
{
    // A region's markup still being written when the run ends (a stop, a failed view) is
    // stopped; its unfinished file is removed by the compressor.
    releaseMarkupOutput();
    clearRegions();
    closeImage();
}
