#pragma once
// Per-band value ranges measured over the training images, and the rescaling of images to the
// target range (0 to 1) with them. Every stored solution carries one as "ImageNormalizer".
#include <cstdint>
#include <utility>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/fenwar/DataStream.h"

namespace Corrig {

class ImageNormalizer : public Fenwar::Serializable {
public:
    ImageNormalizer() = default;
    ~ImageNormalizer() override;

    void analyze(const Image<float>* image);
    void renormalize(std::vector<Image<float>*>& images) const;
    void renormalize(Image<float>* image) const;
    void reset();

    void record(Fenwar::DataStream& stream) const override;
    void restore(Fenwar::DataStream& stream) override;

    int32_t getNumBands() const { return numBands; }
    float getMinValue() const { return minValue; }
    float getMaxValue() const { return maxValue; }
    const std::vector<std::pair<float, float>>& getBandRanges() const { return bandRanges; }

private:
    int32_t numBands = 0;
    float minValue = 0;
    float maxValue = 1;
    std::vector<std::pair<float, float>> bandRanges;
};

} // namespace Corrig
