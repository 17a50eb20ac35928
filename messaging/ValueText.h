#pragma once
// Text and number rules shared by the typed values: the C library's atoi/atol/atof in the
// "C" locale with their range errors, the bool words, and checked narrowing.
#include <cstdint>
#include <string>

namespace value_text {

// atoi/atol of a 32-bit long: leading blanks, sign, digits, rest ignored; `rangeError` when
// the number does not fit 32 bits (the value is then 0).
int32_t ParseInt32(const std::string& text, bool* rangeError);
// atof: `rangeError` on overflow or underflow (the value is then 0).
double ParseDouble(const std::string& text, bool* rangeError);

bool IsBoolWord(const std::string& text);
bool IsTrueWord(const std::string& text);

bool InFloatRange(double value);
// Truncation toward zero into 32 bits; NaN gives 0 and values beyond the range saturate.
int32_t TruncateToInt32(double value);

std::string IntText(int32_t value);
std::string LongText(int32_t value);
std::string FloatText(float value);
std::string DoubleText(double value);
inline std::string BoolText(bool value) { return value ? "True" : "False"; }

} // namespace value_text
