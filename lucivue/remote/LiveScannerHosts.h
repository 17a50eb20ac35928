/*
 * Adapts the live scanner window to the two host interfaces by forwarding each call to the window.
 * The adapters keep only a reference to it, so values are read at the time of the call and follow
 * a changed login, port or camera mode at once. The window builds them on first use and must
 * outlive them.
 */
#pragma once
// What the live scanner window gives the units it hands work to: opening a scan's image set
// (its scanner login and image-server settings, on top of the program's part) and the Z-stack
// capture (its tiles, camera modes, texts, status line and controller).
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include "remote/ControllerHost.h"
#include "remote/LiveScannerWindow.h"
#include "remote/ScanImageSet.h"
#include "remote/SlideTile.h"
#include "remote/ZStackCapture.h"

namespace remote {

// The window's part of opening an image set: its scanner login and image-server settings.
class LiveScannerWindow::ImageSetHost : public ProgramScanImageSetHost {
public:
    explicit ImageSetHost(LiveScannerWindow& window) : ProgramScanImageSetHost(window.frame()), window_(window) {}

    QString ScannerUserName() const override { return window_.ScannerUserName(); }
    QString ScannerPassword() const override { return window_.ScannerPassword(); }
    QString ScannerToken() const override { return window_.ScannerToken(); }
    QString QuenmarHost() const override { return window_.module().QuenmarHost.trimmed(); }
    // Text that is not a port from 1 to 65535 becomes 0 here, since the interface has no way to
    // say "none".
    int32_t QuenmarPort() const override { return ScannerPort(window_.module().QuenmarPort).value_or(0); }
    // The flag is not used: controlBusy asks the controller, the live window and the image set
    // afresh, as one may still wait when another has ended.
    void RequestWaiting(bool) override { window_.controlBusy(); }

private:
    LiveScannerWindow& window_;
};

class LiveScannerWindow::ZStackWindowHost : public ZStackHost {
public:
    explicit ZStackWindowHost(LiveScannerWindow& window) : window_(window) {}

    QString AutoLoaderType() const override { return window_.AutoLoaderType; }
    int16_t SlideCursorIndex() const override { return window_.SlideCursorIndex; }
    // An index without a tile answers with an empty id, the same answer as for a slide without a
    // scan.
    QString tileKvdId(int16_t index) const override
    {
        const Slide* t = window_.tile(index);
        return t ? t->KvdId() : QString();
    }
    void SetSlideCursor(int16_t index) override { window_.SetSlideCursor(index); }
    QString MakeQuenmarImageUrl(const QString& imageId) const override { return window_.MakeQuenmarImageUrl(imageId); }
    QString ImageIdFromUrl(const QString& url) const override { return remote::ImageIdFromUrl(url); }
    QString cameraModeText() const override { return window_.cmbCameraModes->currentText(); }
    QSize cameraModeSize() const override { return window_.selectedCameraMode(); }
    QString zStackDepthText() const override { return window_.txtZStackDepth->text(); }
    QString zStackFrameCountText() const override { return window_.txtZStackFrameCount->text(); }
    // Read from the state object taken at the connect; a failed read gives an empty text.
    QString CurrentActivity() const override
    {
        const auto r = lateGet(window_.State, "CurrentActivity");
        return com::FAILED(r.hr) ? QString() : r.value.toString();
    }
    void setStatusLine(const QString& text) override { window_.setStatus(text); }
    void SetButtons(bool enabled) override { window_.SetButtons(enabled); }
    void setBusyCursor(bool busy) override { window_.setCursorBusy(busy); }
    void processEvents() override { QCoreApplication::processEvents(); }
    com::IDispatchable* controller() override { return window_.Controller().dispatch(); }
    void showErrorDialog(const QString& prefix, com::IDispatchable& result, bool modal) override
    {
        // The window's dialog takes a counted pointer, so the plain reference is wrapped for the
        // call.
        window_.showErrorDialog(prefix, com::DispatchPtr(&result), modal);
    }

private:
    LiveScannerWindow& window_;
};

} // namespace remote
