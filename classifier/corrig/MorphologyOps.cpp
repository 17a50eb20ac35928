#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "classifier/corrig/NeighborhoodIterator.h"
#include "classifier/corrig/NeighborhoodLimit.h"
#include "classifier/corrig/NeighborhoodOps.h"

namespace Corrig {

namespace {

size_t pixelCount(const Image<float>& image)
{
    return image.getWidth() > 0 && image.getHeight() > 0 ? size_t(image.getWidth()) * size_t(image.getHeight()) : 0;
}

} // namespace

// A neighbourhood must exist and fit the mirrored border; a LINE of radius 0 has no second
// orientation to find.
void checkNeighbourhood(const Image<float>& image, int32_t shape, int32_t radius, const std::string& op)
{
    if (radius < 0)
        throw ImageProcessingException("Invalid radius %d for %s operation: it must not be negative", radius,
                                       op.c_str());
    if (radius > kMaxNeighborhoodRadius)
        throw ImageProcessingException("Invalid radius %d for %s operation: it must not be above %d", radius,
                                       op.c_str(), kMaxNeighborhoodRadius);
    if (shape == NeighborhoodIterator::LINE && radius == 0)
        throw ImageProcessingException("Invalid radius 0 for a LINE in %s operation", op.c_str());
    if (image.getNumBands() < 1)
        throw ImageProcessingException("Argument to %s operator has no band", op.c_str());
    if (radius > 0)
        checkMirrorable(image, op);
}

namespace {

// The running value after one more element point: the point replaces it only when strictly
// smaller (larger), so a NaN point never replaces it and a NaN start is kept.
template <bool Dilate>
inline float rankStep(float s, float v)
{
    return (Dilate ? s > v : s < v) ? s : v;
}

// One output pixel, walking the element point by point.
template <bool Dilate>
inline float rankPixel(const float* centre, const int32_t* off, size_t n)
{
    float v = centre[off[0]];
    for (size_t j = 1; j < n; ++j)
        v = rankStep<Dilate>(centre[off[j]], v);
    return v;
}

#if defined(__SSE2__)
// MINPS / MAXPS (a, b) give a where a < b (a > b) and b otherwise, NaNs included: the same
// choice as rankStep with a the element point.
template <bool Dilate>
inline __m128 rankStep4(__m128 s, __m128 v)
{
    return Dilate ? _mm_max_ps(s, v) : _mm_min_ps(s, v);
}

// Sixteen neighbouring output pixels at once: four independent running values per element
// point, so neither the latency of one comparison nor the load of the offset bounds the walk.
template <bool Dilate>
inline void rankBlock16(const float* centre, const int32_t* off, size_t n, float* o)
{
    const float* p = centre + off[0];
    __m128 v0 = _mm_loadu_ps(p);
    __m128 v1 = _mm_loadu_ps(p + 4);
    __m128 v2 = _mm_loadu_ps(p + 8);
    __m128 v3 = _mm_loadu_ps(p + 12);
    for (size_t j = 1; j < n; ++j) {
        p = centre + off[j];
        v0 = rankStep4<Dilate>(_mm_loadu_ps(p), v0);
        v1 = rankStep4<Dilate>(_mm_loadu_ps(p + 4), v1);
        v2 = rankStep4<Dilate>(_mm_loadu_ps(p + 8), v2);
        v3 = rankStep4<Dilate>(_mm_loadu_ps(p + 12), v3);
    }
    _mm_storeu_ps(o, v0);
    _mm_storeu_ps(o + 4, v1);
    _mm_storeu_ps(o + 8, v2);
    _mm_storeu_ps(o + 12, v3);
}
#endif

} // namespace

// Erosion (the minimum over the element) or dilation (the maximum); a NaN never replaces the
// running value.
template <bool Dilate>
void rankFilter(NeighborhoodIterator& it, float* out, int32_t width, int32_t height)
{
    // The walk of the iterator, row by row over the mirrored copy with the element's offsets.
    const std::vector<int32_t>& offsets = it.getOffsets();
    const int32_t* off = offsets.data();
    const size_t n = offsets.size();
    const int32_t margin = it.getSize();
    const size_t stride = size_t(it.getPaddedStride());
    const float* base = it.getPaddedBand();
    for (int32_t y = 0; y < height; ++y) {
        const float* centre = base + (size_t(y) + size_t(margin)) * stride + size_t(margin);
        float* o = out + size_t(y) * size_t(width);
        int32_t x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16)
            rankBlock16<Dilate>(centre + x, off, n, o + x);
#endif
        for (; x < width; ++x)
            o[x] = rankPixel<Dilate>(centre + x, off, n);
    }
}

namespace {

Vrx::Value* rankOperator(const std::vector<Vrx::Value*>& args, const std::string& op, bool dilate)
{
    const Image<float>& image = imageArgument(args, 0, op);
    const int32_t radius = integerArgument(args, 1, op);
    checkNeighbourhood(image, NeighborhoodIterator::DISK, radius, op);
    NeighborhoodIterator it(image, NeighborhoodIterator::DISK, radius, 0);
    auto result = std::make_unique<Image<float>>(image.getWidth(), image.getHeight(), 1);
    if (dilate)
        rankFilter<true>(it, result->getBand(0), image.getWidth(), image.getHeight());
    else
        rankFilter<false>(it, result->getBand(0), image.getWidth(), image.getHeight());
    return new ImageValue(result.release());
}

// Opening (erode, then dilate, keeping the largest over the orientations) or closing (the
// other way round, keeping the smallest).
Vrx::Value* shapedOperator(const std::vector<Vrx::Value*>& args, const std::string& op, bool opening)
{
    const Image<float>& image = imageArgument(args, 0, op);
    const int32_t shape = integerArgument(args, 1, op);
    const int32_t radius = integerArgument(args, 2, op);
    if (shape == NeighborhoodIterator::DISK || shape == NeighborhoodIterator::LINE)
        checkNeighbourhood(image, shape, radius, op);
    NeighborhoodIterator first(image, shape, radius, 0);
    const size_t pixels = pixelCount(image);
    auto result = std::make_unique<Image<float>>(image.getWidth(), image.getHeight(), 1);
    Image<float> work(image.getWidth(), image.getHeight(), 1);
    float* r = result->getBand(0);
    result->fill(opening ? 0.0f : 1000000.0f);
    std::vector<float> second(pixels);
    do {
        if (opening)
            rankFilter<false>(first, work.getBand(0), image.getWidth(), image.getHeight());
        else
            rankFilter<true>(first, work.getBand(0), image.getWidth(), image.getHeight());
        NeighborhoodIterator again(work, shape, radius, first.getAngle());
        if (opening)
            rankFilter<true>(again, second.data(), image.getWidth(), image.getHeight());
        else
            rankFilter<false>(again, second.data(), image.getWidth(), image.getHeight());
        for (size_t p = 0; p < pixels; ++p) {
            const float d = second[p];
            if (opening ? r[p] < d : r[p] > d)
                r[p] = d;
        }
    } while (first.nextAngle());
    return new ImageValue(result.release());
}

} // namespace

Vrx::Value* MinOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    return rankOperator(args, operatorName(), false);
}

Vrx::Value* MaxOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    return rankOperator(args, operatorName(), true);
}

Vrx::Value* OpenOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    return shapedOperator(args, operatorName(), true);
}

Vrx::Value* CloseOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    return shapedOperator(args, operatorName(), false);
}

std::string shapedParamName(int32_t i)
{
    return i == 1 ? "shape" : i == 2 ? "radius" : "image";
}

Vrx::Value* applyNamed(const std::string& name, const std::vector<Vrx::Value*>& args)
{
    return OpFunc::applyByName(name, args);
}

namespace {

Vrx::Value* topHat(const std::vector<Vrx::Value*>& args, const char* morphology, bool white)
{
    OpFunc* shaped = OpFunc::find(morphology);
    OpFunc::find("sub");
    imageArgument(args, 0, white ? "wTopHat" : "bTopHat");
    const std::unique_ptr<Vrx::Value> filtered(applyNamed(shaped->operatorName(), args));
    const std::vector<Vrx::Value*> pair =
        white ? std::vector<Vrx::Value*>{args[0], filtered.get()} : std::vector<Vrx::Value*>{filtered.get(), args[0]};
    return applyNamed("sub", pair);
}

} // namespace

Vrx::Value* WhiteTopHatOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    return topHat(args, "open", true);
}

Vrx::Value* BlackTopHatOpFunc::apply(const std::vector<Vrx::Value*>& args)
{
    return topHat(args, "close", false);
}

} // namespace Corrig
