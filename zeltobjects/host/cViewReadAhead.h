#pragma once
// Reads the next view of an analysis walk while the plug-ins analyse the current one: a copy of
// the run's image client, on the same file cache, composes that view on a thread of its own, so
// that its tiles are decoded and cached when the walk gets there, and keeps the pixels, which
// the walk takes instead of composing the view a second time. The walk's own read never waits
// for tiles: those the read-ahead is still decoding are taken over by the cache's reader
// protocol. Asked to, it also keeps a second copy of the pixels as read, which the walk would
// otherwise make itself before the plug-ins paint into the view.
//
// The reads run on one thread, started with the first and kept until the object goes: a thread
// started for every view would first have to be scheduled, which on a busy machine took longer
// than the read itself.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Thread.h"

class cKov;

class cViewReadAhead {
public:
    cViewReadAhead() = default;
    // Waits for the read in progress, then ends the thread.
    ~cViewReadAhead();
    cViewReadAhead(const cViewReadAhead&) = delete;
    cViewReadAhead& operator=(const cViewReadAhead&) = delete;

    // Waits for the previous read, then reads the rectangle (x, y, width, height) of the view whose
    // origin is (viewX, viewY), at `source`'s view size, zoom and focus, through the copy (made
    // from `source` on the first call; the source must outlive this object). Called on the
    // thread that uses `source`.
    // keepCopy: also copy the pixels as read, for takeCopy().
    void start(const cKov& source, int viewX, int viewY, int x, int y, int width, int height, bool keepCopy = false);
    // When the read started last is of the rectangle asked for now, at `source`'s current view
    // size, zoom and focus: waits for it and hands over its pixels (24-bit, as GetViewBitmap
    // gives them), once. Otherwise null at once, the read going on.
    std::unique_ptr<uint8_t[]> take(const cKov& source, int viewX, int viewY, int x, int y, int width, int height);
    // Whether a read of that rectangle was started and its pixels are not taken yet.
    bool isReading(const cKov& source, int viewX, int viewY, int x, int y, int width, int height) const;
    // After a take() that gave pixels: the copy of them, swapped into `buffer` (whose old
    // storage the next copy reuses) when one was kept and holds `bytes` bytes; else false.
    bool takeCopy(std::unique_ptr<uint8_t[]>& buffer, size_t& bufferBytes, size_t bytes);
    // Waits for the read in progress.
    void wait();

private:
    struct Request {
        int viewX = 0, viewY = 0, x = 0, y = 0, width = 0, height = 0, viewWidth = 0, viewHeight = 0;
        double zoomX = 0.0, zoomY = 0.0, focus = 0.0;
        bool operator==(const Request&) const = default;
    };
    struct Rectangle {
        int x = 0, y = 0, width = 0, height = 0;
        size_t copyBytes = 0; // 0: no copy kept
    };
    static Request requestOf(const cKov& source, int viewX, int viewY, int x, int y, int width, int height);
    void threadMain();
    // On the thread: reads the rectangle through the reader, keeps the pixels and their copy.
    void read(const Rectangle& rectangle);

    std::unique_ptr<cKov> reader_;
    platform::Thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_; // a read was asked for, or the thread is to end
    std::condition_variable done_; // the read asked for has ended
    bool reading_ = false;
    bool stop_ = false;
    Rectangle rectangle_;
    Request request_;
    bool started_ = false; // a read of request_ was started and not taken
    std::unique_ptr<uint8_t[]> pixels_;
    std::unique_ptr<uint8_t[]> copy_;
    size_t copyBytes_ = 0;
    bool copied_ = false;
};
