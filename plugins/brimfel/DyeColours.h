#pragma once
// Dye names and colours of the fluorescence counter. Names match when they are equal after
// removing all white space and ignoring letter case. Colours are 0xRRGGBB integers; each dye
// class is shown in the average of its dyes' colours at full saturation and brightness.
#include <cstdint>
#include <string>
#include <vector>

// Red, green, blue.
struct ColourTriple {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
};

// Stripped copies of both equal apart from the case of A to Z.
bool dyeNamesMatch(const std::string& requested, const std::string& channel);

ColourTriple UnpackColour(int32_t colour);
int32_t PackColour(const ColourTriple& triple);
void SortComponentsDescending(int32_t& first, int32_t& second, int32_t& third);
// The smallest component becomes 0, the middle one moves away from it keeping the hue.
void SaturateColour(ColourTriple& triple);
// Scales the components so that the largest becomes 255; black becomes white.
void BrightenColour(ColourTriple& triple);
// The class colour of a dye set: the mean of its dyes' colours, saturated and brightened.
int32_t MixDyeColours(const std::vector<int32_t>& dyeColours, const std::vector<int32_t>& dyeSet);
// One colour per dye class of the dyes (2^n - 1, in class order).
std::vector<int32_t> BuildClassColours(const std::vector<int32_t>& dyeColours);
// Red and blue exchanged (0xRRGGBB to 0xBBGGRR), with division that truncates toward zero.
int32_t SwapRedBlue(int32_t colour);
