/*
 * Serves NanoZoomer slides through OpenSlide as an overview map, fields of view around a physical
 * position, and the macro picture. Callers name a slide by its path; slide() opens it at first use
 * and keeps it in slides_ until Release or CleanUp. The public calls that use shared state hold
 * mutex_, and the helpers slide(), fail() and renderField() count on that lock. A picture takes
 * two calls, one with a null buffer to learn the byte count and one with the buffer. Positions are
 * in nanometres, and a failure leaves its text in lastError_.
 */
#include "vendor/NdpRead.h"

#include <algorithm>
#include <cmath>

namespace {

// Unknown scale or lens of a slide: one micrometre per pixel, lens 1, so that positions and
// magnifications still map one to one onto pixels and factors.
constexpr double kDefaultNmPerPixel = 1000.0;
constexpr double kDefaultLens = 1.0;
// The overview map is the slide's smallest level, brought within this size.
constexpr int64_t kMaxMapSide = 2048;

// Rows end on a multiple of four bytes: a width of 5 takes 16 bytes, not 15. Buffer sizes and
// strides must both use this value.
int64_t paddedRow(int64_t width)
{
    return (width * 3 + 3) & ~int64_t{3};
}

} // namespace

NdpRead* NdpRead::instance()
{
    const OpenSlideLibrary::Api* api = OpenSlideLibrary::api();
    if (!api)
        return nullptr;
    // Built once, and only after the library was found; until then each call asks for it again.
    static NdpRead reader(*api);
    return &reader;
}

NdpRead::NdpRead(const OpenSlideLibrary::Api& api) : api_(api) {}

// Returns false so that a caller can store the text and leave in one statement. A later success
// does not clear the text, so read it right after a failure.
bool NdpRead::fail(const std::string& text)
{
    lastError_ = text;
    return false;
}

// The caller must hold mutex_. The pointer goes into slides_ and dies with Release or CleanUp, so
// it must not be kept past the lock. A slide that fails to open is not stored, and the next call
// tries it again.
NdpRead::Slide* NdpRead::slide(const char* path)
{
    auto found = slides_.find(path);
    if (found != slides_.end())
        return &found->second;
    auto opened = std::make_unique<OpenSlideSlide>(api_, path);
    if (!opened->isOpen()) {
        fail(opened->error());
        return nullptr;
    }
    if (opened->property("openslide.vendor") != "hamamatsu") {
        fail(std::string(path) + " is not a NanoZoomer slide");
        return nullptr;
    }
    Slide s;
    const double mppX = opened->numberProperty("openslide.mpp-x", 0.0);
    const double mppY = opened->numberProperty("openslide.mpp-y", mppX);
    // OpenSlide gives micrometres per pixel: 0.23 becomes 230 nm. A missing Y scale takes the X
    // scale.
    s.nmPerPixelX = mppX > 0 ? mppX * 1000.0 : kDefaultNmPerPixel;
    s.nmPerPixelY = mppY > 0 ? mppY * 1000.0 : s.nmPerPixelX;
    s.centreX = static_cast<int64_t>(opened->numberProperty("hamamatsu.XOffsetFromSlideCentre", 0.0));
    s.centreY = static_cast<int64_t>(opened->numberProperty("hamamatsu.YOffsetFromSlideCentre", 0.0));
    const int32_t levels = api_.getLevelCount(opened->handle());
    s.mapLevel = std::max(0, levels - 1);
    api_.getLevelDimensions(opened->handle(), s.mapLevel, &s.mapWidth, &s.mapHeight);
    const int64_t side = std::max(s.mapWidth, s.mapHeight);
    // Shrinks the longer side to 2048 and keeps the proportions: 4096 x 1000 becomes 2048 x 500.
    // The lower bound of 1 keeps a very narrow side from rounding to 0.
    if (side > kMaxMapSide) {
        s.mapWidth = std::max<int64_t>(1, s.mapWidth * kMaxMapSide / side);
        s.mapHeight = std::max<int64_t>(1, s.mapHeight * kMaxMapSide / side);
    }
    // GetMap divides by mapWidth, so a slide without a usable size is refused here.
    if (s.mapWidth <= 0 || s.mapHeight <= 0) {
        fail(std::string(path) + " has no overview");
        return nullptr;
    }
    s.slide = std::move(opened);
    return &slides_.emplace(path, std::move(s)).first->second;
}

int NdpRead::GetImageBitDepth(const char*)
{
    return 8;
}

int NdpRead::GetNoChannels(const char*)
{
    return 3;
}

// 0 means the slide could not be opened; an open slide with an unknown lens gives 1.
double NdpRead::GetSourceLens(const char* path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Slide* s = slide(path);
    if (!s)
        return 0.0;
    const double lens = s->slide->numberProperty("openslide.objective-power", 0.0);
    return lens > 0 ? lens : kDefaultLens;
}

bool NdpRead::GetSourcePixelSize(const char* path, int64_t& width, int64_t& height)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Slide* s = slide(path);
    if (!s)
        return false;
    width = s->slide->width();
    height = s->slide->height();
    return true;
}

bool NdpRead::GetZRange(const char* path, int64_t& minimum, int64_t& maximum, int64_t& step)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // The slide is looked up only so that a bad path fails; the range is a fixed zero, one focal
    // plane.
    if (!slide(path))
        return false;
    minimum = maximum = step = 0;
    return true;
}

void NdpRead::CleanUp()
{
    std::lock_guard<std::mutex> guard(mutex_);
    slides_.clear();
}

void NdpRead::Release(const char* path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (path)
        slides_.erase(path);
}

bool NdpRead::IsHeld(const char* path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    return path && slides_.count(path) != 0;
}

// One setting for all slides: it fixes the size of the fields GetImageData returns from then on. A
// refused size leaves the old one in place.
bool NdpRead::SetCameraResolution(int64_t width, int64_t height)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (width <= 0 || height <= 0 || width > kMaxCamera || height > kMaxCamera)
        return fail("camera resolution out of range");
    cameraWidth_ = width;
    cameraHeight_ = height;
    return true;
}

std::string NdpRead::GetLastErrorMessage()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lastError_;
}

bool NdpRead::renderField(Slide& s, double left, double top, double downsample, int64_t w, int64_t h, uint8_t* out,
                          int64_t stride)
{
    if (!s.slide->readScaled(left, top, downsample, w, h, out, stride, true, true))
        return fail(s.slide->error());
    return true;
}

bool NdpRead::GetMap(const char* path, int64_t& centreX, int64_t& centreY, int64_t& physicalWidth,
                     int64_t& physicalHeight, uint8_t* buffer, int64_t& bufferSize, int64_t& pixelWidth,
                     int64_t& pixelHeight)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Slide* s = slide(path);
    if (!s)
        return false;
    centreX = s->centreX;
    centreY = s->centreY;
    physicalWidth = std::llround(static_cast<double>(s->slide->width()) * s->nmPerPixelX);
    physicalHeight = std::llround(static_cast<double>(s->slide->height()) * s->nmPerPixelY);
    pixelWidth = s->mapWidth;
    pixelHeight = s->mapHeight;
    const int64_t needed = paddedRow(s->mapWidth) * s->mapHeight;
    if (!buffer) {
        bufferSize = needed;
        return true;
    }
    if (bufferSize < needed)
        return fail("map buffer too small");
    const double downsample = static_cast<double>(s->slide->width()) / static_cast<double>(s->mapWidth);
    return renderField(*s, 0, 0, downsample, s->mapWidth, s->mapHeight, buffer, paddedRow(s->mapWidth));
}

bool NdpRead::GetImageData(const char* path, int64_t x, int64_t y, int64_t, double magnification, int64_t& width,
                           int64_t& height, uint8_t* buffer, int64_t& bufferSize)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Slide* s = slide(path);
    if (!s)
        return false;
    double lens = s->slide->numberProperty("openslide.objective-power", 0.0);
    if (lens <= 0)
        lens = kDefaultLens;
    // The negated test also catches NaN. With the magnification at most the lens, downsample is at
    // least 1.
    if (!(magnification > 0) || magnification > lens)
        return fail("magnification out of range");
    width = cameraWidth_;
    height = cameraHeight_;
    const int64_t stride = paddedRow(width);
    if (!buffer) {
        bufferSize = stride * height;
        return true;
    }
    if (bufferSize < stride * height)
        return fail("image buffer too small");
    // The field's centre in base pixels: the same reference point GetMap reports, so that a
    // position computed from the map's geometry lands on the pixel it was computed from.
    const int64_t physicalWidth = std::llround(static_cast<double>(s->slide->width()) * s->nmPerPixelX);
    const int64_t physicalHeight = std::llround(static_cast<double>(s->slide->height()) * s->nmPerPixelY);
    const double nmX = static_cast<double>(physicalWidth) / static_cast<double>(s->slide->width());
    const double nmY = static_cast<double>(physicalHeight) / static_cast<double>(s->slide->height());
    // Example for a slide 100000 pixels wide at 230 nm with offset 0: its width is 23000000 nm, so
    // x = 0 gives 11500000 / 230 = pixel 50000, the middle. At lens 40 and magnification 10 the
    // downsample is 4, and a 1000-pixel field starts at 50000 - 2000 = 48000.
    const double centreX = static_cast<double>(x - (s->centreX - physicalWidth / 2)) / nmX;
    const double centreY = static_cast<double>(y - (s->centreY - physicalHeight / 2)) / nmY;
    const double downsample = lens / magnification;
    const double left = centreX - static_cast<double>(width) / 2.0 * downsample;
    const double top = centreY - static_cast<double>(height) / 2.0 * downsample;
    return renderField(*s, left, top, downsample, width, height, buffer, stride);
}

bool NdpRead::GetSlideImage(const char* path, uint8_t* buffer, int64_t& bufferSize, int64_t& width, int64_t& height)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Slide* s = slide(path);
    if (!s)
        return false;
    std::unique_ptr<uint8_t[]> pixels;
    // The size query reads the picture too, because the size is known only afterwards.
    if (!s->slide->readAssociated("macro", width, height, pixels))
        return fail(s->slide->error().empty() ? std::string(path) + " has no slide image" : s->slide->error());
    const int64_t stride = paddedRow(width);
    if (!buffer) {
        bufferSize = stride * height;
        return true;
    }
    if (bufferSize < stride * height)
        return fail("slide image buffer too small");
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* from = pixels.get() + row * width * 3;
        // Stores the rows bottom up: with height 3, row 0 goes to stored row 2. The inner loop
        // swaps R and B and leaves the padding bytes at the row ends unwritten.
        uint8_t* to = buffer + (height - 1 - row) * stride;
        for (int64_t col = 0; col < width; ++col) {
            to[col * 3] = from[col * 3 + 2];
            to[col * 3 + 1] = from[col * 3 + 1];
            to[col * 3 + 2] = from[col * 3];
        }
    }
    return true;
}
