#pragma once
// The windows and objects around the main frame and the image windows that come with later
// parts of the program: the annotation and link windows, the analysis windows, the adjustment
// windows, the slide conference, the live scanner, the view-synchronisation object and the
// plug-in manager. Each is reached through the interface below. The base classes are the
// "absent" implementations: a window that is never loaded, an object that refuses every call;
// the program holds them until the real ones exist, tests replace them with recording fakes.
// Everything is called on the user-interface thread.
#include <cstdint>
#include <memory>

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

namespace adjust {
class gamma;
}

namespace imagewindow {

// Detailed annotations window `frmAnnotations`.
class AnnotationWindowApi {
public:
    virtual ~AnnotationWindowApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual bool isVisible() const { return false; }
    virtual void show() {}   // loaded hidden, then shown modeless, owned by the frame
    virtual void unload() {}
    virtual void setAnnsValid(bool) {} // m_bAnnsValid
    virtual void UpdateAnnotationWindow() {}
    virtual void UpdateLayers() {}
    virtual void UpdateRegionSelection() {}
    virtual int32_t GetSelectedRegionIndex() const { return 0; }
    virtual void UpdateRegionsGrid(bool /*rebuildColumns*/) {}
    virtual void UpdateAnnotationAttributesGrid() {}
    virtual void NewAnnotation() {}
    // Exports the active image's annotations to a local file; false when nothing was written
    // (cancelled or failed), so the caller keeps the changes.
    virtual bool DoExportToFile() { return true; }
    virtual void setPutEnabled(bool) {} // cmdPut
    // The summary view leaves layer and region selection, visibility and saving to this window,
    // also while it is hidden: these load it hidden when it is not loaded.
    virtual void load() {}
    virtual void hide() {}
    virtual bool layerVisibleChecked() const { return false; } // chkLayerVisible
    virtual void clickLayerVisible(bool /*checked*/) {}        // shows or hides the selected layer
    virtual bool putEnabled() const { return false; }
    virtual void pressPut() {} // cmdPut: saves the annotations
    virtual void pressSummary() {} // cmdSummary: the summary view takes this window's place
    virtual int layerNodeCount() const { return 0; } // nodes of the layer tree
    // Selects node `position` (1-based) of the layer tree, then SelectLayer(centerRegion).
    virtual void selectLayerNode(int /*position*/, bool /*centerRegion*/) {}
    virtual void MoveRegion(int32_t /*position*/) {}
};

// Annotation link manager `frmLinkManager`.
class LinkManagerApi {
public:
    virtual ~LinkManagerApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual bool isVisible() const { return false; }
    virtual void show() {}   // loaded when needed, shown modeless, owned by the frame
    virtual void unload() {}
    virtual void setFocus() {}
    virtual void setAnnsValid(bool) {}
    virtual void UpdateLinkManager() {}
    virtual void cmdFollowLink_Mouse() {} // presses its Follow Link button
};

// Analysis window `frmAlgorithms`.
class AnalysisWindowApi {
public:
    virtual ~AnalysisWindowApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual bool bTuneMode() const { return false; }
    virtual bool IsRemote() const { return false; }
    virtual bool roaScreenSelected() const { return false; } // optRoaScreen
    virtual void UpdateRoaDependentParams() {}
    virtual void RemoteAlgorithmProgress(int /*progress*/) {}
    virtual void clearResultAnnotation() {} // ResultAnnotation = Nothing
    virtual void close() {}
    // The state of the current algorithm: Zelt_Idle 0, Zelt_Active 1 (running), Zelt_Aborting
    // 3; -1 when the window is not loaded or has none.
    virtual int32_t currentAlgorithmState() const { return -1; }
    // The image server of the loaded macro, empty for local work.
    virtual QString RemoteServerName() const { return {}; }
    virtual void setRemoteServerName(const QString&) {} // empty: local work
    virtual bool isVisible() const { return false; }
    virtual void show() {} // modeless, owned by the frame
    virtual void hide() {}
    // Work on a macro of an image server: the file the window reads the macro from when it
    // loads (a new macro when the file does not exist), and the macro's name and id there.
    virtual void setRemoteXMLFile(const QString&) {}
    virtual void setRemoteMacroName(const QString&) {}
    virtual void setRemoteMacroId(int32_t) {}
    // The region of analysis: "Entire Image" (optRoaImage) or "Selected Annotation Layer".
    virtual void chooseRoaImage(bool /*entireImage*/) {}
    // The algorithm list dialog, modal, owned by the frame; it sets gAlgorithmListCancelled.
    virtual void showAlgorithmList() {}
};

// Summary annotation view `frmSummaryAnnotations`.
class SummaryAnnotationsApi {
public:
    virtual ~SummaryAnnotationsApi() = default;
    virtual bool isVisible() const { return false; }
    virtual void show() {} // loaded hidden, then shown modeless, owned by the frame
    virtual void unload() {}
    virtual void LoadMacros(bool /*bSelectDefault*/) {}
    virtual void NewRegionAdded(const com::DispatchPtr& /*region*/) {}
    virtual void Clear() {}
    virtual void UpdateForm() {}
    virtual void SelectMacroForLayer() {}
    virtual void SetRegion(int /*index*/) {}
    virtual void LayersChanged() {}
    virtual void SetFocus() {}
    virtual void JobCanceled() {}
    virtual void SetProgress(int /*progress*/) {}
    // Its Save button (a new layer makes the annotations worth saving).
    virtual void setPutEnabled(bool /*enabled*/) {}
    // The Details button follows the toolbar mode.
    virtual void EnableDetails() {}
    // The id of the macro listed under that name (with or without " (default)"), 0 when none.
    virtual int32_t MacroIdByName(const QString& /*name*/) const { return 0; }
};

// Live tuning window `frmAlgorithmTuning`.
class AlgorithmTuningApi {
public:
    virtual ~AlgorithmTuningApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual bool bOnMove() const { return false; }
    virtual void setOnMove(bool) {}
    virtual void hideOverlay() {} // overlay 0 of its viewport AlgTuning
    virtual void UpdateView() {}
    virtual void unload() {}
};

// Image adjustment windows: `frmAdjust`, `frmQuality`, `frmFalseColor`, `frmFuse`.
class AdjustWindowsApi {
public:
    virtual ~AdjustWindowsApi() = default;
    virtual bool adjustLoaded() const { return false; }
    virtual bool adjustVisible() const { return false; }
    virtual void setAdjustEnabled(bool) {}
    virtual void showAdjust() {} // modeless, owned by the frame
    virtual void unloadAdjust() {}
    // The curves of the image window it adjusts (`SetGammaObjects`).
    virtual void SetGammaObjects(adjust::gamma& /*GammaImage*/, adjust::gamma& /*GammaZStack*/) {}
    virtual void showQuality() {} // modeless, owned by the frame
    virtual bool qualityLoaded() const { return false; }
    virtual bool qualityVisible() const { return false; }
    virtual void hideQuality() {}
    virtual void qualityUpdateState() {}
    virtual void qualitySetChanged() {}
    virtual void unloadQuality() {}
    virtual bool falseColorLoaded() const { return false; }
    virtual void showFalseColor() {} // modeless, owned by the frame
    virtual void falseColorUpdateState() {}
    virtual void unloadFalseColor() {}
    virtual bool fuseLoaded() const { return false; }
    virtual bool fuseVisible() const { return false; }
    virtual void showFuse() {} // modeless, owned by the frame, after a fused image opened
    virtual void fuseUpdateState(bool /*bLoading*/) {}
    virtual void fuseViewChanged() {}
    // Asks the fused image's control to store its view set, so an analysis reads the image as adjusted.
    virtual void SendSaveViewSet() {}
    virtual void unloadFuse() {}
};

// Slide-conference window `frmQmr`.
class ConferenceWindowApi {
public:
    virtual ~ConferenceWindowApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual bool showMouse() const { return false; } // chkShowMouse
    virtual void show() {} // loaded hidden, then shown modeless, owned by the frame
    virtual void unload() {}
    // The exit question of a conference in progress; false when the user keeps the conference.
    virtual bool confirmExit() { return true; }
    virtual void SendInsertImage(const QString& /*path*/, int32_t /*x*/, int32_t /*y*/, double /*zoom*/,
                                 int32_t /*markerX*/, int32_t /*markerY*/, const QString& /*annotationsXml*/,
                                 const QString& /*userId*/, const QString& /*password*/, double /*focus*/) {}
    virtual void SendUpdateAnnotations(int /*index*/, const QString& /*annotationsXml*/) {}
    virtual void SendUpdatePosition(int /*index*/, const QString& /*imagePath*/, int32_t /*x*/, int32_t /*y*/,
                                    double /*zoom*/, double /*focus*/) {}
    virtual void SendUpdateMarker(int /*index*/, int32_t /*x*/, int32_t /*y*/, bool /*visible*/) {}
    virtual void SendCrossHair(int /*index*/, int32_t /*x*/, int32_t /*y*/, bool /*visible*/) {}
    virtual void SendDeleteImage(int /*index*/) {}
    // The leader opened an image; `shared` says whether it went to the other participants.
    virtual void LeaderImageOpened(const QString& /*path*/, bool /*shared*/) {}
};

// Live-scanner window `frm3dRevisit` with its scanner controller.
class LiveScannerApi {
public:
    virtual ~LiveScannerApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual bool bConnected() const { return false; }
    virtual void show() {} // loaded hidden, then shown modeless, owned by the frame
    virtual float LiveMPP() const { return 0.0f; }
    // Width and height in camera pixels of the mode selected in `cmbCameraModes` (empty: none).
    virtual QSize selectedCameraMode() const { return {}; }
    virtual void setCaptureZStackEnabled(bool) {} // cmdCaptureZStack
    virtual void setEnabled(bool) {}
    virtual void unload() {}
    // `Move` of its controller: stage position in millimetres.
    virtual void Move(double /*x*/, double /*y*/, bool /*wait*/) {}
};

// Region extraction window `frmExtract`.
class ExtractWindowApi {
public:
    virtual ~ExtractWindowApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual bool bImageExtractAct() const { return false; }
    virtual bool bImageExtractSel() const { return false; }
    virtual void show() {} // modeless, owned by the frame
    virtual void setImageExtractSel(bool) {}
    virtual int32_t MinWidth() const { return 0; }
    virtual int32_t MinHeight() const { return 0; }
    virtual void DoExtract(int32_t /*left*/, int32_t /*right*/, int32_t /*top*/, int32_t /*bottom*/) {}
    virtual void unload() {} // as its Close: ends a job, stores the settings and the place
};

// Image-window companions of the second half: tracker, rotate, information windows.
class TrackerWindowApi {
public:
    virtual ~TrackerWindowApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual void show() {} // loaded hidden, then shown modeless, owned by the frame
    virtual void unload() {}
    virtual void UpdateTracker(bool /*closingImage*/) {}
    virtual bool isVisible() const { return false; }
    virtual void setNextEnabled(bool) {} // cmdNext, set by the rotate window after a rotation
};

class RotateWindowApi {
public:
    virtual ~RotateWindowApi() = default;
    virtual bool isLoaded() const { return false; }
    virtual void show() {} // loaded hidden, then shown modeless, owned by the frame
    virtual void unload() {}
    virtual void UpdateButtons() {}
    virtual void EnableButtons(bool) {}
    // The last accepted choice is a flipped transform (`bFlipped`); read by SetTandrel.
    virtual bool bFlipped() const { return false; }
};

// View-synchronisation object `Tandrel`: up to 20 registered images, indexes 1 to 20.
class SyncObjectApi {
public:
    virtual ~SyncObjectApi() = default;
    // The index of the new registration, or a failure.
    virtual com::Result<int32_t> AddImage(const QImage& /*thumbnail*/, double /*mpp*/, double /*zoom*/)
    {
        return {com::E_NOTIMPL, -1};
    }
    virtual com::HResult RemoveImage(int32_t /*index*/) { return com::E_NOTIMPL; }
    virtual void RemoveAllImages() {}
    virtual void Synchronize() {}
    virtual com::HResult MapPoint(int32_t /*srcInd*/, int32_t /*srcX*/, int32_t /*srcY*/, int32_t /*destInd*/,
                                  int32_t& /*destX*/, int32_t& /*destY*/)
    {
        return com::E_NOTIMPL;
    }
};

// Plug-in manager `Wexmor1`.
class PluginManagerApi {
public:
    virtual ~PluginManagerApi() = default;
    // The merged XML of the plug-ins' toolbar buttons.
    virtual QString InitPlugins2(const QString& /*folder*/, const QString& /*version*/, void* /*mainWindow*/)
    {
        return {};
    }
    virtual bool HandleEvent(const QString& /*eventType*/, const QString& /*xml*/) { return true; }
    virtual void Terminate() {}
};

// One of each, held by the main frame. Tests swap in their fakes before opening images.
struct Neighbours {
    std::unique_ptr<AnnotationWindowApi> annotations = std::make_unique<AnnotationWindowApi>();
    std::unique_ptr<LinkManagerApi> linkManager = std::make_unique<LinkManagerApi>();
    std::unique_ptr<AnalysisWindowApi> analysis = std::make_unique<AnalysisWindowApi>();
    std::unique_ptr<SummaryAnnotationsApi> summary = std::make_unique<SummaryAnnotationsApi>();
    std::unique_ptr<AlgorithmTuningApi> tuning = std::make_unique<AlgorithmTuningApi>();
    std::unique_ptr<AdjustWindowsApi> adjust = std::make_unique<AdjustWindowsApi>();
    std::unique_ptr<ConferenceWindowApi> conference = std::make_unique<ConferenceWindowApi>();
    std::unique_ptr<LiveScannerApi> liveScanner = std::make_unique<LiveScannerApi>();
    std::unique_ptr<ExtractWindowApi> extract = std::make_unique<ExtractWindowApi>();
    std::unique_ptr<TrackerWindowApi> tracker = std::make_unique<TrackerWindowApi>();
    std::unique_ptr<RotateWindowApi> rotate = std::make_unique<RotateWindowApi>();
    std::unique_ptr<SyncObjectApi> tandrel = std::make_unique<SyncObjectApi>();
    std::unique_ptr<PluginManagerApi> plugins = std::make_unique<PluginManagerApi>();
};

} // namespace imagewindow
