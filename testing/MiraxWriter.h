#pragma once
// Mirax fixtures: a ".mrxs" file beside its data folder holding "Slidedat.ini", an index file
// and one data file of JPEG tiles. The slide is a grid of 256 x 256 camera tiles without
// overlap, stored at `levels` zoom levels each half the one before (one JPEG tile of level l
// covers 2^l x 2^l base tiles), with a thumbnail, a macro and a label picture.
#include <filesystem>
#include <string>

#include "testing/Pattern.h"

namespace fixture {

struct MiraxPlan {
    int tilesAcross = 8; // base tiles; divisible by 2^(levels - 1)
    int tilesDown = 4;
    int levels = 3;
    double micronsPerPixel = 0.25;
    int magnification = 20;
    int compressionFactor = 80;
    int thumbnailWidth = 256;
    int thumbnailHeight = 128;
    int macroWidth = 300;
    int macroHeight = 100;
    int labelWidth = 100;
    int labelHeight = 100;
    int quality = 95;
    // Fluorescence channels described in Slidedat.ini (their display colours, in the order
    // blue, green, red); 0: a bright-field slide.
    int fluorescenceChannels = 0;
};

// Pixel (x, y) of zoom level `level` of a fixture (the slide pattern halving per level).
Rgb miraxPixel(int level, int x, int y);

// `path` is the ".mrxs" file; the data folder is the path without that extension.
bool writeMirax(const std::filesystem::path& path, const MiraxPlan& plan, std::string* error = nullptr);

} // namespace fixture
