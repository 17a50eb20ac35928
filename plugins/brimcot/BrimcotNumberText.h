#pragma once
// The value text of the brightfield results: a double with a number of significant digits,
// fixed form while the decimal point lies within those digits, else an exponent with three
// digits; trailing fraction zeros are dropped but the point stays ("12.", "0.5", "4.e-002").
#include <string>

std::string brimcotNumberText(double value, int digits);
