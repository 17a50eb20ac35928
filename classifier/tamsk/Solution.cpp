/*
 * Stores and restores the state common to all solutions, and turns score images into bytes. The
 * stream carries no member names for its parts, so record and restore have to keep the same order:
 * bias, classes, channels, band count, normaliser. The two mappings read the scores band by band
 * and set up the output image themselves, one for class IDs and one for scaled scores.
 */
#include "classifier/tamsk/Solution.h"

namespace Tamsk {

Solution::Solution()
{
    channelInfo.setDefaults(1);
}

Solution::~Solution() = default;

Options Solution::getOptions() const
{
    return Options();
}

void Solution::setOptions(const Options&) {}

void Solution::reset() {}

void Solution::record(Fenwar::DataStream& stream) const
{
    stream.beginObject("Solution");
    stream.beginObject("Bias");
    stream.writeDoubleVector(bias);
    stream.endObject();
    classInfo.record(stream);
    channelInfo.record(stream);
    stream << bandCount;
    imageNormalizer.record(stream);
    stream.endObject();
}

void Solution::restore(Fenwar::DataStream& stream)
{
    stream.beginRestore("Solution");
    std::vector<double> readBias;
    stream.beginRestore("Bias");
    stream.readDoubleVector(readBias);
    stream.endRestore();
    ClassInfo readClasses(classInfo);
    readClasses.restore(stream);
    ChannelInfo readChannels(channelInfo);
    readChannels.restore(stream);
    const std::string countToken = stream.readRequiredText("Solution");
    uint32_t readBands = 0;
    // The count is unsigned, so a minus sign is refused separately, whatever the number parser
    // makes of it.
    if (!Fenwar::DataStream::parseNumber(countToken, readBands) || countToken.find('-') != std::string::npos)
        throw Fenwar::IOException("Corrupted DataStream while restoring %s", "Solution");
    Corrig::ImageNormalizer readNormalizer;
    readNormalizer.restore(stream);
    stream.endRestore();
    // Fits the list to the class table just read, not the current one: 0.5 alone becomes 0.5, 0, 0
    // for three classes, and surplus entries are cut.
    readBias.resize(size_t(readClasses.getNumClasses()), 0.0);

    // Every read and check is done by now, so corrupt input can no longer leave old and new
    // members mixed.
    bias.swap(readBias);
    classInfo = readClasses;
    channelInfo = readChannels;
    bandCount = readBands;
    imageNormalizer = readNormalizer;
}

void Solution::mapDiscreteResult(const Corrig::Image<float>& scores, Corrig::Image<uint8_t>& out) const
{
    const std::vector<int32_t> ids = classInfo.getClassIds();
    const size_t n = ids.size();
    const int32_t bands = scores.getNumBands();
    // The test for less than 1 comes first because a negative count cast to size_t would be huge.
    // Fewer bands than classes pass; the classes beyond the last band are then never chosen.
    if (bands < 1 || size_t(bands) > n)
        throw Fenwar::Exception() << "Solution::mapDiscreteResult() invoked with " << bands << " score bands for "
                                  << n << " classes";
    const int32_t w = scores.getWidth();
    const int32_t h = scores.getHeight();
    const size_t pixels = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    out.initialize(w, h, 1);
    uint8_t* o = out.getBand(0);
    // Two classes are decided by band 0 alone: 0.3 gives the second ID, while exactly 0 or NaN
    // gives the first.
    if (n == 2) {
        const float* s = scores.getBand(0);
        const uint8_t first = uint8_t(ids[0] & 0xFF);
        const uint8_t second = uint8_t(ids[1] & 0xFF);
        for (size_t p = 0; p < pixels; ++p)
            o[p] = s[p] > 0.0f ? second : first;
        return;
    }
    std::vector<const float*> in(static_cast<size_t>(bands));
    for (int32_t b = 0; b < bands; ++b)
        in[size_t(b)] = scores.getBand(b);
    for (size_t p = 0; p < pixels; ++p) {
        size_t best = 0;
        float bestScore = in[0][p];
        for (size_t b = 1; b < in.size(); ++b) {
            // Strictly greater, so a tie keeps the lower band: 0.2, 0.7, 0.7 picks band 1. A NaN
            // in a later band never wins, but one in band 0 is never beaten, as comparisons with
            // it are false.
            if (in[b][p] > bestScore) {
                best = b;
                bestScore = in[b][p];
            }
        }
        o[p] = uint8_t(ids[best] & 0xFF);
    }
}

void Solution::mapRealResult(const Corrig::Image<float>& scores, Corrig::Image<uint8_t>& out, double scoreRange) const
{
    const int32_t w = scores.getWidth();
    const int32_t h = scores.getHeight();
    const int32_t bands = scores.getNumBands();
    const size_t pixels = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    out.initialize(w, h, bands);
    const float r = static_cast<float>(scoreRange);
    for (int32_t b = 0; b < bands; ++b) {
        const float* s = scores.getBand(b);
        uint8_t* o = out.getBand(b);
        for (size_t p = 0; p < pixels; ++p) {
            const float v = s[p];
            // The ends are tested first, so a range of 0 never reaches the division below. With a
            // range of 1, a score of 0 gives 128 and 0.5 gives 191.5, cut to 191; scores just
            // inside the ends give 254 and 1, which leaves 0 to scores at or below the negative
            // end and to NaN.
            if (v >= r)
                o[p] = 254;
            else if (v <= -r)
                o[p] = 0;
            else if (v == v)
                o[p] = static_cast<uint8_t>(static_cast<int32_t>(double(v) * 127.0 / double(r) + 128.0));
            else
                o[p] = 0; // NaN
        }
    }
}

} // namespace Tamsk
