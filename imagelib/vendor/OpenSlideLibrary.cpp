/*
 * Binds OpenSlide's C functions out of a shared library and wraps one open slide in calls that
 * return packed 8-bit colour rows. Each OpenSlideSlide keeps a reference to the function table it
 * is given, so the table must outlive the slide. Region reads end in readRegion, which fetches
 * premultiplied ARGB and lets toRgb flatten it; readScaled puts a level choice and averaging in
 * front of that. After a read, failed() collects OpenSlide's error and closes the handle, and
 * later reads on that object then return false.
 */
#include "vendor/OpenSlideLibrary.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <dlfcn.h>

namespace {

// Names of the library of the releases that have the calls the readers make.
constexpr const char* kLibraryNames[] = {"libopenslide.so.1", "libopenslide.so.0", nullptr};

// F carries the signature the symbol is cast to. dlsym knows names only, so a wrong declaration in
// Api would still bind and then misbehave when called.
template <typename F>
bool lookUp(void* module, const char* name, F& out, std::string& error)
{
    out = reinterpret_cast<F>(dlsym(module, name));
    // The text is written on a miss only, so a reason left by an earlier library name survives
    // successful lookups until bind() clears it.
    if (!out)
        error = std::string("OpenSlide has no entry point ") + name;
    return out != nullptr;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// `names` ends with a null pointer. `out` is assigned only from a library that has all the entry
// points, so a false return leaves it as it was.
bool OpenSlideLibrary::bind(const char* const* names, Api& out, std::string& error)
{
    // This text stands when no name loads. Once a library loads but lacks a function, the text
    // names that function, and a later name that does not load leaves it in place.
    error = "OpenSlide library not found";
    for (; names && *names; ++names) {
        // By its system name only: never from the current folder.
        void* module = dlopen(*names, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        Api api;
        // The chain stops at the first missing symbol, so `error` names that one.
        const bool complete = lookUp(module, "openslide_open", api.open, error) &&
                              lookUp(module, "openslide_close", api.close, error) &&
                              lookUp(module, "openslide_get_error", api.getError, error) &&
                              lookUp(module, "openslide_get_level_count", api.getLevelCount, error) &&
                              lookUp(module, "openslide_get_level_dimensions", api.getLevelDimensions, error) &&
                              lookUp(module, "openslide_get_level_downsample", api.getLevelDownsample, error) &&
                              lookUp(module, "openslide_get_best_level_for_downsample", api.getBestLevelForDownsample,
                                     error) &&
                              lookUp(module, "openslide_read_region", api.readRegion, error) &&
                              lookUp(module, "openslide_get_property_value", api.getPropertyValue, error) &&
                              lookUp(module, "openslide_get_associated_image_names", api.getAssociatedImageNames,
                                     error) &&
                              lookUp(module, "openslide_get_associated_image_dimensions",
                                     api.getAssociatedImageDimensions, error) &&
                              lookUp(module, "openslide_read_associated_image", api.readAssociatedImage, error);
        if (!complete) {
            // The pointers gathered in the local table become invalid with this unload; the next
            // round starts from a fresh Api.
            dlclose(module);
            continue;
        }
        out = api;
        error.clear();
        return true;
    }
    return false;
}

const OpenSlideLibrary::Api* OpenSlideLibrary::api()
{
    // The binding of the process: made once, kept to the end, retried while it fails.
    static std::mutex mutex;
    // Callers keep a pointer to this object, so it is static and is not written again once `done`
    // is true; that is why they can use it without holding the mutex.
    static Api bound;
    static bool done = false;
    std::lock_guard<std::mutex> guard(mutex);
    if (!done) {
        std::string error;
        done = bind(kLibraryNames, bound, error);
    }
    return done ? &bound : nullptr;
}

// ---- One slide ----

OpenSlideSlide::OpenSlideSlide(const OpenSlideLibrary::Api& api, const char* path) : api_(api)
{
    // OpenSlide returns null for a file it does not recognise, but a handle in error state for a
    // slide it recognises and cannot open. Both the null test and failed() are therefore needed.
    osr_ = api_.open(path);
    if (!osr_) {
        error_ = std::string("OpenSlide cannot read ") + path;
        return;
    }
    if (failed())
        return;
    api_.getLevelDimensions(osr_, 0, &width_, &height_);
    if (failed())
        return;
    if (width_ <= 0 || height_ <= 0) {
        error_ = "OpenSlide gave no size for " + std::string(path);
        // Closing here makes isOpen() false, so a slide without a size counts as not opened.
        api_.close(osr_);
        osr_ = nullptr;
        return;
    }
    const std::string colour = property("openslide.background-color");
    // The property is six hexadecimal digits, red first: "F0E0D0" gives 240, 224, 208. A missing
    // property or another length keeps white, and a pair with a bad digit keeps 255 for that
    // component alone.
    if (colour.size() == 6) {
        for (int i = 0; i < 3; ++i) {
            const int hi = hexDigit(colour[2 * i]), lo = hexDigit(colour[2 * i + 1]);
            if (hi >= 0 && lo >= 0)
                background_[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
    }
}

OpenSlideSlide::~OpenSlideSlide()
{
    if (osr_)
        api_.close(osr_);
}

bool OpenSlideSlide::failed()
{
    // A handle that is already closed reports no new failure, so callers that need an open slide
    // test osr_ first.
    const char* text = osr_ ? api_.getError(osr_) : nullptr;
    if (!text)
        return false;
    // The text belongs to the handle, so it is copied before the close.
    error_ = text;
    // An OpenSlide handle in error state answers nothing further; close it now.
    api_.close(osr_);
    // The null keeps the destructor from closing the handle a second time.
    osr_ = nullptr;
    return true;
}

std::string OpenSlideSlide::property(const char* name) const
{
    // The returned text lives only as long as the handle; callers get their own copy.
    const char* value = osr_ ? api_.getPropertyValue(osr_, name) : nullptr;
    return value ? std::string(value) : std::string();
}

double OpenSlideSlide::numberProperty(const char* name, double fallback) const
{
    const std::string text = property(name);
    size_t used = 0;
    const double value = platform::cStrtod(text, &used);
    // `used` is the number of characters taken as a number; zero means the text held none, and a
    // genuine value of 0 is still returned as 0.
    return used == 0 ? fallback : value;
}

bool OpenSlideSlide::hasAssociatedImage(const char* name) const
{
    if (!osr_)
        return false;
    // OpenSlide ends the name list with a null pointer. The comparison is exact, including case.
    for (const char* const* names = api_.getAssociatedImageNames(osr_); names && *names; ++names) {
        if (std::strcmp(*names, name) == 0)
            return true;
    }
    return false;
}

void OpenSlideSlide::toRgb(const uint32_t* argb, int64_t count, uint8_t* out, bool bgr) const
{
    // Premultiplied ARGB laid over the background: c + bg * (255 - a) / 255.
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t p = argb[i];
        const uint32_t a = p >> 24;
        uint32_t c[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
        // Opaque pixels skip the blend. For alpha 128, colour 100 and background 255 the added
        // part is (255 * 127 + 127) / 255 = 127, giving 227. The 127 rounds to nearest, and the
        // cap at 255 covers a colour larger than its alpha permits.
        if (a != 255) {
            for (int k = 0; k < 3; ++k)
                c[k] = std::min<uint32_t>(255, c[k] + (background_[k] * (255 - a) + 127) / 255);
        }
        uint8_t* o = out + 3 * i;
        o[0] = static_cast<uint8_t>(bgr ? c[2] : c[0]);
        o[1] = static_cast<uint8_t>(c[1]);
        o[2] = static_cast<uint8_t>(bgr ? c[0] : c[2]);
    }
}

bool OpenSlideSlide::readRegion(int32_t level, int64_t x, int64_t y, int64_t w, int64_t h, uint8_t* out,
                                int64_t stride, bool bottomUp, bool bgr)
{
    if (!osr_)
        return false;
    // The limits are tested before any product of w and h is formed, and w must be positive
    // because the band size divides by it.
    if (w <= 0 || h <= 0 || w > kMaxReadSide || h > kMaxReadSide) {
        error_ = "region size out of range";
        return false;
    }
    // Row bands keep the ARGB buffer small for large regions.
    const int64_t bandRows = std::max<int64_t>(1, std::min<int64_t>(h, (4 << 20) / w));
    // One band holds at most 4 Mi pixels, or 16 MiB of ARGB: a width of 65536 gives bands of 64
    // rows, a width of 1024 up to 4096 rows.
    std::vector<uint32_t> argb;
    try {
        argb.resize(static_cast<size_t>(w * bandRows));
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return false;
    }
    const double downsample = api_.getLevelDownsample(osr_, level);
    for (int64_t top = 0; top < h; top += bandRows) {
        // The last band may be shorter than the others.
        const int64_t rows = std::min(bandRows, h - top);
        // OpenSlide places the region by its base-level origin; the rows of a band below the
        // first lie `downsample` base pixels apart.
        const int64_t by = y + static_cast<int64_t>(static_cast<double>(top) * downsample);
        api_.readRegion(osr_, argb.data(), x, by, level, w, rows);
        if (failed())
            return false;
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t row = top + r;
            // For bottom-up output the first row read goes to the last row of `out`: with h = 3,
            // row 0 lands at index 2. Only w * 3 bytes of a row are written, so padding up to
            // `stride` keeps its old content.
            uint8_t* target = out + (bottomUp ? h - 1 - row : row) * stride;
            toRgb(argb.data() + r * w, w, target, bgr);
        }
    }
    return true;
}

bool OpenSlideSlide::readScaled(double left, double top, double downsample, int64_t w, int64_t h, uint8_t* out,
                                int64_t stride, bool bottomUp, bool bgr)
{
    if (!osr_)
        return false;
    // Written as a negated comparison so that NaN is refused too.
    if (!(downsample > 0)) {
        error_ = "downsample out of range";
        return false;
    }
    // The finest level that is not finer than asked; a small tolerance so that exact factors
    // find their own level.
    const int32_t level = std::max(0, api_.getBestLevelForDownsample(osr_, downsample * (1.0 + 1e-9)));
    const double levelDownsample = api_.getLevelDownsample(osr_, level);
    // One check covers both calls above. The level was raised to at least 0 because OpenSlide
    // answers -1 on error.
    if (failed())
        return false;
    if (!(levelDownsample > 0)) {
        error_ = "OpenSlide gave no level downsample";
        return false;
    }
    const int64_t x = std::llround(left);
    const int64_t y = std::llround(top);
    // Level pixels per output pixel: a request for 6 served from a level of downsample 4 gives
    // 1.5. Below 1, when even level 0 is too coarse, the same loops repeat source pixels.
    const double scale = downsample / levelDownsample;
    if (std::fabs(scale - 1.0) < 1e-6)
        return readRegion(level, x, y, w, h, out, stride, bottomUp, bgr);
    // Between two levels: read the finer one and average each output pixel's span.
    const int64_t sw = static_cast<int64_t>(std::ceil(static_cast<double>(w) * scale));
    const int64_t sh = static_cast<int64_t>(std::ceil(static_cast<double>(h) * scale));
    // The source region can be much larger than the output, so its sides are tested separately
    // from w and h.
    if (sw > kMaxReadSide || sh > kMaxReadSide) {
        error_ = "region too large to render";
        return false;
    }
    std::vector<uint8_t> source;
    try {
        source.resize(static_cast<size_t>(sw * sh * 3));
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return false;
    }
    // Read top-down, since the flip happens once when the averaged rows are stored. The channel
    // order is already the requested one, so averaging needs no swap.
    if (!readRegion(level, x, y, sw, sh, source.data(), sw * 3, false, bgr))
        return false;
    for (int64_t row = 0; row < h; ++row) {
        const int64_t y0 = static_cast<int64_t>(static_cast<double>(row) * scale);
        const int64_t y1 = std::clamp<int64_t>(static_cast<int64_t>(std::ceil((row + 1) * scale)), y0 + 1, sh);
        uint8_t* target = out + (bottomUp ? h - 1 - row : row) * stride;
        for (int64_t col = 0; col < w; ++col) {
            const int64_t x0 = static_cast<int64_t>(static_cast<double>(col) * scale);
            // Spans are widened to whole source pixels and may overlap: at scale 1.5 columns 0 to
            // 3 average pixels 0-1, 1-2, 3-4 and 4-5. The clamp keeps at least one pixel in a span
            // and stops it at the source edge.
            const int64_t x1 = std::clamp<int64_t>(static_cast<int64_t>(std::ceil((col + 1) * scale)), x0 + 1, sw);
            uint32_t sum[3] = {0, 0, 0};
            for (int64_t sy = y0; sy < y1; ++sy)
                for (int64_t sx = x0; sx < x1; ++sx)
                    for (int k = 0; k < 3; ++k)
                        sum[k] += source[static_cast<size_t>((sy * sw + sx) * 3 + k)];
            // Adding half the count before dividing rounds the mean to nearest.
            const uint32_t count = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 3; ++k)
                target[col * 3 + k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
        }
    }
    return true;
}

bool OpenSlideSlide::readAssociated(const char* name, int64_t& w, int64_t& h, std::unique_ptr<uint8_t[]>& pixels)
{
    w = h = 0;
    // A name the slide does not have returns false without setting an error, so error() may still
    // be empty.
    if (!hasAssociatedImage(name))
        return false;
    api_.getAssociatedImageDimensions(osr_, name, &w, &h);
    if (failed())
        return false;
    if (w <= 0 || h <= 0 || w > kMaxReadSide || h > kMaxReadSide) {
        error_ = std::string("associated image ") + name + " has no usable size";
        return false;
    }
    std::vector<uint32_t> argb;
    try {
        // OpenSlide delivers an associated image in one piece, so there is no banding here and the
        // whole ARGB picture is held at once.
        argb.resize(static_cast<size_t>(w * h));
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return false;
    }
    api_.readAssociatedImage(osr_, name, argb.data());
    if (failed())
        return false;
    // `pixels` is replaced only after the read has succeeded; earlier failures leave the caller's
    // buffer alone.
    pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w * h * 3)]);
    if (!pixels) {
        error_ = "out of memory";
        return false;
    }
    toRgb(argb.data(), w * h, pixels.get(), false);
    return true;
}
