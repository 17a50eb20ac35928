/*
 * Prints a fixed text without reading the image, so null prints alike.
 */
#include "classifier/corrig/ImageValue.h"

namespace Corrig {

std::ostream& ImageValue::print(std::ostream& os) const
{
    return os << "[IMAGE]";
}

} // namespace Corrig
