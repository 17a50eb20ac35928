#pragma once
// The classifier's in-memory raster: a stack of equally sized bands of 8-bit, 32-bit integer or
// float pixels, each band its own row-major buffer with the width as row stride. Copies are
// deep. A virtual image owns no pixels: its one band views a band of another image, and writes
// through it are refused.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "classifier/corrig/Exceptions.h"
#include "classifier/corrig/Window.h"

namespace Corrig {

namespace detail {
// The byte count of numBands bands of width x height pixels of the given size; false when it
// is negative or beyond what an image may hold (the count is still written, as far as it goes).
bool imageByteCount(int32_t width, int32_t height, int32_t numBands, size_t pixelSize, std::string& countText,
                    size_t& bandPixels);
[[noreturn]] void throwBadBand(int32_t band, int32_t numBands);
[[noreturn]] void throwBadWindow(const Window& window, int32_t width, int32_t height, int32_t numBands);
} // namespace detail

template <class T>
class Image {
public:
    Image() = default;
    Image(int32_t width, int32_t height, int32_t numBands) { initialize(width, height, numBands); }
    Image(const Image& other)
    {
        initialize(other.width, other.height, other.numBands);
        const size_t n = bandPixels();
        for (int32_t b = 0; b < numBands; ++b)
            copyPixels(bands[b].get(), other.getBand(b), n);
    }
    // A one-band view of (makeVirtual) or copy of a band of the source.
    Image(const Image& source, int32_t band, bool makeVirtual)
    {
        if (band < 0 || band >= source.numBands)
            detail::throwBadBand(band, source.numBands);
        if (makeVirtual) {
            virtualImage = true;
            width = source.width;
            height = source.height;
            numBands = 1;
            sourceImages.push_back(&source);
            sourceBands.push_back(band);
            return;
        }
        initialize(source.width, source.height, 1);
        copyPixels(bands[0].get(), source.getBand(band), bandPixels());
    }
    // A copy of the part of the source the window covers; a size of 0 is the whole extent from
    // the start. The window must lie inside the source.
    Image(const Image& source, const Window& window)
    {
        const int32_t w = window.width ? window.width : source.width;
        const int32_t h = window.height ? window.height : source.height;
        const int32_t d = window.depth ? window.depth : source.numBands;
        const int32_t x0 = window.width ? window.x : 0;
        const int32_t y0 = window.height ? window.y : 0;
        const int32_t z0 = window.depth ? window.z : 0;
        if (w < 0 || h < 0 || d < 0 || x0 < 0 || y0 < 0 || z0 < 0 || int64_t(x0) + w > source.width ||
            int64_t(y0) + h > source.height || int64_t(z0) + d > source.numBands)
            detail::throwBadWindow(window, source.width, source.height, source.numBands);
        initialize(w, h, d);
        for (int32_t i = 0; i < d; ++i) {
            const T* from = source.getBand(z0 + i);
            T* to = bands[i].get();
            for (int32_t r = 0; r < h; ++r)
                copyPixels(to + size_t(r) * size_t(w), from + (size_t(y0) + r) * size_t(source.width) + x0, size_t(w));
        }
    }
    // Takes the other's buffers (or view); views onto the other image do not follow it.
    Image(Image&&) noexcept = default;
    Image& operator=(const Image&) = delete;
    ~Image() = default;

    void initialize(int32_t newWidth, int32_t newHeight, int32_t newNumBands)
    {
        virtualImage = false;
        if (newWidth == width && newHeight == height && newNumBands == numBands &&
            bands.size() == size_t(newNumBands > 0 ? newNumBands : 0) && sourceImages.empty())
            return;
        bands.clear();
        sourceImages.clear();
        sourceBands.clear();
        if (newNumBands > 0) {
            width = height = numBands = 0;
            std::string countText;
            size_t pixels = 0;
            if (!detail::imageByteCount(newWidth, newHeight, newNumBands, sizeof(T), countText, pixels))
                throw ImageException("Out of memory while initializing image (%s bytes)", countText.c_str());
            bands.reserve(size_t(newNumBands));
            for (int32_t b = 0; b < newNumBands; ++b) {
                // Not cleared: callers write every pixel or fill.
                T* buffer = nullptr;
                try {
                    buffer = new T[pixels ? pixels : 1];
                } catch (const std::bad_alloc&) {
                    throw ImageException("Out of memory while initializing image (%s bytes)", countText.c_str());
                }
                bands.emplace_back(buffer);
            }
        }
        width = newWidth;
        height = newHeight;
        numBands = newNumBands;
    }

    void clear()
    {
        bands.clear();
        sourceImages.clear();
        sourceBands.clear();
        width = height = numBands = 0;
    }

    const T* getBand(int32_t band) const
    {
        if (virtualImage) {
            if (band < 0 || size_t(band) >= sourceImages.size())
                detail::throwBadBand(band, numBands);
            return sourceImages[band]->getBand(sourceBands[band]);
        }
        if (band < 0 || size_t(band) >= bands.size())
            detail::throwBadBand(band, numBands);
        return bands[band].get();
    }
    T* getBand(int32_t band)
    {
        if (virtualImage)
            throw Fenwar::UnexpectedException("Illegal invoke of non-const Image::getBand() on virtual Image");
        if (band < 0 || size_t(band) >= bands.size())
            detail::throwBadBand(band, numBands);
        return bands[band].get();
    }

    void fill(T value)
    {
        if (virtualImage)
            throw Fenwar::UnexpectedException("Illegal invoke of Image::fill() on virtual Image");
        const size_t n = bandPixels();
        for (auto& band : bands) {
            T* p = band.get();
            for (size_t i = 0; i < n; ++i)
                p[i] = value;
        }
    }

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getNumBands() const { return numBands; }
    bool isVirtual() const { return virtualImage; }

private:
    size_t bandPixels() const { return width > 0 && height > 0 ? size_t(width) * size_t(height) : 0; }
    static void copyPixels(T* to, const T* from, size_t n)
    {
        if (n)
            std::memcpy(to, from, n * sizeof(T));
    }

    int32_t width = 0;
    int32_t height = 0;
    int32_t numBands = 0;
    bool virtualImage = false;
    std::vector<std::unique_ptr<T[]>> bands;
    std::vector<const Image*> sourceImages;
    std::vector<int32_t> sourceBands;
};

using ByteImage = Image<uint8_t>;
using IntImage = Image<int32_t>;
using FloatImage = Image<float>;

} // namespace Corrig
