#include "adjust/AdjustWindowsHost.h"

#include "adjust/AdjustWindow.h"
#include "adjust/FalseColorWindow.h"
#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"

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
    // The frame is being taken down (its menus may be gone already): the windows go without
    // their close handling.
    delete adjust_.data();
    delete falseColor_.data();
    delete quality_.data();
    delete fuse_.data();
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

void AdjustWindowsHost::showQuality()
{
    if (!quality_)
        quality_ = new QualityWindow(frame_);
    quality_->show();
    quality_->raise();
}

bool AdjustWindowsHost::qualityLoaded() const
{
    return !quality_.isNull();
}

bool AdjustWindowsHost::qualityVisible() const
{
    return quality_ && quality_->isVisible();
}

void AdjustWindowsHost::hideQuality()
{
    if (quality_)
        quality_->hide();
}

void AdjustWindowsHost::qualityUpdateState()
{
    if (quality_)
        quality_->UpdateState();
}

void AdjustWindowsHost::qualitySetChanged()
{
    if (quality_)
        quality_->SetChanged();
}

void AdjustWindowsHost::unloadQuality()
{
    unloadWindow(quality_);
}

bool AdjustWindowsHost::fuseLoaded() const
{
    return !fuse_.isNull();
}

bool AdjustWindowsHost::fuseVisible() const
{
    return fuse_ && fuse_->isVisible();
}

void AdjustWindowsHost::showFuse()
{
    if (!fuse_)
        fuse_ = new FuseWindow(frame_);
    // A window whose members could not be read has told the user why and goes again.
    if (!fuse_->loaded()) {
        unloadWindow(fuse_);
        return;
    }
    fuse_->show();
    fuse_->raise();
}

void AdjustWindowsHost::fuseUpdateState(bool bLoading)
{
    if (!fuse_)
        return;
    fuse_->UpdateState(bLoading);
    if (!fuse_->loaded())
        unloadWindow(fuse_);
}

void AdjustWindowsHost::fuseViewChanged()
{
    if (fuse_)
        fuse_->ViewChanged();
}

void AdjustWindowsHost::SendSaveViewSet()
{
    if (fuse_) {
        fuse_->SendSaveViewSet();
        return;
    }
    // The fused image keeps its settings whether or not its window is open: an analysis must
    // read it as the user adjusted it either way.
    if (imagewindow::ImageWindow* window = frame_.ActiveForm()) {
        QString none;
        window->control().DoFuseCmd(QStringLiteral("SaveViewSet"), none);
    }
}

QString AdjustWindowsHost::SetAdjustmentsXML(imagewindow::ImageWindow& window) const
{
    if (!window.control().IsFused())
        return {};
    // An open window keeps the text it last built as its own.
    if (fuse_ && frame_.ActiveForm() == &window)
        return fuse_->SetAdjustmentsXML();
    return fuse::SetAdjustmentsText(window.fuseSet);
}

void AdjustWindowsHost::unloadFuse()
{
    unloadWindow(fuse_);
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
