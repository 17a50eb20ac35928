#pragma once
// The cell-feature operator: cells found in band 0, every pixel painted with a measurement of
// the cell whose zone it lies in.
#include "classifier/corrig/OpFunc.h"

namespace Corrig {

class CellFeaturesOpFunc : public OpFunc {
public:
    CellFeaturesOpFunc()
        : OpFunc("cellFeatures", 1, 6, "Calculate pixel feature values based upon cell features")
    {
    }
    // Images below 3 x 3 have no interior for the zones and are refused.
    Vrx::Value* apply(const std::vector<Vrx::Value*>& args) override;
    std::string getParamName(int32_t i) const override;
};

} // namespace Corrig
