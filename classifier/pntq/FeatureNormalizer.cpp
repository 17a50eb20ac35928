#include "classifier/pntq/FeatureNormalizer.h"

#include "classifier/fenwar/Exception.h"

namespace Pntq {

FeatureNormalizer::~FeatureNormalizer() = default;

void FeatureNormalizer::normalize(std::vector<double>& x) const
{
    if (x.size() > offsets.size() || x.size() > scales.size())
        throw Fenwar::UnexpectedException() << "FeatureNormalizer::normalize() invoked with " << x.size()
                                            << " features for " << offsets.size() << " offsets and "
                                            << scales.size() << " scales";
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = x[i] * scales[i] + offsets[i];
}

void FeatureNormalizer::record(Fenwar::DataStream& stream) const
{
    stream.beginObject("FeatureNormalizer");
    stream.writeDoubleVector(offsets);
    stream.writeDoubleVector(scales);
    stream << low << high;
    stream.endObject();
}

void FeatureNormalizer::restore(Fenwar::DataStream& stream)
{
    stream.beginRestore("FeatureNormalizer");
    stream.readDoubleVector(offsets);
    stream.readDoubleVector(scales);
    for (double* value : {&low, &high}) {
        if (!Fenwar::DataStream::parseNumber(stream.readRequiredText("FeatureNormalizer"), *value))
            throw Fenwar::IOException("Corrupted DataStream while restoring %s", "FeatureNormalizer");
    }
    stream.endRestore();
}

} // namespace Pntq
