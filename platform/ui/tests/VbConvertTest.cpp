/*
 * Checks the conversions, checked arithmetic, number and date formatting and twip helpers of
 * namespace vb against fixed inputs and expected results. The conversions and checked operations
 * return a result holding an hr and a value, so refused cases compare the hr and accepted ones the
 * value. Val, the formatters and TwipsToPixels return their answer directly. No test relies on
 * another's outcome; those that format with a German or English locale call fixture::qtApp()
 * first.
 */
#include "platform/ui/VbConvert.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "testing/QtApp.h"

using namespace vb;

namespace {

TEST(VbConvert, IntegerConversionsRoundHalfToEvenAndRefuseOverflow)
{
    // The limits are tested after rounding: 32767.5 goes to the even 32768 and overflows, while
    // -32768.5 goes to the even -32768 and still fits. NaN and infinity count as overflow.
    const struct {
        double in;
        com::HResult hr;
        int16_t out;
    } ints[] = {
        {2.5, com::S_OK, 2},          {3.5, com::S_OK, 4},          {-2.5, com::S_OK, -2},
        {-3.5, com::S_OK, -4},        {2.4999, com::S_OK, 2},       {32767.49, com::S_OK, 32767},
        {32767.5, kOverflow, 0},      {-32768.5, com::S_OK, -32768}, {-32769, kOverflow, 0},
        {std::nan(""), kOverflow, 0}, {INFINITY, kOverflow, 0},
    };
    for (const auto& c : ints) {
        const auto r = CInt(c.in);
        EXPECT_EQ(r.hr, c.hr) << c.in;
        // The value is compared only on success, so the 0 in the overflow rows is a filler.
        if (r.succeeded()) {
            EXPECT_EQ(r.value, c.out) << c.in;
        }
    }
    EXPECT_EQ(CLng(2147483647.4).value, 2147483647);
    EXPECT_EQ(CLng(2147483647.5).hr, kOverflow);
    EXPECT_EQ(CLng(-2147483648.5).value, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CLng(1e300).hr, kOverflow);

    // Text may have blanks around it and is rounded like a double. Text that is no number is a
    // type mismatch, but a number too large for the type is an overflow.
    EXPECT_EQ(CInt(QStringLiteral(" 2.5 ")).value, 2);
    EXPECT_EQ(CInt(QStringLiteral("abc")).hr, com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(CInt(QStringLiteral("40000")).hr, kOverflow);
    EXPECT_EQ(CLng(QStringLiteral("-7")).value, -7);
}

TEST(VbConvert, CheckedArithmetic)
{
    EXPECT_EQ(Add<int16_t>(32767, 1).hr, kOverflow);
    EXPECT_EQ(Add<int16_t>(32766, 1).value, 32767);
    EXPECT_EQ(Sub<int16_t>(-32768, 1).hr, kOverflow);
    EXPECT_EQ(Mul<int16_t>(3276, 10).value, 32760);
    EXPECT_EQ(Mul<int16_t>(3277, 10).hr, kOverflow);
    EXPECT_EQ(Mul<int32_t>(65536, 32768).hr, kOverflow);
    // The quotient 2147483648 does not fit in 32 bits, and the plain C++ division would be
    // undefined.
    EXPECT_EQ(IntDiv<int32_t>(std::numeric_limits<int32_t>::min(), -1).hr, kOverflow);
    EXPECT_EQ(IntDiv<int16_t>(7, 0).hr, kDivisionByZero);
    // Operands are rounded first, then the quotient drops its fraction.
    EXPECT_EQ(IntDiv(7.5, 2.0).value, 4);
    // -3.5 is cut toward zero to -3, not floored to -4.
    EXPECT_EQ(IntDiv(-7.0, 2.0).value, -3);
    // The divisor 0.4 is rounded to 0 before the division.
    EXPECT_EQ(IntDiv(1.0, 0.4).hr, kDivisionByZero);
    EXPECT_EQ(IntDiv(1e12, 1.0).hr, kOverflow);
    // The remainder takes the sign of the dividend: -7 is -2 * 3 - 1.
    EXPECT_EQ(Mod(-7, 3).value, -1);
    EXPECT_EQ(Mod(7, -3).value, 1);
    // Unlike the division of the same operands, this has a result, 0.
    EXPECT_EQ(Mod(std::numeric_limits<int32_t>::min(), -1).value, 0);
    EXPECT_EQ(Mod(5, 0).hr, kDivisionByZero);
}

TEST(VbConvert, Val)
{
    // Blanks are skipped even between digits, so the house number and the street number run
    // together as 1615198. Reading stops at the first character that cannot continue the number,
    // and an exponent without digits is dropped. Four hex digits are read as a signed 16-bit
    // value, so &hFFFF is -1 while &H10000 is 65536.
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"  12 34abc", 1234},  {u"1615 198th Street", 1615198}, {u"1.5e3", 1500},   {u"1d2", 100},
        {u"1e", 1},             {u"-.5", -0.5},                  {u"+3", 3},          {u"12px", 12},
        {u"1,234", 1},          {u"abc", 0},                     {u"", 0},            {u"-", 0},
        {u"&HFF", 255},         {u"&hFFFF", -1},                 {u"&H10000", 65536}, {u"&HFFFFFFFF", -1},
        {u"&O17", 15},          {u"&O8", 0},                     {u"\t7\n.25", 7.25}, {u"3.14.15", 3.14},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Val(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
    EXPECT_TRUE(std::isinf(Val(u"1e400")));
}

TEST(VbConvert, FormatNumberPatternsOfTheProgram)
{
    const FormatSymbols c;
    // Ties go away from zero, unlike CInt: 12.5 gives 13. They are judged on the decimal digits,
    // so 2.675 gives 2.68 although its double lies just below. A negative value that rounds to
    // zero loses its sign.
    const struct {
        double value;
        const char16_t* pattern;
        const char* expected;
    } cases[] = {
        {12.5, u"#0", "13"},           {12.4, u"#0", "12"},           {0.05, u"#0.0", "0.1"},
        {0.853, u"#0%", "85%"},        {0.85, u"#0.0%", "85.0%"},     {0.5, u"#.0", ".5"},
        {12.25, u"#.0", "12.3"},       {0, u"#.0", ".0"},             {1, u"#0.00", "1.00"},
        {5.5, u"##0", "6"},            {20, u"#X", "20X"},            {1.23456, u"0.000", "1.235"},
        {1.5, u"##0.00GB", "1.50GB"},  {5, u"0#", "05"},              {123, u"0#", "123"},
        {2, u"00", "02"},              {1.25, u"0.0M", "1.3M"},       {999.5, u"0K", "1000K"},
        {2, u"0.0X", "2.0X"},          {12.345, u"0.0mm", "12.3mm"},  {1234567.89, u"#,##0.0TB", "1,234,567.9TB"},
        {-1.25, u"0.0", "-1.3"},       {-0.01, u"0.0", "0.0"},        {-5, u"0;(0);zero", "(5)"},
        {0, u"0;(0);zero", "zero"},    {3, u"0\" px\"", "3 px"},      {3, u"0\\%", "3%"},
        {2.675, u"0.00", "2.68"},      {9.995, u"0.00", "10.00"},     {1e15, u"0", "1000000000000000"},
        {0.1 + 0.2, u"0.####", "0.3"}, {1, u"#.##", "1."},            {0.004, u"0.00", "0.00"},
    };
    for (const auto& t : cases)
        EXPECT_EQ(FormatNumber(t.value, QStringView(t.pattern), c).toStdString(), t.expected)
            << t.value << " " << QString::fromUtf16(t.pattern).toStdString();
}

TEST(VbConvert, FormatNumberUsesTheLocaleSeparators)
{
    fixture::qtApp();
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatNumber(1234.5, u"#,##0.0", german), QStringLiteral("1.234,5"));
    EXPECT_EQ(FormatNumber(0.25, u"#.0", german), QStringLiteral(",3"));
    EXPECT_EQ(FormatNumber(1234.5, u"#,##0.0", QLocale::c()), QStringLiteral("1,234.5"));
    // The general form of an empty pattern.
    EXPECT_EQ(FormatNumber(2.5, u"", german), QStringLiteral("2,5"));
}

TEST(VbConvert, FormatDateTime)
{
    fixture::qtApp();
    const QDateTime morning(QDate(2024, 3, 7), QTime(9, 5, 3));
    const QDateTime evening(QDate(2024, 3, 7), QTime(21, 0, 0));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatDateTime(morning, u"mm/dd", english), QStringLiteral("03/07"));
    EXPECT_EQ(FormatDateTime(morning, u"Hh:Nn", english), QStringLiteral("09:05"));
    // The slash stands for the locale's date separator, but month and day keep the pattern's
    // order.
    EXPECT_EQ(FormatDateTime(morning, u"mm/dd Hh:Nn", german), QStringLiteral("03.07 09:05"));
    // Here mm means minutes because it follows the hour; after yyyy it is the month.
    EXPECT_EQ(FormatDateTime(morning, u"h:mm AM/PM", english), QStringLiteral("9:05 AM"));
    EXPECT_EQ(FormatDateTime(evening, u"hh am/pm", english), QStringLiteral("09 pm"));
    EXPECT_EQ(FormatDateTime(evening, u"h A/P", english), QStringLiteral("9 P"));
    EXPECT_EQ(FormatDateTime(morning, u"yyyy-mm-dd hh:nn:ss", english), QStringLiteral("2024-03-07 09:05:03"));
    EXPECT_EQ(FormatDateTime(morning, u"mm:ss", english), QStringLiteral("05:03"));
    EXPECT_EQ(FormatDateTime(morning, u"dddd d mmmm yy", english), QStringLiteral("Thursday 7 March 24"));
    EXPECT_EQ(FormatDateTime(morning, u"ddd \"at\" h\\h", english), QStringLiteral("Thu at 9h"));
}

TEST(VbConvert, Twips)
{
    // Without a device the answer is 15, which is 1440 twips per inch at 96 pixels per inch.
    EXPECT_DOUBLE_EQ(TwipsPerPixelX(nullptr), 15.0);
    EXPECT_DOUBLE_EQ(TwipsPerPixelY(nullptr), 15.0);
    EXPECT_EQ(PixelsToTwips(10, 15).value, 150);
    EXPECT_EQ(PixelsToTwips(0.5, 15).value, 8); // 7.5 rounds to the even 8
    EXPECT_EQ(PixelsToTwips(1e9, 15).hr, kOverflow);
    EXPECT_DOUBLE_EQ(TwipsToPixels(150, 15), 10.0);
    // A zero scale gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(TwipsToPixels(150, 0), 0.0);
}

} // namespace
