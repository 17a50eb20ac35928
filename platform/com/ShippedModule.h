#pragma once
// Creation of a class whose module ships with the program. Where the registry does not know the
// class yet (the program runs from its build folder, or was installed without its registration
// step), the shipped module registers itself first, as its installer would.
#include <string>
#include <string_view>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"

namespace com {

// createInstance of `progId`; when that class is not registered, the first copy of `moduleFile`
// among the program's library folders (beside the program, then the install folder) that loads
// and registers itself is registered, and the class is created once more. The result of the
// last creation.
HResult createShippedInstance(std::string_view progId, const std::string& moduleFile, DispatchPtr& out);

} // namespace com
