#pragma once
// The resolution of a result file: the slide's microns per pixel, as the viewer reads them, given
// to the result made from it, so that the viewer measures the result in microns as well.
#include <string>

namespace classifier_tool {

// The slide's microns per pixel as the viewer takes them (its description, its resolution tags
// or its magnification); 0 when it states none or cannot be opened.
double slideMicronsPerPixel(const std::string& path);

// Gives the TIFF at `path` the resolution tags of `micronsPerPixel` (pixels per centimetre).
// False, the file unchanged, when the value is not positive or the file cannot be changed.
bool writeResolution(const std::string& path, double micronsPerPixel);

} // namespace classifier_tool
