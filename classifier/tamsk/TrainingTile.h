#pragma once
// The labelled training pixels of one training tile: the position and class label of every
// pixel of the tile's label image that is marked (any value but 255). Feature values are not
// kept: the stage binds the tile to the feature images it computed for the tile (the tile with
// a margin around it, as wide as its base image gave), and each point is read out of them when
// asked.
#include <cstdint>
#include <set>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/pntq/DataSet.h"

namespace Tamsk {

struct PixelPosition {
    uint16_t x;
    uint16_t y;
};

class TrainingTile : public Pntq::VectorMapDataSet<double, int>, public Pntq::ClassMapDataSet<std::vector<double>> {
public:
    static constexpr uint8_t NO_LABEL = 255;

    // From band 0 of the tile's label image (at most 65,535 pixels a side).
    explicit TrainingTile(const Corrig::Image<uint8_t>& labelImage);
    ~TrainingTile() override;

    // Borrows the images (one per feature, all of one layout, holding the tile with its pixel
    // (0, 0) at (left, top)); later points read them. An empty list is refused with an
    // UnexpectedException.
    void setFeatureImages(const std::vector<Corrig::Image<float>*>& images, int32_t left, int32_t top);

    // The feature vector of point i, in a buffer of the tile that the next call overwrites.
    const std::vector<double>& getPoint(unsigned i) const override;
    const int& getLabel(unsigned i) const override;
    unsigned size() const override { return static_cast<unsigned>(labels.size()); }
    unsigned getDimension() const override { return static_cast<unsigned>(featureImages.size()); }
    unsigned getNumClasses() const override { return static_cast<unsigned>(classes.size()); }
    std::vector<int> getClasses() const override { return std::vector<int>(classes.begin(), classes.end()); }

    const PixelPosition& getPosition(unsigned i) const { return points.at(i); }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getFeatureOffset() const { return featureOffset; }

private:
    void checkIndex(unsigned i) const;

    int32_t width = 0;
    int32_t height = 0;
    std::vector<PixelPosition> points;
    std::vector<int> labels;
    std::set<int> classes;
    std::vector<Corrig::Image<float>*> featureImages;
    // Pixel (x, y) of the tile is pixel x + featureOffset + y * featureStride of a feature image.
    int32_t featureOffset = 0;
    int32_t featureStride = 0;
    mutable std::vector<double> pointBuffer;
};

} // namespace Tamsk
