// The images of training tiles, read on first use: the renormalised base pixels with their
// margin and the label pixels of each tile.
#include <algorithm>

#include "classifier/tamsk/TrainingData.h"

namespace Tamsk {

Corrig::Window TrainingData::tileImageWindow(int32_t tile) const
{
    const Corrig::ImageFile& base = *baseImages.at(size_t(tileFileIndex.at(size_t(tile))));
    Corrig::Window padded = tileWindows.at(size_t(tile));
    padded.growAndClip(padding, base.getWidth(), base.getHeight());
    return padded;
}

Corrig::Window TrainingData::getTileInImage(int32_t tile) const
{
    const Corrig::Window window = tileWindows.at(size_t(tile));
    const Corrig::Window padded = tileImageWindow(tile);
    return Corrig::Window{window.x - padded.x, window.y - padded.y, 0, window.width, window.height, 0};
}

Corrig::Image<float>* TrainingData::readTrainingImage(int32_t tile)
{
    std::unique_ptr<Corrig::Image<float>>& entry = tileBaseImages.at(size_t(tile));
    if (entry)
        return entry.get();
    auto image = std::make_unique<Corrig::Image<float>>();
    baseImages.at(size_t(tileFileIndex.at(size_t(tile))))->read(*image, tileImageWindow(tile));
    normalizer.renormalize(image.get());
    entry = std::move(image);
    return entry.get();
}

Corrig::Image<uint8_t>* TrainingData::readLabelImage(int32_t tile)
{
    std::unique_ptr<Corrig::Image<uint8_t>>& entry = tileLabelImages.at(size_t(tile));
    if (entry)
        return entry.get();
    auto image = std::make_unique<Corrig::Image<uint8_t>>();
    trainingImages.at(size_t(tileFileIndex.at(size_t(tile))))->read(*image, tileWindows.at(size_t(tile)));
    entry = std::move(image);
    return entry.get();
}

void TrainingData::releaseTileImages(int32_t tile)
{
    tileBaseImages.at(size_t(tile)).reset();
    tileLabelImages.at(size_t(tile)).reset();
}

void TrainingData::setContextMargin(int32_t margin)
{
    // A stored or derived program that claims to reach further than any real feature must not
    // make every tile that large in memory.
    margin = std::min(margin, kMaxContextMargin);
    if (margin <= padding)
        return;
    padding = margin;
    for (auto& image : tileBaseImages)
        image.reset();
}

} // namespace Tamsk
