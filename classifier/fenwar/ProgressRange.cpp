/*
 * Turns steps into fractions of a monitor's scale, with child ranges covering part of their
 * parent's span.
 */
#include "classifier/fenwar/ProgressRange.h"

namespace Fenwar {

void ProgressRange::show(double fraction) const
{
    if (monitor)
        monitor->showProgress(fraction);
}

void ProgressRange::setSteps(uint32_t n)
{
    increment = (end - start) / static_cast<double>(n);
    current = start;
    show(current);
}

ProgressRange ProgressRange::subRange(uint32_t n, uint32_t k)
{
    // With increment 0.25 and current 0.5, k = 2 spans 0.5 to 1.0; n = 10 then gives the child
    // steps of 0.05.
    const double width = increment * static_cast<double>(k);
    ProgressRange child(monitor, current, current + width, current, 0.0);
    child.increment = (child.end - child.start) / static_cast<double>(n);
    show(child.current);
    show(current);
    current += width;
    return child;
}

void ProgressRange::step()
{
    current += increment;
    if (end < current)
        current = end;
    show(current);
}

} // namespace Fenwar
