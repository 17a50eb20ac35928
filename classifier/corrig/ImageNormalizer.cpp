#include "classifier/corrig/ImageNormalizer.h"

#include <cmath>

namespace Corrig {

namespace {

// The range of a band's pixels, seeded with its first pixel that is a number: a NaN seed
// would make every later comparison false and fix the range at NaN. A band without a number
// gives (NaN, NaN), which widens nothing.
std::pair<float, float> bandRange(const float* p, size_t n)
{
    size_t i = 0;
    while (i < n && std::isnan(p[i]))
        ++i;
    if (i == n)
        return {NAN, NAN};
    float mn = p[i];
    float mx = p[i];
    for (++i; i < n; ++i) {
        const float v = p[i];
        if (v < mn)
            mn = v;
        else if (v > mx)
            mx = v;
    }
    return {mn, mx};
}

size_t pixelCount(const Image<float>& image)
{
    return image.getWidth() > 0 && image.getHeight() > 0 ? size_t(image.getWidth()) * size_t(image.getHeight()) : 0;
}

} // namespace

ImageNormalizer::~ImageNormalizer() = default;

void ImageNormalizer::analyze(const Image<float>* image)
{
    if (!image)
        throw Fenwar::UnexpectedException("ImageNormalizer::analyze() invoked with null pointer");
    const bool widening = !bandRanges.empty();
    if (widening && image->getNumBands() != numBands)
        throw Fenwar::UnexpectedException(
            "ImageNormalizer::analyze() invoked with image that has incompatible number of bands");
    const int32_t bands = widening ? numBands : std::max(image->getNumBands(), 0);
    const size_t n = pixelCount(*image);
    // Measured first, stored after: a failure part-way leaves the normaliser as it was.
    std::vector<std::pair<float, float>> measured(size_t(bands), {NAN, NAN});
    for (int32_t b = 0; b < bands && n > 0; ++b)
        measured[b] = bandRange(image->getBand(b), n);
    if (!widening) {
        numBands = bands;
        bandRanges = std::move(measured);
        return;
    }
    // A range still without a number (its images so far had none in the band) takes the
    // measured one, for the same reason a NaN never seeds one.
    for (int32_t b = 0; b < bands; ++b) {
        auto& range = bandRanges[b];
        if (range.first > measured[b].first || std::isnan(range.first))
            range.first = measured[b].first;
        if (range.second < measured[b].second || std::isnan(range.second))
            range.second = measured[b].second;
    }
}

void ImageNormalizer::renormalize(std::vector<Image<float>*>& images) const
{
    if (maxValue == minValue)
        throw Fenwar::FatalException("ImageNormalizer called with minValue == maxValue!");
    if (images.empty())
        return;
    if (!images.front() || images.front()->getNumBands() != numBands)
        throw Fenwar::FatalException(
            "ImageNormalizer does not match number of bands in image\nin call to ImageNormalizer::renormalize()");
    for (Image<float>* image : images) {
        if (!image || image->getNumBands() != numBands)
            throw Fenwar::FatalException(
                "Not all images have same number of bands in call to\nImageNormalizer::renormalize()");
        const size_t n = pixelCount(*image);
        if (n == 0)
            continue;
        // Every band's buffer first, so that a virtual image is refused before any pixel changes.
        std::vector<float*> pixels(static_cast<size_t>(numBands));
        for (int32_t b = 0; b < numBands; ++b)
            pixels[b] = image->getBand(b);
        for (int32_t b = 0; b < numBands; ++b) {
            const float rmin = bandRanges[b].first;
            float scale = (bandRanges[b].second - rmin) / (maxValue - minValue);
            if (scale == 0)
                scale = 1;
            float* p = pixels[b];
            for (size_t i = 0; i < n; ++i) {
                const float r = minValue + (p[i] - rmin) / scale;
                if (r <= minValue)
                    p[i] = minValue;
                else if (r >= maxValue)
                    p[i] = maxValue;
                else
                    p[i] = r; // NaN stays NaN
            }
        }
    }
}

void ImageNormalizer::renormalize(Image<float>* image) const
{
    std::vector<Image<float>*> one{image};
    renormalize(one);
}

void ImageNormalizer::reset()
{
    minValue = 0;
    maxValue = 1;
    numBands = 0;
    bandRanges.clear();
}

void ImageNormalizer::record(Fenwar::DataStream& stream) const
{
    stream.beginObject("ImageNormalizer");
    stream << numBands;
    stream << minValue << maxValue;
    for (int32_t i = 0; i < numBands; ++i)
        stream << bandRanges[i].first << bandRanges[i].second;
    stream.endObject();
}

void ImageNormalizer::restore(Fenwar::DataStream& stream)
{
    static const char* const id = "ImageNormalizer";
    stream.beginRestore(id);
    // The count comes from the stored text: a negative one, or one the rest of the text cannot
    // hold, is a damaged solution, not a size to allocate. Everything is read before anything
    // is kept, so a failed restore leaves the normaliser unchanged.
    const int32_t bands = stream.readCount(id);
    float newMin = minValue;
    float newMax = maxValue;
    Fenwar::DataStream::parseNumber(stream.readRequiredText(id), newMin);
    Fenwar::DataStream::parseNumber(stream.readRequiredText(id), newMax);
    std::vector<std::pair<float, float>> ranges(bandRanges);
    ranges.resize(size_t(bands), {0.f, 0.f});
    for (auto& range : ranges) {
        Fenwar::DataStream::parseNumber(stream.readRequiredText(id), range.first);
        Fenwar::DataStream::parseNumber(stream.readRequiredText(id), range.second);
    }
    stream.endRestore();
    numBands = bands;
    minValue = newMin;
    maxValue = newMax;
    bandRanges = std::move(ranges);
}

} // namespace Corrig
