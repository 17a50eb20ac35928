#pragma once
// The pixel pass of one view: every pixel whose mask is neither 1 nor 2 is sorted into the
// dye class of the dyes whose samples lie inside their windows, counted into the view's
// statistics, and painted into the markup (the first dye's class colour where that dye has a
// non-zero sample in its window, else a grey of its raw sample).
#include <cstdint>
#include <vector>

#include "plugins/brimfel/DyeSettings.h"
#include "plugins/brimfel/cDyeStatistics.h"

struct DyeViewPlanes {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerSample = 0;
    // One plane of width x height samples per image channel.
    std::vector<const uint16_t*> channelPlanes;
    uint8_t* markup = nullptr;     // width x height x 3 bytes, red, green, blue
    const uint8_t* mask = nullptr; // width x height bytes
    std::vector<int32_t> classColours;
};

// The full-scale sample of a bit depth, kept to 16 bits (255, 4095, 65535).
uint16_t fullScaleOf(int32_t bitsPerSample);

// Preconditions: `stats` initialised for the settings' dye count (1 to 5) and freshly
// counted from zero; every dye's channel indexes a plane; buffers of the sizes above. Writes
// the dyes' sample levels for this view into the settings.
void classifyDyePixels(DyeViewPlanes& view, DyeSettings& settings, cDyeStatistics& stats);
