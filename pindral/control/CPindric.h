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
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "pindral/control/FormControl.h"
#include "pindral/control/PindricTypes.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

class CViewportCtrl;
class QLabel;
class QPushButton;
class QSlider;
class QProgressBar;

namespace ui {
class DialogService;
}

namespace pindral {

class ShapeWidget;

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

    // ---- Services (tests replace them) ----
    // Twips per pixel of each axis; setting it re-lays out every child.
    const TwipsScale& twipsScale() const { return twips_; }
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
    void UserControl_Resize();
    void PositionStatusPanels();
    void PlacePanelsForAxes();
    void picThumbNail_Resize();

    // ---- Conversions, captions, error boxes (CPindricConvert.cpp) ----
    // twips per pixel of an axis: 1 horizontal, otherwise vertical.
    int32_t TwipsToImagePixels(double twips, double zoom, int axis) const;
    int32_t ImagePixelsToTwips(double pixels, double zoom, int axis) const;
    void ShowViewportError(int code, const QString& message);

    // ==== Units add their members below, each block under a comment naming the unit ====

signals:
    // Events of `__Pindric` (added by the late-bound face's unit).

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
    FormControl shpSelectWhite, shpSelect, shpLive, shpMarker, CrossHairHoriz, CrossHairVert;
    QSlider* sldrZoom = nullptr;
    QSlider* sldrFocus = nullptr;
    QLabel* lblZoom = nullptr;
    QLabel* lblFocus = nullptr;
    QLabel* lblIQ = nullptr;
    QProgressBar* pbarView = nullptr;
    QTimer tmrPlayTrack, tmrAutoPan, tmrCacheMap, tmrMouseNav;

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
    int32_t drawLayer = 0;
    bool movedRegion = false;
    bool allRegionsMoved = false;
    bool magnifierDragging = false;
    bool magnifierSizing = false;
    // Recorded distances of the magnifier panel from the right and bottom edges (twips).
    int32_t magnifierRightMargin = 0;
    int32_t magnifierBottomMargin = 0;

private:
    TwipsScale twips_;
    ui::DialogService* dialogs_ = nullptr;
    std::function<void()> beepHook_;
};

} // namespace pindral
