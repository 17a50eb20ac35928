#pragma once
// NanoZoomer (".ndpi") fixtures written with libtiff: a TIFF whose directories each hold one
// whole JPEG stream as a single strip, marked with the scanner's private tags (format flag,
// source lens, offsets from the slide centre, focal plane), pyramid levels first (largest
// first, each a quarter of the one before), then the macro photograph (source lens -1). The
// resolution tags give the pixel size in centimetre units.
#include <cstdint>
#include <filesystem>
#include <string>

#include "testing/Pattern.h"

namespace fixture {

struct NdpiPlan {
    int width = 1000;
    int height = 760;
    int levels = 2;            // level k is width / 4^k by height / 4^k
    double micronsPerPixel = 0.5;
    float sourceLens = 20.0f;
    int32_t xOffsetNm = 0;     // of the slide centre
    int32_t yOffsetNm = 0;
    int macroWidth = 240;      // 0: no macro
    int macroHeight = 80;
    int quality = 95;
};

// Pixel (x, y) of level `level` of a fixture: the slide pattern at a downsample of 4^level.
Rgb ndpiPixel(int level, int x, int y);

bool writeNdpi(const std::filesystem::path& path, const NdpiPlan& plan, std::string* error = nullptr);

} // namespace fixture
