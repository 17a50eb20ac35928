/*
 * Turns a label image into two parallel lists, the positions and the labels of its marked pixels
 * in row order, and serves feature vectors by point index. The constructor fills the lists once;
 * setFeatureImages must then bind the computed images, since the points hold no feature values
 * themselves. Each getPoint call maps the tile position to one offset and reads that offset from
 * every bound image.
 */
#include "classifier/tamsk/TrainingTile.h"

#include "classifier/fenwar/Exception.h"

namespace Tamsk {

TrainingTile::TrainingTile(const Corrig::Image<uint8_t>& labelImage)
{
    const int32_t w = labelImage.getWidth();
    const int32_t h = labelImage.getHeight();
    // Positions are stored as uint16_t, so a larger side would make coordinates wrap around.
    if (w < 0 || h < 0 || w > 65535 || h > 65535)
        throw Fenwar::UnexpectedException("TrainingTile constructed from a label image of %d x %d pixels", w, h);
    width = w;
    height = h;
    if (w == 0 || h == 0 || labelImage.getNumBands() < 1)
        return;
    const uint8_t* p = labelImage.getBand(0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x, ++p) {
            if (*p == NO_LABEL)
                continue;
            labels.push_back(*p);
            classes.insert(*p);
            points.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
        }
    }
}

TrainingTile::~TrainingTile() = default;

void TrainingTile::setFeatureImages(const std::vector<Corrig::Image<float>*>& images, int32_t left, int32_t top)
{
    if (images.empty() || !images[0])
        throw Fenwar::UnexpectedException("TrainingTile::setFeatureImages() invoked without feature images");
    if (left < 0 || top < 0)
        throw Fenwar::UnexpectedException("TrainingTile::setFeatureImages() invoked with the tile at %d, %d", left,
                                          top);
    featureImages = images;
    featureStride = images[0]->getWidth();
    // With a stride of 96 and the tile at (16, 16) this is 16 + 16 * 96 = 1552; tile pixel (3, 2)
    // is then read at 3 + 1552 + 2 * 96 = 1747, which is column 19 of row 18.
    featureOffset = left + top * featureStride;
    pointBuffer.resize(images.size(), 0.0);
}

void TrainingTile::checkIndex(unsigned i) const
{
    // Labels and points grow together, so this one bound covers both lists.
    if (i >= labels.size())
        throw Fenwar::UnexpectedException("TrainingTile invoked with point index %u of %zu", i, labels.size());
}

const std::vector<double>& TrainingTile::getPoint(unsigned i) const
{
    checkIndex(i);
    const PixelPosition& at = points[i];
    const size_t offset = size_t(int64_t(at.x) + featureOffset + int64_t(at.y) * featureStride);
    for (size_t j = 0; j < featureImages.size(); ++j) {
        // Read-only access: a bound image may be a view of another image's band.
        const Corrig::Image<float>& image = *featureImages[j];
        // A feature image narrower than the tile would be read outside its pixels.
        if (offset >= size_t(image.getWidth()) * size_t(image.getHeight()))
            throw Fenwar::UnexpectedException("TrainingTile point %u lies outside feature image %zu", i, j);
        pointBuffer[j] = static_cast<double>(image.getBand(0)[offset]);
    }
    return pointBuffer;
}

const int& TrainingTile::getLabel(unsigned i) const
{
    checkIndex(i);
    return labels[i];
}

} // namespace Tamsk
