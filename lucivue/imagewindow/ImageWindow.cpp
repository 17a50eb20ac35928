#include "imagewindow/ImageWindow.h"
#include "imagewindow/MarkupFiles.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolBar>

#include "imagewindow/Neighbours.h"
#include "mainframe/FilmStrip.h"
#include "mainframe/MainFrame.h"
#include "mainframe/NewsWindow.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"

namespace imagewindow {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

// ---- Load ----

ImageWindow::ImageWindow(mainframe::MainFrame& frame) : QWidget(nullptr), frame_(frame)
{
    setObjectName(QString::fromLatin1(kFormName));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSizeF(8.25);
    setFont(tahoma);

    Pindric1 = new pindral::CPindric(this);
    Pindric1->setObjectName(QStringLiteral("Pindric1"));
    Pindric1->setDialogService(&frame.dialogs());
    Pindric1->setGeometry(0, 0, width(), height());

    tmrActivate.setInterval(50);
    tmrDbcall.setInterval(1250);
    tmrTune.setInterval(1000);
    tmrActivate.setSingleShot(false);
    connect(&tmrActivate, &QTimer::timeout, this, &ImageWindow::tmrActivate_Timer);
    connect(&tmrTune, &QTimer::timeout, this, &ImageWindow::tmrTune_Timer);
    connect(&tmrTest, &QTimer::timeout, this, &ImageWindow::tmrTest_Timer);
    connect(&tmrDbcall, &QTimer::timeout, this, [this] {
        // Rights re-read after a new login of the session.
        tmrDbcall.stop();
        shell::ApplyUserRights(*this);
        SetUserRights();
    });

    if (QMdiArea* area = frame.mdiArea()) {
        subWindow_ = area->addSubWindow(this);
        subWindow_->setAttribute(Qt::WA_DeleteOnClose);
        connect(area, &QMdiArea::subWindowActivated, this, &ImageWindow::onSubWindowActivated);
    }

    // The window's focus is the control's, so its keys reach the view.
    setFocusProxy(Pindric1);
    // The form previews the keys of the control.
    Pindric1->installEventFilter(this);
    for (QWidget* child : Pindric1->findChildren<QWidget*>())
        child->installEventFilter(this);

    connectControlEvents();
    Form_Load();
}

ImageWindow::~ImageWindow()
{
    // A window deleted on its own while the frame stays unloads now, so the count and the film
    // strip stay right (the frame unloads its windows itself before it deletes them).
    if (!unloaded_)
        Form_Unload();
    tmrActivate.stop();
    tmrDbcall.stop();
    tmrTune.stop();
    tmrTest.stop();
    if (Pindric1)
        disconnect(Pindric1, nullptr, this, nullptr);
    if (QMdiArea* area = frame_.mdiArea())
        disconnect(area, nullptr, this, nullptr);
}

void ImageWindow::Form_Load()
{
    mainframe::MainState& state = frame_.state;
    const shell::MainOptions& options = frame_.options;

    ++state.gImageWindowCount;
    mSyncZoom = 1.0;
    mTandrelIndex = -1;

    // The timing test: a window opened while it runs ticks as the open ones do.
    tmrTest.setInterval(mainframe::TimingIntervalMs(state.gTimingInterval));
    if (state.gTiming)
        tmrTest.start();

    Pindric1->setPrefetch(options.Prefetching);
    Pindric1->setPixelSmooth(options.Smoothing);
    bool progressive = options.ProgressiveRendering;
    Pindric1->setProgressiveRendering(progressive);
    Pindric1->setLabelTransform(options.LabelTransform);
    Pindric1->setInterpolate(options.Interpolating);
    Pindric1->setMapping(options.CacheMap);
    Pindric1->setSeamHighlight(false);
    Pindric1->setLog(frame_.shellState().LoggingEnabled);
    bool crossHair = state.gSyncMode != 0;
    Pindric1->setCrossHairVisible(crossHair);

    mDefaultMacro.clear();
    mAnalysisRunning = false;
    NoInfo = false;
    Pinned = false;
    QmrImageIndex = -1;

    GammaImage = state.gMainGamma;
    GammaZStack = state.gZStackGamma;

    sIQSetName = QStringLiteral("None");
    frame_.UpdateIQButtonMenu(sIQSetName);
    UpdateIQSetname(QStringLiteral("None"));

    RemoveAllPlots();
    mSelectDefaultMacro = true;
}

QString ImageWindow::Caption() const
{
    return windowTitle();
}

void ImageWindow::setCaption(const QString& caption)
{
    setWindowTitle(caption);
    if (subWindow_)
        subWindow_->setWindowTitle(caption);
}

void ImageWindow::InitQmr()
{
    ++frame_.state.gConferenceImageIndex;
    QmrImageIndex = int16_t(frame_.state.gConferenceImageIndex);
}

void ImageWindow::SetInitialized(bool bInit)
{
    bInitialized = bInit;
    frame_.neighbours.summary->LoadMacros(mSelectDefaultMacro);
    mSelectDefaultMacro = false;
    // Tiles the open itself gave up were counted before the window could say so.
    if (bInit && isActiveForm())
        ShowFailedTiles();
}

bool ImageWindow::isActiveForm() const
{
    return frame_.ActiveForm() == this;
}

bool ImageWindow::menuChecked(const char* name) const
{
    QAction* item = frame_.menuItem(QString::fromLatin1(name));
    return item && item->isChecked();
}

void ImageWindow::setMenuEnabled(const char* name, bool enabled)
{
    if (QAction* item = frame_.menuItem(QString::fromLatin1(name)))
        item->setEnabled(enabled);
}

// ---- Activation ----

void ImageWindow::onSubWindowActivated(QMdiSubWindow* window)
{
    // Nothing active means the frame itself lost the focus; the MDI child stays current.
    if (!window || unloaded_)
        return;
    if (window == subWindow_) {
        if (!active_) {
            active_ = true;
            Form_Activate();
        }
    } else if (active_) {
        active_ = false;
        Form_Deactivate();
    }
}

void ImageWindow::Form_Activate()
{
    if (!bImageOpen)
        return;
    // A press in the view activated the window: the update waits for the release.
    if (mMouseDown) {
        tmrActivate.start();
        return;
    }
    RefreshActivation();
}

void ImageWindow::tmrActivate_Timer()
{
    if (mMouseDown)
        return;
    tmrActivate.stop();
    RefreshActivation();
}

void ImageWindow::RefreshActivation()
{
    if (unloaded_)
        return;
    Neighbours& n = frame_.neighbours;

    if (NoInfo)
        Pindric1->setLabelVisible(false);
    DisplayFileSize();
    ShowFailedTiles();
    DisplayCoordinates();
    frame_.DisplaySettings();
    frame_.EnableTools(true);
    if (QAction* pinned = frame_.menuItem(QStringLiteral("mnuImagePinned")))
        pinned->setChecked(Pinned);
    bool icm = frame_.options.ColorManagement;
    Pindric1->setICMState(icm);

    // The film strip selects this window's tile.
    frame_.SelectActiveFilmStripTile();

    if (n.annotations->isLoaded()) {
        n.annotations->setAnnsValid(true);
        n.annotations->UpdateAnnotationWindow();
    }
    if (menuChecked("mnuViewLinkManager")) {
        n.linkManager->setAnnsValid(true);
        n.linkManager->UpdateLinkManager();
    }
    if (menuChecked("mnuViewAlgorithmsWindow") && n.analysis->isLoaded())
        n.analysis->UpdateRoaDependentParams();
    if (n.tracker->isLoaded())
        n.tracker->UpdateTracker(false);
    ShowLiveRect();

    ImageWindow* active = frame_.ActiveForm();
    if (!active)
        active = this;
    if (com::Ptr<::annotations::CAnnotation> layer = active->control().SelectedAnnotation())
        ShowAllDisplayedPlots(layer->AnnotationId());

    const bool labelPossible = (Pindric1->HasLabel() || Pindric1->HasMacro()) && !NoInfo;
    setMenuEnabled("mnuViewLabelImage", labelPossible);
    if (QAction* button = frame_.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("LabelImage")))
        button->setEnabled(labelPossible);
    setMenuEnabled("mnuImageInformation", !NoInfo);
    if (QAction* button = frame_.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("Information")))
        button->setEnabled(!NoInfo);

    frame_.EnableLinkTools();
    SetUserRights();

    if (n.adjust->adjustLoaded())
        n.adjust->SetGammaObjects(GammaImage, GammaZStack);

    const bool iq = IQPermitted();
    if (QAction* button = frame_.toolbarButton(mainframe::ToolbarId::Standard, QStringLiteral("IQ")))
        button->setEnabled(iq);
    setMenuEnabled("mnuImageQuality", iq);
    if (iq) {
        if (n.adjust->qualityLoaded())
            n.adjust->qualityUpdateState();
    } else if (n.adjust->qualityLoaded()) {
        n.adjust->unloadQuality();
    }
    frame_.UpdateIQButtonMenu(sIQSetName);
    UpdateFalseColorState();

    if (bSlideAddedCalled)
        NotifyPlugins(QStringLiteral("SetCurrentSlide"));

    if (menuChecked("mnuViewAnnotationsWindow") && !frame_.shellState().LoginShowing && bInitialized) {
        n.summary->LoadMacros(mSelectDefaultMacro);
        mSelectDefaultMacro = false;
        if (n.summary->isVisible())
            n.summary->SetFocus();
    }
    FusedRestrictions();
}

void ImageWindow::Form_Deactivate()
{
    Pindric1->setLiveVisible(false);
    if (frame_.neighbours.liveScanner->isLoaded())
        frame_.neighbours.liveScanner->setCaptureZStackEnabled(false);
    HideAllPlots(-1);
}

void ImageWindow::SetUserRights()
{
    bool analysis = bCanRunAnalysis;
    if (QmrImageIndex != -1 && !frame_.state.gConferenceLeader)
        analysis = false;
    setMenuEnabled("mnuViewAlgorithmsWindow", analysis);
}

void ImageWindow::setPermissions(const shell::ImagePermissions& permissions)
{
    bCanRunAnalysis = permissions.bCanRunAnalysis;
    bCanSaveAnnotations = permissions.bCanSaveAnnotations;
    bCanSaveMacro = permissions.bCanSaveMacro;
    bCanViewLabel = permissions.bCanViewLabel;
}

void ImageWindow::FusedRestrictions()
{
    Neighbours& n = frame_.neighbours;
    const bool fused = Pindric1->IsFused();
    QAction* adjustments = frame_.menuItem(QStringLiteral("mnuImageAdjustments"));
    if (fused) {
        if (adjustments)
            adjustments->setText(QStringLiteral("Fusion Adjustments"));
        if (n.adjust->adjustVisible())
            n.adjust->setAdjustEnabled(false);
        if (n.adjust->fuseVisible())
            n.adjust->fuseUpdateState(false);
    } else {
        if (adjustments)
            adjustments->setText(QStringLiteral("Adjustments"));
        if (n.adjust->adjustVisible())
            n.adjust->setAdjustEnabled(true);
    }
    setMenuEnabled("mnuView3dRevisitWindow", !fused);

    if (!n.liveScanner->isLoaded())
        return;
    if (!fused) {
        n.liveScanner->setEnabled(true);
        return;
    }
    int unfusedOthers = 0;
    for (ImageWindow* window : frame_.loadedImageWindows()) {
        if (window != this && !window->control().IsFused())
            ++unfusedOthers;
    }
    if (unfusedOthers == 0)
        n.liveScanner->unload();
    else
        n.liveScanner->setEnabled(false);
}

// ---- Synchronisation object ----

void ImageWindow::AddToTandrel()
{
    // Microns per pixel from the apparent magnification: 20x scans at 0.4666667 (single); others in
    // proportion; without a magnification the image's own resolution, else the 20x value.
    const float mpp20 = 0.46666667f; // 0.466666668653488 as a double
    const int16_t appMag = Pindric1->ImageAppMag();
    double resolution = double(mpp20);
    if (appMag > 0)
        resolution = double(mpp20) * 20.0 / double(appMag);
    else if (Pindric1->MicronsPerPixel() > 0.0)
        resolution = Pindric1->MicronsPerPixel();

    bool mru = false;
    const com::Result<QImage> thumb = Pindric1->Thumbnail(mru);
    if (thumb.failed()) {
        mTandrelIndex = -1;
        frame_.dialogs().message(QStringLiteral("Image ") + Tag + kCrLf
                                 + QStringLiteral("has a problem with its thumbnail and can not be used with Tandrel.")
                                 + kCrLf + QStringLiteral("Please restart Lucivue"));
        return;
    }
    if (thumb.value.isNull()) {
        mTandrelIndex = -1;
        frame_.dialogs().message(QStringLiteral("Image ") + Tag + kCrLf
                                 + QStringLiteral("has no thumbnail and can not be used with Tandrel"));
        return;
    }
    // The scale of the picture handed over itself: the object measures the slide by it.
    const int32_t imageWidth = Pindric1->ImageWidth();
    const double scale = imageWidth != 0 ? double(thumb.value.width()) / double(imageWidth) : 0.0;
    const com::Result<int32_t> added = frame_.neighbours.tandrel->AddImage(thumb.value, resolution, scale);
    if (added.failed()) {
        frame_.dialogs().message(QStringLiteral("Add image ") + Tag + QStringLiteral(" to Tandrel failed"));
        return;
    }
    mTandrelIndex = added.value;
}

// ---- Keys ----

bool ImageWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (failedTilesPanelClicked(watched, event))
        return true;
    // The wheel reaches the window under the pointer, active or not; the window it zooms
    // becomes the active one first, as a click would make it, so that the windows that follow
    // it follow.
    if (event->type() == QEvent::Wheel && !isActiveForm() && subWindow_ && frame_.mdiArea())
        frame_.mdiArea()->setActiveSubWindow(subWindow_);
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() >= Qt::Key_F2 && key->key() <= Qt::Key_F7) {
            keyReleaseEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ImageWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (!frame_.RunToolKey(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // Showing the window again returns the focus to it.
    if (subWindow_)
        subWindow_->show();
    QWidget::setFocus();
}

// ---- Close question and unload ----

bool ImageWindow::endOpenInsteadOfClose(bool unload)
{
    if (!Pindric1 || !Pindric1->IsOpening())
        return false;
    // The read's frames are still on the stack: the window goes once it has ended, by the
    // opening routine for the open, else by this window when the control says so.
    if (bImageOpen)
        closeAfterRead_ = unload || closeAfterRead_.value_or(false);
    else
        closeDuringOpen_ = true;
    Pindric1->CancelOpen();
    return true;
}

void ImageWindow::closeAfterRead()
{
    if (!closeAfterRead_ || Pindric1->IsOpening())
        return;
    const bool unload = *closeAfterRead_;
    closeAfterRead_.reset();
    if (unload)
        UnloadWindow();
    else
        CloseAsking();
}

void ImageWindow::closeEvent(QCloseEvent* event)
{
    if (endOpenInsteadOfClose(false)) {
        event->ignore();
        return;
    }
    if (unloaded_) {
        event->accept();
        return;
    }
    if (!Form_QueryUnload()) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
    // A close of the window itself takes its MDI child with it (a close that came through the
    // child finds it closing already; a deleted child drops the call).
    if (subWindow_)
        QMetaObject::invokeMethod(subWindow_, "close", Qt::QueuedConnection);
}

void ImageWindow::UnloadWindow()
{
    if (endOpenInsteadOfClose(true))
        return;
    mUnloadConfirmed = true;
    if (subWindow_)
        subWindow_->close();
    else
        close();
    // A sub-window that was never shown may not pass the close on.
    if (!unloaded_)
        Form_Unload();
}

void ImageWindow::CloseAsking()
{
    if (unloaded_)
        return;
    if (subWindow_)
        subWindow_->close();
    else
        close();
}

bool ImageWindow::QueryUnload()
{
    if (unloaded_)
        return true;
    return Form_QueryUnload();
}

bool ImageWindow::AnnotationsModified() const
{
    if (!Pindric1)
        return false;
    const com::Ptr<::annotations::CAnnotations> anns = Pindric1->annotations();
    bool dontSaveTracks = frame_.options.DontSaveTracks;
    return anns && anns->Dirty() != 0 && Pindric1->NavAnnotationXMLChanged(dontSaveTracks);
}

void ImageWindow::UnloadForTeardown()
{
    mUnloadConfirmed = true;
    Form_Unload();
}

bool ImageWindow::Form_QueryUnload()
{
    if (mUnloadConfirmed)
        return true;
    Neighbours& n = frame_.neighbours;
    const shell::MainOptions& options = frame_.options;

    if (n.analysis->bTuneMode())
        n.tuning->unload();

    com::Ptr<::annotations::CAnnotations> anns = Pindric1->annotations();
    bool dontSaveTracks = options.DontSaveTracks;
    // A conference follower is asked as well: what it drew on its copy is its own work.
    if (AnnotationsModified()) {
        bringToFront();
        QCoreApplication::processEvents();

        ui::MsgResult answer = ui::MsgResult::Yes;
        if (!options.AutoSaveAnnotations) {
            const ui::MsgButtons buttons =
                frame_.shellState().ClosingForImageSet ? ui::MsgButtons::YesNo : ui::MsgButtons::YesNoCancel;
            answer = frame_.dialogs().message(
                QStringLiteral("One or more annotation layers have been modified for '") + Caption()
                    + QStringLiteral("'.  Do you want to save the changes?"),
                buttons, ui::MsgIcon::Question, QStringLiteral("Lucivue"));
        }

        switch (answer) {
        case ui::MsgResult::Yes:
            if (bCanSaveAnnotations) {
                ui::WaitCursor wait;
                frame_.state.gSavingAnnotations = true;
                dontSaveTracks = options.DontSaveTracks;
                const com::Result<bool> saved = Pindric1->PutNavAnnotationXML(dontSaveTracks);
                if (!saved.succeeded() || !saved.value) {
                    // The save state stays set, so a login after a lost session can ask again.
                    if (Pindric1->ErrorCode() != 121)
                        frame_.dialogs().message(Pindric1->ErrorReason(), ui::MsgButtons::Ok, ui::MsgIcon::Critical);
                    return false;
                }
                frame_.state.gSavingAnnotations = false;
                SaveLinkedViewports();
            } else {
                ui::WaitCursor wait;
                // Changes that were not written stay, and so does the window.
                if (!n.annotations->DoExportToFile())
                    return false;
                anns->setDirty(0);
            }
            break;
        case ui::MsgResult::No: {
            int16_t overlay = 0;
            Pindric1->CloseOverlayImage(overlay);
            DeleteDiscardedMarkupImages();
            anns->setDirty(0);
            break;
        }
        default:
            return false;
        }
    }
    mUnloadConfirmed = true;
    return true;
}

void ImageWindow::DeleteDiscardedMarkupImages()
{
    com::Ptr<::annotations::CAnnotations> anns = Pindric1->annotations();
    if (!anns)
        return;
    // Markup paths come from annotation data: only files the program may delete go.
    for (int32_t i = 1; i <= anns->Count(); ++i) {
        const com::Result<com::Ptr<::annotations::CAnnotation>> item = anns->Item(i);
        if (item.failed() || !item.value)
            continue;
        const ::annotations::CAnnotation& layer = *item.value;
        if (layer.NewLayer() != 1 || layer.Exported() != 0)
            continue;
        DeleteMarkupFile(layer.MarkupImagePath(), frame_.options.MarkupImagePath);
    }
}

void ImageWindow::SaveLinkedViewports()
{
    // The linked images the link manager opened: each stores its annotations (or offers the
    // export without the right) and closes its image.
    for (CViewportCtrl* viewport : colViewports) {
        if (!viewport)
            continue;
        if (bCanSaveAnnotations) {
            if (com::Ptr<::annotations::CAnnotations> anns = viewport->Annotations())
                viewport->PutAnnotationXML(anns->XML());
        } else {
            frame_.neighbours.annotations->DoExportToFile();
        }
        viewport->Close();
    }
    colViewports.clear();
}

void ImageWindow::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    tmrActivate.stop();
    tmrTune.stop();
    tmrTest.stop();
    tmrDbcall.stop();

    mainframe::MainState& state = frame_.state;
    Neighbours& n = frame_.neighbours;

    --state.gImageWindowCount;
    if (n.annotations->isLoaded()) {
        n.annotations->setAnnsValid(false);
        n.annotations->UpdateAnnotationWindow();
        n.annotations->setPutEnabled(false);
        n.summary->Clear();
    }
    if (menuChecked("mnuViewLinkManager")) {
        n.linkManager->setAnnsValid(false);
        n.linkManager->UpdateLinkManager();
    }
    if (n.tracker->isLoaded())
        n.tracker->UpdateTracker(true);
    if (state.gImageWindowCount == 0)
        frame_.EnableTools(false);
    for (int panel : {1, 2, 3, 6})
        frame_.setStatusPanelText(panel, QString());

    bUnloading = true;
    shell::RebuildFilmStrip(frame_);
    fsi = nullptr;
    frame_.SelectActiveFilmStripTile();

    if (mTandrelIndex != -1)
        n.tandrel->RemoveImage(mTandrelIndex);

    if (state.gConferenceLeader && QmrImageIndex >= 0) {
        --state.gConferenceImageIndex;
        for (ImageWindow* window : frame_.loadedImageWindows()) {
            if (window != this && window->QmrImageIndex > QmrImageIndex)
                --window->QmrImageIndex;
        }
        if (n.conference->isLoaded())
            n.conference->SendDeleteImage(QmrImageIndex);
    }

    if (n.liveScanner->isLoaded())
        n.liveScanner->setCaptureZStackEnabled(false);
    if (n.rotate->isLoaded())
        n.rotate->EnableButtons(false);

    // The fused images are counted whether or not the adjustment window is loaded: the fusion
    // window goes with the last of them, not with the first one closed.
    const bool fused = Pindric1->IsFused();
    int fusedCount = fused ? 1 : 0;
    bool othersExist = false;
    for (ImageWindow* window : frame_.loadedImageWindows()) {
        if (window == this)
            continue;
        othersExist = true;
        if (window->control().IsFused())
            ++fusedCount;
    }
    if (n.adjust->adjustLoaded() && !othersExist)
        n.adjust->unloadAdjust();
    if (fused && fusedCount == 1 && n.adjust->fuseLoaded())
        n.adjust->unloadFuse();

    RemoveAllPlots();
    NotifyPlugins(QStringLiteral("SlideRemoved"));

    GammaImage.Reset();
    GammaZStack.Reset();
    if (state.gNewsWindowShown) {
        if (mainframe::NewsWindow* news = frame_.newsWindow())
            news->EnableChkDisplayNews();
    }
}

// ---- shell::ImageWindowApi ----

void ImageWindow::bringToFront()
{
    if (subWindow_) {
        subWindow_->raise();
        if (QMdiArea* area = frame_.mdiArea())
            area->setActiveSubWindow(subWindow_);
    } else {
        raise();
    }
}

void ImageWindow::setFocus()
{
    // The window becomes the active one, the frame around it too: a focus given inside the frame
    // alone waits there while a tool window stays active and keeps taking the keys.
    bringToFront();
    if (QWidget* top = window(); top != this) {
        top->raise();
        top->activateWindow();
    }
    QWidget::setFocus();
}

void ImageWindow::SendCtrlKey(int key)
{
    setFocus();
    // The navigation control handles the shortcut; a posted key travels from its receiver up to
    // the parents only, so it goes to the control, not to this window.
    QWidget* target = Pindric1 ? static_cast<QWidget*>(Pindric1) : this;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::ControlModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::ControlModifier));
}

QString ImageWindow::serverName() const
{
    if (!Pindric1 || Pindric1->QuenmarName().isEmpty())
        return {};
    // The control answers the port as a signed 16-bit number: ports above 32767 come back negative.
    return Pindric1->QuenmarName() + u':' + QString::number(uint16_t(Pindric1->QuenmarPort()));
}

QString ImageWindow::userRights() const
{
    return Pindric1->UserRights();
}

int32_t ImageWindow::viewX() const
{
    return Pindric1->viewX();
}

int32_t ImageWindow::viewY() const
{
    return Pindric1->viewY();
}

float ImageWindow::zoom() const
{
    return Pindric1->zoom();
}

void ImageWindow::setZoom(float zoom)
{
    Pindric1->setZoom(zoom);
}

void ImageWindow::zoomFit()
{
    Pindric1->ZoomFit();
}

void ImageWindow::setView(int32_t x, int32_t y, bool centered)
{
    Pindric1->SetView(x, y, centered);
}

QImage ImageWindow::thumbnail(bool mruMap) const
{
    const com::Result<QImage> picture = Pindric1->Thumbnail(mruMap);
    return picture.failed() ? QImage() : picture.value;
}

} // namespace imagewindow
