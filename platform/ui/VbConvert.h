#pragma once
// The conversions of the main program's numbers and texts, with the rules of the language it
// was first written in: integer conversions round half to even and refuse values out of range
// (never undefined behaviour), 16- and 32-bit arithmetic reports overflow instead of wrapping,
// Val reads the leading number of a text, Format$ patterns for numbers and dates, and twips.
#include <cstdint>
#include <limits>

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

#include "platform/com/HResult.h"

class QScreen;

namespace vb {

template <class T>
using Result = com::Result<T>;

// Error codes: overflow (error 6) and division by zero (error 11).
inline constexpr com::HResult kOverflow = com::DISP_E_OVERFLOW;
inline constexpr com::HResult kDivisionByZero = com::HResult(int32_t(0x80020012u));

// CInt / CLng of a number: nearest integer, halves to the even neighbour; NaN, infinities and
// values outside the type are kOverflow.
Result<int16_t> CInt(double value);
Result<int32_t> CLng(double value);
// Of a text: blanks around a number in the "C" form are allowed; other text is a type mismatch.
Result<int16_t> CInt(const QString& text);
Result<int32_t> CLng(const QString& text);

// Checked integer arithmetic for int16_t and int32_t.
template <class T>
Result<T> Add(T a, T b)
{
    T r{};
    if (__builtin_add_overflow(a, b, &r))
        return {kOverflow, 0};
    return {com::S_OK, r};
}
template <class T>
Result<T> Sub(T a, T b)
{
    T r{};
    if (__builtin_sub_overflow(a, b, &r))
        return {kOverflow, 0};
    return {com::S_OK, r};
}
template <class T>
Result<T> Mul(T a, T b)
{
    T r{};
    if (__builtin_mul_overflow(a, b, &r))
        return {kOverflow, 0};
    return {com::S_OK, r};
}
// Integer division ("\"): both operands are first rounded to integers, the quotient drops its
// fraction. Division by zero and MIN / -1 are errors.
template <class T>
Result<T> IntDiv(T a, T b)
{
    if (b == 0)
        return {kDivisionByZero, 0};
    if (a == std::numeric_limits<T>::min() && b == -1)
        return {kOverflow, 0};
    return {com::S_OK, static_cast<T>(a / b)};
}
Result<int32_t> IntDiv(double a, double b);
// Mod: the remainder of the rounded operands, with the sign of the dividend.
Result<int32_t> Mod(double a, double b);

// Val: the number at the start of the text. Blanks, tabs and line feeds anywhere are skipped;
// the decimal point is always "."; "E" or "D" start an exponent; "&H" and "&O" read
// hexadecimal and octal integers (16-bit when they fit, else 32-bit, as two's complement).
// Reading stops at the first character that does not fit; no number gives 0. A number too
// large for a double gives an infinity.
double Val(QStringView text);

// The separators a pattern puts into its output.
struct FormatSymbols {
    QChar decimal = u'.';
    QChar group = u',';
    QChar date = u'/';
    QChar time = u':';
    // The symbols of a locale (QLocale::c() gives the ones above).
    static FormatSymbols fromLocale(const QLocale& locale);
};

// Format$ of a number with a pattern: "0" a digit always shown, "#" a digit shown when
// significant, "." the decimal separator, "," between integer digits turns on grouping,
// "%" multiplies by 100 and shows itself; "\x" and "quoted text" are literal, as is any other
// character ("0.0mm", "##0.00GB", "#X"). A "0" left of "#" in the integer part makes the
// places right of it "0" too ("0#" shows at least two digits). Up to three sections separated
// by ";" (positive;negative;zero). Rounding is to the shown decimals, halves away from zero,
// on the number's 15-digit decimal form. An empty pattern gives the general number form.
QString FormatNumber(double value, QStringView pattern, const FormatSymbols& symbols);
QString FormatNumber(double value, QStringView pattern, const QLocale& locale = QLocale::system());

// Format$ of a date and time: d dd ddd dddd, m mm mmm mmmm (minutes right after an hour or
// right before seconds), yy yyyy, h hh (12-hour with an AM/PM marker), n nn, s ss, AM/PM am/pm
// A/P a/p, "/" the date separator and ":" the time separator of the locale. Letters are read
// without regard to case ("Hh:Nn"); "\x" and "quoted text" are literal.
QString FormatDateTime(const QDateTime& value, QStringView pattern, const QLocale& locale = QLocale::system());

// Twips: 1440 to the inch. The screen's twips per pixel is 1440 / its logical dots per inch
// (15 at 96 dpi); no screen counts as 96 dpi.
inline constexpr double kTwipsPerInch = 1440.0;
double TwipsPerPixelX(const QScreen* screen);
double TwipsPerPixelY(const QScreen* screen);
// Pixels to whole twips (halves to even) and back; out of range is kOverflow.
Result<int32_t> PixelsToTwips(double pixels, double twipsPerPixel);
double TwipsToPixels(double twips, double twipsPerPixel);

} // namespace vb
