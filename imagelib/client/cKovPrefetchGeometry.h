#pragma once
// The geometry of one prefetch pass, as plain functions of numbers: the view rectangle turned
// into image orientation, a level's rectangle and ring centre, the rings of tiles that grow
// around the prefetch anchor, and the prefetch region that the motion code widens the view to.
// Every conversion to an integer truncates toward zero (clamped to the int range).
namespace prefetch {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

// A level's part of a region, in that level's pixels, and the centre the rings grow around.
struct LevelGeometry {
    int x0 = 0;
    int y0 = 0;
    int w0 = 0;
    int h0 = 0;
    int cx = 0;
    int cy = 0;
};

// How far the prefetch region reaches beyond the view, in tiles.
constexpr int kPrefetchTiles = 10;

int truncate(double value);

// The view rectangle (zoomed pixels, display orientation) in image orientation; sw, sh: the
// zoomed size of the image region in image orientation. Orientations outside 0..7 map as 0.
Rect viewToImage(const Rect& view, int transform, int sw, int sh);

// The rectangle of `region` (zoomed pixels, image orientation) at a level whose pixels are
// sx, sy zoomed pixels wide and high, and the ring centre of the anchor (zoomed pixels).
LevelGeometry levelGeometry(const Rect& region, double sx, double sy, int anchorX, int anchorY);

// Ring m (1, 2, ...): the square of 2m - 1 tiles (tw x th) round the centre, clipped to the
// level rectangle; it holds the inner rings too.
Rect ring(const LevelGeometry& level, int m, int tw, int th);
// True when the ring covers the whole level rectangle (the ring loop ends).
bool ringCovers(const LevelGeometry& level, const Rect& ring);
// A ring number by which the rings have certainly covered the level rectangle: a bound for
// the ring loop when the centre lies far outside it.
int ringLimit(const LevelGeometry& level, int tw, int th);

// The view region (image orientation) widened by kPrefetchTiles tiles on the sides that the
// motion code (0..12; others as 0) picks, moved or wrapped to stay within the zoomed input
// region of iw x ih pixels.
Rect prefetchRegion(const Rect& view, int motion, int tw, int th, double iw, double ih);

} // namespace prefetch
