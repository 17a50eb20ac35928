#include "zeltobjects/host/cViewReadAhead.h"

#include "client/cKov.h"

#include <cstring>
#include <new>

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

void cViewReadAhead::start(const cKov& source, int viewX, int viewY, int x, int y, int width, int height,
                           bool keepCopy)
{
    wait();
    pixels_.reset();
    copied_ = false;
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
    const size_t bytes = keepCopy && width > 0 && height > 0 ? size_t(width) * size_t(height) * 3 : 0;
    thread_ = std::thread([this, reader, x, y, width, height, bytes] {
        try {
            std::unique_ptr<uint8_t[]> read;
            if (!reader->GetViewBitmap(read, x, y, width, height, false, true) || !read)
                return;
            if (bytes > 0) {
                if (copyBytes_ != bytes) {
                    copy_.reset(new (std::nothrow) uint8_t[bytes]);
                    copyBytes_ = copy_ ? bytes : 0;
                }
                if (copy_) {
                    std::memcpy(copy_.get(), read.get(), bytes);
                    copied_ = true;
                }
            }
            pixels_ = std::move(read);
        } catch (...) {
            // Only a head start: the walk reads the view itself when nothing is here.
        }
    });
}

bool cViewReadAhead::takeCopy(std::unique_ptr<uint8_t[]>& buffer, size_t& bufferBytes, size_t bytes)
{
    wait();
    if (!copied_ || copyBytes_ != bytes)
        return false;
    copied_ = false;
    std::swap(buffer, copy_);
    std::swap(bufferBytes, copyBytes_);
    return true;
}

std::unique_ptr<uint8_t[]> cViewReadAhead::take(const cKov& source, int viewX, int viewY, int x, int y, int width,
                                                int height)
{
    wait();
    if (!pixels_ || !(request_ == requestOf(source, viewX, viewY, x, y, width, height)))
        return nullptr;
    return std::move(pixels_);
}
