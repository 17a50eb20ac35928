#pragma once
// Records shared by the stain engine and the image-quality front end: a known stain, the
// adjustment of one engine slot, and a named adjustment set.
#include <array>
#include <string>

// A printf-style log callback: (user value, format, ...).
using IQLogCallback = void (*)(void* user, const char* format, ...);

// One known stain: the optical density it adds per channel at unit concentration.
struct StainRec {
    std::string name;
    double ODr = 0.0;
    double ODg = 0.0;
    double ODb = 0.0;
};

// The adjustment of one engine slot, as an IQ set stores it.
struct StainAdj {
    std::string name;
    int Concen = 0;
    int Boost = 0;
    int r = 0;
    int g = 0;
    int b = 0;
};

// A named set of adjustments for the three slots.
struct IQSet {
    std::string name = "Undefined";
    double gain = 1.0;
    std::array<StainAdj, 3> stains;
};
