// Mirax slides through OpenSlide. OpenSlide opens the ".mrxs" file beside the data folder and
// gives the slide as one pyramid of power-of-two levels, its Slidedat.ini keys as properties
// "mirax.<section>.<key>", the scanned area as bounds, and the label, macro and thumbnail
// pictures. A slide whose description gives channels of its second layer a display colour is a
// fluorescence slide.
#include "vendor/MrxSlideAC.h"

#include "vendor/OpenSlideLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

namespace mrx {
namespace {

constexpr int kTileSide = 256;
constexpr int kMapCell = 512; // base pixels per scan-map cell

int paddedRow(int width, int bytesPerPixel)
{
    return (width * bytesPerPixel + 3) & ~3;
}

bool makeBitmap(Bitmap& bitmap, int width, int height, int32_t format)
{
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixelFormat = format;
    bitmap.stride = paddedRow(width, format == kFormatGrey8 ? 1 : 3);
    try {
        bitmap.bits.assign(static_cast<size_t>(bitmap.stride) * height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

class OpenSlideMrx : public Slide {
public:
    explicit OpenSlideMrx(const OpenSlideLibrary::Api& api) : api_(api) {}

    int32_t OpenSlide(const std::string& folder) override
    {
        // The slide file shares the data folder's name.
        const std::string file = folder + ".mrxs";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            return kFail;
        auto slide = std::make_unique<OpenSlideSlide>(api_, file.c_str());
        if (!slide->isOpen() || slide->property("openslide.vendor") != "mirax")
            return kFail;
        slide_ = std::move(slide);
        return kOk;
    }

    int32_t GetSlideProperties(int tag, Value& value) override
    {
        if (!slide_)
            return kFail;
        value = Value();
        switch (tag) {
        case kCompressionType:
            value.text = levelKey("IMAGE_FORMAT");
            if (value.text.empty())
                value.text = "JPEG";
            return kOk;
        case kCompressionFactor:
            value.number = slide_->numberProperty(levelKeyName("IMAGE_COMPRESSION_FACTOR").c_str(), 0.0);
            return kOk;
        case kWidth: value.number = static_cast<double>(slide_->width()); return kOk;
        case kHeight: value.number = static_cast<double>(slide_->height()); return kOk;
        case kMppX: value.number = slide_->numberProperty("openslide.mpp-x", 0.0); return kOk;
        case kMppY: value.number = slide_->numberProperty("openslide.mpp-y", 0.0); return kOk;
        case kMagnification: value.number = slide_->numberProperty("openslide.objective-power", 0.0); return kOk;
        case kSlideType: value.number = fluorescenceChannels() > 0 ? kFluorescence : 1; return kOk;
        case kChannelCount: value.number = fluorescenceChannels() > 0 ? fluorescenceChannels() : 3; return kOk;
        default: return kInvalidArg;
        }
    }

    int32_t GetChannelProperties(int, int, Value&) override { return kInvalidArg; }
    int32_t GetProperty(int, Value&) override { return kInvalidArg; }

    int32_t GetScanMap(int magnification, Bitmap& bitmap) override
    {
        if (!slide_ || magnification != 1)
            return kInvalidArg;
        const int64_t cellsAcross = (slide_->width() + kMapCell - 1) / kMapCell;
        const int64_t cellsDown = (slide_->height() + kMapCell - 1) / kMapCell;
        if (cellsAcross > OpenSlideSlide::kMaxReadSide || cellsDown > OpenSlideSlide::kMaxReadSide ||
            !makeBitmap(bitmap, static_cast<int>(cellsAcross), static_cast<int>(cellsDown), kFormatGrey8))
            return kOutOfMemory;
        // The scanned cells: those that meet the slide's bounds (the whole slide without them).
        const double bx = slide_->numberProperty("openslide.bounds-x", 0.0);
        const double by = slide_->numberProperty("openslide.bounds-y", 0.0);
        const double bw = slide_->numberProperty("openslide.bounds-width", static_cast<double>(slide_->width()));
        const double bh = slide_->numberProperty("openslide.bounds-height", static_cast<double>(slide_->height()));
        const int64_t left = static_cast<int64_t>(bx) / kMapCell;
        const int64_t top = static_cast<int64_t>(by) / kMapCell;
        const int64_t right = static_cast<int64_t>(std::ceil((bx + bw) / kMapCell));
        const int64_t bottom = static_cast<int64_t>(std::ceil((by + bh) / kMapCell));
        for (int64_t y = std::max<int64_t>(0, top); y < std::min(bottom, cellsDown); ++y)
            for (int64_t x = std::max<int64_t>(0, left); x < std::min(right, cellsAcross); ++x)
                bitmap.bits[static_cast<size_t>(y * bitmap.stride + x)] = 1;
        return kOk;
    }

    int32_t GetSingleImage(int type, Bitmap& bitmap) override
    {
        if (!slide_)
            return kFail;
        const char* name = type == kLabel ? "label" : type == kMacro ? "macro" : type == kThumbnail ? "thumbnail" : nullptr;
        if (!name)
            return kInvalidArg;
        int64_t w = 0, h = 0;
        std::unique_ptr<uint8_t[]> pixels;
        if (!slide_->readAssociated(name, w, h, pixels))
            return kFail;
        if (!makeBitmap(bitmap, static_cast<int>(w), static_cast<int>(h), kFormatRgb24))
            return kOutOfMemory;
        for (int64_t row = 0; row < h; ++row) {
            const uint8_t* from = pixels.get() + row * w * 3;
            uint8_t* to = bitmap.bits.data() + row * bitmap.stride;
            for (int64_t col = 0; col < w; ++col) {
                to[col * 3] = from[col * 3 + 2];
                to[col * 3 + 1] = from[col * 3 + 1];
                to[col * 3 + 2] = from[col * 3];
            }
        }
        return kOk;
    }

    // The camera picture's channels are numbered in its memory order (0 blue, 1 green, 2 red);
    // the channel given for red becomes the bitmap's red component (memory byte 2), the one
    // for blue its blue component (byte 0), 255 gives black.
    int32_t GetImage(int x1, int y1, int x2, int y2, int magnification, int red, int green, int blue,
                     Bitmap& bitmap) override
    {
        if (!slide_)
            return kFail;
        if (x1 != x2 || y1 != y2 || x1 < 0 || y1 < 0 || magnification < 0 || magnification > 30)
            return kInvalidArg;
        if (!makeBitmap(bitmap, kTileSide, kTileSide, kFormatRgb24))
            return kOutOfMemory;
        const double downsample = std::ldexp(1.0, magnification);
        const double left = static_cast<double>(x1) * kTileSide * downsample;
        const double top = static_cast<double>(y1) * kTileSide * downsample;
        if (!slide_->readScaled(left, top, downsample, kTileSide, kTileSide, bitmap.bits.data(), bitmap.stride, false,
                                true))
            return kFail;
        const int take[3] = {blue, green, red};
        if (take[0] == 0 && take[1] == 1 && take[2] == 2)
            return kOk;
        for (int y = 0; y < bitmap.height; ++y) {
            uint8_t* row = bitmap.bits.data() + static_cast<size_t>(y) * bitmap.stride;
            for (int x = 0; x < bitmap.width; ++x) {
                uint8_t* p = row + x * 3;
                const uint8_t camera[3] = {p[0], p[1], p[2]};
                for (int k = 0; k < 3; ++k)
                    p[k] = take[k] >= 0 && take[k] < 3 ? camera[take[k]] : 0;
            }
        }
        return kOk;
    }

private:
    // A key of the base level's section of Slidedat.ini, and the property name it has.
    std::string levelKeyName(const char* key) const
    {
        std::string section = slide_->property("mirax.HIERARCHICAL.HIER_0_VAL_0_SECTION");
        if (section.empty())
            section = "LAYER_0_LEVEL_0_SECTION";
        return "mirax." + section + "." + key;
    }
    std::string levelKey(const char* key) const { return slide_->property(levelKeyName(key).c_str()); }

    // The fluorescence channels the slide's description names: the sections of its second layer
    // that give a channel a display colour (as the reader maps channels onto red, green, blue).
    int fluorescenceChannels() const
    {
        int channels = 0;
        for (int i = 0; i < 3; ++i) {
            bool coloured = false;
            for (const char* key : {"MODIFIED_COLOR_R", "MODIFIED_COLOR_G", "MODIFIED_COLOR_B"}) {
                const std::string name = "mirax.LAYER_1_LEVEL_" + std::to_string(i) + "_SECTION." + key;
                coloured = coloured || slide_->property(name.c_str()).size() > 1;
            }
            if (!coloured)
                break;
            ++channels;
        }
        return channels;
    }

    const OpenSlideLibrary::Api& api_;
    std::unique_ptr<OpenSlideSlide> slide_;
};

} // namespace

std::unique_ptr<Slide> createMrxSlide(int32_t& hr)
{
    const OpenSlideLibrary::Api* api = OpenSlideLibrary::api();
    if (!api) {
        hr = kClassNotRegistered;
        return nullptr;
    }
    hr = kOk;
    return std::make_unique<OpenSlideMrx>(*api);
}

} // namespace mrx
