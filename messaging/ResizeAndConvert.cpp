/*
 * Scales an image to another size and converts its pixel format in the same pass. ResizeAndConvert
 * maps each channel and bit count to a Kind, then its switch and the one in ToDest pick the
 * matching Run instance, so the formats are compile-time constants inside the pixel loops. Run
 * reads source pixels through Convert, which already yields destination values, filters those in
 * float and writes them through Store. Equal sizes are converted pixel by pixel, a reduction in
 * both directions is area-averaged, and every other case is interpolated between four neighbours.
 */
#include "messaging/ResizeAndConvert.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <boost/gil.hpp>

namespace gil = boost::gil;

namespace {

enum Kind { kRgb8, kGray8, kGray10, kGray16 };

// Only these four pairs are accepted; any other, such as 3 channels of 16 bits, throws.
Kind KindOf(int32_t channels, int32_t bits)
{
    if (channels == 3 && bits == 8)
        return kRgb8;
    if (channels == 1 && bits == 8)
        return kGray8;
    if (channels == 1 && bits == 10)
        return kGray10;
    if (channels == 1 && bits == 16)
        return kGray16;
    throw BadImageFormat();
}

// The views of each kind (10-bit grey lives in 16-bit words).
template <Kind K> struct ViewOf;
template <> struct ViewOf<kRgb8> { using type = gil::rgb8_view_t; using ctype = gil::rgb8c_view_t; static constexpr int channels = 3; };
template <> struct ViewOf<kGray8> { using type = gil::gray8_view_t; using ctype = gil::gray8c_view_t; static constexpr int channels = 1; };
template <> struct ViewOf<kGray10> { using type = gil::gray16_view_t; using ctype = gil::gray16c_view_t; static constexpr int channels = 1; };
template <> struct ViewOf<kGray16> { using type = gil::gray16_view_t; using ctype = gil::gray16c_view_t; static constexpr int channels = 1; };

template <Kind K>
typename ViewOf<K>::ctype SourceView(const uint8_t* data, int32_t w, int32_t h, int32_t stride)
{
    using Pixel = typename ViewOf<K>::ctype::value_type;
    // The stride counts bytes, while width and height count pixels, so rows may end in padding.
    return gil::interleaved_view(w, h, reinterpret_cast<const Pixel*>(data), stride);
}

template <Kind K>
typename ViewOf<K>::type DestView(uint8_t* data, int32_t w, int32_t h, int32_t stride)
{
    using Pixel = typename ViewOf<K>::type::value_type;
    return gil::interleaved_view(w, h, reinterpret_cast<Pixel*>(data), stride);
}

// A source pixel turned into the destination's channel values.
template <Kind S, Kind D, class SrcPixel>
std::array<uint32_t, ViewOf<D>::channels> Convert(const SrcPixel& p)
{
    std::array<uint32_t, ViewOf<D>::channels> out{};
    if constexpr (S == kRgb8) {
        const uint32_t r = gil::at_c<0>(p), g = gil::at_c<1>(p), b = gil::at_c<2>(p);
        if constexpr (D == kRgb8) {
            out = {r, g, b};
        } else {
            // The weights add up to 16384, which is 1 << 14, and 8192 rounds to nearest. White
            // therefore stays exact: 255 * 16384 + 8192, shifted right by 14, gives 255.
            const uint32_t l = (4915 * r + 9667 * g + 1802 * b + 8192) >> 14;
            out[0] = D == kGray8 ? l : D == kGray10 ? l * 4 : l * 256;
        }
    } else {
        const uint32_t v = gil::at_c<0>(p);
        // Grey from 8 bits is multiplied, so 255 becomes 1020 in 10 bits and 65280 in 16. From 10
        // to 16 bits the range is stretched, 1023 becoming 65535, and the product fits 32 bits for
        // any 16-bit word. From 16 to 10 bits, 65535 gives 65567 / 64.06, truncated to 1023.
        uint32_t grey = v;
        if constexpr (S == kGray8)
            grey = D == kRgb8 || D == kGray8 ? v : D == kGray10 ? v * 4 : v * 256;
        else if constexpr (S == kGray10)
            grey = D == kRgb8 || D == kGray8 ? (v >> 2) & 0xFF : D == kGray10 ? v : (v * 65535u / 1023u) & 0xFFFF;
        else if constexpr (S == kGray16)
            grey = D == kRgb8 || D == kGray8 ? v / 256
                 : D == kGray10              ? static_cast<uint32_t>(std::trunc((v + 32) / (65535.0 / 1023.0))) & 0x3FF
                                             : v;
        if constexpr (D == kRgb8)
            out = {grey, grey, grey};
        else
            out[0] = grey;
    }
    return out;
}

template <Kind D>
uint32_t LowBits(uint32_t v)
{
    // Excess high bits are cut off, not clamped: 1024 stored as 10-bit grey would become 0.
    return D == kGray10 ? v & 0x3FF : D == kGray16 ? v & 0xFFFF : v & 0xFF;
}

template <Kind D, class DstPixel, class Values>
void Store(DstPixel& p, const Values& v)
{
    if constexpr (D == kRgb8) {
        gil::at_c<0>(p) = static_cast<uint8_t>(LowBits<D>(v[0]));
        gil::at_c<1>(p) = static_cast<uint8_t>(LowBits<D>(v[1]));
        gil::at_c<2>(p) = static_cast<uint8_t>(LowBits<D>(v[2]));
    } else {
        gil::at_c<0>(p) = static_cast<typename gil::channel_type<DstPixel>::type>(LowBits<D>(v[0]));
    }
}

// Drops the fraction, so 254.9 becomes 254; zero and negative values give 0 before the unsigned
// cast.
inline uint32_t Truncate(float v)
{
    return v <= 0.0f ? 0u : static_cast<uint32_t>(v);
}

template <Kind S, Kind D>
void Run(const uint8_t* src, int32_t sw, int32_t sh, int32_t sstride, uint8_t* dst, int32_t dw, int32_t dh,
         int32_t dstride)
{
    constexpr int N = ViewOf<D>::channels;
    const auto in = SourceView<S>(src, sw, sh, sstride);
    const auto out = DestView<D>(dst, dw, dh, dstride);
    // Conversion comes before filtering, so sums and weights below work in destination units: for
    // RGB to grey, the grey values are averaged, not the colours. A source pixel is converted anew
    // each time it is read.
    auto P = [&](int32_t x, int32_t y) { return Convert<S, D>(in(x, y)); };

    if (sw == dw && sh == dh) {
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x)
                Store<D>(out(x, y), P(x, y));
        return;
    }
    const float sx = static_cast<float>(sw) / static_cast<float>(dw);
    const float sy = static_cast<float>(sh) / static_cast<float>(dh);

    // Both directions must shrink to get here; 100 x 100 to 50 x 200 is interpolated below.
    if (dw < sw && dh < sh) {
        for (int32_t i = 0; i < dh; ++i) {
            const float top = static_cast<float>(i) * sy, bottom = sy + top;
            // r0 is the first source row touched and r1 is one past the last; the limit to sh
            // keeps float rounding from reaching beyond the image.
            const int32_t r0 = std::min(static_cast<int32_t>(std::trunc(top)), sh);
            const int32_t r1 = std::min(static_cast<int32_t>(std::ceil(bottom)), sh);
            const float wT = 1.0f - (top - static_cast<float>(r0));
            const float wB = bottom + 1.0f - static_cast<float>(r1);
            for (int32_t j = 0; j < dw; ++j) {
                const float left = static_cast<float>(j) * sx, right = sx + left;
                const int32_t c0 = std::min(static_cast<int32_t>(std::trunc(left)), sw);
                const int32_t c1 = std::min(static_cast<int32_t>(std::ceil(right)), sw);
                // Edge columns count by the part covered. Reducing 5 columns to 2 gives sx = 2.5:
                // output 0 spans 0 to 2.5 with weights 1, 1, 0.5, and output 1 spans 2.5 to 5 with
                // weights 0.5, 1, 1.
                const float wL = 1.0f - (left - static_cast<float>(c0));
                const float wR = right + 1.0f - static_cast<float>(c1);
                std::array<float, N> sum{};
                for (int32_t r = r0; r < r1; ++r) {
                    const float wr = r == r0 ? wT : r == r1 - 1 ? wB : 1.0f;
                    for (int32_t c = c0; c < c1; ++c) {
                        const float wc = c == c0 ? wL : c == c1 - 1 ? wR : 1.0f;
                        const auto v = P(c, r);
                        for (int k = 0; k < N; ++k)
                            sum[k] += static_cast<float>(v[k]) * wc * wr;
                    }
                }
                // The weights of one output pixel add up to about sx * sy, the source area it
                // covers, so this division turns the sum into a mean.
                std::array<uint32_t, N> result{};
                for (int k = 0; k < N; ++k)
                    result[k] = Truncate(sum[k] / (sx * sy));
                Store<D>(out(j, i), result);
            }
        }
        return;
    }

    // Positions are scaled from the top left corner, not from pixel centres. Enlarging 2 columns
    // to 4 gives sx = 0.5, so output 1 lies at x = 0.5 and mixes columns 0 and 1 equally.
    for (int32_t i = 0; i < dh; ++i) {
        const float y = static_cast<float>(i) * sy;
        const int32_t r = std::min(static_cast<int32_t>(std::trunc(y)), sh - 1);
        const float fy = y - static_cast<float>(r);
        const int32_t r2 = r + 1 < sh ? r + 1 : r;
        for (int32_t j = 0; j < dw; ++j) {
            const float x = static_cast<float>(j) * sx;
            const int32_t c = std::min(static_cast<int32_t>(std::trunc(x)), sw - 1);
            const float fx = x - static_cast<float>(c);
            // The last column has no right neighbour and serves as its own, so output 3 of that
            // example, at x = 1.5, takes column 1 alone.
            const int32_t c2 = c + 1 < sw ? c + 1 : c;
            const auto a = P(c, r), b = P(c2, r), d = P(c, r2), e = P(c2, r2);
            std::array<uint32_t, N> result{};
            for (int k = 0; k < N; ++k)
                result[k] = Truncate(static_cast<float>(a[k]) * (1 - fy) * (1 - fx) + static_cast<float>(b[k]) * (1 - fy) * fx +
                                     static_cast<float>(d[k]) * fy * (1 - fx) + static_cast<float>(e[k]) * fy * fx);
            Store<D>(out(j, i), result);
        }
    }
}

template <Kind S>
void ToDest(Kind d, const uint8_t* src, int32_t sw, int32_t sh, int32_t ss, uint8_t* dst, int32_t dw, int32_t dh, int32_t ds)
{
    switch (d) {
    case kRgb8: Run<S, kRgb8>(src, sw, sh, ss, dst, dw, dh, ds); break;
    case kGray8: Run<S, kGray8>(src, sw, sh, ss, dst, dw, dh, ds); break;
    case kGray10: Run<S, kGray10>(src, sw, sh, ss, dst, dw, dh, ds); break;
    case kGray16: Run<S, kGray16>(src, sw, sh, ss, dst, dw, dh, ds); break;
    }
}

} // namespace

void ResizeAndConvert(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                      int32_t srcChannels, int32_t srcBits, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                      int32_t dstStride, int32_t dstChannels, int32_t dstBits)
{
    // Formats are checked before sizes and pointers, so an unsupported format throws even when
    // there is nothing to write.
    const Kind s = KindOf(srcChannels, srcBits);
    const Kind d = KindOf(dstChannels, dstBits);
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0 || !src || !dst)
        return;
    switch (s) {
    case kRgb8: ToDest<kRgb8>(d, src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride); break;
    case kGray8: ToDest<kGray8>(d, src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride); break;
    case kGray10: ToDest<kGray10>(d, src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride); break;
    case kGray16: ToDest<kGray16>(d, src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride); break;
    }
}
