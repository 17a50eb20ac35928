#pragma once
// Conversions of QVariant values with the rules of automation variants (VariantChangeType and
// the CInt/CLng/CDbl/CStr/CBool of VB): integers round half to even and refuse values out of
// range with DISP_E_OVERFLOW; text that is not a number is DISP_E_TYPEMISMATCH; True is -1.
// Numbers in text are read and written in the "C" locale, whatever the process locale is.
// Nothing here has undefined behaviour on NaN, infinities or huge values.
#include <cstdint>

#include <QString>
#include <QVariant>

#include "platform/com/HResult.h"

namespace com {

// Round half to even (banker's rounding): 2.5 -> 2, 3.5 -> 4, -2.5 -> -2. NaN stays NaN.
double roundHalfEven(double value) noexcept;

// CStr of a Double: up to 15 significant digits, no trailing zeros, the exponent form below
// 0.0001 and from 1E+15 on ("0.25", "0.0001", "1.5E-05", "1E+20", "-3"). Singles use 7 digits.
QString formatDouble(double value);
QString formatFloat(float value);

// An empty (invalid) QVariant counts as 0, "" and False. A bool converts to -1 or 0.
// Objects (DispatchPtr) and types without a rule are DISP_E_TYPEMISMATCH.
Result<int32_t> toInt32(const QVariant& v);
Result<int16_t> toInt16(const QVariant& v);
Result<uint32_t> toUInt32(const QVariant& v);
Result<double> toDouble(const QVariant& v);
Result<float> toFloat(const QVariant& v);
Result<QString> toString(const QVariant& v);
// Numbers: non-zero is True. Text: "True"/"False" in any letter case, or a number.
Result<bool> toBool(const QVariant& v);

// Text as a number: blanks around it are allowed, then [sign] digits [. digits] [E [sign] digits].
// Anything else (empty text, "abc", "12px", "0x10", "nan") is DISP_E_TYPEMISMATCH; a number
// too large for a double is DISP_E_OVERFLOW.
Result<double> parseNumber(const QString& text);

} // namespace com
