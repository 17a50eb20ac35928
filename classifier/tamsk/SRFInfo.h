#pragma once
// The metadata record of a result file (kind "SRF"): the common record, the result type
// (SRFTYPE: class labels or per-class scores) and the per-class biases (BIAS).
#include <cstdint>
#include <string>
#include <vector>

#include "classifier/tamsk/SFInfo.h"

namespace Tamsk {

class SRFInfo : public SFInfo {
public:
    static constexpr int32_t DISCRETE = 0;
    static constexpr int32_t REAL = 1;

    // A fresh result record of type DISCRETE.
    SRFInfo();
    SRFInfo(const SRFInfo&) = default;
    SRFInfo& operator=(const SRFInfo&) = default;
    SRFInfo& operator=(SRFInfo&&) = default;
    ~SRFInfo() override;

    using SFInfo::setDefaultsFromImage;
    // The defaults of kind "SRF" from the image, then type DISCRETE.
    void setDefaultsFromImage(const Corrig::ImageFile& image);
    // Stores the type; REAL gets one bias 0.0 per class, any other type none.
    void setType(int32_t newType);
    void setBiases(const std::vector<double>& values) { biases = values; }

    using SFInfo::readInfo;
    // The common keys, the kind check (an Exception, not an IOException: "Attempt to read results
    // file metadata from non results file", with the common keys kept), SRFTYPE (only "DISCRETE" itself is DISCRETE) and BIAS, which a REAL
    // record cuts or pads to its class count.
    void readInfo(const Corrig::ImageFile& file) override;
    // The common keys, then SRFTYPE and BIAS.
    void writeInfo(Corrig::ImageFile& file) const override;

    static std::string typeName(int32_t type);

    int32_t type = DISCRETE;
    std::vector<double> biases;
};

} // namespace Tamsk
