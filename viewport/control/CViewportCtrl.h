#pragma once
// The viewport control: one widget shows one slide. It owns two image clients (the main one
// with the slide in view, the overlay one with an optional second image), the annotations of
// the slide, a 24-bit view buffer that it refreshes from the main client and blits, its error
// state and its hook into the process log. All controls of a process share one open-file
// cache, one colour manager and one log file.
//
// Threads: every public member runs on the GUI thread except where noted. The image clients'
// worker threads reach the control only through OnStripReady, OnMainProgress,
// OnOverlayProgress, ErrorHook and LogHook, none of which calls into the other client; what
// they must do on the GUI thread (events, timers, repaints) is posted there as custom events.
// Lock order: strip lock, then view-buffer lock, then IQ lock.
//
// Where the members are implemented:
//   CViewportCtrl.cpp           construction, shared objects, log, annotations, destruction
//   CViewportCtrlDrawing.cpp    OnDraw, view buffer, strips, progress, timer 1, drawing properties
//   CViewportCtrlGeometry.cpp   view position, zoom, orientation, UpdateView, resize, wheel
//   CViewportCtrlOpen.cpp       Open, Close, SetError, authentication (timer 2)
//   CViewportCtrlDispatch.cpp   dispatchTable, eventTable (the late-bound face)
//   CViewportCtrlInfo.cpp       image information, thumbnail/label/macro pictures, PictureFromRGB
//   CViewportCtrlServer.cpp     credentials, proxy, user agent, server requests
//   CViewportCtrlAlgorithms.cpp server-side algorithm runs and their status messages
//   CViewportCtrlSaving.cpp     annotation XML exchange and saving
//   CViewportCtrlDisplay.cpp    gamma, false colour, ICM, filter, cache figures, DoLog
//   AnnotationOverlay.cpp       DrawAnnotations
//   AxesScaleBar.cpp            DrawAxes
//   CViewportCtrlOverlay.cpp    the overlay image: open, close, remove, placement members
//   CViewportCtrlTour.cpp       track properties, TrackMap, TrackNextView
//   CViewportCtrlSnapshot.cpp   Snapshot, Snapdata, RenderViewImage
//   CViewportCtrlDirectory.cpp  directory listing, entry readers, pictures of unopened files
//   CViewportCtrlIQ.cpp         DoIQCmd, the image-quality commands
//
// Conventions of the members: a property get is `T Name() const`, a put `void setName(T)`,
// a method keeps its name. BOOL is bool, short int16_t, long int32_t, BSTR QString (8-bit texts
// of the image clients are UTF-8, the system code page here).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QBasicTimer>
#include <QByteArray>
#include <QEvent>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/control/cTrackMap.h"

class AnnotationSaveModel;
class cIQCommandIF;
class cKov;
class cImageFileCache;
class dColorManage;
class QPainter;
class ShutterSound;

namespace annotations {
class CAnnotations;
}
namespace ui {
class PropertyFrame;
}

class CViewportCtrl : public QWidget,
                      public com::UncountedDispatchable,
                      public annotations::AnnotationsOwner {
    Q_OBJECT

public:
    // Identities of the control class and its interfaces.
    static constexpr const char* kClassId = "{C669AE3C-8B0D-433A-8929-82C0BFFCD2F0}";
    static constexpr const char* kProgId = "VIEWPORT.ViewportCtrl";
    static constexpr const char* kDispatchIid = "{B1609EDC-BED6-41A1-8610-1FBD1B8D47B5}";
    static constexpr const char* kEventsIid = "{0A43A775-AAB9-40A0-A4BE-105498DAA14C}";
    static constexpr const char* kTypeLibId = "{39406D6F-C9B9-4DF8-9C94-384889DB4CDF}";
    static constexpr const char* kUserTypeName = "Viewport Control";
    // The control's own version (the image client adds its own in `Version`).
    static constexpr const char* kVersion = "11.2.2";
    static constexpr const char* kBuildDate = "May 14 2012";
    static constexpr const char* kBuildTime = "16:07:47";
    static constexpr const char* kLogFileName = "viewport.log";

    // Messages posted to the control from other threads.
    static constexpr QEvent::Type kViewUpdateEvent = QEvent::Type(QEvent::User + 0x65);
    static constexpr QEvent::Type kAlgorithmStatusEvent = QEvent::Type(QEvent::User + 0x66);

    // Timer ids.
    static constexpr int kProgressTimer = 1;
    static constexpr int kAuthTimer = 2;
    static constexpr int kProgressTimerMs = 1000;
    static constexpr int kAuthTimerMs = 50;

    // Error codes of the control itself.
    static constexpr int kErrorScreenDepth = 1001;
    static constexpr int kErrorAuthentication = 121;
    // A raw request holds a character that the server's 8-bit text cannot carry.
    static constexpr int kErrorRequestText = 1002;
    static constexpr const char* kScreenDepthText =
        "Insufficient screen color depth, 24-bit or greater required";
    static constexpr const char* kDefaultUserRights =
        "SaveAnnotations=1 SaveMacro=1 RunAnalysis=1 ViewLabel=1";

    // Width of the axes margin that a scroll leaves in place.
    static constexpr int kAxesMargin = 18;
    // Messages are formatted into buffers of this size and cut.
    static constexpr size_t kMessageSize = 2048;

    explicit CViewportCtrl(QWidget* parent = nullptr);
    ~CViewportCtrl() override;
    CViewportCtrl(const CViewportCtrl&) = delete;
    CViewportCtrl& operator=(const CViewportCtrl&) = delete;

    // ---- Late-bound face (CViewportCtrlDispatch.cpp) ----
    const com::DispatchTable& dispatchTable() const override;
    bool refusesCalls() const noexcept override;
    const com::EventTable* eventTable() const override;

    // The properties verb: opens the frame with the control's property page.
    ui::PropertyFrame* OnProperties();

    // ---- Shared objects and the process log ----
    // The shared open-file cache and colour manager (null while no control lives).
    static cImageFileCache* sharedCache();
    static dColorManage* sharedColorManager();
    static int liveControlCount();
    // True while the process log exists.
    static bool processLogExists();
    // This control's number in the process: 1 for the first control, never reused.
    int instanceNumber() const { return instanceNumber_; }

    // The two image clients (owned).
    cKov& mainClient() const { return *mainClient_; }
    cKov& overlayClient() const { return *overlayClient_; }

    // ---- Annotations ----
    // The annotations object with a reference for the caller; null when there is none.
    com::Ptr<annotations::CAnnotations> Annotations() const;
    // The same without a reference (null when none).
    annotations::CAnnotations* annotationsObject() const { return annotations_; }
    // Fires `AnnotationAdded` with the layer; fires `AnnotationsChanged` with 0.
    void FireAnnotationAdded(annotations::CAnnotation* layer);
    void FireAnnotationsChanged();

    // ---- Log ----
    bool Log() const { return log_; }
    void setLog(bool on);
    // The full path of the log file; the put takes a folder and appends "viewport.log".
    QString LogPath() const;
    void setLogPath(const QString& folder);
    // One line "%d(%d): %s" (instance number, thread id, text) into the process log while this
    // control's log is hooked; otherwise nothing. Any thread.
    void LogPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The log callback installed in the clients, colour manager and IQ interface (any thread).
    static void LogHook(void* context, const char* format, ...);
    // The error callback installed in the clients and the colour manager (any thread).
    static int ErrorHook(void* context, int code, const char* format, ...);

    // ---- Stored properties ----
    bool Rotated() const { return rotated_; }
    void setRotated(bool value);
    int16_t SnapCompType() const { return snapCompType_; }
    void setSnapCompType(int16_t value) { snapCompType_ = value; }
    int16_t SnapCompQuality() const { return snapCompQuality_; }
    void setSnapCompQuality(int16_t value) { snapCompQuality_ = value; }
    bool ProxyServerUseWindows() const { return proxyServerUseWindows_; }
    void setProxyServerUseWindows(bool value);
    int16_t LabelTransform() const { return labelTransform_; }
    void setLabelTransform(int16_t value);
    int16_t MacroTransform() const { return macroTransform_; }
    void setMacroTransform(int16_t value);
    int16_t TrackGranule() const;
    void setTrackGranule(int16_t value);
    int16_t TrackWhiteThreshold() const;
    void setTrackWhiteThreshold(int16_t value);
    double TrackMinimumZoom() const;
    void setTrackMinimumZoom(double value);
    bool AxesVisible() const { return axesVisible_; }
    void setAxesVisible(bool value);
    int16_t AxesType() const { return axesType_; }
    void setAxesType(int16_t value);
    bool GridVisible() const { return gridVisible_; }
    void setGridVisible(bool value);
    // The scale: the override when set (not 0), else the main client's, at single precision.
    double MicronsPerPixel() const;
    void setMicronsPerPixel(double value);
    int16_t imageAppMagOverride() const { return imageAppMagOverride_; }
    void setImageAppMagOverride(int16_t value) { imageAppMagOverride_ = value; }
    // Next local annotation id (-100, -101, ... handed out by GetNextAnnotationId).
    int32_t takeLocalAnnotationId() { return nextLocalAnnotationId_--; }

    // ---- Drawing and progress (CViewportCtrlDrawing.cpp) ----
    // The smaller of the two clients' view progress, 0..100.
    int16_t ViewProgress() const;
    bool ProgressiveRendering() const;
    void setProgressiveRendering(bool value);
    bool Prefetch() const;
    void setPrefetch(bool value);
    int16_t PrefetchThreads() const;
    void setPrefetchThreads(int16_t value);
    // A picture drawn instead of the slide while it is not null.
    QImage OverridePicture() const { return overridePicture_; }
    void setOverridePicture(const QImage& picture);
    // Marks the view buffer for a rebuild at the next draw.
    void invalidateViewBuffer() { viewBufferValid_ = false; }
    bool viewBufferValid() const { return viewBufferValid_; }
    // The region the view buffer holds (zoomed pixels), as it was last filled.
    QRect viewBufferRect() const;
    // True while timer 1 runs.
    bool progressTimerActive() const { return progressTimer_.isActive(); }
    // The paint entry: fills the view buffer and draws it into the target painter. `bounds` is
    // the whole client area, `drawRect` the part to draw.
    void OnDraw(QPainter& painter, const QRect& bounds, const QRect& drawRect);
    // The strip callback of the main client (worker thread): takes ownership of the strip.
    static void OnStripReady(void* context, uint8_t* strip, int x, int y, int width, int height,
                             double zoomX, double zoomY);
    // The progress callbacks of the main and the overlay client (any thread): each client
    // reports its own progress, which the control keeps; the view's progress is the smaller
    // of the two kept values.
    static void OnMainProgress(void* context, int value);
    static void OnOverlayProgress(void* context, int value);
    // Runs the IQ engine over an RGB picture in place; 0 when nothing was done.
    int ProcessStripIQ(uint8_t* pixels, int width, int height);
    // Strips processed with IQ, and strips the client delivered from its image engine, so far.
    int stripsProcessedWithIQ() const { return stripsProcessedWithIQ_; }
    int stripsDelivered() const { return stripsDelivered_; }
    // Tiles that could not be read, which the view now shows without (both clients).
    int FailedTiles() const;
    // Those of them that came from an image server, which may deliver them when asked again: a
    // local slide's failed tiles are its data's, and stay as they are.
    int FailedServerTiles() const;
    // Tiles the view still waits for that the server is late with (both clients).
    int LateTiles() const;
    // Asks the server for the failed and the late tiles again.
    void RetryFailedTiles();

    // ---- Image quality (CViewportCtrlIQ.cpp) ----
    // Runs an image-quality command: "PASS", "FAIL" or an XML reply (empty when a measurement
    // finds no view).
    QString DoIQCmd(const QString& method, const QString& inputXML);
    // The image-quality front end (owned; created and destroyed with the control).
    cIQCommandIF& iqCommandIF() const { return *iqCommandIF_; }

    // ---- Overlay drawing (AnnotationOverlay.cpp, AxesScaleBar.cpp) ----
    // Draw into the off-screen picture, in client coordinates.
    void DrawAnnotations(QPainter& painter);
    void DrawAxes(QPainter& painter);

    // ---- View geometry (CViewportCtrlGeometry.cpp) ----
    int32_t ViewX() const;
    void setViewX(int32_t value);
    int32_t ViewY() const;
    void setViewY(int32_t value);
    void SetViewXY(int32_t x, int32_t y);
    double Zoom() const;
    void setZoom(double value);
    double Focus() const;
    void setFocus(double value);
    bool ViewClip() const;
    void setViewClip(bool value);
    bool SeamHighlight() const;
    void setSeamHighlight(bool value);
    bool PixelSmooth() const;
    void setPixelSmooth(bool value);
    bool Interpolate() const;
    void setInterpolate(bool value);
    int32_t ImageWidth() const;
    int32_t ImageHeight() const;
    int32_t ViewWidth() const;
    int32_t ViewHeight() const;
    // Gives the view the widget's current size at once. A hidden widget hears of its resizes only
    // when it is shown, too late for a host that positions the view right after sizing it.
    void SyncViewSize();
    int32_t Transform() const;
    void setTransform(int32_t value);
    void TransformPoint(double& x, double& y) { TransformXY(x, y); }
    void UnTransformPoint(double& x, double& y) { UnTransformXY(x, y); }

    // Orientation mapping between image pixels and display pixels, in place.
    void TransformXY(double& x, double& y) const;
    void UnTransformXY(double& x, double& y) const;
    // The same on whole points, truncated toward zero.
    void TransformPointInt(int& x, int& y) const;
    void UnTransformPointInt(int& x, int& y) const;
    // Centres the view on an image point (fires `ViewChanged`).
    void CenterOnImagePoint(int x, int y);
    // Redraws the image rectangle (image pixels).
    void InvalidateImageRect(int left, int top, int right, int bottom);
    // After every change of the main client's origin, zoom, focus or size: scrolls or redraws
    // and hands the motion hint to the main client.
    void UpdateView();
    // Keeps the overlay client's view in step with the main client's.
    void SyncOverlayView();
    // The motion hint of a view move (dx, dy in zoomed pixels), 1..8.
    static int MotionHint(int dx, int dy);
    // Overlay placement: top and left in main display pixels, width and height in overlay pixels.
    bool OverlayVisible() const { return overlayVisible_; }
    void setOverlayVisible(bool value);
    double overlayTop() const { return overlayTop_; }
    double overlayLeft() const { return overlayLeft_; }
    double overlayWidth() const { return overlayWidth_; }
    double overlayHeight() const { return overlayHeight_; }
    // Each put stores the value, syncs the overlay view and redraws the whole view.
    void setOverlayTopDbl(double value);
    void setOverlayLeftDbl(double value);
    void setOverlayWidthDbl(double value);
    void setOverlayHeightDbl(double value);
    // The overlay image's own size (set when it opens) and its offset in the main image
    // (image pixels of the stored orientation), from which PlaceOverlay positions it.
    void setOverlayNativeSize(double width, double height);
    void setOverlayOffset(double x, double y);
    // Recomputes the overlay placement for a new orientation (no-op while the overlay is off).
    void PlaceOverlay();

    // ---- Opening, errors, authentication (CViewportCtrlOpen.cpp) ----
    // The image is read on a thread of its own while this thread serves its events, so that
    // a peer that holds a reply holds no window; the control shows only its background
    // meanwhile and takes no input. CancelOpen ends the open, or an overlay's open (error
    // kErrorOpenCancelled).
    bool Open(const QString& path);
    void CancelOpen();
    bool IsOpening() const { return opening_; }
    static constexpr int kErrorOpenCancelled = 135;
    void Close();
    int16_t ErrorCode() const;
    QString ErrorMessage() const;
    // Code and text read together, as one unit.
    std::pair<int, std::string> errorState() const;
    QString UserRights() const;
    int32_t GetQuenmarVersion() const;
    int32_t DataServerVersion() const { return dataServerVersion_; }
    bool EnableAuthEvent() const { return enableAuthEvent_; }
    void setEnableAuthEvent(bool value) { enableAuthEvent_ = value; }
    // Sets ErrorCode and ErrorMessage, logs, and starts the authentication cycle on 121. Any
    // thread.
    void SetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The screen depth the open check reads; 0 (the default) asks the screen.
    void setScreenDepthOverride(int bitsPerPixel) { screenDepthOverride_ = bitsPerPixel; }
    int screenDepth() const;
    bool authenticationPending() const { return authTimer_.isActive(); }
    // The data server's version in a GetDbVersion reply (Major * 1000000 + Minor * 1000 +
    // Revision; 0 without DbVersion, Major or Minor), and the request that asks for it on the
    // server of a path, "//" or "http://" (none for a host without a path).
    static int32_t ParseDbVersion(const std::string& reply);
    static std::optional<std::string> DbVersionRequest(const std::string& path);

    // ---- Image information and pictures (CViewportCtrlInfo.cpp) ----
    // Readers of the main client's values; 0, false or empty without an image.
    QString Version() const;
    QString ImagePath() const;
    QString QuenmarName() const;
    int16_t QuenmarPort() const;
    QString ImageTitle() const;
    QString ImageDescription() const;
    int32_t ImageBitDepth() const;
    int32_t ImageChannels() const;
    int32_t ImageDepth() const;
    QString ImageCompCodec() const;
    int16_t ImageCompQuality() const;
    int16_t ImageCompType() const;
    QString ImageCompTypeDesc() const;
    float ImageCompRatio() const;
    float ImageSize() const;
    float ImageFileSize() const;
    double ImageGUID() const;
    // "" when ImageGUID is 0, else the identifier as a whole number.
    QString ImageGUIDString() const;
    int16_t Levels() const;
    int32_t LevelWidth(int16_t level) const;
    int32_t LevelHeight(int16_t level) const;
    int16_t TileWidth() const;
    int16_t TileHeight() const;
    int16_t Layers() const;
    int32_t LayerZ(int16_t layer) const;
    int32_t LayerDepth(int16_t layer) const;
    double LayerFocus(int16_t layer) const;
    int16_t LayerLevels(int16_t layer) const;
    int32_t LayerLevelWidth(int16_t layer, int16_t level) const;
    int32_t LayerLevelHeight(int16_t layer, int16_t level) const;
    double LayerLevelZoom(int16_t layer, int16_t level) const;
    int16_t Seams() const;
    int32_t SeamX(int16_t seam) const;
    int32_t SeamY(int16_t seam) const;
    bool HasThumbnail() const;
    int32_t ThumbWidth() const;
    int32_t ThumbHeight() const;
    bool HasLabel() const;
    int32_t LabelWidth() const;
    int32_t LabelHeight() const;
    bool HasMacro() const;
    int32_t MacroWidth() const;
    int32_t MacroHeight() const;
    bool IsFused() const;
    bool Is3D() const;
    QString ImageMetadata() const;
    // The override when set (not 0), else the image's apparent magnification.
    int16_t ImageAppMag() const;
    void setImageAppMag(int16_t value);
    // Byte `channel` (0 red, 1 green, 2 blue) of the thumbnail pixel at (X, Y), else -1.
    int16_t ThumbData(int32_t X, int32_t Y, int16_t channel) const;
    QString GetAttribute(const QString& Name) const;
    QString DoFuseCmd(const QString& method, const QString& inputXML);
    QString DoDevCmd(const QString& method, const QString& inputXML) const;
    // Pictures: a null image when the client gives no pixels (the late-bound face raises then).
    QImage Thumbnail(int32_t MRUmap) const;
    QImage SizedThumbnail(int32_t MRUmap, int32_t lWidth, int32_t lHeight) const;
    // Read as an open is (the control's events are served meanwhile); null while one runs.
    QImage ThumbRegion(int32_t X, int32_t Y, int32_t width, int32_t height) const;
    QImage LabelImage() const;
    QImage MacroImage() const;
    // A picture of width x height RGB pixels (red first, rows without padding); takes the block.
    static QImage PictureFromRGB(std::unique_ptr<uint8_t[]> pixels, int width, int height);

    // ---- Credentials, proxy and server requests (CViewportCtrlServer.cpp) ----
    // Puts go to the main and then the overlay client; gets read the main client.
    QString Userid() const;
    void setUserid(const QString& value);
    // The get is the authorization value (given or built), never the password text.
    QString Password() const;
    void setPassword(const QString& value);
    QString ProxyServerName() const;
    void setProxyServerName(const QString& value);
    int16_t ProxyServerPort() const;
    void setProxyServerPort(int16_t value);
    QString ProxyServerUserid() const;
    void setProxyServerUserid(const QString& value);
    QString ProxyServerPassword() const;
    void setProxyServerPassword(const QString& value);
    QString UserAgent() const;
    void setUserAgent(const QString& value);
    // The reply bytes (one character per byte) in response and their count in rsplen. Asked on
    // a thread of its own while this thread serves its events, as an open is; refused while
    // another read runs, and ended at once by CancelOpen.
    bool RemoteRequest(const QString& server, int16_t port, const QString& request,
                       QString& response, int32_t buflen, int32_t& rsplen);
    QString MacroList();
    QString GetMacroInfo(const QString& MacroId);
    QString ResetMacroList();
    QString DoDBCall(const QString& method, const QString& inputXML);
    QString GetAccessLevel() const;
    int32_t GetQuorvelPlus() const;
    int32_t GetNextAnnotationId();
    bool Rename(const QString& newpath);
    bool Delete();

    // ---- Server-side algorithm runs (CViewportCtrlAlgorithms.cpp) ----
    bool RunAlgorithm(const QString& macro, int32_t inputLayer, int32_t bGenerateMarkup,
                      int32_t& jobQueueId);
    bool RunAlgorithmXML(const QString& MacroName, const QString& macroXML, int32_t inputLayer,
                         int32_t bGenerateMarkup, int32_t& jobQueueId);
    bool RunAlgorithm2(const QString& macro, int32_t inputLayer, int32_t bGenerateMarkup,
                       int32_t outputLayer, int32_t& jobQueueId);
    bool RunAlgorithm3(const QString& macro, int32_t inputLayer, int32_t bGenerateMarkup,
                       int32_t outputLayer, int32_t preProcess, int32_t& jobQueueId);
    bool GetAlgorithmStatus(int32_t jobQueueId, int16_t& status, int16_t& progress,
                            int32_t& outputLayer);
    // The status callback registered with the main client (its check threads): posts the
    // report to the control's thread, where it fires `AlgorithmStatus`.
    static void AlgorithmStatusHook(void* context, const char* macro, int inputLayer, int status,
                                    int progress, int outputLayer);

    // ---- Annotation saving (CViewportCtrlSaving.cpp) ----
    QString GetAnnotationXML();
    bool PutAnnotationXML(const QString& annotationXML);
    bool SaveAnnotations(int32_t bIgnoreTracks);
    bool IsAnnotationsChanged(int32_t bIgnoreTracks) const;
    // The saving routines of the annotation model (none: nothing can be saved piecewise).
    void setAnnotationSaveModel(std::shared_ptr<AnnotationSaveModel> model);
    AnnotationSaveModel* annotationSaveModel() const { return saveModel_.get(); }

    // ---- Display adjustment and cache properties (CViewportCtrlDisplay.cpp) ----
    // Gamma tables as text, one character per entry; a null text stands for "not given".
    void SetGamma(const QString& R, const QString& G, const QString& B);
    QString GetGammaR() const;
    QString GetGammaG() const;
    QString GetGammaB() const;
    void SetOverlayGamma(const QString& R, const QString& G, const QString& B);
    QString GetOverlayGammaR() const;
    QString GetOverlayGammaG() const;
    QString GetOverlayGammaB() const;
    // The tables as byte arrays of 256 entries; a null array stands for "not given".
    void SetGammaBytes(const QByteArray& R, const QByteArray& G, const QByteArray& B);
    void SetOverlayGammaBytes(const QByteArray& R, const QByteArray& G, const QByteArray& B);
    bool FalseColor() const;
    void setFalseColor(bool value);
    int32_t FalseHue() const;
    void setFalseHue(int32_t value);
    bool ICM() const;
    void setICM(bool value);
    QString SourceProfileName() const;
    bool SetTargetProfilePath(const QString& path);
    bool Filter() const;
    void setFilter(bool value);
    int16_t FilterType() const;
    void setFilterType(int16_t value);
    int16_t FilterScale() const;
    void setFilterScale(int16_t value);
    int16_t FilterOffset() const;
    void setFilterOffset(int16_t value);
    int16_t FilterMatrix(int16_t X, int16_t Y) const;
    void setFilterMatrix(int16_t X, int16_t Y, int16_t value);
    // Cache and memory figures in MiB (counts as they are).
    int32_t CacheMemory() const;
    void setCacheMemory(int32_t value);
    int32_t CacheMax() const;
    int32_t CacheUsed() const;
    int32_t CacheUsedHWM() const;
    int32_t CacheBuffers() const;
    int32_t CacheBuffersHWM() const;
    int32_t CacheSearches() const;
    int32_t CacheHits() const;
    int32_t CacheTotalMem() const;
    int32_t CacheAvailMem() const;
    bool CacheMRU() const;
    void setCacheMRU(bool value);
    // A handle of the shared cache for components of this process (0 while there is none),
    // resolved by cacheFromHandle; never an address.
    int32_t Cachep() const;
    static cImageFileCache* cacheFromHandle(int32_t handle);
    void DoLog(const QString& message);

    // ---- Overlay image (CViewportCtrlOverlay.cpp) ----
    // The control has one overlay: every Index addresses it.
    bool OpenOverlay(int16_t Index, const QString& filepath);
    void CloseOverlay(int16_t Index);
    // False when no image is open or its file cannot be removed; the overlay is closed anyway.
    bool RemoveOverlay(int16_t Index);
    QString GetOverlayAttribute(int16_t Index, const QString& Name) const;
    // Gets truncate toward zero; puts act as the Dbl puts.
    int32_t OverlayTop(int16_t Index) const;
    void setOverlayTop(int16_t Index, int32_t value);
    int32_t OverlayLeft(int16_t Index) const;
    void setOverlayLeft(int16_t Index, int32_t value);
    int32_t OverlayWidth(int16_t Index) const;
    void setOverlayWidth(int16_t Index, int32_t value);
    int32_t OverlayHeight(int16_t Index) const;
    void setOverlayHeight(int16_t Index, int32_t value);
    bool OverlayVisible(int16_t Index) const;
    void setOverlayVisible(int16_t Index, bool value);
    double OverlayTopDbl(int16_t Index) const;
    void setOverlayTopDbl(int16_t Index, double value);
    double OverlayLeftDbl(int16_t Index) const;
    void setOverlayLeftDbl(int16_t Index, double value);
    double OverlayWidthDbl(int16_t Index) const;
    void setOverlayWidthDbl(int16_t Index, double value);
    double OverlayHeightDbl(int16_t Index) const;
    void setOverlayHeightDbl(int16_t Index, double value);
    double OverlayMicronsPerPixel(int16_t Index) const;
    // Write-only: the offset in the untransformed main image, then placed as the Dbl puts.
    void setRepositionOverlayLeftDbl(int16_t Index, double value);
    void setRepositionOverlayTopDbl(int16_t Index, double value);

    // ---- Track map and automatic tour (CViewportCtrlTour.cpp) ----
    // The track properties (TrackGranule, TrackWhiteThreshold, TrackMinimumZoom) are above.
    // A picture of the slide as viewed along the track chain from Ann (null: the selected
    // annotation); the thumbnail when no track is met; a null image when there is neither.
    QImage TrackMap(annotations::CAnnotation* Ann);
    // The next view of unviewed tissue, in image pixels; false when none is left.
    bool TrackNextView(int32_t& nextX, int32_t& nextY, int32_t& nextWidth, int32_t& nextHeight,
                       double& nextZoom, double& nextFocus);

    // ---- Snapshots (CViewportCtrlSnapshot.cpp) ----
    bool Snapshot(const QString& filepath);
    // The shutter sound, once a snapshot has asked for it.
    const ShutterSound* shutterSound() const { return shutterSound_.get(); }
    // The view's pixels (blue, green, red), one character per byte.
    QString Snapdata(int32_t doAnnotations);
    // The view buffer rendered afresh, with annotations and axes when asked: width rounded up
    // to a multiple of 4, rows packed, 3 bytes per pixel in the order blue, green, red. Null
    // when there is no view.
    std::unique_ptr<uint8_t[]> RenderViewImage(bool withAnnotations, int& width, int& height);

    // ---- Directory browsing (CViewportCtrlDirectory.cpp) ----
    // The number of entries, or -1.
    int16_t Directory(const QString& DirPath);
    int16_t DirUpdate();
    QString DirPath() const;
    QString DirServerName() const;
    int16_t DirServerPort() const;
    QString DirTitle() const;
    QString DirEntName(int16_t Index) const;
    int16_t DirEntType(int16_t Index) const;
    float DirEntSize(int16_t Index) const;
    int32_t DirEntWidth(int16_t Index) const;
    int32_t DirEntHeight(int16_t Index) const;
    int32_t DirEntImageDepth(int16_t Index) const;
    int16_t DirEntTileWidth(int16_t Index) const;
    int16_t DirEntTileHeight(int16_t Index) const;
    QString DirEntTitle(int16_t Index) const;
    QString DirEntDesc(int16_t Index) const;
    // Entry pictures: a null image when the client gives none (the late-bound face does not raise).
    QImage DirEntThumbnail(int16_t Index, int32_t width, int32_t height) const;
    QImage DirEntLabel(int16_t Index, int32_t width, int32_t height) const;
    QImage DirEntMacro(int16_t Index, int32_t width, int32_t height) const;
    // Pictures of an unopened file: a null image on failure (the late-bound face raises).
    QImage ImageThumbnail(const QString& filepath, int32_t width, int32_t height) const;
    QImage ImageLabel(const QString& filepath, int32_t width, int32_t height) const;
    bool ImageAttributes(const QString& filepath, int32_t& width, int32_t& height, int32_t& TileWidth,
                         int32_t& TileHeight, QString& Title, QString& Description);

    // ---- Posted-message and timer handlers (GUI thread) ----
    void OnTimerMessage(int timerId);
    void OnViewUpdateMessage(int progress);

    // ---- Viewed-area map ----
    cTrackMap& trackMap() { return trackMap_; }

    // ---- AnnotationsOwner ----
    void fireAnnotationAdded(annotations::CAnnotation* layer) override { FireAnnotationAdded(layer); }
    void fireAnnotationsChanged() override { FireAnnotationsChanged(); }
    void transformXY(double& x, double& y) override { TransformXY(x, y); }
    void untransformXY(double& x, double& y) override { UnTransformXY(x, y); }
    void invalidateImageRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        InvalidateImageRect(x1, y1, x2, y2);
    }
    // The open image's own scale: the host's override is a display setting of the control and
    // does not reach the annotation document or its micron lengths and areas.
    double micronsPerPixel() override;

    // How the control creates its annotations object: by CLSID from the classes linked into
    // this module. A test may replace it (null restores the default).
    using AnnotationsFactory = std::function<com::Ptr<annotations::CAnnotations>()>;
    static void setAnnotationsFactory(AnnotationsFactory factory);

signals:
    // Events of `_DViewportEvents`, named as the event interface names them.
    void Click();
    void DblClick();
    void MouseDown(short Button, short Shift, int X, int Y);
    void MouseMove(short Button, short Shift, int X, int Y);
    void MouseUp(short Button, short Shift, int X, int Y);
    void MouseWheel(short Flags, short zDelta, float X, float Y);
    void ViewUpdate(short progress);
    void AlgorithmStatus(const QString& macro, int inputLayer, short status, short progress,
                         int outputLayer);
    void Authenticate(short unused);
    void AnnotationAdded(com::DispatchPtr annotation);
    void AnnotationsChanged(short unused);
    void ViewChanged(short unused);
    // The number of tiles the view shows without, or of those it waits for late, changed (0
    // after a retry or another image).
    void failedTilesChanged(int count);
    // The thumbnail was drawn again with tiles it went without: pictures made from it are stale.
    void thumbnailChanged();
    // An open or another read that served this thread's events meanwhile has ended: the
    // control takes calls again.
    void servedReadEnded();

protected:
    // The one place the control asks a client for view pixels (BGR when bgr is 1); a test
    // overrides it to see which areas are asked for. Null when the client has no image.
    virtual std::unique_ptr<uint8_t[]> fetchViewBitmap(cKov& client, int x, int y, int width,
                                                       int height, int bgr, bool wait);

    // A raw request to an image server through the main client: the reply bytes, or false.
    virtual bool remoteRequest(const char* server, int port, const std::string& request,
                               std::string& reply);

    // Starts the shutter sound after a snapshot was written and returns at once; silent where
    // there is no sound output. A host or test may override it.
    virtual void playShutterSound();

    bool event(QEvent* e) override;
    // Server job status reports posted by AlgorithmStatusHook.
    void customEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    // Object.
    void OnLogChanged();
    void installLogHooks(bool on);
    void createAnnotations();
    void releaseAnnotations();
    // Drawing.
    void refreshViewBuffer(int x, int y, int w, int h, bool iq);
    void scrollViewBuffer(int nx, int ny, int nw, int nh, bool iq);
    void layOverlay();
    void blit(QPainter& painter, int left, int top, int dw, int dh, int h);
    void progressChanged(int progress);
    void stopProgressTimer();
    // Geometry.
    void OnSize(int width, int height);
    void invalidateAll();
    // Open.
    void startAuthentication();
    void authenticationTimerFired();
    void learnDataServerVersion(const QString& path);
    void loadTrackMap();

    // ---- Members, in the order the control keeps them ----
    std::unique_ptr<ShutterSound> shutterSound_; // made at the first snapshot
    std::unique_ptr<cKov> mainClient_;
    std::unique_ptr<cKov> overlayClient_;
    bool viewOriginKnown_ = false;
    int lastViewX_ = 0;
    int lastViewY_ = 0;
    int clientWidth_ = 0;
    int clientHeight_ = 0;

    // View buffer, under viewBufferLock_.
    std::atomic<bool> viewBufferValid_{false};
    // Rectangles (x, y, width, height) of complete views this thread drew and processed with
    // IQ, without colour management: the image engine's copy of such a view is the same view
    // unprocessed, so it is dropped instead of being processed a second time.
    std::vector<std::array<int, 4>> processedStrips_;
    std::atomic<int> stripsProcessedWithIQ_{0};
    std::atomic<int> stripsDelivered_{0};
    // What failedTilesChanged last told (GUI thread).
    int failedTilesShown_ = 0;
    int lateTilesShown_ = 0;
    void noticeFailedTiles();
    // Starts the repair of the main image's thumbnail when one is due, and tells of a new one.
    uint32_t thumbnailGenerationShown_ = 0;
    void noticeThumbnail();
    void rememberProcessedStrip(int x, int y, int width, int height);
    std::unique_ptr<uint8_t[]> viewBuffer_;
    int viewBufferX_ = 0;
    int viewBufferY_ = 0;
    int viewBufferWidth_ = 0;
    int viewBufferHeight_ = 0;
    int viewBufferStride_ = 0;

    QBasicTimer progressTimer_;
    QBasicTimer authTimer_;

    // Error state, replaced as one unit.
    mutable std::mutex errorLock_;
    int errorCode_ = 0;
    std::string errorMessage_;

    int instanceNumber_ = 0;
    std::string logFilePath_;
    int16_t imageAppMagOverride_ = 0;
    double micronsPerPixelOverride_ = 0.0;
    annotations::CAnnotations* annotations_ = nullptr; // one counted reference
    QImage overridePicture_;
    bool axesVisible_ = false;
    int16_t axesType_ = 0;
    bool gridVisible_ = true;
    bool overlayVisible_ = false;
    double overlayTop_ = 0.0;
    double overlayLeft_ = 0.0;
    double overlayWidth_ = 0.0;
    double overlayHeight_ = 0.0;
    double overlayRepositionLeft_ = 0.0;
    double overlayRepositionTop_ = 0.0;
    bool overlayGammaEnabled_ = false;
    uint8_t overlayGamma_[3][256];
    std::atomic<bool> enableAuthEvent_{false};
    cTrackMap trackMap_;
    // The track properties as the host set them (the map ignores values outside its range).
    int16_t trackGranule_ = 5;
    int16_t trackWhiteThreshold_ = 230;
    double trackMinimumZoom_ = 0.25;

    std::mutex stripLock_;
    // Taken by the thread that reports error 121 and released by the GUI thread.
    std::atomic_flag authGuard_ = ATOMIC_FLAG_INIT;
    mutable std::recursive_mutex viewBufferLock_;
    int32_t nextLocalAnnotationId_ = -100;
    int32_t dataServerVersion_ = 0;
    std::recursive_mutex iqLock_;
    // Drives the stain engine over the view strips; under iqLock_ once the control is built.
    std::unique_ptr<cIQCommandIF> iqCommandIF_;
    std::atomic<bool> logHooked_{false};
    bool log_ = false;
    bool rotated_ = false;
    int16_t snapCompType_ = 0;
    int16_t snapCompQuality_ = 50;
    bool proxyServerUseWindows_ = true;
    int16_t labelTransform_ = 0;
    int16_t macroTransform_ = 0;
    // Display adjustment: the overlay client takes the main client's gamma until a host sets
    // an overlay table of its own.
    bool overlayFollowsMainGamma_ = true;
    std::shared_ptr<AnnotationSaveModel> saveModel_;

    int screenDepthOverride_ = 0;
    // Whether the main client holds an image, readable by the threads that report errors.
    std::atomic<bool> mainImageOpen_{false};
    // Set when destruction begins: worker callbacks that still arrive do nothing.
    std::atomic<bool> closing_{false};
    // The last progress each client reported, 100 for a client without an image. A worker
    // thread of one client never reads the other client, which may be opening or closing on
    // another thread meanwhile.
    std::atomic<int> mainProgress_{100};
    std::atomic<int> overlayProgress_{100};
    // Posts the smaller kept progress to the GUI thread as ViewUpdate (any thread).
    void postViewProgress();
    // An open, or another read that waits on the image server, runs on its thread; the client
    // belongs to it until it ends.
    std::atomic<bool> opening_{false};
    bool sizePending_ = false;
    // Runs the client's open on a thread of its own, serving this thread's events meanwhile.
    bool openClientServingEvents(const std::string& path);
    // Runs `work` (which uses `client`) so: on the control's thread with an application, on a
    // thread of its own while this thread serves its events; elsewhere at once.
    void runClientServingEvents(cKov& client, const std::function<void()>& work);
    // Overlay image size as opened (overlay pixels) and its offset in the main image.
    double overlayNativeWidth_ = 0.0;
    double overlayNativeHeight_ = 0.0;
};
