#pragma once
// The share of a progress monitor's scale that one task may report into.
#include "classifier/fenwar/ProgressMonitor.h"

namespace Fenwar {

struct ProgressRange {
    ProgressMonitor* monitor = nullptr;
    double from = 0.0;
    double to = 1.0;
    double current = 0.0;
    double span = 1.0;
};

} // namespace Fenwar
