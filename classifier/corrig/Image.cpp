#include "classifier/corrig/Image.h"

namespace Corrig::detail {

namespace {
// Far beyond any image the classifier handles; larger requests are refused before the
// allocator sees them.
constexpr unsigned __int128 kMaxImageBytes = static_cast<unsigned __int128>(1) << 38;

std::string decimal(__int128 value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    unsigned __int128 v = negative ? static_cast<unsigned __int128>(-value) : static_cast<unsigned __int128>(value);
    std::string digits;
    while (v) {
        digits.insert(digits.begin(), char('0' + int(v % 10)));
        v /= 10;
    }
    return negative ? "-" + digits : digits;
}
} // namespace

bool imageByteCount(int32_t width, int32_t height, int32_t numBands, size_t pixelSize, std::string& countText,
                    size_t& bandPixels)
{
    // 128 bits hold the product of three 32-bit numbers and a pixel size exactly.
    const __int128 total = __int128(numBands) * width * height * __int128(pixelSize);
    countText = decimal(total);
    if (width < 0 || height < 0 || total < 0 || static_cast<unsigned __int128>(total) > kMaxImageBytes)
        return false;
    bandPixels = size_t(width) * size_t(height);
    return true;
}

void throwBadBand(int32_t band, int32_t numBands)
{
    throw ImageException("Image band %d requested from image of %d bands", band, numBands);
}

void throwBadWindow(const Window& w, int32_t width, int32_t height, int32_t numBands)
{
    throw ImageException("Image window %dx%d+%d+%d (bands %d to %lld) lies outside image of %dx%d with %d bands",
                         w.width, w.height, w.x, w.y, w.z, static_cast<long long>(w.z) + w.depth - 1, width, height,
                         numBands);
}

} // namespace Corrig::detail
