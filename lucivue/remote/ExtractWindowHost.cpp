#include "remote/ExtractWindowHost.h"

#include "mainframe/MainFrame.h"

namespace remote {

ExtractWindowHost::ExtractWindowHost(mainframe::MainFrame& frame) : frame_(frame) {}

ExtractWindowHost::~ExtractWindowHost()
{
    // The frame is being taken down: the window goes without its close handling.
    delete window_.data();
}

void ExtractWindowHost::show()
{
    if (!window_) {
        window_ = new ExtractWindow(frame_);
        window_->setAttribute(Qt::WA_DeleteOnClose, true);
        window_->bImageExtractSel = selecting_;
    }
}

void ExtractWindowHost::unload()
{
    if (window_)
        window_->close();
}

void ExtractWindowHost::setImageExtractSel(bool on)
{
    selecting_ = on;
    if (window_)
        window_->bImageExtractSel = on;
}

void ExtractWindowHost::DoExtract(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    show();
    selecting_ = false;
    window_->DoExtract(left, right, top, bottom);
}

} // namespace remote
