// View state of the image access client: origin, size, zoom, focus, clipping, the pyramid level
// and layers that serve them, and the prefetch anchor.
#include "client/cKov.h"

#include "client/cImageFileCache.h"
#include "file/cImageFile.h"

#include <algorithm>
#include <cmath>

namespace {

// Column and row choice (0 left/top, 1 middle, 2 right/bottom) of the anchor per motion code.
constexpr int kAnchorColumn[13] = {1, 1, 2, 2, 2, 1, 0, 0, 0, 2, 1, 0, 1};
constexpr int kAnchorRow[13] = {1, 0, 0, 1, 2, 2, 2, 1, 0, 1, 2, 1, 0};

bool isOdd(int transform) { return (transform & 1) != 0; }

// Extent of `size` base pixels at a zoom, rounded up.
int zoomedExtent(int size, double zoom) { return static_cast<int>(size * zoom + 0.99999); }

} // namespace

bool cKov::isFused() const { return imageFile != nullptr && imageFile->isFused; }

int cKov::transformedInputWidth() const { return isOdd(transform) ? inputHeight : inputWidth; }

int cKov::transformedInputHeight() const { return isOdd(transform) ? inputWidth : inputHeight; }

// Downsample of a level of a layer; the level just past the layer's count is the thumbnail.
double cKov::levelZoom(int layerIndex, int level) const
{
    if (level >= imageFile->levelsPerLayer[layerIndex])
        return imageFile->thumbnail.zoom;
    int entry = imageFile->levelEntry(layerIndex, level);
    if (entry < 0)
        return 1.0;
    return imageFile->levels[entry].zoom;
}

void cKov::resetCompletedLevels()
{
    if (!imageFile)
        return;
    int extra = imageFile->thumbnail.isPresent() ? 1 : 0;
    int layers = std::clamp(imageFile->layerCount, 0, kMaxLayers);
    for (int i = 0; i < layers; ++i)
        completedLevel[i] = imageFile->levelsPerLayer[i] + extra;
}

void cKov::UpdateView()
{
    if (!IsOpen()) {
        viewHeight = 0;
        viewWidth = 0;
        return;
    }
    int wz = zoomedExtent(transformedInputWidth(), zoomX);
    int hz = zoomedExtent(transformedInputHeight(), zoomY);

    if (viewClip == 1) {
        int x = std::max<int>(viewX, 0);
        viewWidth = std::min<int>(viewWidth, wz);
        viewX = std::min<int>(x, wz - viewWidth);
        int y = std::max<int>(viewY, 0);
        viewHeight = std::min<int>(viewHeight, hz);
        viewY = std::min<int>(y, hz - viewHeight);
    } else if (viewClip == 2) {
        viewX = std::min<int>(viewX, static_cast<int>(wz - viewWidth * 0.5));
        viewX = std::max<int>(viewX, static_cast<int>(-viewWidth * 0.5));
        viewY = std::min<int>(viewY, static_cast<int>(hz - viewHeight * 0.5));
        viewY = std::max<int>(viewY, static_cast<int>(-viewHeight * 0.5));
    }

    int code = motion;
    if (code < 0 || code > 12)
        code = 0;
    const int columns[3] = {viewX, viewX + viewWidth / 2, viewX + viewWidth};
    const int rows[3] = {viewY, viewY + viewHeight / 2, viewY + viewHeight};
    int ax = columns[kAnchorColumn[code]];
    int ay = rows[kAnchorRow[code]];

    // The anchor in stored orientation.
    double a = isOdd(transform) ? zoomY.load() : zoomX.load();
    double b = isOdd(transform) ? zoomX.load() : zoomY.load();
    int fw = zoomedExtent(regionWidth, a);
    int fh = zoomedExtent(regionHeight, b);
    int x = ax;
    int y = ay;
    switch (transform) {
    case 1: x = ay; y = fh - ax; break;
    case 2: x = fw - ax; y = fh - ay; break;
    case 3: x = fw - ay; y = ax; break;
    case 4: x = ax; y = fh - ay; break;
    case 5: x = fw - ay; y = fh - ax; break;
    case 6: x = fw - ax; y = ay; break;
    case 7: x = ay; y = ax; break;
    default: break;
    }
    anchorX = x + regionX + inputLeft;
    anchorY = y + regionY + inputTop;

    if (!cacheMru && cache && fileIndex >= 0)
        cache->refreshPriorities(fileIndex);
    WakePrefetchThreads();
}

void cKov::SetZoomXY(double zx, double zy)
{
    if (!IsOpen())
        return;
    // The whole input region never becomes smaller than one view pixel.
    int iw = std::max(transformedInputWidth(), 1);
    int ih = std::max(transformedInputHeight(), 1);
    if (!(zx >= 1.0 / iw))
        zx = 1.0 / iw;
    if (!(zy >= 1.0 / ih))
        zy = 1.0 / ih;

    // From the coarsest candidate down; the thumbnail (number n) is tried first, as the
    // coarsest level, when it can stand for the layer.
    int current = std::clamp<int>(layer, 0, kMaxLayers - 1);
    int n = imageFile->levelsPerLayer[current];
    const int e = imageFile->thumbnail.isPresent() && imageFile->depth <= 1 ? 1 : 0;
    double needX = 1.0 / zx;
    double needY = 1.0 / zy;
    int level = std::max(n - 1 + e, 0);
    for (;;) {
        double d = levelZoom(current, level);
        levelDownsample = d;
        if (level == 0)
            break;
        // This level has at least the resolution the zoom needs.
        if (d <= needX + 0.00001 && d <= needY + 0.00001)
            break;
        // The next finer one would be reduced too much: stretch this one instead.
        double finer = levelZoom(current, level - 1) / kLevelThreshold;
        if (finer < needX || finer < needY)
            break;
        --level;
    }
    // A stored level whose downsample is the one the zoom needs is read 1:1 rather than the
    // thumbnail resampled.
    if (e == 1 && level == n) {
        for (int k = n - 1; k >= 0; --k) {
            const double d = levelZoom(current, k);
            if (std::fabs(d - needX) <= 0.00001 && std::fabs(d - needY) <= 0.00001) {
                level = k;
                levelDownsample = d;
                break;
            }
        }
    }
    viewLevel = level;

    resetCompletedLevels();
    reportProgress(ComputeViewProgress());

    // Keep the view centre on the same image point.
    int w2 = viewWidth / 2;
    int h2 = viewHeight / 2;
    viewX = static_cast<int>((viewX + w2) / zoomX * zx - w2);
    viewY = static_cast<int>((viewY + h2) / zoomY * zy - h2);
    viewWidth = requestedWidth;
    viewHeight = requestedHeight;
    zoomX = zx;
    zoomY = zy;
    motion = 0;
    UpdateView();
}

void cKov::orderLayers(int depth)
{
    int count = std::clamp(imageFile->layerCount, 0, kMaxLayers);
    std::array<int, kMaxLayers> distance{};
    for (int i = 0; i < count; ++i) {
        const cImageLayer& l = imageFile->layers[i];
        int d = l.zoff - depth;
        if (d < 0)
            d = std::max(depth - l.zoff - l.depth, 0);
        distance[i] = d;
    }
    // Stable insertion sort: layers at equal distance keep their number order.
    for (int i = 0; i < count; ++i) {
        int j = i;
        while (j > 0 && distance[layerOrder[j - 1]] > distance[i])
            --j;
        for (int k = i; k > j; --k)
            layerOrder[k] = layerOrder[k - 1];
        layerOrder[j] = i;
    }
}

void cKov::SetFocus(double f)
{
    if (!IsOpen())
        return;
    f = std::clamp(f, -1.0, 1.0);
    focus = f;
    int z = static_cast<int>((f + 1.0) * focusCentre);
    int last = std::clamp(imageFile->layerCount, 1, kMaxLayers) - 1;
    const auto& layers = imageFile->layers;

    int lower = 0;
    while (lower < last && z >= layers[lower + 1].zoff)
        ++lower;
    int upper = last;
    while (upper > lower && z < layers[upper - 1].zoff + layers[upper - 1].depth)
        --upper;
    lowerLayer = lower;
    upperLayer = upper;

    if (lower == upper || focusCentre == 0.0) {
        layer = lower;
        layerDepthOffset = z - layers[lower].zoff;
        layerWeight = 1.0;
    } else {
        double pl = layers[lower].zoff / focusCentre - 1.0;
        double pu = layers[upper].zoff / focusCentre - 1.0;
        layerWeight = pu != pl ? (f - pl) / (pu - pl) : 1.0;
        layer = layerWeight >= 0.5 ? upper : lower;
    }
    orderLayers(z);
}

void cKov::SetViewXY(int x, int y)
{
    viewX = x;
    viewY = y;
    UpdateView();
}

void cKov::SetViewX(int x)
{
    viewX = x;
    UpdateView();
}

void cKov::SetViewY(int y)
{
    viewY = y;
    UpdateView();
}

void cKov::SetViewSize(int width, int height)
{
    viewWidth = requestedWidth = width;
    viewHeight = requestedHeight = height;
    UpdateView();
}

void cKov::SetMotionHint(int code)
{
    if (code >= 0 && code <= 12)
        motion = code;
    UpdateView();
}

void cKov::SetView(int x, int y, int width, int height, double zx, double zy, double f, int code)
{
    SetFocus(f);
    SetZoomXY(zx, zy);
    viewX = x;
    viewY = y;
    viewWidth = requestedWidth = width;
    viewHeight = requestedHeight = height;
    // The anchor table has 13 rows; other codes mean no motion.
    motion = (code >= 0 && code <= 12) ? code : 0;
    UpdateView();
}

// The focus is applied again: the layers it chooses are those of the open image, where the
// layer last chosen may belong to the image shown before (the open renders its thumbnail before
// it sets its own view).
void cKov::SetViewRect(int x, int y, int width, int height, double zoom, int code)
{
    SetView(x, y, width, height, zoom, zoom, focus, code);
}

void cKov::GetViewRegion(int* x, int* y, int* width, int* height, double* zoom, int* code) const
{
    if (x) *x = viewX;
    if (y) *y = viewY;
    if (width) *width = viewWidth;
    if (height) *height = viewHeight;
    if (zoom) *zoom = zoomX;
    if (code) *code = motion;
}

void cKov::GetViewRegion(int* x, int* y, int* width, int* height, double* zx, double* zy,
                         double* f, int* code) const
{
    GetViewRegion(x, y, width, height, zx, code);
    if (zy) *zy = zoomY;
    if (f) *f = focus;
}

int cKov::GetStoredViewY() const { return isOdd(transform) ? viewX : viewY; }

int cKov::GetStoredViewWidth() const { return isOdd(transform) ? viewHeight : viewWidth; }

int cKov::GetStoredViewHeight() const { return isOdd(transform) ? viewWidth : viewHeight; }

bool cKov::HasThumbnail() const { return IsOpen() && imageFile->thumbnail.width != 0; }

bool cKov::HasDepth() const { return IsOpen() && imageFile->depth > 1; }

bool cKov::Is3D() const
{
    if (!HasDepth())
        return false;
    int last = std::clamp(imageFile->layerCount, 1, kMaxLayers) - 1;
    return viewLevel < imageFile->layers[last].levelCount;
}

int cKov::ComputeViewProgress() const
{
    if (!IsOpen() || !progressiveRendering)
        return 100;
    if (imageFile->isFused)
        return imageFile->fuseProgress;
    int current = std::clamp<int>(layer, 0, kMaxLayers - 1);
    int n = imageFile->levelsPerLayer[current];
    int c = completedLevel[current];
    int l = viewLevel;
    if (l < n)
        return std::clamp(((n - c) * 100 + 100) / (n - l + 1), 0, 100);
    return imageFile->thumbnail.isPresent() ? 100 : 0;
}

int cKov::GetLayerOrder(int i) const
{
    if (i < 0 || i >= kMaxLayers)
        return 0;
    return layerOrder[i];
}

void cKov::GetPrefetchAnchor(int* x, int* y) const
{
    if (x) *x = anchorX;
    if (y) *y = anchorY;
}

int cKov::GetCompletedLevel(int layerIndex) const
{
    if (layerIndex < 0 || layerIndex >= kMaxLayers)
        return 0;
    return completedLevel[layerIndex];
}

void cKov::SetViewClip(int clip)
{
    viewClip = clip;
    if (context.messenger.logging())
        logLine("View clipping set: %s", clip == 1 ? "full" : clip == 2 ? "half" : "none");
}

void cKov::SetTransform(int code)
{
    static const char* const kNames[8] = {"none",           "rotate 90 right",
                                          "rotate 180",     "rotate 90 left",
                                          "flip vertical",  "rotate 90 right, flip",
                                          "flip horizontal", "rotate 90 left, flip"};
    if (code < 0 || code > 7)
        return;
    transform = code;
    if (isFused()) {
        for (auto& member : imageFile->fusedMembers)
            if (member.client)
                member.client->SetTransform(code);
    }
    fireEvent(2);
    if (context.messenger.logging())
        logLine("Transformation set: %s", kNames[code]);
}

int cKov::GetRotation() const
{
    // none, 90 right, 180, 90 left; a flip by the turn its name gives (none for the plain flips).
    static constexpr int kTurns[8] = {0, 1, 2, 3, 0, 1, 0, 3};
    return kTurns[transform & 7];
}

void cKov::SetReadTransform(int code)
{
    static constexpr int kLeftTurns[4] = {0, 3, 2, 1};
    int orientation = -1;
    if (code >= 0 && code <= 7)
        orientation = code;
    else if (code >= 9 && code <= 12)
        orientation = kLeftTurns[code - 9];
    // Asked again from a handler of the orientation change itself: nothing changes.
    if (orientation < 0 || orientation == transform)
        return;
    SetTransform(orientation);
}
