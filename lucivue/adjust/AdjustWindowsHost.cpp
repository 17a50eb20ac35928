#include "adjust/AdjustWindowsHost.h"

#include "adjust/AdjustWindow.h"
#include "adjust/FalseColorWindow.h"
#include "mainframe/MainFrame.h"

namespace adjust {

namespace {

template <typename W>
void unloadWindow(QPointer<W>& window)
{
    if (!window)
        return;
    // The close stores the window's place; the deletion is at once so "loaded" ends now.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->close();
    delete window.data();
}

} // namespace

AdjustWindowsHost::AdjustWindowsHost(mainframe::MainFrame& frame) : frame_(frame) {}

AdjustWindowsHost::~AdjustWindowsHost()
{
    unloadWindow(adjust_);
    unloadWindow(falseColor_);
}

void AdjustWindowsHost::showAdjust()
{
    if (!adjust_)
        adjust_ = new AdjustWindow(frame_, imageChoice_);
    adjust_->show();
    adjust_->raise();
}

void AdjustWindowsHost::showFalseColor()
{
    if (!falseColor_)
        falseColor_ = new FalseColorWindow(frame_);
    falseColor_->show();
    falseColor_->raise();
}

bool AdjustWindowsHost::adjustLoaded() const
{
    return !adjust_.isNull();
}

bool AdjustWindowsHost::adjustVisible() const
{
    return adjust_ && adjust_->isVisible();
}

void AdjustWindowsHost::setAdjustEnabled(bool enabled)
{
    if (adjust_)
        adjust_->setEnabled(enabled);
}

void AdjustWindowsHost::unloadAdjust()
{
    unloadWindow(adjust_);
}

void AdjustWindowsHost::SetGammaObjects(gamma& GammaImage, gamma& GammaZStack)
{
    if (adjust_)
        adjust_->SetGammaObjects(GammaImage, GammaZStack);
}

bool AdjustWindowsHost::falseColorLoaded() const
{
    return !falseColor_.isNull();
}

void AdjustWindowsHost::falseColorUpdateState()
{
    if (falseColor_)
        falseColor_->UpdateState();
}

void AdjustWindowsHost::unloadFalseColor()
{
    unloadWindow(falseColor_);
}

} // namespace adjust
