#pragma once
// The navigation control: one image window's view of a slide. A main viewport shows the slide;
// a second viewport shows an enlarged detail in a floating magnifier panel; small floating
// panels sit over the view (thumbnail navigator with its view finder, label or macro picture,
// zoom and focus panels, progress bar, image-quality label, colour-management indicator) with
// the marker, cross hair, selection and live-scanner shapes over the main view.
//
// Everything runs on the GUI thread. Positions and sizes on the control's surface are twips
// (see FormControl.h); image points are base-image pixels in the displayed orientation.
//
// Conventions of the members: a property get is `T Name() const`, a put `void setName(T)`, a
// method keeps its name. Booleans of the late-bound face are plain bool here (the dispatch
// layer turns them into automation booleans), 16-bit values int16_t, 32-bit int32_t, texts
// QString. A member that fails reports it through `com::HResult` where it returns one.
//
// Where the members are implemented:
//   CPindric.cpp               composition, creation and defaults, resize layout, status panels
//   CPindricConvert.cpp        twips and image-pixel conversions, captions, viewport error boxes
//   CPindricDispatch.cpp       dispatchTable, eventTable (the late-bound face)
//   CPindricOpen.cpp           OpenImage, CloseImage, image-set files, credentials, user agent
//   CPindricRelays.cpp         viewport event relays, the selection rectangle
//   CPindricZoom.cpp           zoom, presets, sliders, focus, transform, view position
//   CPindricAids.cpp           display aids (panels, marker, cross hair, gamma, colour management)
//   CPindricPassThrough.cpp    properties passed through to the main viewport
//   CPindricMagnifier.cpp      magnifier layout and dragging
//   CPindricLabel.cpp          label panel turn and resize
//   CPindricDraw.cpp           drawing regions with the mouse
//   CPindricPick.cpp           picking a region by click
//   CPindricMove.cpp           moving regions
//   CPindricHistory.cpp        view history
//   CPindricDocuments.cpp      annotation documents and server commands
//   CPindricMouse.cpp          mouse tools of the main view
//   CPindricKeys.cpp           keyboard navigation
//   CPindricWheel.cpp          wheel, double click, automatic panning, pointer placement
//   CPindricThumb.cpp          thumbnail navigator and label panel placement
//   CPindricOverlay.cpp        overlay images
//   CPindricLive.cpp           live-scanner rectangle
//   CPindricTracks.cpp         viewing tracks and the viewed-area map
//   CPindricPlayback.cpp       track playback and the automatic tour
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QCursor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "pindral/control/FormControl.h"
#include "pindral/control/PindricTypes.h"
#include "pindral/control/ShapeWidget.h"
#include "pindral/control/View.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AttributeHeader.h"
#include "viewport/annotations/Region.h"

class CViewportCtrl;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSlider;
class QProgressBar;

namespace ui {
class DialogService;
}

namespace annotations {
class CAnnotation;
class CAnnotations;
} // namespace annotations

namespace annotations {
class CAnnotation;
}

namespace pindral {

class CPindric : public QWidget, public com::UncountedDispatchable {
    Q_OBJECT

public:
    // Identities of the control class.
    static constexpr const char* kClassId = "{C128B59C-723C-4474-A3FC-7398C23B72F5}";
    static constexpr const char* kProgId = "Pindrex.Pindric";
    static constexpr const char* kTypeLibId = "{7FEED5C0-14E7-4B34-AFBD-152980E52EB1}";
    static constexpr const char* kDispatchIid = "{C7615E6C-BF4E-4573-9AD7-D66CC71F0761}";
    static constexpr const char* kEventsIid = "{D8C7E099-8420-4780-93CD-4F88A8383995}";

    // `newInstance`: apply the defaults of a control placed afresh (no saved property set).
    explicit CPindric(QWidget* parent = nullptr, bool newInstance = true);
    ~CPindric() override;
    CPindric(const CPindric&) = delete;
    CPindric& operator=(const CPindric&) = delete;

    // ---- Late-bound face (CPindricDispatch.cpp) ----
    const com::DispatchTable& dispatchTable() const override;
    const com::EventTable* eventTable() const override;
    bool refusesCalls() const noexcept override;
    // An image of the control's viewports is being opened on the open's thread.
    bool IsOpening() const;
    // Ends an open in progress in either viewport (the open then fails as cancelled).
    void CancelOpen();

    // ---- Services (tests replace them) ----
    // Twips per pixel of each axis; setting it re-lays out every child.
    const TwipsScale& twipsScale() const { return twips_; }
    // A mouse event's position on a child picture, in twips.
    QPointF twipsOf(const QMouseEvent& m) const;
    void setTwipsScale(const TwipsScale& scale);
    // Message boxes go here (default: the program-wide service).
    ui::DialogService& dialogs() const;
    void setDialogService(ui::DialogService* service) { dialogs_ = service; }
    // The beep of refused input (default: QApplication::beep).
    void Beep();
    void setBeepHook(std::function<void()> hook) { beepHook_ = std::move(hook); }

    // The two viewports.
    CViewportCtrl& vpViewer() const { return *vpViewer_; }
    CViewportCtrl& vpMagnifier() const { return *vpMagnifier_; }

    // ---- Composition and layout (CPindric.cpp) ----
    // The values every control starts with, and the defaults of one placed afresh.
    void UserControl_Initialize();
    void UserControl_InitProperties();
    void UserControl_Resize();
    void PositionStatusPanels();
    void PlacePanelsForAxes();
    void picThumbNail_Resize();
    // Width and height of the control in twips.
    double ScaleWidthTwips() const;
    double ScaleHeightTwips() const;

    // ---- Thumbnail navigator layout (CPindricThumb.cpp) ----
    // Lays out the thumbnail panel in the top-right corner; nothing without an image or size.
    void PositionThumbnail();
    // Places the inner frame over the thumbnail picture.
    void FitThumbnailFrame();
    // Places the view finder over the current view; nothing without an image.
    void PositionThumbNav();
    // Places the restrict rectangle; fails with a division by zero without an image.
    com::HResult PositionThumbRestrictor();

    // ---- Thumbnail navigator mouse (CPindricThumb.cpp) ----
    // Centres the main view on a point in twips of imgThumbNail; records no history.
    void ThumbNav(float& X, float& Y);
    // Mouse of the thumbnail picture: X and Y in twips of imgThumbNail, Button 1 the left one.
    com::HResult imgThumbNail_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    com::HResult imgThumbNail_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    com::HResult imgThumbNail_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    // Routes the thumbnail picture's mouse events to the handlers above (once).
    void connectThumbnailMouse();
    bool thumbnailMouseConnected = false;
    // The current left press started in the panel's sizing corner.
    bool thumbSizing = false;
    // The rubber band's start and moving corner, twips of imgThumbNail.
    int32_t thumbSelectStartX = 0;
    int32_t thumbSelectStartY = 0;
    int32_t thumbSelectEndX = 0;
    int32_t thumbSelectEndY = 0;

    // ---- Viewing tracks and the viewed-area map (CPindricTracks.cpp) ----
    // Recording a track: a hidden, read-only layer of type 7 whose region 1 is the path of view
    // centres with the total time and whose further regions are the views, in order. The let
    // starts a new track (linked to a selected track it continues) or ends the recording.
    bool Tracking() const { return trackAnnotation != nullptr; }
    com::HResult setTracking(bool newTrack);
    // The track being recorded, or null.
    com::Ptr<::annotations::CAnnotation> TrackAnnotation() const { return trackAnnotation; }
    // Appends the main viewport's current view to the track (only while one is recorded).
    com::HResult RecordTrackView(EViewType viewType, float seconds);
    // Appends a given view (image pixels of the displayed orientation) to the track.
    com::HResult AddTrackView(int32_t x, int32_t y, int32_t width, int32_t height, float zoom, double focus,
                              EViewType viewType, float interval);
    // The region attribute header of the track with that name (exact), added when missing.
    com::Result<com::Ptr<::annotations::CAttributeHeader>> FindOrAddAttributeHeader(const QString& name);
    // Show the viewed-area map instead of the thumbnail (while Mapping is off).
    bool TrackMapping() const { return trackMapping; }
    com::HResult setTrackMapping(bool newTrackMap);
    // Settings of the main viewport's map, read and written unchanged.
    int16_t TrackGranule() const;
    void setTrackGranule(int16_t newTrackGranule);
    int16_t TrackWhiteThreshold() const;
    void setTrackWhiteThreshold(int16_t newTrackWhiteThreshold);
    // Microns per pixel of the coarsest view that counts as seen. Zero is refused with a
    // division-by-zero error (the let) or gives one (the get, while the minimum zoom is 0).
    com::Result<float> TrackMinResolution() const;
    com::HResult setTrackMinResolution(float newTrackMinResolution);
    // The viewed-area map of the recorded track (of the selected track while none is
    // recorded); null when no map can be made.
    QImage TrackMap() const;
    // The word of a view type in a track ("jump", "pan", ...; empty for others) and the
    // interval text of a track ("#.0" in the user's locale).
    static QString TrackViewTypeWord(int32_t viewType);
    static QString FormatTrackInterval(double seconds, const QLocale& locale = QLocale::system());
    // Tests fix the date and time tracks are stamped with (null: the clock).
    std::function<QDateTime()> trackDateTimeSource;
    com::Ptr<::annotations::CAnnotation> trackAnnotation;

    // ---- Track playback and the automatic tour (CPindricPlayback.cpp) ----
    // Plays a track (type 7) from region regIndex (corrected to 2 .. Count and written back).
    com::HResult PlayTrack(::annotations::CAnnotation* Ann, int16_t& regIndex);
    bool Playing() const { return playAnnotation != nullptr; }
    com::Ptr<::annotations::CAnnotation> PlayAnnotation() const { return playAnnotation; }
    void PlayStop();
    // Shows one region of an annotation as the view (centre, zoom, focus).
    com::HResult PlayView(::annotations::CAnnotation* Ann, int16_t& regIndex);
    // One step of the automatic tour over tissue not yet seen.
    com::HResult PlayNext();
    // One tick of tmrPlayTrack (tests call it directly). A failing call ends playback.
    com::HResult tmrPlayTrack_Timer();
    // Glide ticks and the longest single wait, in milliseconds.
    static constexpr int kPlayTickMs = 75;
    static constexpr int kPlayMaxWaitMs = 65535;
    com::Ptr<::annotations::CAnnotation> playAnnotation;
    int16_t playRegionIndex = 0;
    int32_t playStep = -1;
    float playWait = 0.0f;

    // ---- Conversions, captions, error boxes (CPindricConvert.cpp) ----
    // twips per pixel of an axis: 1 horizontal, otherwise vertical.
    int32_t TwipsToImagePixels(double twips, double zoom, int axis) const;
    int32_t ImagePixelsToTwips(double pixels, double zoom, int axis) const;
    // The same for the host: a result beyond 32 bits is an overflow error, not a clamped value.
    com::Result<int32_t> CheckedTwipsToImagePixels(double twips, double zoom, int axis) const;
    com::Result<int32_t> CheckedImagePixelsToTwips(double pixels, double zoom, int axis) const;
    // The smaller (j when i >= j) and the larger (i when i >= j) of two numbers.
    static double Min(double i, double j) { return i >= j ? j : i; }
    static double Max(double i, double j) { return j > i ? j : i; }
    // Zoom captions as objective magnification ("20X") instead of percentages.
    bool DisplayMagAsX() const { return displayMagAsX; }
    void setDisplayMagAsX(bool value);
    // The message box of a failed open (nothing while error messages are suppressed).
    void ShowViewportError(int code, const QString& message);

    // ==== Units add their members below, each block under a comment naming the unit ====

    // ---- Display aids (CPindricAids.cpp) ----
    // Magnifier panel. The get tells whether the panel is shown (False while no image is open,
    // whatever was set); OpenImage shows it from the kept flag.
    bool MagnifierVisible() const;
    void setMagnifierVisible(bool v);
    float MagnifierMag() const { return magnifierMag; }
    void setMagnifierMag(float m);
    // Thumbnail navigator: shown only when the image has a thumbnail; the get is the kept flag.
    bool ThumbnailVisible() const { return thumbnailVisible; }
    void setThumbnailVisible(bool v);
    // The thumbnail picture after a change of colour management, false colour or transform:
    // the viewed-area map while TrackMapping is on and Mapping off, else Thumbnail(Mapping).
    com::HResult RefreshThumbnailPicture();
    void showViewedAreaMap();
    // Mapping shows the viewport's cache map on the thumbnail, refreshed by tmrCacheMap. The
    // get may load the viewed-area map (see RefreshThumbnailPicture).
    bool Mapping();
    com::HResult setMapping(bool v);
    void tmrCacheMap_Timer();
    // Label or macro picture panel.
    bool LabelVisible() const { return labelVisible; }
    void setLabelVisible(bool v);
    // The lets reload the turned picture (failing as the viewport's picture does) and raise
    // LabelTransformChanged; an unchanged value does nothing.
    int16_t LabelTransform() const;
    com::HResult setLabelTransform(int16_t t);
    int16_t MacroTransform() const;
    com::HResult setMacroTransform(int16_t t);
    void reloadLabelPicture(const QImage& picture);
    com::HResult turnLabelPanel(int16_t t, int16_t current, void (CViewportCtrl::*store)(int16_t),
                                com::Result<QImage> (CPindric::*picture)() const);
    // Zoom panel (and the focus panel of z-stacks).
    bool ZoomVisible() const { return zoomVisible; }
    void setZoomVisible(bool v);
    // Axes and grid of the main viewport.
    bool axesVisible() const;
    void setAxesVisible(bool v);
    int16_t AxesType() const;
    void setAxesType(int16_t v);
    bool GridVisible() const;
    void setGridVisible(bool v);
    // Marker and cross hair, placed on base-image points of the main view (twips).
    bool MarkerVisible() const;
    void setMarkerVisible(bool& v);
    int32_t MarkerWidth() const;
    void setMarkerWidth(int32_t& w);
    QVariant SetMarkerPos(int32_t& X, int32_t& Y);
    bool CrossHairVisible() const;
    void setCrossHairVisible(bool& v);
    QVariant SetCrossHairPos(int32_t& X, int32_t& Y);
    // The main-view point in twips of a base-image point, kept inside the viewport; nothing
    // while the view has no size.
    std::optional<QPoint> ImagePointToViewTwips(double X, double Y) const;
    // Image-quality set label "IQ: name" (bEnable defaults to True at the late-bound face).
    void IQOnImageText(QString& setName, bool& bEnable);
    // Colour management.
    void UpdateICMIndicator();
    bool ICMState() const;
    com::HResult setICMState(bool& v);
    bool TargetProfile(const QString& FileName);
    bool FalseColor() const;
    com::HResult setFalseColor(bool& v);
    int32_t FalseHue() const;
    com::HResult setFalseHue(int32_t& v);
    // Progressive rendering of both viewports, and the progress bar.
    bool ProgressiveRendering() const { return progressiveRendering; }
    void setProgressiveRendering(bool& v);
    // Gamma tables: text for image and overlay; SetGammaZ picks the z-stack tables for a
    // z-stack image or overlay. SetGammaZBytes takes six 256-byte tables and refuses any other
    // size with E_INVALIDARG before a viewport sees it.
    void SetGamma(const QString& r, const QString& G, const QString& b);
    void SetGammaZ(const QString& r, const QString& G, const QString& b, const QString& RZ,
                   const QString& GZ, const QString& BZ);
    com::HResult SetGammaZBytes(QByteArray& r, QByteArray& G, QByteArray& b, QByteArray& RZ,
                                QByteArray& GZ, QByteArray& BZ);
    static constexpr int kGammaTableSize = 256;
    QString GetGammaR() const;
    QString GetGammaG() const;
    QString GetGammaB() const;
    // Snapshot of the view: ".jpg" (JPEG, quality 70) or ".tif" (uncompressed) only; any other
    // ending beeps and returns False without touching the viewport.
    bool Snapshot(const QString& FileName);
    QString SnapData(int32_t& doAnnotations);
    // Logging of both viewports.
    bool Log() const { return logOn; }
    void setLog(bool v);
    QString LogPath() const;
    void setLogPath(QString& path);
    void DoLog(QString& message);
    // Kept values of these members.
    bool progressiveRendering = false;
    bool logOn = false;

    // ---- Properties passed through to the main viewport (CPindricPassThrough.cpp) ----
    int32_t ImageDepth() const;
    int32_t ImageBitDepth() const;
    int32_t ImageChannels() const;
    double ImageSize() const;
    double FileSize() const;
    float ImageFileSize() const;
    int16_t ViewProgress() const;
    int32_t QuorvelPlus() const;
    int32_t QuenmarVersion() const;
    QString QuenmarName() const;
    int16_t QuenmarPort() const;
    QString MacroList();
    QString ImagePath() const;
    QString ImageTitle() const;
    QString ImageDescription() const;
    QString ImageCompCodec() const;
    int16_t ImageCompQuality() const;
    float ImageCompRatio() const;
    int16_t ImageCompType() const;
    QString ImageCompTypeDesc() const;
    QString SourceProfileName() const;
    int16_t ThumbData(int32_t& X, int32_t& Y, int16_t& Channel) const;
    int32_t ThumbWidth() const;
    int32_t ThumbHeight() const;
    int32_t TileWidth() const;
    int32_t TileHeight() const;
    int32_t Levels() const;
    int32_t LevelWidth(int16_t& level) const;
    int32_t LevelHeight(int16_t& level) const;
    int16_t Layers() const;
    int32_t LayerDepth(int16_t& layer) const;
    // The viewport's focus of the layer rounded to a whole number (halves to even).
    float LayerFocus(int16_t& layer) const;
    int32_t LayerZ(int16_t& layer) const;
    int16_t LayerLevels(int16_t& layer) const;
    int32_t LayerLevelWidth(int16_t& layer, int16_t& level) const;
    int32_t LayerLevelHeight(int16_t& layer, int16_t& level) const;
    double LayerLevelZoom(int16_t& layer, int16_t& level) const;
    com::Result<QImage> LabelImage() const;
    int32_t LabelWidth() const;
    int32_t LabelHeight() const;
    com::Result<QImage> MacroImage() const;
    int32_t MacroWidth() const;
    int32_t MacroHeight() const;
    bool HasLabel() const;
    bool HasThumbnail() const;
    bool HasMacro() const;
    bool SeamHighlight() const;
    void setSeamHighlight(bool v);
    int32_t Cachep() const;
    int32_t CacheBuffers() const;
    int32_t CacheBuffersHWM() const;
    int32_t CacheHits() const;
    int32_t CacheSearches() const;
    int32_t CacheUsed() const;
    int32_t CacheUsedHWM() const;
    int32_t CacheAvailMem() const;
    int32_t CacheTotalMem() const;
    int32_t CacheMax() const;
    int32_t CacheMemory() const;
    void setCacheMemory(int32_t v);
    bool CacheMRU() const;
    void setCacheMRU(bool v);
    QImage OverridePicture() const;
    void setOverridePicture(QImage& picture);
    int16_t ImageAppMag() const;
    void setImageAppMag(int16_t v);
    double MicronsPerPixel() const;
    void setMicronsPerPixel(double v);
    int32_t ImageWidth() const;
    int32_t ImageHeight() const;
    // Read-only in the viewport: refused with the viewport's own error.
    com::HResult setImageWidth(int32_t v);
    com::HResult setImageHeight(int32_t v);
    // Kept by the control as well and applied again by OpenImage; the gets return the kept value.
    bool PixelSmooth() const { return pixelSmooth; }
    void setPixelSmooth(bool v);
    bool Prefetch() const { return prefetch; }
    void setPrefetch(bool v);
    int16_t PrefetchThreads() const { return prefetchThreads; }
    void setPrefetchThreads(int16_t v);
    bool Interpolate() const { return interpolate; }
    void setInterpolate(bool v);
    bool Annotate() const { return true; }
    void setAnnotate(bool) {}
    com::Ptr<::annotations::CAnnotations> annotations() const;
    com::Ptr<::annotations::CAnnotation> SelectedAnnotation() const;
    com::HResult setSelectedAnnotation(::annotations::CAnnotation* layer);
    // A positive id from the image server sets serverIdFlag; from then on
    // GetNextAttributeHeaderId answers 0.
    int32_t GetNextAnnotationId();
    int32_t GetNextAttributeHeaderId();
    // "FullAccess" and the full rights for a local image. For a server image an empty answer
    // grants nothing: kNoAccess for AccessLevel, kNoUserRights for UserRights.
    QString AccessLevel() const;
    QString UserRights() const;
    static constexpr const char* kFullAccess = "FullAccess";
    static constexpr const char* kNoAccess = "NoAccess";
    static constexpr const char* kDefaultUserRights =
        "SaveAnnotations=1 SaveMacro=1 RunAnalysis=1 ViewLabel=1";
    static constexpr const char* kNoUserRights =
        "SaveAnnotations=0 SaveMacro=0 RunAnalysis=0 ViewLabel=0";
    bool RemoveOverlay();
    // Pictures are null (Nothing) while the open image has no thumbnail.
    com::Result<QImage> Thumbnail(bool& MRUmap) const;
    com::Result<QImage> SizedThumbnail(bool& MRUmap, int32_t& width, int32_t& height) const;
    com::Result<QImage> ImageThumbnail(QString& FileName, int16_t& width, int16_t& height) const;
    CViewportCtrl* Viewport() const { return vpViewer_; }
    // Back colour of the control's own surface (0x00BBGGRR).
    int32_t BackColor() const;
    void setBackColor(int32_t& colour);
    // Version text: major, minor and revision with two digits each ("3.04.05").
    QString Version() const;
    static QString FormatVersion(int major, int minor, int revision);
    static constexpr int kVersionMajor = 1;
    static constexpr int kVersionMinor = 11;
    static constexpr int kVersionRevision = 0;
    // The `width` and `height` properties: stored singles nothing else reads (named apart
    // from QWidget's own width() and height()).
    float widthProperty() const { return storedWidth; }
    void setWidthProperty(float v) { storedWidth = v; }
    float heightProperty() const { return storedHeight; }
    void setHeightProperty(float v) { storedHeight = v; }
    // Kept values of these members.
    bool pixelSmooth = false;
    bool prefetch = false;
    int16_t prefetchThreads = 0;
    bool interpolate = false;

    // ---- Zoom, focus, transform and view position (CPindricZoom.cpp) ----
    // Zoom of the main view (1 = base-image pixels one to one). The put clamps to the zoom
    // slider's range and keeps the read-out, slider, magnifier and panels in step.
    float zoom() const;
    void setZoom(float value);
    // Focal position of z-stacks; the put sets both viewports and raises FocusChanged.
    double focus() const;
    using QWidget::setFocus;
    void setFocus(double value);
    // Display transform (`Transforms`); the put keeps the image point at the view centre.
    int32_t transform() const;
    com::HResult setTransform(int32_t& value);
    QVariant TransformPoint(double& X, double& Y);
    QVariant UnTransformPoint(double& X, double& Y);
    // The same for whole pixels (rounded halves to even).
    void TransformPixel(int32_t& X, int32_t& Y);
    void UnTransformPixel(int32_t& X, int32_t& Y);
    com::HResult ZoomFit();
    // The fit zoom as a double, or the integer 1 while the image or the control has no size.
    QVariant CalcFitZoom();
    // `minZoom` is read through the public member of that name; the put changes nothing else.
    void setMinZoom(double value) { minZoom = value; }
    double MaxZoom() const { return maxZoom; }
    void setMaxZoom(double value);
    bool Restrict() const { return restrict; }
    void setRestrict(bool value);
    int32_t RestrictLeft() const { return restrictLeft; }
    void setRestrictLeft(int32_t value);
    int32_t RestrictTop() const { return restrictTop; }
    void setRestrictTop(int32_t value);
    int32_t RestrictWidth() const { return restrictWidth; }
    void setRestrictWidth(int32_t value);
    int32_t RestrictHeight() const { return restrictHeight; }
    void setRestrictHeight(int32_t value);
    void SetView(int32_t& X, int32_t& Y, bool& bCentered);
    com::HResult SetViewEx(int32_t& X, int32_t& Y, bool& bCentered, bool& bAddViewToHistory);
    int32_t viewX() const;
    void setViewX(int32_t value);
    int32_t viewY() const;
    void setViewY(int32_t value);
    int32_t ViewWidth() const;
    int32_t ViewHeight() const;
    EnumNavModes NavigationMode() const { return navigationMode; }
    void setNavigationMode(EnumNavModes value);
    int16_t PanSpeed() const { return panSpeed; }
    void setPanSpeed(int16_t value) { panSpeed = value; }
    int16_t ScrollSpeed() const { return scrollSpeed; }
    void setScrollSpeed(int16_t value) { scrollSpeed = value; }
    int16_t PanDirection() const { return panDirection; }
    void setPanDirection(int16_t value);
    bool AllowDragRegion() const { return allowDragRegion; }
    void setAllowDragRegion(bool& value) { allowDragRegion = value; }

    // The larger of MaxZoom and the overlay scale: the zoom at the top of the slider.
    double EffectiveMaxZoom() const;
    // Zoom slider mapping: top of the slider is the effective maximum, its middle a quarter.
    double SliderToZoom(int32_t position) const;
    int16_t ZoomToSlider(double zoom) const;
    static double SliderToZoomAt(int32_t position, int32_t sliderMax, double maxZoom);
    static int16_t ZoomToSliderAt(double zoom, int32_t sliderMax, double maxZoom);
    // Zoom at which an image of w x h pixels fits a cw x ch twips area (nothing when a size is
    // 0), bounded by minZoom and MaxZoom, and never below 0.2 without a thumbnail.
    static std::optional<double> FitZoomFor(double w, double h, double cw, double ch, const TwipsScale& twips,
                             double minZoom, double maxZoom, bool hasThumbnail);
    // Captions of the zoom buttons (percent or objective magnification).
    void UpdateZoomButtons();
    // The microns per pixel snapped to the nominal resolutions of scanners.
    double NominalMicronsPerPixel() const;
    static double NominalMicronsPerPixelOf(double micronsPerPixel);
    // Handlers of the zoom panel and the focus panel.
    void cmdZoom_Click(int index);
    void cmdFit_Click();
    void sldrZoom_Change();
    void sldrZoom_Scroll();
    void sldrZoom_MouseUp(int16_t button);
    void sldrFocus_Change();
    void sldrFocus_Scroll();
    void sldrFocus_MouseUp(int16_t button);
    // Connects the zoom and focus panels' buttons and sliders to the handlers above (once).
    void ConnectZoomControls();
    bool zoomControlsConnected = false;
    // Set while a change of the zoom slider's range pulls its value into the new range.
    bool zoomRangeRebound = false;

    // ---- View history (CPindricHistory.cpp) ----
    bool CanGoBack() const;
    bool CanGoForward() const;
    com::HResult GoBack();
    com::HResult GoForward();
    // Empties the history (position 0) and restarts the interval clock.
    void ResetViewHistory();
    // Records the main viewport's current view unless it is the same as the current entry;
    // feeds the viewing track while one is recorded.
    com::HResult AddViewToHistory(EViewType viewType);
    // Time of day in seconds since local midnight, as the history and the tracks measure it.
    float TimeOfDay() const;
    void setTimeOfDaySource(std::function<float()> source) { timeOfDaySource_ = std::move(source); }
    // The back/forward list (positions 1..Count are indexes 0..Count-1), the position of the
    // current view (0 when empty) and the time the last view was recorded.
    std::vector<com::Ptr<View>> viewHistory;
    int32_t historyIndex = 0;
    float lastViewTime = 0.0f;
    // Shows the entry at historyIndex (GoBack, GoForward).
    com::HResult showHistoryEntry();

    // ---- Annotation documents and server commands (CPindricDocuments.cpp) ----
    com::Result<QString> GetAnnotationXML();
    com::Result<bool> PutAnnotationXML(QString& annotationXML);
    bool AnnotationXMLchanged();
    com::Result<bool> PutNavAnnotationXML(bool& dontsavetracks);
    bool NavAnnotationXMLChanged(bool& dontsavetracks);
    bool RunAlgorithm(const QString& macroName, int32_t inputLayer, bool bGenerateMarkup, int32_t& jobQueueId);
    bool RunAlgorithmXML(const QString& macroName, const QString& macroXML, int32_t inputLayer,
                         bool bGenerateMarkup, int32_t& jobQueueId);
    bool RunAlgorithm2(const QString& macroName, int32_t inputLayer, bool bGenerateMarkup, int32_t& jobQueueId,
                       int32_t& outputLayer);
    bool RunAlgorithm3(const QString& macroName, int32_t inputLayer, bool bGenerateMarkup, int32_t& jobQueueId,
                       int32_t& outputLayer, bool PreProcess);
    bool GetAlgorithmStatus(int32_t jobQueueId, QString& status, int16_t& progress, int32_t& outputLayer);
    QString GetAttribute(QString& Name);
    QString GetMacroInfo(const QString& MacroId);
    QString DoDBCall(const QString& method, QString& inputXML);
    QString ResetMacroList();
    com::Result<QString> DoIQCmd(const QString& method, QString& inputXML);
    QString DoFuseCmd(const QString& method, QString& inputXML);
    // The fusion methods that only the main viewport is sent (compared case-sensitively).
    static bool MainViewOnlyFuseMethod(const QString& method);
    bool IsFused() const;
    QString DoDevCmd(const QString& method, QString& inputXML);
    // Handlers of the main viewport's events of the same names (raised again as the control's).
    void vpViewer_AlgorithmStatus(const QString& macro, int inputLayer, short status, short progress,
                                  int outputLayer);
    void vpViewer_Authenticate(short unused);
    // Routes the main viewport's AlgorithmStatus and Authenticate signals to the handlers
    // above. Called once by the constructor, after the children exist.
    void connectViewerServerEvents();

    // ---- Magnifier layout and dragging (CPindricMagnifier.cpp) ----
    // Shows an image point (base-image pixels) at the magnifier's centre; on return the two
    // variables hold the view origin given to the magnifier viewport, not the centre.
    void UpdateMagnifier(int32_t& centerX, int32_t& centerY);
    // Lays out the magnifier panel; `resetCorner` first anchors it back to its default corner.
    void PositionMagnifier(bool resetCorner);
    // Records the panel's distances from the right and bottom edges (0: anchored left / top).
    void StoreMagnifierMargins();
    // Mouse of the magnifier viewport: X and Y in twips of vpMagnifier, Button 1 the left one.
    void vpMagnifier_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void vpMagnifier_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    void vpMagnifier_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    // Routes the magnifier viewport's mouse signals (pixels) to the handlers above (twips).
    // Called once by the constructor, after the children exist.
    void connectMagnifierMouse();

    // ---- Label panel (CPindricLabel.cpp) ----
    // Places the label panel; `resize` also sizes it to the zoom panel's height.
    void PositionLabel(bool resize);
    // Mouse of the label picture: X and Y in twips of imgLabel, Button 1 the left one.
    void imgLabel_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void imgLabel_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    void imgLabel_DblClick();
    // Routes the label picture's mouse events to the handlers above. Called once by the
    // constructor, after the children exist.
    void connectLabelMouse();
    // The last left press on the label picture was in its sizing corner.
    bool labelSizing = false;

    // ---- Opening, credentials and errors (CPindricOpen.cpp) ----
    // Opens an image file, an image-server URL or an image-set file (.wmx) in the main viewport
    // and, on success, in the magnifier, and sets up every panel for it. Failures are reported
    // by the result, ErrorCode/ErrorMessage and (unless SuppressErrorMsgs) a message box.
    bool OpenImage(const QString& FileName);
    // Closes the main viewport's image; the magnifier and the panels stay as they are.
    void CloseImage();
    // Reads the first Image element of an image-set file, opens its URL and applies its view.
    // A failed status is a run-time error of the open (reported by OpenImage).
    com::Result<bool> OpenImageSet(const QString& FileName);
    // Credentials live in the viewports, whose image clients bind them to the server (host:port)
    // of the first server image opened after they were given. The magnifier receives a copy
    // only for an image of that server.
    QString Userid() const;
    void setUserid(const QString& value);
    // The get returns the authorization token the main viewport keeps.
    QString Password() const;
    void setPassword(const QString& value);
    bool EnableAuthEvent() const;
    void setEnableAuthEvent(bool value);
    // The let puts both viewports' and the control's versions into the first parentheses of
    // the text (adding " ()" when there are none), writes the result back and sets it on both.
    QString UserAgent() const;
    void setUserAgent(QString& value);
    QString ProxyServerName() const;
    void setProxyServerName(const QString& value);
    int16_t ProxyServerPort() const;
    void setProxyServerPort(int16_t value);
    QString ProxyServerUserid() const;
    void setProxyServerUserid(const QString& value);
    QString ProxyServerPassword() const;
    void setProxyServerPassword(const QString& value);
    bool ProxyServerUseWindows() const;
    void setProxyServerUseWindows(bool value);
    // The viewport's error state; both lets are refused (read-only in the viewport).
    int16_t ErrorCode() const;
    com::HResult setErrorCode(int16_t value);
    QString ErrorMessage() const;
    // The last error as an error box tells it: the reason, without the channel's tokens.
    QString ErrorReason() const;
    com::HResult setErrorMessage(const QString& value);
    bool SuppressErrorMsgs() const { return suppressErrorMsgs; }
    void setSuppressErrorMsgs(bool value) { suppressErrorMsgs = value; }
    // Image sets nest no deeper than this (a set may name another set, or itself).
    static constexpr int kMaxImageSetDepth = 8;
    int imageSetDepth = 0;

    // ---- Drawing regions with the mouse (CPindricDraw.cpp) ----
    // The three steps of a drawing gesture of the tools nmPen ... nmReport, called by the main
    // view's mouse handlers with the pointer's image point (displayed orientation) and the
    // Shift mask (1 Shift, 2 Ctrl). The press takes the gesture's fixed width, height and
    // length (0 unless Ctrl alone is held) and answers true when it made a region of fixed
    // size, which then follows the pointer as a region drag. Drag and release do nothing
    // while drawLayer is null.
    com::Result<bool> DrawRegionPress(double x, double y, int16_t Shift, float w, float h, float l);
    com::HResult DrawRegionDrag(double x, double y, int16_t Shift);
    com::HResult DrawRegionRelease();
    // The layer a new region goes to (also stored in drawLayer).
    com::Result<com::Ptr<::annotations::CAnnotation>> GetDrawingLayer();
    // A new, selected layer of that type with a "Description" attribute and header.
    com::Result<com::Ptr<::annotations::CAnnotation>> NewAnnotationLayer(::annotations::enumAnnotationType type);
    // 1-based index of the layer with that id followed back through InputAnnotationId to a
    // layer without an input; -1 when no layer has the id or the chain runs in a circle.
    int16_t FindRootLayerIndex(int32_t annotationId) const;
    // Set when the drawing went to another layer than the selected one; reported at release.
    bool drawLayerChanged = false;
    // Sizes read by the drawing tools (image pixels); the lets store the value only.
    float FixedRegionWidth() const { return fixedRegionWidth; }
    void setFixedRegionWidth(float v) { fixedRegionWidth = v; }
    float FixedRegionHeight() const { return fixedRegionHeight; }
    void setFixedRegionHeight(float v) { fixedRegionHeight = v; }
    float FixedRegionLength() const { return fixedRegionLength; }
    void setFixedRegionLength(float v) { fixedRegionLength = v; }
    void setReportRegionWidth(float v) { reportRegionWidth = v; }
    void setReportRegionHeight(float v) { reportRegionHeight = v; }
    void setReportRegionOptions(int32_t v) { reportRegionOptions = v; }
    float fixedRegionWidth = 0.0f;
    float fixedRegionHeight = 0.0f;
    float fixedRegionLength = 0.0f;
    float reportRegionWidth = 0.0f;
    float reportRegionHeight = 0.0f;
    int32_t reportRegionOptions = 0;

    // ---- Overlay images (CPindricOverlay.cpp) ----
    // Every member takes the host's overlay index and passes it on; the viewport holds one
    // overlay and does not tell indexes apart.
    bool OverlayVisible(int16_t& index) const;
    void setOverlayVisible(int16_t& index, bool value);
    // The whole-number gets round the viewport's placement (halves to even).
    int32_t OverlayTop(int16_t& index) const;
    void setOverlayTop(int16_t& index, int32_t value);
    double OverlayTopDbl(int16_t& index) const;
    void setOverlayTopDbl(int16_t& index, double value);
    int32_t OverlayLeft(int16_t& index) const;
    void setOverlayLeft(int16_t& index, int32_t value);
    double OverlayLeftDbl(int16_t& index) const;
    void setOverlayLeftDbl(int16_t& index, double value);
    int32_t OverlayWidth(int16_t& index) const;
    void setOverlayWidth(int16_t& index, int32_t value);
    double OverlayWidthDbl(int16_t& index) const;
    void setOverlayWidthDbl(int16_t& index, double value);
    int32_t OverlayHeight(int16_t& index) const;
    void setOverlayHeight(int16_t& index, int32_t value);
    double OverlayHeightDbl(int16_t& index) const;
    void setOverlayHeightDbl(int16_t& index, double value);
    bool OverlayOpen() const { return overlayOpen; }
    // Closes any open overlay and opens `filepath` from the first location that works (the
    // path itself, the slide's folder, the slide's image server); an empty path changes
    // nothing. Zoom limits and the focus display follow the overlay's resolution and depth.
    com::Result<bool> OpenOverlayImage(int16_t& index, const QString& filepath);
    com::HResult CloseOverlayImage(int16_t& index);
    com::Result<QString> GetOverlayAttribute(int16_t& index, QString& Name);
    // False for an empty path without asking the viewport.
    com::Result<bool> TryOpenOverlay(int16_t index, const QString& path);
    // The locations tried for an overlay path, in order, for a slide at `imagePath` served by
    // `serverName`:`serverPort` (no server: empty name). A relative name that climbs out of
    // its base folder gives none; an absolute path is tried alone.
    static std::vector<QString> OverlayCandidates(const QString& filepath, const QString& imagePath,
                                                  const QString& serverName, int16_t serverPort);
    // Main-image microns per pixel over the overlay's; 1 for an overlay without a resolution
    // and for ratios within 2 % of 1.
    static double OverlayScaleFor(double imageMicronsPerPixel, double overlayMicronsPerPixel);
    // The main viewport's overlay calls (null `overlayCalls`: the viewport's own members);
    // tests put a scripted stand-in there.
    class OverlayCalls {
    public:
        virtual ~OverlayCalls() = default;
        virtual com::Result<bool> OpenOverlay(CViewportCtrl& viewport, int16_t index, const QString& path) = 0;
        virtual com::HResult CloseOverlay(CViewportCtrl& viewport, int16_t index) = 0;
        virtual com::Result<double> OverlayMicronsPerPixel(CViewportCtrl& viewport, int16_t index) = 0;
        virtual com::Result<QString> GetOverlayAttribute(CViewportCtrl& viewport, int16_t index,
                                                         const QString& name) = 0;
    };
    OverlayCalls* overlayCalls = nullptr;
    OverlayCalls& overlayViewport() const;

    // ---- Live-scanner rectangle (CPindricLive.cpp) ----
    // The camera's field of a live scanner over the main view: centre and size in image
    // pixels; every let but LiveVisible's only stores while the rectangle is hidden.
    bool LiveVisible() const;
    void setLiveVisible(bool value);
    float LiveWidth() const { return liveWidth; }
    void setLiveWidth(float value);
    float LiveHeight() const { return liveHeight; }
    void setLiveHeight(float value);
    float LiveX() const { return liveX; }
    void setLiveX(float value);
    float LiveY() const { return liveY; }
    void setLiveY(float value);
    // Places shpLive over the field at the current view and zoom; nothing while hidden.
    void PositionLiveNav();
    // Numbers or numeric texts; one that does not convert fails with its error, the values
    // already taken stay.
    com::HResult LiveMove(QVariant& newX, QVariant& newY);
    float liveX = 0.0f;
    float liveY = 0.0f;
    float liveWidth = 0.0f;
    float liveHeight = 0.0f;

    // ---- Picking a region by click (CPindricPick.cpp) ----
    // Selects the region nearest to the image point (displayed orientation) within 20 screen
    // pixels and raises NewRegionSelected or NewAnnotationSelected; nothing near: no change.
    com::HResult SelectRegionAt(int32_t& x, int32_t& y);
    // Distances are whole image pixels in stored coordinates; tol + 1 means nothing near.
    // The smallest distance to a region of the layer at `layerIndex` (1-based) and, in
    // `regionIndex`, that region's 1-based index (0 when none is nearer than tol + 1).
    int32_t NearestRegionInLayer(int32_t x, int32_t y, int32_t layerIndex, int32_t tol,
                                 int32_t& regionIndex) const;
    static int32_t PolylineDistance(int32_t x, int32_t y, const ::annotations::CRegion& region, int32_t tol);
    static int32_t PolygonDistance(int32_t x, int32_t y, const ::annotations::CRegion& region, int32_t tol);
    int32_t EllipseDistance(int32_t x, int32_t y, const ::annotations::CRegion& region, int32_t tol) const;
    static int32_t ArrowDistance(int32_t x, int32_t y, const ::annotations::CRegion& region, int32_t tol);
    static int32_t SegmentDistance(int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                                   int32_t tol);
    static int32_t PointDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by);

    // ---- Moving regions (CPindricMove.cpp) ----
    // Shifts every region of every layer that is neither read-only nor a track layer; the
    // next mouse or key release reports AllRegionsMoved.
    com::HResult MoveAllAnnotationRegions(double& xOffset, double& yOffset);
    // Shifts the selected region of the selected layer unless that layer is read-only.
    com::HResult MoveSelectedRegion(double& xOffset, double& yOffset);
    com::HResult ShiftOneRegion(const com::Ptr<::annotations::CRegion>& region, double xOffset, double yOffset);
    // The region-drag step: centres the selected region's box on the image point (all
    // movable regions follow in nmDragAllRegions).
    com::HResult DragRegionTo(double x, double y);
    // The report of a mouse or key release: RegionMoved(movedRegion) when a region moved,
    // else AllRegionsMoved when all did; clears what it reported.
    void ReportRegionMoves();

    // ---- Mouse tools of the main view (CPindricMouse.cpp) ----
    // Handlers of the main viewport's mouse: Button 1 left, 2 right, 4 middle (a mask while
    // moving); Shift mask 1 Shift, 2 Ctrl, 4 Alt; X and Y in twips of vpViewer. A failing
    // viewport or annotation call ends the handler with its result; the gesture's state stays
    // consistent.
    com::HResult vpViewer_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    com::HResult vpViewer_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    com::HResult vpViewer_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    // Routes the main viewport's mouse signals (pixels) to the handlers above. Called once by
    // the constructor, after the children exist.
    void connectViewerMouse();
    // Shows the pointer of ilsCursors with that key over the main view; the second, the
    // standard size-all pointer.
    void ShowPointer(const QString& key);
    void ShowSizeAllPointer();
    // The pan tool's view edge under a pointer at X, Y (twips of vpViewer): sets edgeDirection
    // and shows its pointer.
    void EdgeHover(float X, float Y);
    // Places shpSelect and its white frame over selectLeft..selectBottom (image pixels).
    void DrawSelectRect();
    // The rectangle update of the zoom and select-area tools for the pointer's image point.
    void UpdateSelectRect(double ix, double iy, int16_t Shift);
    // Orders the selection members; an empty side becomes one pixel wide.
    void NormalizeSelection();
    // The release of the zoom tool: zooms the view onto the selection rectangle.
    com::HResult ZoomToSelection();
    // The release of the select-area tool: AreaSelected with the rectangle in un-transformed
    // base-image pixels; the rectangle stays on screen.
    void ReportSelectedArea();
    // The selection rectangle has a fixed size and follows the pointer.
    bool fixedSizeSelection = false;
    // The next move was caused by an edge scroll putting the pointer back; it is only absorbed.
    bool ignoreNextMove = false;
    bool viewerMouseConnected = false;

    // ---- Wheel, double click, automatic panning, pointer placement (CPindricWheel.cpp) ----
    // One zoom-slider step per call: in for a delta of 0 or less, out for more. Flags, X and Y
    // are not used.
    com::HResult MouseWheel(int16_t Flags, int16_t zDelta, float X, float Y);
    // Automatic panning anchored at the last press in the main view.
    void startAutoPan();
    // x, y: the anchor's centre in twips of the main viewport.
    void StartAutoPanAt(float& x, float& y);
    void StopAutoPan();
    // Move the mouse pointer onto an image point of the main view, or to the view's centre.
    void SetCursorPixelPos(double& BaseImagePixelX, double& BaseImagePixelY);
    void CenterCursor();
    // Handlers: the main viewport's double click, a press on the anchor, the timers' ticks.
    com::HResult vpViewer_DblClick();
    void picAutoPan_MouseDown();
    void tmrAutoPan_Timer();
    void tmrMouseNav_Timer();
    // The pointer in screen pixels. Moving it is best effort: some platforms ignore it.
    QPoint CursorPos() const;
    void MoveCursorTo(const QPoint& screenPoint);
    // Tests replace the pointer's reading and moving (null: QCursor).
    std::function<QPoint()> cursorPosHook;
    std::function<void(const QPoint&)> cursorMoveHook;
    // Routes the main viewport's wheel and double click, the anchor's press and the two
    // timers to the handlers above (once).
    void connectWheelAndAutoPan();
    bool wheelConnected = false;
    // Largest ScrollSpeed whose tenfold still fits 16 bits.
    static constexpr int16_t kMaxScrollSpeed = 3276;

    // ---- Viewport event relays, selection rectangle (CPindricRelays.cpp) ----
    // Hides the selection rectangle and the thumbnail's rubber band.
    void SelectOff();
    // Shows the selection rectangle over an image area (base-image pixels of the view).
    void SetSelectPos(int32_t& X, int32_t& Y, int32_t& width, int32_t& height);
    // Handlers of the main viewport's events.
    void vpViewer_AnnotationAdded(com::DispatchPtr annotation);
    void vpViewer_AnnotationsChanged(int16_t unused);
    void vpViewer_ViewChanged(int16_t unused);
    void vpViewer_ViewUpdate(int16_t progress);
    // Routes the main viewport's signals to the handlers above. Called once by the
    // constructor, after the children exist.
    void connectViewerRelays();

    // ---- Keyboard navigation (CPindricKeys.cpp) ----
    // Windows virtual-key code of a Qt key, 0 for a key without one. Keys of the numeric
    // keypad (`keypad`) have codes of their own for the digits, plus, minus and the like.
    static int16_t VirtualKeyCode(int qtKey, bool keypad);
    // The Shift argument of the key events: 1 Shift, 2 Ctrl, 4 Alt.
    static int16_t ShiftMask(Qt::KeyboardModifiers modifiers);
    // Mouse buttons as the handlers count them: 1 left, 2 right, 4 middle (CPindricMouse.cpp).
    static int16_t ButtonMask(Qt::MouseButtons buttons);
    // Handlers of the control's own key events (virtual-key codes). A key-down acts on the key
    // and raises KeyDown, unless the main viewport has the focus; either way the view area
    // takes the focus back. A failing call ends the handler with its result.
    com::HResult UserControl_KeyDown(int16_t& KeyCode, int16_t& Shift);
    com::HResult UserControl_KeyUp(int16_t& KeyCode, int16_t& Shift);
    // A seam's position on each axis (0 or less: none on that axis).
    struct SeamPosition {
        int32_t x = 0;
        int32_t y = 0;
    };
    // The seam jump from a view centre: the index of the first seam past the centre (forward:
    // right of or below it, from the first seam; else left of or above it, from the last) and
    // whether it is crossed horizontally (its x); nothing when none qualifies.
    struct SeamJump {
        int index = -1;
        bool horizontal = true;
    };
    static std::optional<SeamJump> FindSeamJump(double cx, double cy, const std::vector<SeamPosition>& seams,
                                                bool forward);
    // Centres the view on the next (forward) or previous seam, with history.
    com::HResult JumpToSeam(bool forward);
    // Asks, then removes the selected region of the selected layer and the regions derived
    // from it (RegionDeleted2 for each), and selects the region that takes its place.
    com::HResult DeleteSelectedRegion();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

public:

signals:
    // ---- Events of `__Pindric` (table in CPindricDispatch.cpp) ----
    // Arguments passed by reference may be changed by a handler on a direct connection; raise
    // these only on the GUI thread. Annotation objects travel as `IAnnotation`/`IRegion` objects.
    void ViewChanged();
    void MouseDown();
    void MouseUp();
    void MouseUpXY(int32_t& ImagePixX, int32_t& ImagePixY);
    void MouseMove(int32_t& ImagePixX, int32_t& ImagePixY);
    void MouseMoveDbl(double& ImagePixX, double& ImagePixY);
    void NewAnnotationSelected(com::DispatchPtr& SelectedRegion, com::DispatchPtr& SelectedAnnotation);
    void NewRegionSelected(com::DispatchPtr& SelectedRegion);
    void AnnotationsChanged();
    void AnnotationAdded(com::DispatchPtr& NewAnnotation);
    void RegionAdded(com::DispatchPtr& newRegion);
    void RegionDeleted(com::DispatchPtr& Reg);
    void ImageMouseDown(int16_t& Button, int32_t& ImagePixX, int32_t& ImagePixY);
    void ImageMouseDownDbl(int16_t& Button, double& ImagePixX, double& ImagePixY);
    void AnnotationDeleted(com::DispatchPtr& Ann);
    void VertexAdded(com::DispatchPtr& Reg, int32_t& VertexIndex, int32_t& X, int32_t& Y);
    void VertexChanged(com::DispatchPtr& Reg, int32_t& VertexIndex, int32_t& X, int32_t& Y);
    void RegionDeleted2(int16_t& OldRegionIndex, com::DispatchPtr& Reg);
    void KeyDown(int16_t& KeyCode, int16_t& Shift);
    void RegionAddedEx(com::DispatchPtr& newRegion);
    void RegionMoved(com::DispatchPtr& Reg);
    void AllRegionsMoved();
    void AlgorithmStatus(QString macro, int32_t inputLayer, int16_t status, int16_t progress,
                         int32_t outputLayer);
    void ViewHistoryChanged();
    void AreaSelected(int32_t left, int32_t right, int32_t top, int32_t bottom);
    void FocusChanged(double focus);
    void TrackStatusChanged();
    void LabelTransformChanged();
    void Authenticate();

protected:
    void resizeEvent(QResizeEvent* e) override;

public:
    // ---- Children (created in CPindric.cpp), named as the form names them ----
    CViewportCtrl* vpViewer_ = nullptr;
    CViewportCtrl* vpMagnifier_ = nullptr;
    FormControl picViewArea, vpViewerPlace;
    FormControl picThumbNail, imgThumbNail, shpThumbNailWhite, shpThumbFinderWhite, shpThumbSelect,
        shpThumbFinder, shpThumbRestrictor;
    FormControl picMagnifier, vpMagnifierPlace, shpMagnifierWhite;
    FormControl picZoom, cmdZoom[7], cmdFit, sldrZoomPlace, lblZoomPlace, Label1;
    FormControl picFocus, sldrFocusPlace, Label2, lblFocusPlace;
    FormControl picProgress, pbarViewPlace;
    FormControl picIQ, lblIQPlace, picICM, imgICMSlash, imgICM;
    FormControl picLabel, imgLabel, picAutoPan;
    FormControl shpSelectWhite, shpSelect, shpLive, shpMarker;
    FormLine CrossHairHoriz, CrossHairVert;
    QSlider* sldrZoom = nullptr;
    QSlider* sldrFocus = nullptr;
    QLabel* lblZoom = nullptr;
    QLabel* lblFocus = nullptr;
    QLabel* lblIQ = nullptr;
    QProgressBar* pbarView = nullptr;
    QTimer tmrPlayTrack, tmrAutoPan, tmrCacheMap, tmrMouseNav;
    // Mouse pointers by key: "Pan", "Grab", "Point", "Left", "Right", "Up", "Down", "Select",
    // "ThumbNav", "Pen", "AutoPan", "lt".
    QHash<QString, QCursor> ilsCursors;

    // ---- State of the control (creation values; new-instance defaults in the constructor) ----
    std::vector<double> zoomPresets{0.05, 0.1, 0.2, 0.25, 0.5, 1.0};
    int16_t lastZoomStep = 5;
    double minZoom = 0.0;
    double maxZoom = 1.0;
    double thumbSizeRatio = 0.3;
    double magnifierWidthRatio = 0.2;
    double magnifierHeightRatio = 0.2;
    double overlayScale = 1.0;
    double overlayDepth = 0.0;
    bool overlayOpen = false;
    bool trackMapping = true;
    bool allowDragRegion = true;
    float magnifierMag = 0.0f;
    bool displayMagAsX = false;
    EnumNavModes navigationMode = nmPan;
    int16_t panSpeed = 0;
    int16_t panDirection = 0;
    int16_t scrollSpeed = 0;
    bool mapping = false;
    float storedWidth = 0.0f;
    float storedHeight = 0.0f;
    int16_t panelMargin = 0;
    int32_t crossHairHalfWidth = 190;
    int32_t crossHairHalfHeight = 188;
    bool fitFlag = false;
    // Set while a fit sets its zoom, which may lie below the slider's rounded lowest position.
    bool exactFit_ = false;
    // Set while the zoom let lays the restricted view out at its new zoom; that layout does
    // not fit again.
    bool zoomLayout_ = false;
    bool sliderGuard = false;
    bool serverIdFlag = false;
    bool zoomVisible = false;
    bool magnifierVisible = false;
    bool thumbnailVisible = false;
    bool labelVisible = false;
    bool suppressErrorMsgs = false;
    bool restrict = false;
    int32_t restrictLeft = 0;
    int32_t restrictTop = 0;
    int32_t restrictWidth = 0;
    int32_t restrictHeight = 0;

    // ---- State shared by the mouse, keyboard and panel units ----
    int32_t lastMouseX = 0;
    int32_t lastMouseY = 0;
    int32_t pressPixelX = 0;
    int32_t pressPixelY = 0;
    int16_t lastUpButton = 0;
    int32_t lastUpX = 0;
    int32_t lastUpY = 0;
    Direction edgeDirection = dirNONE;
    bool selecting = false;
    int32_t selectLeft = 0;
    int32_t selectTop = 0;
    int32_t selectRight = 0;
    int32_t selectBottom = 0;
    bool autoPanOn = false;
    bool magnifierHeld = false;
    bool draggingRegion = false;
    // The layer receiving the region being drawn; null between gestures.
    com::Ptr<::annotations::CAnnotation> drawLayer;
    // The region shifted last by a single-region move, not yet reported (null: none), and
    // whether all regions were moved since the last report.
    com::Ptr<::annotations::CRegion> movedRegion;
    bool allRegionsMoved = false;
    bool magnifierDragging = false;
    bool magnifierSizing = false;
    // Recorded distances of the magnifier panel from the right and bottom edges (twips).
    int32_t magnifierRightMargin = 0;
    int32_t magnifierBottomMargin = 0;

private:
    void CreateChildren();
    TwipsScale twips_;
    std::function<float()> timeOfDaySource_; // view history clock (CPindricHistory.cpp)
    ui::DialogService* dialogs_ = nullptr;
    std::function<void()> beepHook_;
};

} // namespace pindral
