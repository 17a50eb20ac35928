#pragma once
// Integer RGB <-> HSV for the false-colour display and the dominant-hue measurement. Hue runs
// on a circle of 256 steps starting at red (six sectors of 256 / 6 steps); saturation and
// value are 0 to 255. The hue offset turns the circle: it is added by rgbToHsv and taken off
// by hsvToRgb.
#include <cstdint>

// One pixel to HSV. False (and all outputs 0) when a component lies outside 0 to 255.
bool rgbToHsv(int red, int green, int blue, uint8_t& hue, uint8_t& saturation, uint8_t& value,
              int hueOffset);

// A whole buffer of width x height RGB pixels to (hue, saturation, value) bytes. src and dst
// may be the same buffer.
void rgb2hsv(const uint8_t* src, uint8_t* dst, int width, int height, int hueOffset);

// One HSV pixel to RGB. False (and black) when saturation or value lies outside 0 to 255.
bool hsvToRgb(int hue, int saturation, int value, uint8_t& red, uint8_t& green, uint8_t& blue,
              int hueOffset);
