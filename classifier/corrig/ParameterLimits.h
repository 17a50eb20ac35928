#pragma once
// The literal parameters that the neighbourhood, smoothing and band operators refuse whatever
// image they are given. A stored feature program holding one cannot be evaluated on any slide,
// so it is refused when the program is read, not at the first view classified with it.
#include <string>

#include "classifier/corrig/OpGraph.h"

namespace Corrig {

// The first such parameter below `program` in words ("gaussSmooth with scale 1e+09, where it
// takes 1 to 256"); empty when every literal parameter is one its operator takes. Parameters
// computed by the program are left to the operators. Each node is looked at once.
std::string refusedParameter(const OpGraph& program);

} // namespace Corrig
