#pragma once
// The frame's adjustment-window neighbour: loads the image adjustments, false colour, image
// quality and fusion windows on demand, answers whether they are loaded and passes the image
// windows' calls on to them.
#include <cstdint>

#include <QPointer>

#include "adjust/AdjustWindow.h"
#include "adjust/FalseColorWindow.h"
#include "adjust/FuseWindow.h"
#include "adjust/QualityWindow.h"
#include "imagewindow/Neighbours.h"

namespace mainframe {
class MainFrame;
}

namespace adjust {

class AdjustWindowsHost : public imagewindow::AdjustWindowsApi {
public:
    explicit AdjustWindowsHost(mainframe::MainFrame& frame);
    ~AdjustWindowsHost() override;

    // Shown modeless, owned by the frame; a loaded window comes to the front.
    void showAdjust() override;
    void showFalseColor() override;

    bool adjustLoaded() const override;
    bool adjustVisible() const override;
    void setAdjustEnabled(bool enabled) override;
    void unloadAdjust() override;
    void SetGammaObjects(gamma& GammaImage, gamma& GammaZStack) override;
    void showQuality() override;
    bool qualityLoaded() const override;
    bool qualityVisible() const override;
    void hideQuality() override;
    void qualityUpdateState() override;
    void qualitySetChanged() override;
    void unloadQuality() override;
    bool fuseLoaded() const override;
    bool fuseVisible() const override;
    void showFuse() override;
    void fuseUpdateState(bool bLoading) override;
    void fuseViewChanged() override;
    void SendSaveViewSet() override;
    void unloadFuse() override;
    bool falseColorLoaded() const override;
    void falseColorUpdateState() override;
    void unloadFalseColor() override;

    AdjustWindow* adjustWindow() const { return adjust_; }
    FalseColorWindow* falseColorWindow() const { return falseColor_; }
    FuseWindow* fuseWindow() const { return fuse_; }
    // The "SetAdjustments" text of a fused image window's channels, empty for an image that is
    // not fused. The channels live in the window, so the text holds every adjustment made
    // whether or not the fusion window is still open.
    QString SetAdjustmentsXML(imagewindow::ImageWindow& window) const;
    QualityWindow* qualityWindow() const { return quality_; }

private:
    mainframe::MainFrame& frame_;
    int16_t imageChoice_ = 0; // main image (0) or z-stack images (1), while the program runs
    QPointer<AdjustWindow> adjust_;
    QPointer<FalseColorWindow> falseColor_;
    QPointer<FuseWindow> fuse_;
    QPointer<QualityWindow> quality_;
};

} // namespace adjust
