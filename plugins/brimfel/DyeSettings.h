#pragma once
// What a fluorescence run measures: the requested dyes with their intensity windows (as
// fractions of full scale and, for the current view, in sample levels), the channel each
// dye was matched to and the dyes' display colours.
#include <cstdint>
#include <string>
#include <vector>

struct DyeThreshold {
    double minFraction = 0.0;
    double maxFraction = 0.0;
    uint16_t minLevel = 0;
    uint16_t maxLevel = 0;
};

struct DyeSettings {
    static constexpr int kNameSlots = 6;
    static constexpr int kThresholdSlots = 5;

    // What the pixel pass marks in the markup; 0: the first dye.
    int32_t mode = 0;
    std::string dyeNames[kNameSlots];
    std::vector<int32_t> dyeColours;
    int32_t dyeCount = 0;
    int32_t dyeChannels[kNameSlots] = {};
    DyeThreshold thresholds[kThresholdSlots];
};
