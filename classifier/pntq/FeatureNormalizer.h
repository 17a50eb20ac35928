#pragma once
// A per-feature affine map applied to a pixel's feature vector before it is classified:
// x[i] * scales[i] + offsets[i]. A stored object; low and high travel with it unused.
#include <vector>

#include "classifier/fenwar/DataStream.h"

namespace Pntq {

class FeatureNormalizer : public Fenwar::Serializable {
public:
    FeatureNormalizer() = default;
    FeatureNormalizer(std::vector<double> offsets, std::vector<double> scales)
        : offsets(std::move(offsets)), scales(std::move(scales))
    {
    }
    ~FeatureNormalizer() override;

    // A vector longer than the offsets or the scales is refused with an UnexpectedException
    // and left as it was.
    void normalize(std::vector<double>& x) const;
    void record(Fenwar::DataStream& stream) const override;
    // A damaged stored normaliser is refused with the data stream's error and changes nothing.
    void restore(Fenwar::DataStream& stream) override;

    std::vector<double> offsets;
    std::vector<double> scales;
    double low = 0.0;
    double high = 1.0;
};

} // namespace Pntq
