/*
 * Narrows a double to 32 bits by checking the range first, because C++ leaves an out-of-range cast
 * undefined.
 */
#include "classifier/vrx/Numbers.h"

#include <cmath>

namespace Vrx {

int32_t toInt32(double x)
{
    if (!std::isfinite(x))
        return INT32_MIN;
    const double t = std::trunc(x);
    if (t < -2147483648.0 || t > 2147483647.0)
        return INT32_MIN;
    return static_cast<int32_t>(t);
}

} // namespace Vrx
