#pragma once
// The host-side proxy of one selected analysis plug-in together with the pre-processor: the
// two plug-in bindings, the parameter list with the framework parameters, the summary
// attributes, the run settings, the last error and the callbacks through which it reports to
// its owner. Plug-ins reach it only through the host callbacks, which carry its address.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "zeltobjects/host/cViewReadAhead.h"
#include "zeltobjects/host/cZeltAlgorithmDll.h"
#include "zeltobjects/records/cZeltAttribute.h"
#include "zeltobjects/records/cZeltParameter.h"
#include "zeltobjects/records/cZeltProgress.h"
#include "zeltobjects/records/cZeltResult.h"
#include "zeltobjects/records/cZeltRoa.h"
#include "zeltobjects/records/cZeltView.h"

class cKov;
class cPem;

enum Zelt_STATE { Zelt_Idle = 0, Zelt_Active = 1, Zelt_Paused = 2, Zelt_Aborting = 3 };

// The owner's message sink: (user data, severity, log level, text). Messages come from the
// run's own thread and from the markup compressor's threads, but the sink gets one at a time.
using ZeltMessageCallback = int (*)(void* userData, int severity, int logLevel, const char* text);
// The owner's handlers; the user data travels in the record's CallBackObject.
using ZeltProgressHandler = void (*)(cZeltProgress* record);
using ZeltResultHandler = void (*)(cZeltResult* record, int flag);
using ZeltMarkupHandler = void (*)(void* userData, const char* markupImageName, int argument);

// The current region's box and view size in processed pixels.
struct ZeltProcessedBox {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
    int32_t processedViewWidth = 0;
    int32_t processedViewHeight = 0;
};

class cZeltAlgorithmPrx {
public:
    static constexpr int kInterfaceVersion = 10002;

    cZeltAlgorithmPrx();
    ~cZeltAlgorithmPrx();
    cZeltAlgorithmPrx(const cZeltAlgorithmPrx&) = delete;
    cZeltAlgorithmPrx& operator=(const cZeltAlgorithmPrx&) = delete;

    // The live proxy at `address`, or null: callbacks get their object back from plug-in text
    // and never act on an address that is not a live proxy.
    static cZeltAlgorithmPrx* fromCallbackObject(const void* address);

    int getInterfaceVersion() const { return interfaceVersion_; }
    int getState() const { return state_; }
    void setState(int value) { state_ = value; }

    // ---- owner callbacks and messages
    int setProgressCallback(ZeltProgressHandler callback, void* userData);
    int setResultCallback(ZeltResultHandler callback, void* userData);
    int setMarkupCallback(ZeltMarkupHandler callback, void* userData);
    void setMessageCallback(void* userData, ZeltMessageCallback callback);
    // Called (with the user data) before the region records are freed, so that objects bound
    // to them let go first.
    void setRegionsReleasedCallback(void (*callback)(void* userData), void* userData);
    int callMessageCallback(int severity, int logLevel, const char* text);

    // ---- selection and initialisation
    // Loads the pre-processor, then the algorithm. 0 or the first failing load's code.
    int loadAlgorithms(const std::string& algorithmFile);
    // The pre-processor named in the machine registry, else "PreProcessor.DLL". Always 0.
    int findPreProcessorFile(std::string& out) const;
    // Framework parameters, callback list and ZeltInitXml for both plug-ins; 0 or -1004.
    int initializeAlgorithms();
    int initPreProcessor(const char* startupText);
    // The algorithm's title record, asked afresh when `refresh` is set; during a run, on any
    // thread but the run's, the record the run uses.
    cZeltInfo* getTitleInfo(bool refresh);
    // Unloads both plug-ins and empties the parameters and summary attributes; always 0.
    int releasePlugins();
    bool isAlgorithmLoaded() const { return algorithmLoaded_ != 0; }
    bool isInitialised() const { return initialised_ != 0; }
    const std::string& lastInitXml() const { return lastInitXml_; }

    // ---- the callback list and the start-up text
    int makeCallbackListXml(std::string& out) const;
    int makeInitXml(std::string& out) const;

    // ---- parameters
    int addParameter(std::unique_ptr<cZeltParameter> parameter);
    cZeltParameter* getParameterAt(int position) const;
    int getParameterCount() const { return static_cast<int>(parameters_.size()); }
    int clearParameters();
    int makeParameterListXml(std::string& out) const;
    // The first parameter whose name equals `name` without regard to case, or null.
    cZeltParameter* findParameter(const char* name) const;
    // A new parameter wired to this proxy's change, message and error handlers.
    std::unique_ptr<cZeltParameter> newParameter();
    int addFrameworkParameters();
    static int defineFrameworkParameter(cZeltParameter& parameter, int index);
    // View size, overlap and zoom from the framework parameters; 1.
    int readFrameworkParameters();
    // Parameter records by position or name for the plug-ins (GetParameterCallback).
    int getParameterXml(int index, const char* name, int* size, char* buffer);
    // Updates or adds parameters from a list of ZeltParameter elements.
    void setParametersFromXml(const char* text);
    // Passes a changed parameter with dependents to the plug-ins: 0, or the code of the first
    // plug-in that refused the change, with its reason as the last error.
    int onParameterChanged(cZeltParameter* parameter);

    // ---- summary attributes of the next run
    // Appends one more record (an earlier one of the same name stays); 0.
    int addSummaryAttribute(const char* name, const char* value, int32_t displayColor);
    int getSummaryAttributeXml(const char* name, char* buffer, int bufferSize);
    void clearSummaryAttributes() { summaryAttributes_.clear(); }

    // ---- results and progress of the plug-ins
    void forwardResult(cZeltResult& record, int flag);
    void addRegionOutline(cZeltResult& record) const;
    int forwardProgress(cZeltProgress& record);

    // ---- regions of analysis (1-based positions) and summary attributes
    cZeltRoa* addNewRoa();
    cZeltRoa* getRoa(int position) const;
    // 0 for a position above the count; 1 otherwise, also when nothing was removed.
    int removeRoa(int position);
    int getRoaCount() const { return static_cast<int>(regions_.size()); }
    // Index of the first parameter whose name matches without regard to case, or -1013.
    int getParameterByName(const char* name) const;
    // The value's length, copied (cut to bufferSize - 1) when a destination is given; -1007.
    int getSummaryAttribute(const char* name, char* destination, int bufferSize) const;
    int getSummaryAttributeCount() const { return static_cast<int>(summaryAttributes_.size()); }
    // Attributes of the current region for the plug-ins (AttributeCallback); -1007 without one.
    int getRegionAttributeXml(const char* name, char* buffer, int bufferSize);
    cZeltRoa* getCurrentRegion() const { return currentRegion_; }

    // ---- input images of a run
    int setImageName(const char* text);
    const std::string& getImageName() const { return imageName_; }
    void setUserId(const char* text) { userId_ = text ? text : ""; }
    void setPassword(const char* text) { password_ = text ? text : ""; }
    int openImage();
    int closeImage();
    void completeClassLabelPath();
    // A bare file name (no slash, no backslash) is taken as a file next to the image.
    static std::string completeClassLabelPath(const std::string& imageName, const std::string& labelPath);
    const std::string& getClassLabelImagePath() const { return classLabelImagePath_; }
    cKov* getInputImage() const { return inputImage_.get(); }
    cKov* getRgbImage() const { return rgbImage_.get(); }
    cKov* getClassLabelImage() const { return classLabelImage_.get(); }

    // ---- geometry of the walk
    // The widest border a view is read with, in processed pixels, on every side: twice what
    // the classifier's pre-processor ever asks for (2048 pixels, and one more from its rounding
    // to whole microns), so that "Classifier Neighborhood" never sizes a view beyond memory.
    static constexpr int kLargestNeighbourhoodPixels = 4096;
    // The neighbourhood margin from "Classifier Neighborhood": 0, or -4006 (sent to the message
    // path, margin 0) when it is wider than kLargestNeighbourhoodPixels.
    int calcNeighborhoodSize();
    // The input image's microns per pixel as "Classifier Neighborhood" is converted with (0.4667
    // for an image that has none). A plug-in may ask for it by the name "MPP" while the host
    // has an image open, to size the neighbourhood it sets in pixels of the views.
    double neighbourhoodMicronsPerPixel() const;
    int calcProcessedBox(ZeltProcessedBox& box, double zoom) const;
    // 0, or -4010 for an empty box; sets the view size of the image clients.
    int initProcessedBox();
    int getNeighbourhood() const { return neighbourhood_; }
    // The channel records of the input image for views of width x height; 0 or -4002.
    int prepareChannelList(cZeltChannelList& list, int width, int height, double zoom);

    // ---- the run
    // Starts a run: on a thread of its own when UseThread is set (0, -4008 or -4001 at once;
    // the run's result comes with its final progress record), else on this thread (its result).
    int start();
    int runProcessing();
    int prepareRun();
    int initAlgoParameters();
    int initRegionResults(int regionCount, int currentRegion, cZeltRoa* region);
    // Asks a run to stop and waits for it (at most the stop time-out); a run that does not end
    // in time is left to finish on its own, its plug-ins kept loaded. Always 0.
    int terminateProcessThread() { return terminateProcessThread(stopTimeout_); }
    // The same with the wait given, for an owner that has already waited part of the time-out.
    int terminateProcessThread(std::chrono::milliseconds wait);
    // Hands a proxy whose run is still going to that run: its owner lets go of it, the owner's
    // handlers are no longer called, the stop is raised, and the run deletes the proxy (its
    // plug-ins released) when it ends. False, and nothing changed, when no run is going: the
    // owner deletes it as usual. Owners use this instead of destroying a proxy under a run
    // that would not stop, so that no owner waits for a plug-in that never returns.
    bool releaseWhenRunEnds();
    // Waits up to `timeout` for the run in progress to end; true when none is running.
    bool waitForRunEnd(std::chrono::milliseconds timeout);
    bool isRunning() const;
    // True on the thread that performs the run in progress (its handlers are called there).
    bool isRunThread() const;
    // How long terminateProcessThread waits for a run to stop (100 s by default).
    void setStopTimeout(std::chrono::milliseconds timeout) { stopTimeout_ = timeout; }
    std::chrono::milliseconds getStopTimeout() const { return stopTimeout_; }
    // Markup composition: excluded pixels (mask 1) show the image, pre-processor-removed
    // pixels (mask 2) the image in grey; the image is the view as it was read.
    bool composeMarkup(uint8_t* markup, const uint8_t* mask, int width, int height) const;
    // The same over `pixels` pixels of a markup and the image they show.
    static void composeMarkupFrom(uint8_t* markup, const uint8_t* mask, const uint8_t* image, size_t pixels);

    // ---- the last error
    int setLastError(int code, const char* text);
    void clearLastError();
    int getLastErrorCode() const { return lastErrorCode_; }
    const char* getLastErrorText() const { return lastErrorText_.c_str(); }

    // ---- markup buffers handed to the output compressor
    int incrementBufferCount();
    int decrementBufferCount();
    int getMarkupBuffersInUse();
    int getMaxMarkupBuffers() const { return maxMarkupBuffers_; }

    // ---- markup output (ZeltPrxMarkup.cpp)
    // Sets up the markup image of the current region (or of the whole image): the image in
    // memory that receives the markup blocks and the output compressor that writes it. 1 when
    // compressing, 0 after a failure (logged).
    int InitCompression();
    // Gives the markup image the input image's colour profile (step of InitCompression).
    void transferProfile();
    // The file name of the current region's markup image (see the name rule); the proxy's own
    // text, valid until the name changes.
    const char* makeMarkupImageName();
    const std::string& getMarkupImageName() const { return markupImageName_; }
    // The description field values of the current region's markup: OffsetX, OffsetY, MPP.
    std::string markupOffsetText(int processedPixels) const;
    std::string markupMppText() const;
    cKov* getMarkupImage() const { return markupImage_.get(); }
    cPem* getCompressor() const { return compressor_.get(); }
    // How the markup compression follows "Markup Compression Type" (its index), the input's
    // compression type and quality, and "Compression Quality".
    static void chooseMarkupCompression(int selected, int inputType, int inputQuality, int quality, int& type,
                                        int& outQuality);

    // ---- run settings
    int getViewWidth() const { return viewWidth_; }
    int getViewHeight() const { return viewHeight_; }
    int getOverlap() const { return overlap_; }
    double getZoom() const { return zoom_; }
    int getMaskValue() const { return maskValue_; }
    int getUseThread() const { return useThread_; }
    int getPreProcessImage() const { return preProcessImage_; }
    int getSaveOutput() const { return saveOutput_; }
    int getResultCounter() const { return resultCounter_; }
    void setResultCounter(int value) { resultCounter_ = value; }
    bool getRgbViewNeeded() const { return rgbViewNeeded_ != 0; }
    bool getMultiChannelViewNeeded() const { return multiChannelViewNeeded_ != 0; }
    // The current view in processed pixels and where it lies in the processed box.
    void setCurrentView(int left, int top, int right, int bottom, bool firstColumn, bool firstRow);
    // 1 when an object whose box starts at (xMin, yMin) in view pixels is reported with this
    // view, 0 when a neighbouring view that sees it whole reports it.
    int isObjectInView(int xMin, int yMin) const;
    void setUseThread(int value) { useThread_ = value ? 1 : 0; }
    void setPreProcessImage(int value) { preProcessImage_ = value ? 1 : 0; }
    void setSaveOutput(int value) { saveOutput_ = value; }
    int setMarkupImagePath(const char* text);
    int getMarkupImagePath(std::string& out) const;
    const std::string& getMarkupImagePath() const { return markupImagePath_; }
    // The markup file of one region: the markup path without its extension, the region id, ".kvd".
    static std::string regionMarkupName(const std::string& path, int regionId);
    int getIncremental();
    void requestStop() { stopRequested_ = 1; }
    bool isStopRequested() const { return stopRequested_ != 0; }
    ZeltProcessedBox& processedBox() { return processedBox_; }
    const ZeltProcessedBox& processedBox() const { return processedBox_; }

    cZeltAlgorithmDll& algorithm() { return algorithm_; }
    cZeltAlgorithmDll& preProcessor() { return preProcessor_; }

private:
    // ---- the run's steps
    int processThread();
    // Marks the run ended; true when the proxy was handed to the run and must now go.
    bool endRun();
    int initProcessThread();
    int runAnalysis();
    // runAnalysis, with anything it throws turned into the run's error.
    int runAnalysisGuarded();
    int sortRegions();
    int walkRegions();
    int nextRegion(int& regionIndex);
    bool isRegionToProcess(const cZeltRoa& region) const;
    bool hasActiveRegion() const;
    int countActiveRegions() const;
    void placeClients(int x, int y);
    int fillViewPos(cZeltViewPos& position, int totalViews, int viewCount, int regionIndex) const;
    int analyzeView(cZeltChannelList& record, const cZeltViewPos& position);
    int reportViewProgress(int totalViews, int viewCount, int regionIndex);
    int sendProgress(int status, int percent);
    void notifyRegions(bool rowDone);
    void finishRun();
    void clearRegions();
    // The regions of analysis alone (the summary attributes stay).
    void dropRegions();
    int readView(cZeltChannelList& record);
    void excludeBeyondImage(cZeltChannelList& record, int w, int h, int x, int y) const;
    // The image's size in pixels at the run's zoom, in the grid of the views' corners.
    void imageSizeAtZoom(int64_t& width, int64_t& height) const;
    int readRgbView(cZeltView& view);
    // Starts reading, through `client`, the views after the one at (x, y) (width x height, their
    // neighbourhood margin added) while the plug-ins analyse this one: as many as there are
    // read-aheads, each view read once.
    void readNextViewAhead(cKov* client, std::unique_ptr<cViewReadAhead>* readAheads, int count, int x, int y,
                           int width, int height, bool keepCopy = false);
    // The origin of the walk's view after the one at (x, y); false after the last.
    bool nextViewOrigin(int& x, int& y) const;
    // The block cache a client of the run needs for the walk over a box `boxWidth` wide.
    int64_t runCacheBytes(const cKov& client, int boxWidth, int viewWidth, int viewHeight) const;
    int handOffMarkup(cZeltChannelList& record, bool lastView);
    void sendMarkupEvent(int regionId);
    int waitForBuffer();
    int waitForCompressionEnd();
    // 0 while the region's compressor runs (or has finished its file); the run's error once it
    // has failed, its markup output then released.
    int checkCompressor();
    // Ends the region's markup output: the compressor finishes (or is stopped) and is closed.
    // Non-zero when the file was not written although the run was not stopped.
    int endMarkupOutput();
    // Drops the compressor and the markup image of the last region.
    void releaseMarkupOutput();
    static void bufferReleased(void* owner, uint8_t* pixels);
    std::unique_ptr<cKov> prepareClient() const;
    void reportOpenFailure(const char* format, const std::string& path, int code);

    // The owner reads and sets it while a threaded run, which clears it at its end, goes on.
    std::atomic<int> useThread_{0};
    std::atomic<int> stopRequested_{0};
    int initialised_ = 1;
    int preProcessImage_ = 1;
    int resultCounter_ = -1;
    int viewInFirstColumn_ = 0;
    int viewInFirstRow_ = 0;
    int viewWidth_ = 1000;
    int viewHeight_ = 1000;
    int overlap_ = 0;
    double zoom_ = 1.0;
    int maskValue_ = 255;
    int viewLeft_ = 0;
    int viewTop_ = 0;
    int viewRight_ = 0;
    int viewBottom_ = 0;
    int neighbourhood_ = 0;
    int previousResultsLoaded_ = 0;
    std::string imageName_;
    std::string classLabelImagePath_;
    std::string password_;
    std::string userId_;
    std::unique_ptr<cKov> inputImage_;
    std::unique_ptr<cKov> rgbImage_;
    std::unique_ptr<cKov> classLabelImage_;
    // A fused set's display settings as the clients found them, put back when they close.
    std::optional<std::string> inputImageSettings_;
    std::optional<std::string> rgbImageSettings_;
    // Read the walk's next two colour views while the current one is analysed: a view's read
    // takes about as long as its analysis, and two at once keep the decoding ahead of it.
    static constexpr int kColourViewsAhead = 2;
    std::unique_ptr<cViewReadAhead> readAheads_[kColourViewsAhead];
    // The same for the input client's sample planes, when the plug-ins read them.
    std::unique_ptr<cViewReadAhead> inputReadAhead_;
    // The colour view as it was read, before masking and the plug-ins drew on it.
    std::unique_ptr<uint8_t[]> pristineView_;
    size_t pristineBytes_ = 0;
    std::string markupImageName_;
    std::string markupImagePath_;
    // The markup output of the current region; the compressor is declared after its image, so
    // it goes first.
    std::unique_ptr<cKov> markupImage_;
    std::unique_ptr<cPem> compressor_;
    int compressionInitialised_ = 0;
    std::condition_variable bufferReleased_;
    int rgbViewNeeded_ = 1;
    int multiChannelViewNeeded_ = 1;
    std::vector<std::unique_ptr<cZeltAttribute>> summaryAttributes_;
    ZeltProcessedBox processedBox_;
    int saveOutput_ = 0;
    std::mutex bufferMutex_;
    int maxMarkupBuffers_ = 0;
    int markupBuffersInUse_ = 0;
    void* messageUserData_ = nullptr;
    ZeltMessageCallback messageCallback_ = nullptr;
    // Held while the sink runs; recursive, so a sink that logs through the host again on the
    // same thread does not wait for itself.
    std::recursive_mutex messageMutex_;
    cZeltAlgorithmDll algorithm_;
    cZeltAlgorithmDll preProcessor_;
    int algorithmLoaded_ = 0;
    std::list<std::unique_ptr<cZeltParameter>> parameters_;
    std::list<std::unique_ptr<cZeltRoa>> regions_;
    cZeltRoa* currentRegion_ = nullptr;
    // The run: the processing thread, and whether a run (on any thread) is in progress.
    platform::Thread thread_;
    mutable std::mutex runMutex_;
    std::condition_variable runEnded_;
    bool running_ = false;
    bool runDetached_ = false; // a run that did not stop in time still ends on its own
    bool deleteAtRunEnd_ = false;
    std::atomic<bool> ownerDetached_{false}; // the owner's handlers are no longer called
    std::thread::id runThread_;
    std::chrono::milliseconds stopTimeout_{100000};
    std::atomic<int> state_{Zelt_Idle};
    int lastErrorCode_ = 0;
    std::string lastErrorText_;
    ZeltProgressHandler progressCallback_ = nullptr;
    ZeltResultHandler resultCallback_ = nullptr;
    ZeltMarkupHandler markupCallback_ = nullptr;
    void* progressUserData_ = nullptr;
    void* resultUserData_ = nullptr;
    void* markupUserData_ = nullptr;
    void (*regionsReleasedCallback_)(void*) = nullptr;
    void* regionsReleasedUserData_ = nullptr;
    int interfaceVersion_ = kInterfaceVersion;
    std::string lastInitXml_; // the algorithm's start-up text of the last initialisation
};
