#include "PixelSamples.h"

#include <cstddef>
#include <new>
#include <cstring>

namespace {

// Sample k (1 to 15 bits) of a most-significant-bit-first stream, left-aligned in 16 bits.
// Only the bytes that hold the sample are read: the last sample may end in the buffer's last
// byte, and bytes after the sample may already hold widened output.
inline uint32_t packedSample(const uint8_t* p, size_t k, int bits)
{
    const size_t bit = k * size_t(bits);
    const uint8_t* b = p + (bit >> 3);
    const unsigned shift = unsigned(bit & 7);
    const unsigned last = (shift + unsigned(bits) - 1) >> 3; // 0, 1 or 2 further bytes
    uint32_t w = uint32_t(b[0]) << 16;
    if (last >= 1)
        w |= uint32_t(b[1]) << 8;
    if (last >= 2)
        w |= uint32_t(b[2]);
    w = (w >> (24 - unsigned(bits) - shift)) & ((1u << bits) - 1);
    return w << (16 - bits);
}

// `count` samples of B bytes from `in` to `out`, each side stepping its own stride. The size is a
// constant so that each copy is a plain load and store, not a library call per sample.
template <size_t B>
void copyStrided(uint8_t* out, size_t outStep, const uint8_t* in, size_t inStep, size_t count)
{
    for (size_t k = 0; k < count; ++k, out += outStep, in += inStep)
        std::memcpy(out, in, B);
}

void copySamples(uint8_t* out, size_t outStep, const uint8_t* in, size_t inStep, size_t count, int sampleBytes)
{
    if (sampleBytes == 1) {
        copyStrided<1>(out, outStep, in, inStep, count);
    } else if (sampleBytes == 2) {
        copyStrided<2>(out, outStep, in, inStep, count);
    } else {
        for (size_t k = 0; k < count; ++k, out += outStep, in += inStep)
            std::memcpy(out, in, static_cast<size_t>(sampleBytes));
    }
}

} // namespace

bool expandGrayToRGB(uint8_t* buffer, int width, int height, int bitsPerSample)
{
    if (bitsPerSample <= 0 || bitsPerSample > 16)
        return false;
    if (!buffer || width < 0 || height < 0)
        return false;
    const size_t count = size_t(width) * size_t(height);
    uint8_t* out = buffer + 3 * count;
    if (bitsPerSample == 8) {
        for (size_t k = count; k-- > 0;) {
            const uint8_t g = buffer[k];
            out -= 3;
            out[0] = out[1] = out[2] = g;
        }
    } else if (bitsPerSample == 16) {
        for (size_t k = count; k-- > 0;) {
            const uint8_t g = buffer[2 * k + 1];
            out -= 3;
            out[0] = out[1] = out[2] = g;
        }
    } else {
        for (size_t k = count; k-- > 0;) {
            const uint8_t g = uint8_t(packedSample(buffer, k, bitsPerSample) >> 8);
            out -= 3;
            out[0] = out[1] = out[2] = g;
        }
    }
    return true;
}

bool unpackSamples(uint8_t* buffer, int width, int height, int bitsPerSample)
{
    if (bitsPerSample <= 0)
        return false;
    if (bitsPerSample % 8 == 0)
        return true;
    if (bitsPerSample > 16)
        return false;
    if (!buffer || width < 0 || height < 0)
        return false;
    const size_t count = size_t(width) * size_t(height);
    if (bitsPerSample < 8) {
        for (size_t k = count; k-- > 0;)
            buffer[k] = uint8_t(packedSample(buffer, k, bitsPerSample) >> 8);
    } else {
        for (size_t k = count; k-- > 0;) {
            const uint16_t v = uint16_t(packedSample(buffer, k, bitsPerSample));
            std::memcpy(buffer + 2 * k, &v, sizeof v);
        }
    }
    return true;
}

namespace {

// The top byte of a sample of B bytes (a native word when 2).
template <size_t B>
uint8_t topByte(const uint8_t* sample)
{
    if constexpr (B == 1) {
        return *sample;
    } else {
        uint16_t word;
        std::memcpy(&word, sample, sizeof word);
        return static_cast<uint8_t>(word >> 8);
    }
}

// samplesToRGB for samples of B bytes, so that the sample size is no test per sample.
template <size_t B>
void narrowToRGB(uint8_t* buffer, size_t count, int samplesPerPixel)
{
    const size_t in = B * static_cast<size_t>(samplesPerPixel);
    const int colours = samplesPerPixel >= 3 ? 3 : 1;
    auto convert = [&](size_t k) {
        const uint8_t* source = buffer + k * in;
        uint8_t rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = topByte<B>(source + static_cast<size_t>(c < colours ? c : 0) * B);
        std::memcpy(buffer + k * 3, rgb, 3);
    };
    // Forward when pixels shrink, backward when they grow, so no sample is overwritten unread.
    if (in >= 3) {
        for (size_t k = 0; k < count; ++k)
            convert(k);
    } else {
        for (size_t k = count; k-- > 0;)
            convert(k);
    }
}

} // namespace

bool samplesToRGB(uint8_t* buffer, int width, int height, int bytesPerSample, int samplesPerPixel)
{
    if (!buffer || width <= 0 || height <= 0 || (bytesPerSample != 1 && bytesPerSample != 2) || samplesPerPixel < 1 ||
        samplesPerPixel > 4)
        return false;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (bytesPerSample == 1)
        narrowToRGB<1>(buffer, count, samplesPerPixel);
    else
        narrowToRGB<2>(buffer, count, samplesPerPixel);
    return true;
}

bool SplitPlanes(const uint8_t* pixels, int width, int height, uint8_t*& plane0, uint8_t*& plane1,
                 uint8_t*& plane2, bool swap)
{
    if (!pixels || width <= 0 || height <= 0)
        return false;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t** planes[3] = {&plane0, &plane1, &plane2};
    for (uint8_t** plane : planes)
        if (!*plane)
            *plane = new (std::nothrow) uint8_t[count];
    if (!plane0 || !plane1 || !plane2)
        return false;
    uint8_t* first = swap ? plane2 : plane0;
    uint8_t* third = swap ? plane0 : plane2;
    for (size_t i = 0; i < count; ++i) {
        first[i] = pixels[3 * i];
        plane1[i] = pixels[3 * i + 1];
        third[i] = pixels[3 * i + 2];
    }
    return true;
}

void extractSamplePlane(uint8_t* plane, const uint8_t* pixels, size_t count, int sample, int samples, int sampleBytes)
{
    const size_t bytes = static_cast<size_t>(sampleBytes);
    copySamples(plane, bytes, pixels + static_cast<size_t>(sample) * bytes, bytes * static_cast<size_t>(samples), count,
                sampleBytes);
}

void insertSamplePlane(uint8_t* pixels, const uint8_t* plane, size_t count, int sample, int samples, int sampleBytes)
{
    const size_t bytes = static_cast<size_t>(sampleBytes);
    copySamples(pixels + static_cast<size_t>(sample) * bytes, bytes * static_cast<size_t>(samples), plane, bytes, count,
                sampleBytes);
}
