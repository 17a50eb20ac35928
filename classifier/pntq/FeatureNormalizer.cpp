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
    // Everything is read before anything is taken over: a damaged text leaves the normaliser
    // as it was.
    std::vector<double> readOffsets, readScales;
    double readLow = low, readHigh = high;
    stream.beginRestore("FeatureNormalizer");
    stream.readDoubleVector(readOffsets);
    stream.readDoubleVector(readScales);
    for (double* value : {&readLow, &readHigh}) {
        if (!Fenwar::DataStream::parseNumber(stream.readRequiredText("FeatureNormalizer"), *value))
            throw Fenwar::IOException("Corrupted DataStream while restoring %s", "FeatureNormalizer");
    }
    stream.endRestore();
    offsets.swap(readOffsets);
    scales.swap(readScales);
    low = readLow;
    high = readHigh;
}

} // namespace Pntq
