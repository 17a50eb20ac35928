// The images of training tiles, read on first use: the padded, renormalised base pixels and the
// label pixels of each tile.
#include <algorithm>

#include "classifier/corrig/ImageResampling.h"
#include "classifier/tamsk/TrainingData.h"

namespace Tamsk {

Corrig::Image<float>* TrainingData::readTrainingImage(int32_t tile)
{
    std::unique_ptr<Corrig::Image<float>>& entry = tileBaseImages.at(size_t(tile));
    if (entry)
        return entry.get();
    const Corrig::Window window = tileWindows.at(size_t(tile));
    const Corrig::ImageFile& base = *baseImages.at(size_t(tileFileIndex.at(size_t(tile))));
    Corrig::Window padded = window;
    padded.growAndClip(padding, base.getWidth(), base.getHeight());
    auto image = std::make_unique<Corrig::Image<float>>();
    base.read(*image, padded);
    // The margin the base image could not give is mirrored in.
    const int32_t left = std::max(0, padding - (window.x - padded.x));
    const int32_t right = std::max(0, padding - ((padded.x + padded.width) - (window.x + window.width)));
    const int32_t top = std::max(0, padding - (window.y - padded.y));
    const int32_t bottom = std::max(0, padding - ((padded.y + padded.height) - (window.y + window.height)));
    if (left > 0 || right > 0 || top > 0 || bottom > 0)
        image.reset(Corrig::padImage(*image, left, right, top, bottom));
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
    // A margin the base image cannot give is mirrored in, in memory: a stored or derived program
    // that claims to reach further than any real feature must not make every tile that large.
    margin = std::min(margin, kMaxContextMargin);
    if (margin <= padding)
        return;
    padding = margin;
    for (auto& image : tileBaseImages)
        image.reset();
}

} // namespace Tamsk
