#include "zeltobjects/host/cViewReadAhead.h"

#include "client/cKov.h"

#include <cstdint>

cViewReadAhead::~cViewReadAhead()
{
    wait();
    reader_.reset();
}

void cViewReadAhead::wait()
{
    if (thread_.joinable())
        thread_.join();
}

void cViewReadAhead::start(const cKov& source, int viewX, int viewY, int x, int y, int width, int height)
{
    wait();
    if (!reader_) {
        reader_ = std::make_unique<cKov>(source);
        if (!reader_->IsOpen()) {
            reader_.reset();
            return;
        }
    }
    reader_->SetView(viewX, viewY, source.GetViewWidth(), source.GetViewHeight(), source.GetZoom(), source.GetZoomY(),
                     source.GetFocus(), source.GetMotion());
    cKov* reader = reader_.get();
    thread_ = std::thread([reader, x, y, width, height] {
        try {
            std::unique_ptr<uint8_t[]> pixels;
            reader->GetViewBitmap(pixels, x, y, width, height, false, true);
        } catch (...) {
            // Only a head start: the walk reads the view itself in any case.
        }
    });
}
