#include "imagewindow/OpenImageWindow.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QMdiArea>
#include <QPointer>
#include <QMdiSubWindow>
#include <QTimer>
#include <QWidget>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
#include "imagewindow/OpenProgress.h"
#include "imagewindow/ViewerSettings.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/VbConvert.h"
#include "mainframe/NewsCheck.h"
#include "shell/LoginDialog.h"
#include "shell/ShellImageWindows.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace imagewindow {

namespace {

constexpr int kLoginRequired = 121;
// Logins asked for per opening; the control is asked once more after the last one.
constexpr int kMaxLogins = 3;

const QString kCrLf = QStringLiteral("\r\n");

// The image information window is closed when an opening starts.
void closeInfoWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("frmInfo") && window->isVisible())
            window->close();
    }
}

// Windows that open maximised have had no size of their own yet, and stand behind the maximised
// one as bare title bars. When the user restores the active one, each such window gets two
// thirds of the frame's area, cascaded in the frame's order.
void placeTitleBarWindows(QMdiArea& area)
{
    const QSize room = area.viewport()->size();
    const QSize normal(std::max(1, room.width() * 2 / 3), std::max(1, room.height() * 2 / 3));
    constexpr int kCascadeStep = 24;
    const QList<QMdiSubWindow*> subs = area.subWindowList();
    for (qsizetype i = 0; i < subs.size(); ++i) {
        QMdiSubWindow* sub = subs[i];
        if (sub->isMaximized() || sub->isMinimized() ||
            (sub->width() >= normal.width() / 2 && sub->height() >= normal.height() / 2))
            continue;
        const int x = int(i * kCascadeStep) % std::max(1, room.width() - normal.width() + 1);
        const int y = int(i * kCascadeStep) % std::max(1, room.height() - normal.height() + 1);
        sub->setGeometry(QRect(QPoint(x, y), normal));
    }
}

void placeOnRestore(ImageWindow& window)
{
    QMdiSubWindow* sub = window.subWindow();
    if (!sub)
        return;
    QObject::connect(sub, &QMdiSubWindow::windowStateChanged, sub,
                     [sub](Qt::WindowStates before, Qt::WindowStates now) {
                         if (!(before & Qt::WindowMaximized) || (now & (Qt::WindowMaximized | Qt::WindowMinimized)))
                             return;
                         // A window maximised in its place (a new one opening) is no restore.
                         QTimer::singleShot(0, sub, [sub] {
                             QMdiArea* area = sub->mdiArea();
                             if (!area)
                                 return;
                             for (const QMdiSubWindow* other : area->subWindowList())
                                 if (other->isMaximized())
                                     return;
                             placeTitleBarWindows(*area);
                         });
                     });
}

void showInState(ImageWindow& window, int32_t windowState)
{
    QWidget* shown = window.subWindow() ? static_cast<QWidget*>(window.subWindow()) : &window;
    switch (windowState) {
    case 1:
        shown->showMinimized();
        break;
    case 2:
        placeOnRestore(window);
        shown->showMaximized();
        break;
    default:
        shown->showNormal();
        break;
    }
}

// The frame's windows as they are before a new one shows: a failed opening puts them back, since
// closing a maximised new window maximises the one activated after it.
class WindowArrangement {
public:
    explicit WindowArrangement(QMdiArea* area) : area_(area)
    {
        if (!area)
            return;
        active_ = area->activeSubWindow();
        for (QMdiSubWindow* sub : area->subWindowList())
            windows_.push_back({sub, sub->geometry(), sub->windowState()});
    }

    void restore() const
    {
        if (!area_)
            return;
        for (const Entry& entry : windows_) {
            if (!entry.window)
                continue;
            if (entry.states & Qt::WindowMinimized) {
                entry.window->showMinimized();
            } else if (entry.states & Qt::WindowMaximized) {
                entry.window->showMaximized();
            } else {
                entry.window->showNormal();
                entry.window->setGeometry(entry.geometry);
            }
        }
        if (active_)
            area_->setActiveSubWindow(active_);
    }

private:
    struct Entry {
        QPointer<QMdiSubWindow> window;
        QRect geometry;
        Qt::WindowStates states;
    };
    QPointer<QMdiArea> area_;
    QPointer<QMdiSubWindow> active_;
    std::vector<Entry> windows_;
};

// Asks the control to open `imagePath`, asking for a login and trying again while the image
// server wants one.
bool openWithLogin(mainframe::MainFrame& frame, pindral::CPindric& control, const QString& imagePath,
                   ui::WaitCursor& pointer)
{
    shell::ShellState& state = frame.shellState();
    int logins = 0;
    bool opened = false;
    for (;;) {
        opened = control.OpenImage(imagePath);
        if (opened || control.ErrorCode() != kLoginRequired || logins >= kMaxLogins)
            break;
        pointer.restore();
        if (frame.neighbours.analysis->isLoaded())
            frame.neighbours.analysis->close();
        if (!shell::ShowLoginDialog(state, frame.dialogs(), &frame,
                                    QString::fromLatin1(shell::LoginDialog::kDefaultMessage)))
            break;
        ++logins;
        control.setUserid(state.SessionUserId);
        control.setPassword(state.SessionPassword);
        // What the control now holds is the session's token for this image's server.
        state.SessionAuthToken.set(control.Password(), imagePath);
    }
    if (logins >= kMaxLogins)
        state.LoginAbandoned = true;
    return opened;
}

// Steps after a successful open. `result` becomes the window once it counts as opened.
com::HResult finishWindow(mainframe::MainFrame& frame, ImageWindow& window, shell::OpenImageRequest& request,
                          OpenProgress& progress, ui::WaitCursor& pointer, ImageWindow*& result)
{
    shell::ShellState& shellState = frame.shellState();
    mainframe::MainState& state = frame.state;
    Neighbours& neighbours = frame.neighbours;
    pindral::CPindric& control = *window.Pindric1;
    window.bImageOpen = true;

    // The news is for slides of this computer, and never again once a server's slide was seen.
    // The check runs in the background and shows its page later: the opening never waits for it.
    const QString server = control.QuenmarName();
    if (!server.isEmpty())
        state.ServerImageSeen = true;
    else if (!state.ServerImageSeen)
        frame.newsCheck().StartIfDue();

    frame.activate();

    const QString segment = shell::GetAuthTokenSegment(request.imagePath);
    if (!segment.isEmpty())
        shellState.SessionAuthToken.set(segment, request.imagePath);

    if (!server.isEmpty()) {
        window.RefreshActivation();
        control.setEnableAuthEvent(true);
        shell::ApplyUserRights(window);
        window.SetUserRights();
    } else {
        window.bCanRunAnalysis = true;
        window.bCanSaveAnnotations = true;
        window.bCanSaveMacro = true;
        window.bCanViewLabel = true;
        // The window became active while its image was opening; its activation update runs now.
        if (frame.ActiveForm() == &window)
            window.RefreshActivation();
    }

    window.ImagePath = control.ImagePath();
    if (request.title.isEmpty())
        request.title = control.ImageTitle();
    window.NoInfo = request.noInfo;
    window.setCaption(ImageWindowCaption(request.noInfo, request.title, window.ImagePath,
                                         shell::GetScannerKind(window.Tag, control.ImageDescription())));

    // First view.
    if (request.centerX != -1 && request.centerY != -1) {
        int32_t x = request.centerX;
        int32_t y = request.centerY;
        bool centred = true;
        control.SetView(x, y, centred);
    }
    if (request.zoom == -1)
        request.zoom = frame.options.InitialMag / 100.0;
    if (request.zoom != 0) {
        control.setZoom(static_cast<float>(request.zoom));
    } else if (const com::HResult hr = control.ZoomFit(); com::FAILED(hr)) {
        return hr;
    }
    if (request.focus != 0)
        control.setFocus(request.focus);
    if (request.transform != 0) {
        int32_t transform = request.transform;
        if (const com::HResult hr = control.setTransform(transform); com::FAILED(hr))
            return hr;
    }

    if (const com::HResult hr = ApplyDefaultGamma(control, state.gMainGamma, state.gZStackGamma); com::FAILED(hr))
        return hr;
    ApplyRegionSizes(control, frame.options);
    frame.EnableTools(true);
    window.ShowFailedTiles(); // the file size, unless the open gave tiles up
    if (const com::HResult hr = ApplyColorManagement(control, frame.options); com::FAILED(hr))
        return hr;

    // Annotations: the named file, else those stored with the image.
    const com::Ptr<::annotations::CAnnotations> layers = control.annotations();
    if (!layers)
        return com::E_POINTER;
    if (!request.annotationFile.isEmpty()) {
        layers->LoadAnnotationsFile(request.annotationFile);
    } else if (const auto loaded = control.GetAnnotationXML(); loaded.failed()) {
        return loaded.hr;
    }
    if (layers->Count() >= 1 && !control.SelectedAnnotation()) {
        const auto first = layers->Item(1);
        if (first.failed())
            return first.hr;
        if (first.value) {
            if (const com::HResult hr = first.value->Select(); com::FAILED(hr))
                return hr;
        }
    }
    if (const com::Ptr<::annotations::CAnnotation> layer = layers->SelectedAnnotation()) {
        const com::Ptr<::annotations::CRegions> regions = layer->Regions();
        if (const com::Ptr<::annotations::CRegion> region = regions ? regions->SelectedRegion() : nullptr) {
            com::DispatchPtr selectedRegion(region);
            com::DispatchPtr selectedLayer(layer);
            window.Pindric1_NewAnnotationSelected(selectedRegion, selectedLayer);
            window.Pindric1_NewRegionSelected(selectedRegion);
        }
        frame.OpenOverlay(&window);
    }
    if (const com::HResult hr = layers->setDirty(0); com::FAILED(hr))
        return hr;

    progress.close();
    pointer.restore();

    if (const com::HResult hr = ApplyTrackingOptions(control, frame.options); com::FAILED(hr))
        return hr;
    window.ShowLiveRect();
    if (state.gSyncMode == 2) {
        window.AddToTandrel();
        neighbours.tandrel->Synchronize();
    }
    if (neighbours.summary->isVisible()) {
        neighbours.summary->LoadMacros(false);
        neighbours.summary->UpdateForm();
    }
    window.SetUserRights();

    // Slide conference: the leader's new server image goes to the other participants.
    const bool shared = state.gConferenceLeader &&
                        !shell::IsLocalImage(window.Tag, control.QuenmarName(), shellState.AllowMultipleInstances);
    if (state.gConferenceLeader)
        neighbours.conference->LeaderImageOpened(window.Tag, shared);
    if (shared) {
        window.InitQmr();
        const auto x = vb::CLng(control.viewX() + control.ViewWidth() / 2.0);
        const auto y = vb::CLng(control.viewY() + control.ViewHeight() / 2.0);
        if (x.failed())
            return x.hr;
        if (y.failed())
            return y.hr;
        neighbours.conference->SendInsertImage(window.Tag, x.value, y.value, double(control.zoom()), 0, 0,
                                               layers->XML(), control.Userid(), control.Password(),
                                               control.focus());
        if (neighbours.conference->showMouse()) {
            bool visible = true;
            control.setMarkerVisible(visible);
        }
    }

    result = &window;

    // Film strip: a tile 100 pixels wide with the image's aspect ratio.
    if (control.ImageWidth() <= 0)
        return vb::kDivisionByZero;
    const auto height = vb::CLng(double(control.ImageHeight()) * 100.0 / double(control.ImageWidth()));
    if (height.failed())
        return height.hr;
    bool mruMap = false;
    int32_t tileWidth = 100;
    int32_t tileHeight = height.value;
    const auto picture = control.SizedThumbnail(mruMap, tileWidth, tileHeight);
    if (picture.failed())
        return picture.hr;
    shell::FilmStripItemApi* tile = frame.filmStrip().addNewItem(picture.value);
    if (tile) {
        tile->setDescriptionText(window.caption());
        tile->setTag(&window);
    }
    window.fsi = tile;
    // The window was activated before it had a tile.
    frame.SelectActiveFilmStripTile();

    window.SlideAdded();
    window.LoadMacros();
    window.SetInitialized(true);
    if (control.IsFused())
        neighbours.adjust->showFuse();
    return com::S_OK;
}

} // namespace

QString OpenFailureText(int code, const QString& imagePath, const QString& errorMessage)
{
    const QString number = QString::number(code);
    switch (code) {
    case 101: case 102: case 103: case 132: case 133: case 160: case 161: case 162: case 163: case 171: case 175:
        return QStringLiteral("file ") + imagePath + QStringLiteral(" has an invalid format (") + number + u')';
    case 104: case 105: case 106: case 107: case 114: case 134: case 170: case 172: case 173: case 176: case 177:
        return QStringLiteral("File ") + imagePath + QStringLiteral(" could not be found (") + number + u')';
    case 126: case 127:
        return QStringLiteral("File ") + imagePath + QStringLiteral(" compression format is not supported (") +
               number + u')' + kCrLf + kCrLf + QStringLiteral("Error Message: ") + kCrLf + errorMessage;
    default:
        return QStringLiteral("File ") + imagePath + QStringLiteral(" open failed, errorCode = ") + number + kCrLf +
               kCrLf + QStringLiteral("Error Message: ") + kCrLf + errorMessage;
    }
}

QString ImageWindowCaption(bool noInfo, const QString& title, const QString& imagePath, const QString& scannerKind)
{
    QString caption;
    if (noInfo)
        caption = QStringLiteral("No Image Information");
    else if (!title.isEmpty())
        caption = title;
    else
        caption = shell::GetFileName(imagePath);
    if (!scannerKind.isEmpty() && scannerKind.left(7) != QLatin1String("Unknown"))
        caption += QStringLiteral(" - ") + scannerKind + QStringLiteral(" image");
    caption.replace(u'\r', u' ');
    caption.replace(u'\n', u' ');
    return caption;
}

ImageWindow* OpenImageWindow(mainframe::MainFrame& frame, shell::OpenImageRequest& request, com::HResult* stepError)
{
    if (stepError)
        *stepError = com::S_OK;
    shell::ShellState& shellState = frame.shellState();

    shell::BusyScope busy(shellState);
    ++shellState.ImagesOpened;
    if (shellState.InfoWindowOpen)
        closeInfoWindow();

    request.dataUrl = shell::UnescapeUrl(request.dataUrl);
    request.imagePath = shell::UnescapeUrl(request.imagePath);

    auto* window = new ImageWindow(frame);
    window->pluginWMXXML = request.imageSetXml;

    if (shellState.ImagesOpened == 1 && request.imageSetXml.contains(QLatin1String("<ViewingMode>1</ViewingMode>"))) {
        shellState.ToolbarMode = 1;
        frame.SetToolbarMode();
    }

    window->Tag = request.imagePath;
    window->imageNum = shellState.ImagesOpened;
    const WindowArrangement arrangement(frame.mdiArea());
    // A window shown shows its frame: a slide of the command line opens before the frame would
    // show, and its empty window and the "Opening" box would stand alone on the screen.
    if (!frame.isVisible())
        frame.show();
    showInState(*window, request.windowState);

    pindral::CPindric& control = *window->Pindric1;
    ApplyViewerSettings(control, frame.options, shellState, request.imagePath, request.noInfo);
    window->UserID = shellState.SessionUserId;
    window->PassWord = shellState.SessionPassword;
    if (request.ownCredentials) {
        // The user id first: setting it clears the control's token.
        control.setUserid(request.ownUserId);
        control.setPassword(request.ownAuthToken);
        window->UserID = request.ownUserId;
        window->PassWord.clear();
    }

    OpenProgress progress(&frame);
    progress.setWindowTitle(QStringLiteral("Opening ") + shell::StripAuthToken(request.imagePath) +
                            QStringLiteral("..."));
    progress.centreOn(frame);
    QObject::connect(&progress, &OpenProgress::cancelled, &progress, [&control] {
        control.vpViewer().CancelOpen();
        control.vpMagnifier().CancelOpen();
    });
    // The reads' own clocks: safe to ask while the open's thread fills the clients.
    progress.watchLateTiles([&control] { return control.vpViewer().LateTiles() + control.vpMagnifier().LateTiles(); });
    progress.show();
    progress.repaint();
    ui::WaitCursor pointer(false);
    pointer.set();

    control.setSuppressErrorMsgs(true);
    if (!request.dataUrl.isEmpty())
        request.imagePath += QStringLiteral("|") + request.dataUrl;
    window->DataURL = request.dataUrl;

    const bool opened = openWithLogin(frame, control, request.imagePath, pointer);
    control.setSuppressErrorMsgs(false);
    // A close asked for meanwhile ended the open (or the magnifier's): the window goes as asked.
    const bool closedMeanwhile = window->closeDuringOpen();

    if (!opened || closedMeanwhile) {
        const int code = control.ErrorCode();
        const QString message = control.ErrorReason();
        progress.close();
        pointer.restore();
        window->UnloadWindow();
        arrangement.restore();
        // The user's own Cancel or close needs no message.
        if (!closedMeanwhile && !shellState.LoginAbandoned && code != CViewportCtrl::kErrorOpenCancelled)
            frame.dialogs().message(
                OpenFailureText(code, shell::StripAuthToken(request.imagePath), shell::StripAuthToken(message)),
                ui::MsgButtons::Ok, ui::MsgIcon::Critical);
        return nullptr;
    }

    ImageWindow* result = nullptr;
    const com::HResult hr = finishWindow(frame, *window, request, progress, pointer, result);
    if (stepError)
        *stepError = hr;
    return result;
}

} // namespace imagewindow
