#pragma once
#include <cstdint>

namespace Corrig {

// The largest radius (or smoothing scale) an image operator accepts. The radius comes from
// the feature program, which may be a stored text: the element's offsets grow with its square,
// the mirrored copy by twice the radius a side and the work by the element's size at every
// pixel, while the trained programs use radii of at most 8 and a view's neighbourhood is at
// most a few hundred pixels.
constexpr int32_t kMaxNeighborhoodRadius = 256;

} // namespace Corrig
