#pragma once
// The frame's region-extraction neighbour: loads the extraction window when it is first shown
// and answers for it (not loaded: no selection, no job, minimum sizes 0).
#include <QPointer>

#include "imagewindow/Neighbours.h"
#include "remote/ExtractWindow.h"

namespace mainframe {
class MainFrame;
}

namespace remote {

class ExtractWindowHost : public imagewindow::ExtractWindowApi {
public:
    explicit ExtractWindowHost(mainframe::MainFrame& frame);
    ~ExtractWindowHost() override;

    bool isLoaded() const override { return !window_.isNull(); }
    bool bImageExtractAct() const override { return window_ && window_->bImageExtractAct; }
    bool bImageExtractSel() const override { return selecting_ || (window_ && window_->bImageExtractSel); }
    // Loads the window (hidden until DoExtract shows it).
    void show() override;
    void setImageExtractSel(bool on) override;
    int32_t MinWidth() const override { return window_ ? window_->MinWidth : 0; }
    int32_t MinHeight() const override { return window_ ? window_->MinHeight : 0; }
    void DoExtract(int32_t left, int32_t right, int32_t top, int32_t bottom) override;
    void unload() override;

    ExtractWindow* window() const { return window_; }

private:
    mainframe::MainFrame& frame_;
    QPointer<ExtractWindow> window_;
    bool selecting_ = false; // the tool was chosen before the window was loaded
};

} // namespace remote
