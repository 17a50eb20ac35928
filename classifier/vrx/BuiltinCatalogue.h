#pragma once
// The 59 built-in functions: created once when the library is loaded, in a fixed order, each
// entering itself in the function registry; destroyed at exit in the reverse order, the
// registry last. The objects are reached through the registry by name.
#include <vector>

#include "classifier/vrx/Function.h"

namespace Vrx {

// The built-ins in creation order.
const std::vector<Function*>& builtinCatalogue();

} // namespace Vrx
