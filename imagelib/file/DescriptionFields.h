#pragma once
// The name = value fields of a slide's description text ("|AppMag = 20|MPP = 0.5"), and the two
// properties derived from it: the apparent magnification with the microns per pixel, and the
// capture type.
#include <cstdint>
#include <optional>
#include <string>

// The value of the first field (in text order) whose text after its "|" begins with `name`,
// compared without case; blanks and "=" after the name are skipped and the value runs to the
// next "|", line feed or the end, unchanged. Nothing when no field matches (a text without any
// "|" has no fields).
std::optional<std::string> getDescriptionField(const char* description, const char* name);

// Magnification and microns per pixel from the fields "AppMag" and "MPP", else derived from
// each other or from the slide's file name; the acquisition bit depth from the field
// "Acquisition Bit Depth" when present (left unchanged otherwise). Each output may be null.
void parseMagnification(const char* description, const char* path, int16_t* magnification,
                        float* mpp, int* acquisitionBitDepth);

// A fluorescence or single-channel capture: the text contains "Dye" (case as written) or the
// image has one sample per pixel.
bool isFluorescence(const char* description, int samplesPerPixel);
