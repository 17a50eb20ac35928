// The commands of the live scanner window and what happens to their results: choosing the
// slide under the scanner, refreshing the slide snapshots, quick and high-resolution scans of
// the current slide and opening an existing scan. Each command is sent without waiting; the
// command group stays disabled until its result event arrives.
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/WaitCursor.h"
#include "remote/ConferenceTexts.h"
#include "remote/ControllerHost.h"
#include "remote/LiveScannerWindow.h"
#include "remote/RevisitMsgBox.h"
#include "remote/LiveScannerHosts.h"
#include "remote/SlideTile.h"
#include "shell/ErrorBox.h"
#include "shell/ShellUtils.h"

namespace remote {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int16_t kScan = 6;
constexpr int16_t kOpen = 7;

// The picture comes back through the third argument, which the late-bound call fills in args. A
// failed call gives a null image, so the tile simply shows no picture.
QImage pictureAt(const com::DispatchPtr& result, const char* name, int rack, int slide)
{
    std::vector<QVariant> args{rack, slide, QImage()};
    if (com::FAILED(lateCall(result, name, args)))
        return {};
    return args[2].value<QImage>();
}

} // namespace

// The set is built on its host, so the host is made first. Both are made once, on first use, and
// later calls return the same set.
ScanImageSet& LiveScannerWindow::imageSet()
{
    if (!imageSet_) {
        imageSetHost_ = std::make_unique<ImageSetHost>(*this);
        imageSet_ = std::make_unique<ScanImageSet>(*imageSetHost_);
    }
    return *imageSet_;
}

void LiveScannerWindow::setViewerProgram(const QString& program)
{
    // Called for its side effect: before the first use imageSetHost_ is still null, and the next
    // line would have nothing to talk to.
    imageSet();
    imageSetHost_->setViewerProgram(program);
}

ZStackCapture& LiveScannerWindow::zStack()
{
    if (!zStack_) {
        zStackHost_ = std::make_unique<ZStackWindowHost>(*this);
        zStack_ = std::make_unique<ZStackCapture>(*zStackHost_, frame_);
    }
    return *zStack_;
}

void LiveScannerWindow::cmdCaptureZStack_Click()
{
    zStack().capture();
}

void LiveScannerWindow::OpenScanFromImageSet(const QString& url)
{
    imageSet().OpenScanFromImageSet(url);
}

// The prefix arrives with its bracket open, as in "QuickSnap Failed (StatCode=", and is closed
// here after the code. A modal box is deleted here; the other kind outlives this call and deletes
// itself when it is closed.
void LiveScannerWindow::showErrorDialog(const QString& prefix, const com::DispatchPtr& result, bool modal)
{
    const int32_t code = lateGet(result, "StatCode").value.toInt();
    const int count = lateGet(result, "ErrorCount").value.toInt();
    QString lines;
    // The service hands out its error lines one at a time, counted from 0; each is put after a
    // line break, so a count of 0 leaves the list empty.
    for (int i = 0; i < count; ++i) {
        std::vector<QVariant> args{i, QString()};
        lateCall(result, "GetErrorLine", args);
        lines += kCrLf + args[1].toString();
    }
    auto* box = new shell::ErrorBox(this);
    // A code of zero or more gets a blank where a minus sign would stand: 5 reads "(StatCode= 5)"
    // and -104 reads "(StatCode=-104)".
    box->setError(prefix + (code >= 0 ? QStringLiteral(" ") : QString()) + QString::number(code) + u')');
    box->setErrors(lines);
    if (modal) {
        frame_.dialogs().execDialog(*box);
        delete box;
        return;
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// ---- Choosing a slide ----

void LiveScannerWindow::Slide_SlideClick(int index)
{
    Slide* t = tile(index);
    if (!t)
        return;
    setCursorBusy(true);
    int32_t stat = 0;
    // The scanner is asked first, with rack 1, and the marker moves only after it has accepted the
    // slide. On a refusal SlideCursorIndex keeps its former value, and message() takes the wait
    // cursor away before its box appears.
    const com::HResult hr = controller_->SetCurrentSlide(1, index, stat);
    if (com::FAILED(hr) || stat != 0) {
        message(QStringLiteral("Unable to set current slide.  Tessaron may be busy."), ui::MsgIcon::Critical);
        return;
    }
    setCursorBusy(false);
    SetSlideCursor(int16_t(index));
    if (t->KvdId().isEmpty())
        return;
    // A tile with an id has a scan; if a window already shows that address it is brought to the
    // front. Nothing is opened by a single click.
    if (QWidget* open = shell::FindImageWindow(MakeQuenmarImageUrl(t->KvdId()))) {
        if (auto* window = qobject_cast<imagewindow::ImageWindow*>(open))
            window->bringToFront();
        else
            open->raise();
    }
}

void LiveScannerWindow::Slide_SlideDblClick(int index)
{
    // The click runs first because it sets SlideCursorIndex, which is how the quick scan finds its
    // tile.
    Slide_SlideClick(index);
    cmdRevisitQuickScan_Click();
}

// ---- Snapshots ----

void LiveScannerWindow::cmdQuickSnap_Click()
{
    // The commands go off before the request is sent and come back in
    // Controller_QuickSnapReceived, or just below when sending fails.
    SetButtons(false);
    setCursorBusy(true);
    com::DispatchPtr none;
    if (com::FAILED(controller_->QuickSnap2(false, macroSnapWidth_, labelSnapWidth_, none))) {
        // Nothing was sent: no result will come to give the commands back.
        SetButtons(true);
        communicationError();
    }
}

void LiveScannerWindow::Controller_QuickSnapReceived(bool, const com::DispatchPtr& result)
{
    // The commands come back before the result is looked at, so a missing or failed result cannot
    // leave them disabled.
    SetButtons(true);
    if (!result) {
        message(QStringLiteral("QuickSnap failed.  Invalid interface pointer returned."), ui::MsgIcon::Critical);
        return;
    }
    if (lateGet(result, "StatCode").value.toInt() != 0) {
        setCursorBusy(false);
        showErrorDialog(QStringLiteral("QuickSnap Failed (StatCode="), result, true);
        return;
    }
    // All tiles are emptied first: without a tray only tile 1 is filled again, and the others
    // would otherwise keep their old pictures.
    for (int i = 1; i <= kTiles; ++i)
        clearTile(i);
    // Without a tray the single slide is asked for as rack 0, slide 1; with one, the pictures are
    // those of rack 1, slide by slide.
    if (AutoLoaderType != QLatin1String("Tray")) {
        tile(1)->setMacroImage(pictureAt(result, "GetMacroImage", 0, 1));
        tile(1)->setLabelImage(pictureAt(result, "GetLabelImage", 0, 1));
    } else {
        for (int i = 1; i <= kTiles; ++i) {
            tile(i)->setMacroImage(pictureAt(result, "GetMacroImage", 1, i));
            tile(i)->setLabelImage(pictureAt(result, "GetLabelImage", 1, i));
        }
    }
    setCursorBusy(false);
}

// ---- Quick and high-resolution scans ----

void LiveScannerWindow::cmdRevisitQuickScan_Click()
{
    scanCommand(true);
}

void LiveScannerWindow::cmdRevisitDigitalSlide_Click()
{
    scanCommand(false);
}

// Works on the tile under the cursor. A tile with an id is offered a rescan or its existing scan;
// one without asks for a plain confirmation. The command is then sent, and its result arrives
// later in scanReceived.
void LiveScannerWindow::scanCommand(bool quick)
{
    Slide* t = tile(SlideCursorIndex);
    if (!t)
        return;
    if (!t->KvdId().isEmpty()) {
        const int16_t answer = RevisitMsgBox(
            this,
            QStringLiteral("The slide appears to have been scanned already.  Would you like to rescan the slide or open "
                           "the existing scan?  Press 'Scan' to rescan or 'Open' to open the existing scan."),
            QStringLiteral("Scan"), QStringLiteral("Open"), QString(), frame_.shellState());
        // Pending events, such as repaints where the box stood, are served before the next step
        // starts.
        QCoreApplication::processEvents();
        if (answer == kOpen) {
            OpenExistingScan();
            return;
        }
        // Any answer but the two buttons' codes, such as closing the box, leaves without sending a
        // command.
        if (answer != kScan)
            return;
    } else {
        const QString question =
            quick ? QStringLiteral("The current slide has not been scanned.  Would you like to perform a low-res scan now?")
                  : QStringLiteral("The current slide does not have a hi-res scan.  Would you like to perform a hi-res "
                                   "scan now?");
        const ui::MsgResult answer =
            frame_.dialogs().message(question, ui::MsgButtons::OkCancel, ui::MsgIcon::Information);
        QCoreApplication::processEvents();
        if (answer != ui::MsgResult::Ok)
            return;
    }
    com::DispatchPtr none;
    com::HResult hr;
    if (quick) {
        // The focus panel is hidden for the length of a quick scan. It comes back in
        // Controller_QuickScanReceived, or below when the command could not be sent.
        if (live_)
            live_->setFocusPanelVisible(false);
        SetButtons(false);
        hr = controller_->QuickScan(false, none);
    } else {
        SetButtons(false);
        hr = controller_->AutoscanSingle(1, 7, false, false, none);
    }
    if (com::FAILED(hr)) {
        // Nothing was sent: no result will come to give the commands back.
        SetButtons(true);
        if (quick && live_)
            live_->setFocusPanelVisible(true);
        communicationError();
    }
}

void LiveScannerWindow::openScanAddress(const QString& address)
{
    shell::OpenImageRequest request;
    request.imagePath = address;
    request.centerX = -1;
    request.centerY = -1;
    request.zoom = -1;
    request.focus = 0;
    request.windowState = 2;
    frame_.OpenImageWindow(request);
}

void LiveScannerWindow::OpenExistingScan()
{
    Slide* t = tile(SlideCursorIndex);
    if (!t)
        return;
    // The version code is major times 1000 plus minor, so this branch begins at 10.0: "10.2" gives
    // 10002, while "9.5" gives 9005 and is opened by its image id.
    if (versionCode_ > 9999) {
        OpenScanFromImageSet(t->URL());
        return;
    }
    const QString address = MakeQuenmarImageUrl(t->KvdId());
    if (QWidget* open = shell::FindImageWindow(address)) {
        if (auto* window = qobject_cast<imagewindow::ImageWindow*>(open))
            window->bringToFront();
        else
            open->raise();
        frame_.dialogs().message(QStringLiteral("The specified slide is already open."), ui::MsgButtons::Ok,
                                 ui::MsgIcon::Exclamation);
        return;
    }
    openScanAddress(address);
}

void LiveScannerWindow::Controller_AutoscanReceived(bool orig, const com::DispatchPtr& result)
{
    scanReceived(orig, result, QStringLiteral("AutoScan Failed (StatCode="));
}

void LiveScannerWindow::Controller_QuickScanReceived(bool orig, const com::DispatchPtr& result)
{
    // The panel returns before the result is judged, so it is back after a failed quick scan too.
    if (live_)
        live_->setFocusPanelVisible(true);
    scanReceived(orig, result, QStringLiteral("QuickScan Failed (StatCode="));
}

void LiveScannerWindow::scanReceived(bool orig, const com::DispatchPtr& result, const QString& prefix)
{
    if (!result)
        return;
    SetButtons(true);
    if (lateGet(result, "StatCode").value.toInt() != 0) {
        showErrorDialog(prefix, result, false);
        return;
    }
    // The result goes to the tile the cursor marks when the event arrives; the tile is not
    // remembered from the time of the command.
    Slide* t = tile(SlideCursorIndex);
    if (!t)
        return;
    // The one address fills both fields: the id cut from it marks the tile as scanned and serves
    // older services, the whole address serves the image set.
    const QString url = lateGet(result, "QuenmarURL").value.toString();
    t->setStatus(QStringLiteral("Scanned"));
    t->setKvdId(ImageIdFromUrl(url));
    t->setURL(url);
    // Other viewers of the same scanner follow the tiles but open nothing.
    if (!orig)
        return;
    // The wait cursor lasts until this function is left, so it covers the opening of the image.
    ui::WaitCursor wait;
    if (versionCode_ > 9999)
        OpenScanFromImageSet(t->URL());
    else
        openScanAddress(MakeQuenmarImageUrl(t->KvdId()));
}

} // namespace remote
