// View composition: the pixels of a rectangle of the client's view. The rectangle is mapped onto
// the view level, read there once (straight into the result, or through one scratch copy when
// the image is shown turned or two focal planes are blended), and handed to the view-settings
// pass, which scales it to the view and applies the display settings. Progressive views that
// need a colour transform are finished on image-engine workers and delivered through the
// image-ready callback.
#include "client/cKov.h"

#include "color/dColorManage.h"
#include "file/Snapshot.h"
#include "file/cImageFile.h"
#include "pixel/BlendRect.h"
#include "pixel/PixelTransform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// A level rectangle larger than this is not read: a view far larger than a pyramid without
// coarse levels would otherwise ask for gigabytes. Such a view shows the background.
constexpr int64_t kMaxLevelBytes = int64_t(1) << 30;

// Views are at most this many pixels wide or high, and start at most this far from the origin.
constexpr int kMaxViewSide = 1 << 16;
constexpr int64_t kMaxViewPosition = int64_t(1) << 30;

// Rows of one colour transform step of an image-engine job: about this many pixels, so a job
// can be abandoned soon after the user pans or zooms.
constexpr int kBandPixels = 150000;

// Process-wide number of the image-engine jobs, counted from 1, for their log labels.
std::atomic<int> ieJobNumber{0};

int truncToInt(double value)
{
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return static_cast<int>(value);
}

// A horizontal scale within 0.001 of a whole number is that number (a zoom that just misses a
// level's downsample reads the level 1:1).
double snapScale(double s)
{
    const double whole = std::floor(s + 0.5);
    if (s != whole && std::fabs(s - whole) < 0.001)
        return static_cast<double>(static_cast<int64_t>(s + 0.5));
    return s;
}

bool overlaps(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return !(int64_t(ax) >= int64_t(bx) + bw || int64_t(bx) >= int64_t(ax) + aw || int64_t(ay) >= int64_t(by) + bh ||
             int64_t(by) >= int64_t(ay) + ah);
}

std::unique_ptr<uint8_t[]> allocatePixels(int64_t bytes)
{
    if (bytes <= 0 || bytes > kMaxLevelBytes + 64)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

// Fills count pixels of pixelBytes bytes with a 0x00BBGGRR colour: red, green, blue in that
// byte order, repeated for as many bytes as a pixel has, as the region reads paint background.
void fillColour(uint8_t* pixels, int64_t count, uint32_t colour, int pixelBytes)
{
    const uint8_t c[3] = {static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>((colour >> 8) & 0xFF),
                          static_cast<uint8_t>((colour >> 16) & 0xFF)};
    for (int64_t i = 0; i < count; ++i)
        for (int k = 0; k < pixelBytes; ++k)
            *pixels++ = c[k % 3];
}

} // namespace

// One image-engine job: a copy of a finished view with what it needs to be completed on its
// own, so the worker never reads state the owner may free.
struct cKov::IEJob {
    cKov* client = nullptr;
    IESlot* slot = nullptr;
    const void* image = nullptr; // the colour manager's key of the image
    bool icm = false;
    std::unique_ptr<uint8_t[]> pixels;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int destWidth = 0;
    int destHeight = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    bool bgr = false;
};

int cKov::GetViewPixelBytes() const
{
    const cImageFile* file = imageFile;
    // Without the RGB output a pixel holds the image's own samples (at most four of 16 bits).
    if (file && !file->rgb24)
        return std::clamp(((file->bitsPerSample + 7) / 8) * file->samplesPerPixel, 1, 8);
    return 3;
}

uint8_t* cKov::scratchBuffer(int index, size_t bytes)
{
    if (composeScratchSize[index] < bytes) {
        composeScratch[index].reset();
        composeScratchSize[index] = 0;
        composeScratch[index].reset(new (std::nothrow) uint8_t[bytes]);
        if (!composeScratch[index])
            return nullptr;
        composeScratchSize[index] = bytes;
    }
    return composeScratch[index].get();
}

cKov::ViewRead cKov::chooseViewRead(int vx, int vy, int vw, int vh) const
{
    // The view level, or the nearest coarser one whose rectangle can be held: a view never
    // shows plain background only because the level it would read is too large.
    const int e = GetViewPixelBytes();
    const int layerIndex = std::clamp<int>(layer, 0, kMaxLayers - 1);
    // The thumbnail holds display colours: without the RGB output the samples come from the
    // coarsest stored level at least as fine as the thumbnail.
    const bool thumbnailServes = imageFile->thumbnail.isPresent() && imageFile->depth <= 1 && imageFile->rgb24;
    const int storedLevels = imageFile->levelsPerLayer[layerIndex];
    const int coarsest = std::max(storedLevels - 1 + (thumbnailServes ? 1 : 0), 0);
    ViewRead read;
    read.level = viewLevel;
    if (!thumbnailServes && read.level >= storedLevels && storedLevels > 0) {
        read.level = storedLevels - 1;
        while (read.level > 0 && levelZoom(layerIndex, read.level) > imageFile->thumbnail.zoom + 0.00001)
            --read.level;
    }
    for (;;) {
        const double downsample =
            read.level == viewLevel ? levelDownsample.load() : levelZoom(layerIndex, read.level);
        read.sx = snapScale(zoomX * downsample);
        read.sy = zoomY * downsample;
        read.lx = vx, read.ly = vy, read.lw = vw, read.lh = vh, read.dw = 0, read.dh = 0;
        if (read.sx != 1.0 || read.sy != 1.0) {
            // Floor, not truncation: a view left of or above the image starts a whole level
            // pixel further out.
            read.lx = truncToInt(std::floor(vx / read.sx));
            read.ly = truncToInt(std::floor(vy / read.sy));
            read.lw = truncToInt(vw / read.sx + 0.99999);
            read.lh = truncToInt(vh / read.sy + 0.99999);
            read.dw = vw;
            read.dh = vh;
        }
        read.levelPixels = int64_t(std::max(read.lw, 0)) * std::max(read.lh, 0);
        if (read.levelPixels * std::max(e, 3) <= kMaxLevelBytes || read.level >= coarsest)
            return read;
        ++read.level;
    }
}

bool cKov::GetViewBitmap(std::unique_ptr<uint8_t[]>& pixels, int x, int y, int w, int h, bool bgr, bool wait)
{
    // A close from another thread waits for this view, which stops reading tiles once it starts.
    struct ViewInProgress {
        cKov& client;
        const bool begun;
        explicit ViewInProgress(cKov& c) : client(c), begun(c.beginView()) {}
        ~ViewInProgress()
        {
            if (begun)
                client.endView();
        }
    } inProgress(*this);
    if (!inProgress.begun || !IsOpen())
        return false;
    if (!progressiveRendering)
        wait = true;
    if (isFused())
        return GetFusedViewBitmap(pixels, x, y, w, h, bgr, wait);
    if (w < 1 || h < 1 || w > kMaxViewSide || h > kMaxViewSide) {
        if (context.messenger.logging())
            logLine("GetViewBitmap: view size %dx%d refused", w, h);
        return false;
    }

    // Positions far outside any image are only background; kept in range so no sum overflows.
    int vx = static_cast<int>(std::clamp<int64_t>(int64_t(viewX) + x, -kMaxViewPosition, kMaxViewPosition));
    int vy = static_cast<int>(std::clamp<int64_t>(int64_t(viewY) + y, -kMaxViewPosition, kMaxViewPosition));
    int vw = w;
    int vh = h;
    if (filterEnabled) {
        // The 5 x 5 filter eats two pixels on every side.
        vx -= 2;
        vy -= 2;
        vw += 4;
        vh += 4;
    }

    const int e = GetViewPixelBytes();
    const ViewRead read = chooseViewRead(vx, vy, vw, vh);
    const int level = read.level;
    const double sx = read.sx, sy = read.sy;
    int lx = read.lx, ly = read.ly, lw = read.lw, lh = read.lh, dw = read.dw, dh = read.dh;
    const int64_t levelPixels = read.levelPixels;

    // Reduced by nearest neighbour, upright, from one focal plane: the view is read at its own
    // size, a tile at a time, and the level rectangle is never held whole.
    const int lower = lowerLayer;
    const int upper = upperLayer;
    const bool blend = interpolate && lower != upper;
    const bool sampled = dw > 0 && sx <= 1.0 && sy <= 1.0 && !pixelSmooth && transform == 0 && !blend;
    const int64_t resultPixels = sampled ? int64_t(dw) * dh : levelPixels;
    std::unique_ptr<uint8_t[]> result;
    if (levelPixels * std::max(e, 3) <= kMaxLevelBytes)
        result = allocatePixels(resultPixels * std::max(e, 3) + 8);
    if (!result || lw < 1 || lh < 1) {
        // Too large to read: the view shows the background, in pixels of the view's own size.
        std::unique_ptr<uint8_t[]> view = allocatePixels(int64_t(w) * h * std::max(e, 3) + 8);
        if (!view) {
            context.messenger.reportError(132, "View buffer allocation failure (%dx%d)", w, h);
            return false;
        }
        if (context.messenger.logging())
            logLine("View %d,%d %dx%d needs a level rectangle of %dx%d: not read", x, y, w, h, lw, lh);
        fillColour(view.get(), int64_t(w) * h, backgroundColor, e);
        pixels = std::move(view);
        return true;
    }

    const TileCallback source = wait ? &cKov::GetTile : nullptr;
    const size_t levelBytes = static_cast<size_t>(levelPixels) * static_cast<size_t>(e);
    uint8_t* lowerPixels = blend ? scratchBuffer(0, levelBytes) : nullptr;
    uint8_t* upperPixels = lowerPixels ? scratchBuffer(1, levelBytes) : nullptr;
    if (sampled) {
        fetchRegionSampled(result.get(), layer, level, lx, ly, lw, lh, dw, dh, source);
        // What follows sees a rectangle that needs no more scaling.
        lw = dw;
        lh = dh;
        dw = 0;
        dh = 0;
    } else if (upperPixels) {
        ReadRegionOriented(lowerPixels, lower, level, lx, ly, lw, lh, source);
        ReadRegionOriented(upperPixels, upper, level, lx, ly, lw, lh, source);
        const ptrdiff_t stride = static_cast<ptrdiff_t>(lw) * e;
        const float weight = static_cast<float>(layerWeight);
        if (e == 3)
            blendRegionsRgb(result.get(), stride, 0, 0, lw, lh, upperPixels, stride, 0, 0, lowerPixels, stride, 0, 0,
                            weight);
        else {
            // Native pixels are blended sample by sample, each sample of 8 or 16 bits.
            const int sampleBytes = imageFile->bitsPerSample > 8 ? 2 : 1;
            blendRegions(result.get(), stride, 0, 0, lw * (e / sampleBytes), lh, upperPixels, stride, 0, 0,
                         lowerPixels, stride, 0, 0, weight, sampleBytes);
        }
    } else {
        ReadRegionOriented(result.get(), layer, level, lx, ly, lw, lh, source);
    }

    // Colour management: at once when waiting, else on a worker once the view is complete.
    const bool profiled = imageFile->iccProfile && imageFile->iccProfileLength > 0;
    if (imageFile->depth > 1 || e != 3) {
        // Stacks and native samples are shown without a colour transform.
    } else if (wait) {
        if (icm && profiled && colourManager)
            colourManager->Transform(imageFile, result.get(), lw, lh, false);
    } else if (ComputeViewProgress() == 100 && ((icm && profiled) || iqActive)) {
        startIEThread(result.get(), viewX + x, viewY + y, lw, lh, dw, dh, sx, sy, bgr);
    }

    int width = lw;
    int height = lh;
    ApplyViewSettings(result, width, height, dw, dh, sx, sy, bgr);
    pixels = std::move(result);
    return true;
}

void cKov::ReadRegionOriented(uint8_t* buffer, int layerIndex, int level, int x, int y, int w, int h,
                              TileCallback source)
{
    if (!buffer || !IsOpen() || w < 1 || h < 1)
        return;
    const int orientation = transform;
    if (orientation == 0) {
        fetchRegion(buffer, layerIndex, level, x, y, w, h, nullptr, source);
        return;
    }
    const double downsample = levelZoom(std::clamp(layerIndex, 0, kMaxLayers - 1), level);
    const int W = truncToInt(inputWidth / downsample + 0.99999);
    const int H = truncToInt(inputHeight / downsample + 0.99999);
    int sx = x, sy = y, sw = w, sh = h;
    switch (orientation) {
    case 1: sx = y; sy = H - x - w; sw = h; sh = w; break;
    case 2: sx = W - x - w; sy = H - y - h; break;
    case 3: sx = W - y - h; sy = x; sw = h; sh = w; break;
    case 4: sy = H - y - h; break;
    case 5: sx = W - y - h; sy = H - x - w; sw = h; sh = w; break;
    case 6: sx = W - x - w; break;
    case 7: sx = y; sy = x; sw = h; sh = w; break;
    default: break;
    }
    const int e = GetViewPixelBytes();
    uint8_t* stored = scratchBuffer(2, static_cast<size_t>(sw) * static_cast<size_t>(sh) * static_cast<size_t>(e));
    if (!stored) {
        fillColour(buffer, int64_t(w) * h, backgroundColor, e);
        return;
    }
    fetchRegion(stored, layerIndex, level, sx, sy, sw, sh, nullptr, source);
    transformImage(buffer, sw, sh, stored, orientation, e);
}

bool cKov::GetFusedViewBitmap(std::unique_ptr<uint8_t[]>& pixels, int x, int y, int w, int h, bool bgr, bool wait)
{
    (void)wait; // members always wait: a fused view is the sum of finished member views
    if (!IsOpen() || w < 1 || h < 1)
        return false;
    cImageFile& file = *imageFile;
    const int64_t n = int64_t(w) * 3 * h;
    const bool prefetch = prefetchEnabled;
    std::shared_ptr<const ProgressTarget> progress = progressTarget.load();
    const bool tell = progress && progress->function;

    if (prefetch)
        PausePrefetchTree();
    if (tell) {
        file.fuseProgress = 0;
        progress->function(progress->data, 0);
    }
    const int members = std::clamp(file.memberCount, 0, cImageFile::kMaxFusedMembers);
    std::unique_ptr<uint8_t[]> sum;
    bool failed = false;
    int drawn = 0;
    for (int i = 0; i < members && !failed; ++i) {
        cFusedMember& member = file.fusedMembers[static_cast<size_t>(i)];
        cKov* client = member.client;
        if (!client || !member.visible)
            continue;
        const double zm = zoomX * member.scale;
        client->SetView(viewX, viewY, viewWidth, viewHeight, zm, zm, focus, 0);
        client->InputLeft(inputLeft);
        client->InputTop(inputTop);
        client->InputWidth(inputWidth);
        client->InputHeight(inputHeight);
        const int ox = truncToInt(zm * member.offsetX + 0.5);
        const int oy = truncToInt(zm * member.offsetY + 0.5);
        if (prefetch)
            client->ResumePrefetchTree();
        std::unique_ptr<uint8_t[]> view;
        if (!client->GetViewBitmap(view, x - ox, y + oy, w, h, bgr, true) || !view) {
            failed = true;
            break;
        }
        if (prefetch)
            client->PausePrefetchTree();
        if (!sum) {
            sum = std::move(view);
        } else {
            uint8_t* out = sum.get();
            const uint8_t* in = view.get();
            for (int64_t k = 0; k < n; ++k) {
                const unsigned v = unsigned(out[k]) + in[k];
                out[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
        ++drawn;
        if (tell) {
            file.fuseProgress = file.memberCount > 0 ? drawn * 100 / file.memberCount : 100;
            progress->function(progress->data, file.fuseProgress);
        }
    }
    if (prefetch)
        ResumePrefetchTree();
    if (failed) {
        pixels.reset();
        return false;
    }
    if (drawn == 0) {
        sum = allocatePixels(n);
        if (!sum)
            return false;
        std::memset(sum.get(), 0, static_cast<size_t>(n));
    }
    // Every visible member is drawn: hidden members are never drawn, and counting them would
    // leave the view unfinished for good.
    if (tell && file.fuseProgress != 100) {
        file.fuseProgress = 100;
        progress->function(progress->data, 100);
    }
    pixels = std::move(sum);
    return true;
}

void cKov::PausePrefetchTree()
{
    if (isFused()) {
        const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
        for (int i = 0; i < members; ++i)
            if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                member->PausePrefetchTree();
        return;
    }
    PausePrefetch(0);
}

void cKov::ResumePrefetchTree()
{
    if (isFused()) {
        const int members = std::clamp(imageFile->memberCount, 0, cImageFile::kMaxFusedMembers);
        for (int i = 0; i < members; ++i)
            if (cKov* member = imageFile->fusedMembers[static_cast<size_t>(i)].client)
                member->ResumePrefetchTree();
        return;
    }
    ResumePrefetch();
}

// ---- Image-engine jobs ----

void cKov::startIEThread(const uint8_t* source, int x, int y, int width, int height, int destWidth, int destHeight,
                         double scaleX, double scaleY, bool bgr)
{
    const bool colour = icm;
    if (!colour && !iqActive)
        return;
    IESlot* slot = nullptr;
    for (IESlot& candidate : ieSlots) {
        if (!candidate.pixels && !candidate.thread.isRunning()) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        if (context.messenger.logging())
            logLine("startIEThread: thread queue is full.");
        return;
    }

    auto job = std::make_shared<IEJob>();
    const int64_t bytes = int64_t(width) * 3 * height;
    job->pixels = allocatePixels(bytes + 8);
    if (!job->pixels) {
        context.messenger.reportError(132, "IE thread memory allocation failure");
        return;
    }
    std::memcpy(job->pixels.get(), source, static_cast<size_t>(bytes));
    job->client = this;
    job->slot = slot;
    job->image = imageFile;
    job->icm = colour;
    job->x = x;
    job->y = y;
    job->width = width;
    job->height = height;
    job->destWidth = destWidth;
    job->destHeight = destHeight;
    job->scaleX = scaleX;
    job->scaleY = scaleY;
    job->bgr = bgr;

    slot->cancel = false;
    slot->name.format("%d\tXY:%d,%d\tWH:%d,%d\n", ++ieJobNumber, x, y, width, height);
    slot->pixels = job->pixels.get();
    const bool started = slot->thread.start(
        [job](const cThread::StopToken& stop) { return imageEngineThread(*job, stop); });
    if (!started) {
        // The copy is dropped with the job: the slot stays free.
        slot->pixels = nullptr;
        context.messenger.reportError(132, "IE thread create failed, error=%d", errno);
        return;
    }
    slot->thread.adjustPriority(-1);
}

int32_t cKov::imageEngineThread(IEJob& job, const cThread::StopToken& stop)
{
    cKov& client = *job.client;
    IESlot& slot = *job.slot;
    std::shared_ptr<const ImageReadyTarget> target = client.imageReadyTarget.load();
    // Still showing the view the job was made for: same scale, rectangle in sight.
    auto current = [&client, &job](int width, int height) {
        const double scale = snapScale(client.zoomX * client.levelDownsample);
        return scale == job.scaleX && overlaps(job.x, job.y, width, height, client.viewX, client.viewY,
                                               client.viewWidth, client.viewHeight);
    };

    if (target && target->function) {
        if (job.icm && job.height > 0 && client.colourManager) {
            const int band = std::max(1, kBandPixels / std::max(job.width, 1));
            for (int row = 0; row < job.height; row += band) {
                if (slot.cancel)
                    break;
                if (stop.stopRequested())
                    break;
                const int rows = std::min(band, job.height - row);
                client.colourManager->Transform(job.image,
                                                job.pixels.get() + static_cast<ptrdiff_t>(row) * job.width * 3,
                                                job.width, rows, false);
                if (!current(job.width, job.height))
                    slot.cancel = true;
            }
        }
        if (!slot.cancel && !stop.stopRequested()) {
            int width = job.width;
            int height = job.height;
            client.ApplyViewSettings(job.pixels, width, height, job.destWidth, job.destHeight, job.scaleX,
                                     job.scaleY, job.bgr);
            if (job.pixels && current(width, height) && !slot.cancel && !stop.stopRequested()) {
                // Delivered at normal priority again (advisory: the system may not allow it).
                slot.thread.adjustPriority(1);
                target->function(target->data, job.pixels.release(), job.x, job.y, width, height, job.scaleX,
                                 job.scaleY);
            }
        }
    }
    job.pixels.reset();
    slot.pixels = nullptr;
    return 0;
}

// ---- Snapshots ----

bool cKov::SaveSnapshot(const char* path, const uint8_t* pixels, int w, int h, int format, int quality,
                        const char* description, bool bgr)
{
    if (!path || !pixels || w < 1 || h < 1)
        return false;
    const int64_t bytes = int64_t(w) * 3 * h;
    const bool profiled = imageFile && imageFile->iccProfile && imageFile->iccProfileLength > 0;
    const bool colour = icm && profiled && colourManager;
    const bool falseColour = imageFile && imageFile->greySamples() && falseColor;
    // The caller's pixels are never changed: every conversion works on a copy.
    std::unique_ptr<uint8_t[]> copy;
    const uint8_t* written = pixels;
    if (bgr || colour || falseColour) {
        copy = allocatePixels(bytes);
        if (!copy) {
            context.messenger.reportError(150, "Snapshot memory allocation failure");
            return false;
        }
        if (bgr) {
            const uint8_t* in = pixels;
            uint8_t* out = copy.get();
            for (int64_t i = 0; i < int64_t(w) * h; ++i, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else {
            std::memcpy(copy.get(), pixels, static_cast<size_t>(bytes));
        }
        written = copy.get();
    }
    if (colour)
        colourManager->Transform(imageFile, copy.get(), w, h, true);
    // One-channel images are written in the false colour they are shown in.
    if (falseColour)
        FalseColorPixels(copy.get(), w, h, false);
    if (!imageFile)
        return saveSnapshot(context, path, written, w, h, format, quality, description, nullptr, 0);
    return saveSnapshot(context, *imageFile, path, written, w, h, format, quality, description, !icm);
}
