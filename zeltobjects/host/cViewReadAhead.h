#pragma once
// Reads the next view of an analysis walk while the plug-ins analyse the current one: a copy of
// the run's image client, on the same file cache, composes that view on a thread of its own and
// drops the pixels, so that the tiles it needs are decoded and cached when the walk gets there.
// The walk's own read never waits for it: tiles the read-ahead is still decoding are taken
// over by the cache's reader protocol.
#include <memory>
#include <thread>

class cKov;

class cViewReadAhead {
public:
    cViewReadAhead() = default;
    // Joins the read in progress and drops the copy.
    ~cViewReadAhead();
    cViewReadAhead(const cViewReadAhead&) = delete;
    cViewReadAhead& operator=(const cViewReadAhead&) = delete;

    // Joins the previous read, then reads the rectangle (x, y, width, height) of the view whose
    // origin is (viewX, viewY), at `source`'s view size, zoom and focus, through the copy (made
    // from `source` on the first call; the source must outlive this object). Called on the
    // thread that uses `source`.
    void start(const cKov& source, int viewX, int viewY, int x, int y, int width, int height);
    // Joins the read in progress.
    void wait();

private:
    std::unique_ptr<cKov> reader_;
    std::thread thread_;
};
