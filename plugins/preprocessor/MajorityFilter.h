#pragma once
// Smooths a label image in place: each pixel at least d from the border takes the class most
// frequent in the 2d x 2d window from (x - d, y - d) to (x + d - 1, y + d - 1); its own label
// wins every tie it takes part in, otherwise the lowest class ID. Labels of classCount or more
// are not counted.
#include <cstdint>

void MajorityFilter(uint8_t* labels, int classCount, int width, int height, int d);
