#pragma once
// The calls the Mirax reader makes of a Mirax slide-access object: open a slide's data folder,
// read its properties, its scan map, its label, macro and thumbnail pictures and 256 x 256
// tiles of a level. Results are HRESULT values (negative = failure). Pictures come as bitmaps
// whose rows (top first, `stride` bytes apart) hold B, G, R bytes, or one byte per pixel.
//
// The program's implementation answers from OpenSlide (createMrxSlide); another
// implementation can be handed to the reader where one exists.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mrx {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);         // E_FAIL
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);   // E_INVALIDARG
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u); // REGDB_E_CLASSNOTREG
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);  // E_OUTOFMEMORY

constexpr int32_t kFormatRgb24 = 137224;  // B, G, R bytes per pixel
constexpr int32_t kFormatGrey8 = 1050627; // one byte per pixel

// Slide property tags.
enum Tag : int {
    kCompressionType = 303,
    kCompressionFactor = 304,
    kWidth = 306,
    kHeight = 307,
    kMppX = 308,
    kMppY = 309,
    kChannelCount = 313,
    kSlideType = 320,
    kMagnification = 321,
    kBackground = 201,
    kFilterName = 400,
    kExposureTime = 401,
};
constexpr int kFluorescence = 2; // value of kSlideType
enum ImageType : int { kLabel = 100, kMacro = 101, kThumbnail = 102 };

// A property value: a number, a text, or both.
struct Value {
    double number = 0.0;
    std::string text;
};

struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    int32_t pixelFormat = 0;
    std::vector<uint8_t> bits;
};

class Slide {
public:
    virtual ~Slide() = default;
    virtual int32_t OpenSlide(const std::string& folder) = 0;
    virtual int32_t GetSlideProperties(int tag, Value& value) = 0;
    virtual int32_t GetChannelProperties(int tag, int channel, Value& value) = 0;
    virtual int32_t GetProperty(int tag, Value& value) = 0;
    virtual int32_t GetScanMap(int magnification, Bitmap& bitmap) = 0;
    virtual int32_t GetSingleImage(int type, Bitmap& bitmap) = 0;
    virtual int32_t GetImage(int x1, int y1, int x2, int y2, int magnification, int red, int green, int blue,
                             Bitmap& bitmap) = 0;
};

// Makes a slide object; null with `hr` set when none can be made.
using SlideFactory = std::unique_ptr<Slide> (*)(int32_t& hr);

// The OpenSlide implementation: kClassNotRegistered when OpenSlide is not available.
std::unique_ptr<Slide> createMrxSlide(int32_t& hr);

} // namespace mrx
