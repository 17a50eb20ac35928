/*
 * Compares two vertices axis by axis; a difference equal to the tolerance still matches.
 */
#include "viewport/annotations/Vertex.h"

#include <cmath>

namespace annotations {

bool nearlyEqual(const Vertex& a, const Vertex& b, double tolerance)
{
    return std::fabs(a.X - b.X) <= tolerance && std::fabs(a.Y - b.Y) <= tolerance;
}

} // namespace annotations
