/*
 * Runs one view read at a time on a worker thread and hands the pixels back to the caller. start()
 * records the request and sets reading_, the worker fills pixels_ and perhaps copy_, and take()
 * followed by takeCopy() collects them. The reader and the buffers carry no lock of their own: the
 * worker uses them only while reading_ is true, and the caller only after wait() has seen it
 * false.
 */
#include "zeltobjects/host/cViewReadAhead.h"

#include "client/cKov.h"

#include <cstring>
#include <new>

cViewReadAhead::~cViewReadAhead()
{
    {
        std::unique_lock<std::mutex> hold(mutex_);
        done_.wait(hold, [this] { return !reading_; });
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    reader_.reset();
}

void cViewReadAhead::wait()
{
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return !reading_; });
}

void cViewReadAhead::threadMain()
{
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return stop_ || reading_; });
        if (stop_)
            return;
        const Rectangle rectangle = rectangle_;
        // The mutex is free during the read, so callers block on done_ instead; clearing reading_
        // under the mutex afterwards makes the finished buffers visible to them.
        hold.unlock();
        read(rectangle);
        hold.lock();
        reading_ = false;
        done_.notify_all();
    }
}

void cViewReadAhead::read(const Rectangle& r)
{
    try {
        std::unique_ptr<uint8_t[]> read;
        // On failure pixels_ stays null, as start() left it, and take() returns null.
        if (!reader_->GetViewBitmap(read, r.x, r.y, r.width, r.height, false, true) || !read)
            return;
        if (r.copyBytes > 0) {
            if (copyBytes_ != r.copyBytes) {
                // Storage of the right size is reused. A failed allocation costs only the copy, as
                // nothrow lets the pixels still be kept.
                copy_.reset(new (std::nothrow) uint8_t[r.copyBytes]);
                copyBytes_ = copy_ ? r.copyBytes : 0;
            }
            if (copy_) {
                std::memcpy(copy_.get(), read.get(), r.copyBytes);
                copied_ = true;
            }
        }
        pixels_ = std::move(read);
    } catch (...) {
        // Only a head start: the walk reads the view itself when nothing is here.
    }
}

cViewReadAhead::Request cViewReadAhead::requestOf(const cKov& source, int viewX, int viewY, int x, int y, int width,
                                                  int height)
{
    // Includes the source's view settings, so a zoom or focus changed since start() no longer
    // matches.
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
    // The worker must be idle before its buffers are reset and its reader is moved to another
    // view.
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
    // Stays false if the thread cannot be created, so take() will not match this request.
    started_ = false;
    reader_->SetView(viewX, viewY, source.GetViewWidth(), source.GetViewHeight(), source.GetZoom(), source.GetZoomY(),
                     source.GetFocus(), source.GetMotion());
    // A 100 by 50 view needs 15000 bytes at three per pixel; 0 means no copy.
    const size_t bytes = keepCopy && width > 0 && height > 0 ? size_t(width) * size_t(height) * 3 : 0;
    if (!thread_.joinable()) {
        try {
            thread_ = platform::Thread(&cViewReadAhead::threadMain, this);
        } catch (...) {
            return; // no thread to spare: the walk reads its views itself
        }
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        rectangle_ = Rectangle{x, y, width, height, bytes};
        reading_ = true;
    }
    started_ = true;
    wake_.notify_one();
}

bool cViewReadAhead::takeCopy(std::unique_ptr<uint8_t[]>& buffer, size_t& bufferBytes, size_t bytes)
{
    wait();
    if (!copied_ || copyBytes_ != bytes)
        return false;
    copied_ = false;
    // The caller's old buffer and its size become the storage for the next copy, which avoids an
    // allocation while view sizes stay equal.
    std::swap(buffer, copy_);
    std::swap(bufferBytes, copyBytes_);
    return true;
}

bool cViewReadAhead::isReading(const cKov& source, int viewX, int viewY, int x, int y, int width, int height) const
{
    return started_ && request_ == requestOf(source, viewX, viewY, x, y, width, height);
}

std::unique_ptr<uint8_t[]> cViewReadAhead::take(const cKov& source, int viewX, int viewY, int x, int y, int width,
                                                int height)
{
    if (!isReading(source, viewX, viewY, x, y, width, height))
        return nullptr;
    wait();
    // A second take() of the same view gets null; copied_ is untouched, so takeCopy() still works.
    started_ = false;
    return std::move(pixels_);
}
