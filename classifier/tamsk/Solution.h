#pragma once
// The base of trained classifiers: what every solution carries (the class table, the display
// channels, a bias per class, the band count it was trained for and the image normaliser) and
// the virtual interface through which it is configured, stored and reset. Engines hand out new,
// untrained solutions of their kind; the owner deletes them through this base.
#include <cstdint>
#include <vector>

#include "classifier/corrig/Image.h"
#include "classifier/corrig/ImageNormalizer.h"
#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/ChannelInfo.h"
#include "classifier/tamsk/ClassInfo.h"
#include "classifier/tamsk/Options.h"

namespace Tamsk {

class SolutionException : public Fenwar::Exception {
public:
    SolutionException() = default;
};

class Solution : public Fenwar::Serializable {
public:
    Solution();
    ~Solution() override;

    // The object "Solution": the bias, the class table, the channels, the band count and the
    // normaliser. A restore reads every member before it takes any over, so a damaged text
    // leaves the solution as it was; the bias is then made one entry per class.
    void record(Fenwar::DataStream& stream) const override;
    void restore(Fenwar::DataStream& stream) override;

    // The settings as an option set; the base has none.
    virtual Options getOptions() const;
    virtual void setOptions(const Options& options);
    // Forgets the trained state; the base holds none.
    virtual void reset();
    virtual bool isTrained() const = 0;
    virtual bool usesFeatureProcessing() const { return false; }
    virtual bool showsBestSoFar() const { return false; }
    // Pixels of context the solution's features need around every pixel.
    virtual int32_t requiredPadding() { return 0; }

    // One class ID per pixel of a score image (one band for two classes, positive favouring
    // the second; else one band per class in class-ID order, the first maximum winning). More
    // score bands than classes, or none, are refused before the output changes.
    void mapDiscreteResult(const Corrig::Image<float>& scores, Corrig::Image<uint8_t>& out) const;
    // Every band's scores mapped onto 0..254: scoreRange and above 254, -scoreRange and below 0.
    void mapRealResult(const Corrig::Image<float>& scores, Corrig::Image<uint8_t>& out, double scoreRange) const;

    ClassInfo classInfo;
    ChannelInfo channelInfo;
    std::vector<double> bias;
    uint32_t bandCount = 0;
    Corrig::ImageNormalizer imageNormalizer;
};

} // namespace Tamsk
