/*
 * Makes the live scanner window on first show and forwards questions and orders to it while it is
 * loaded. Without a window the answers are neutral (false, zero, an empty size) and the orders do
 * nothing.
 */
#include "remote/LiveScannerHost.h"

#include <QPushButton>

#include "mainframe/MainFrame.h"
#include "remote/ControllerHost.h"

namespace remote {

LiveScannerHost::LiveScannerHost(mainframe::MainFrame& frame) : frame_(frame) {}

LiveScannerHost::~LiveScannerHost()
{
    // The frame is going: the window unloads while the frame is whole.
    if (LiveScannerWindow* window = form_.data()) {
        window->Form_Unload();
        delete window;
    }
}

// A window that has unloaded but is not yet deleted counts as none, so nobody reaches its
// dismantled state and show() makes a new one.
LiveScannerWindow* LiveScannerHost::form() const
{
    LiveScannerWindow* window = form_.data();
    return window && !window->isUnloaded() ? window : nullptr;
}

bool LiveScannerHost::isLoaded() const
{
    return form() != nullptr;
}

bool LiveScannerHost::bConnected() const
{
    return form() && form()->bConnected;
}

void LiveScannerHost::show()
{
    if (!form())
        form_ = new LiveScannerWindow(frame_, module_, &frame_);
    form_->show();
    form_->raise();
}

float LiveScannerHost::LiveMPP() const
{
    return form() ? form()->LiveMPP : 0.0f;
}

QSize LiveScannerHost::selectedCameraMode() const
{
    return form() ? form()->selectedCameraMode() : QSize();
}

void LiveScannerHost::setCaptureZStackEnabled(bool enabled)
{
    if (LiveScannerWindow* window = form())
        window->cmdCaptureZStack->setEnabled(enabled);
}

void LiveScannerHost::setEnabled(bool enabled)
{
    if (LiveScannerWindow* window = form())
        window->setEnabled(enabled);
}

void LiveScannerHost::unload()
{
    // close() rather than delete: the window may put the close off until a waiting command has
    // returned.
    if (LiveScannerWindow* window = form())
        window->close();
}

void LiveScannerHost::Move(double x, double y, bool wait)
{
    LiveScannerWindow* window = form();
    if (!window)
        return;
    int32_t stat = 0;
    window->Controller().Move(float(x), float(y), wait, stat);
}

} // namespace remote
