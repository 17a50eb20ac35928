#pragma once
// All pixel copy, layout and colour-space helpers of the image library.
#include "PixelCopy.h"
#include "PixelHsv.h"
#include "PixelSamples.h"
#include "PixelTransform.h"
