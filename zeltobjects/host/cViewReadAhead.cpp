#include "zeltobjects/host/cViewReadAhead.h"

#include "client/cKov.h"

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

cViewReadAhead::Request cViewReadAhead::requestOf(const cKov& source, int viewX, int viewY, int x, int y, int width,
                                                  int height)
{
    return Request{viewX,
                   viewY,
                   x,
                   y,
                   width,
                   height,
                   source.GetViewWidth(),
                   source.GetViewHeight(),
                   source.GetZoom(),
                   source.GetZoomY(),
                   source.GetFocus()};
}

void cViewReadAhead::start(const cKov& source, int viewX, int viewY, int x, int y, int width, int height)
{
    wait();
    pixels_.reset();
    if (!reader_) {
        reader_ = std::make_unique<cKov>(source);
        if (!reader_->IsOpen()) {
            reader_.reset();
            return;
        }
    }
    request_ = requestOf(source, viewX, viewY, x, y, width, height);
    reader_->SetView(viewX, viewY, source.GetViewWidth(), source.GetViewHeight(), source.GetZoom(), source.GetZoomY(),
                     source.GetFocus(), source.GetMotion());
    cKov* reader = reader_.get();
    std::unique_ptr<uint8_t[]>* pixels = &pixels_;
    thread_ = std::thread([reader, pixels, x, y, width, height] {
        try {
            std::unique_ptr<uint8_t[]> read;
            if (reader->GetViewBitmap(read, x, y, width, height, false, true))
                *pixels = std::move(read);
        } catch (...) {
            // Only a head start: the walk reads the view itself when nothing is here.
        }
    });
}

std::unique_ptr<uint8_t[]> cViewReadAhead::take(const cKov& source, int viewX, int viewY, int x, int y, int width,
                                                int height)
{
    wait();
    if (!pixels_ || !(request_ == requestOf(source, viewX, viewY, x, y, width, height)))
        return nullptr;
    return std::move(pixels_);
}
