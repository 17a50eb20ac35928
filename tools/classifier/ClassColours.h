#pragma once
// The classes' display colours written into a result file of class IDs as its colour table, so
// that viewers show each class in its colour instead of IDs that are all but black.
#include <string>

#include "classifier/tamsk/ClassInfo.h"

namespace classifier_tool {

// Gives band 1 of the result at `path` a colour table from `classes` when the file holds class
// IDs in one byte band; IDs without a class are black. False (the file unchanged) otherwise.
bool writeClassColours(const std::string& path, const Tamsk::ClassInfo& classes);

} // namespace classifier_tool
