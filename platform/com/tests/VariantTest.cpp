/*
 * Checks the conversions that turn a loosely typed QVariant into a fixed C++ type and report an
 * HResult beside the value. The larger tests are tables whose rows each go through one conversion.
 * Two kinds of failure are kept apart: content that is not a number gives DISP_E_TYPEMISMATCH, and
 * a number outside the target's range gives DISP_E_OVERFLOW. The tests share no objects, but the
 * locale test changes process-wide state and has to put it back.
 */
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/IDispatchable.h"
#include "platform/com/Variant.h"

using namespace com;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row type serves the 16-bit and 32-bit tables, so the value is wide enough for both. It is
// compared only when hr is S_OK; the zero in a failing row is a filler.
struct IntCase {
    QVariant in;
    HResult hr;
    long long value;
};

// An empty QVariant has no type name, and building a std::string from a null pointer is undefined,
// hence the fallback word.
std::string describe(const QVariant& v) {
    return std::string(v.metaType().name() ? v.metaType().name() : "empty") + " " + v.toString().toStdString();
}

} // namespace

TEST(Variant, RoundHalfEven) {
    // A tie goes to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4. Off the tie, the
    // nearest integer wins.
    EXPECT_EQ(roundHalfEven(2.5), 2.0);
    EXPECT_EQ(roundHalfEven(3.5), 4.0);
    EXPECT_EQ(roundHalfEven(-2.5), -2.0);
    EXPECT_EQ(roundHalfEven(-3.5), -4.0);
    EXPECT_EQ(roundHalfEven(0.5), 0.0);
    EXPECT_EQ(roundHalfEven(2.4999), 2.0);
    EXPECT_EQ(roundHalfEven(2.5001), 3.0);
    // Far beyond any integer type, so an implementation that casts through an integer would break
    // here.
    EXPECT_EQ(roundHalfEven(1e300), 1e300);
    EXPECT_TRUE(std::isnan(roundHalfEven(kNaN)));
}

TEST(Variant, ToInt16) {
    // Rounding comes before the range check: 32767.5 becomes 32768 and overflows, while -32768.5
    // ties to the even -32768 and fits. NaN as a double overflows, but the text "nan" is a type
    // mismatch.
    const IntCase cases[] = {
        {2.5, S_OK, 2},
        {3.5, S_OK, 4},
        {-2.5, S_OK, -2},
        {32767.0, S_OK, 32767},
        {32767.5, DISP_E_OVERFLOW, 0}, // rounds to 32768
        {32768, DISP_E_OVERFLOW, 0},
        {-32768, S_OK, -32768},
        {-32768.5, S_OK, -32768},
        {-32769, DISP_E_OVERFLOW, 0},
        {QString("12"), S_OK, 12},
        {QString("  -7 "), S_OK, -7},
        {QString("2.5"), S_OK, 2},
        {QString("1e3"), S_OK, 1000},
        {QString("abc"), DISP_E_TYPEMISMATCH, 0},
        {QString(""), DISP_E_TYPEMISMATCH, 0},
        {QString("12px"), DISP_E_TYPEMISMATCH, 0},
        {QString("0x10"), DISP_E_TYPEMISMATCH, 0},
        {QString("nan"), DISP_E_TYPEMISMATCH, 0},
        {QString("40000"), DISP_E_OVERFLOW, 0},
        {kNaN, DISP_E_OVERFLOW, 0},
        {kInf, DISP_E_OVERFLOW, 0},
        {-kInf, DISP_E_OVERFLOW, 0},
        {true, S_OK, -1},
        {false, S_OK, 0},
        {QVariant(), S_OK, 0},
        {QVariant::fromValue<qulonglong>(~0ull), DISP_E_OVERFLOW, 0},
        {toVariant(DispatchPtr()), DISP_E_TYPEMISMATCH, 0},
    };
    for (const IntCase& c : cases) {
        const Result<int16_t> r = toInt16(c.in);
        EXPECT_EQ(r.hr, c.hr) << describe(c.in);
        if (c.hr == S_OK) {
            EXPECT_EQ(r.value, c.value) << describe(c.in);
        }
    }
}

TEST(Variant, ToInt32AndUInt32) {
    // The same order at the 32-bit edge: 2147483646.5 ties down to an even number that fits, and
    // 2147483647.5 ties up to 2147483648, one too many.
    const IntCase cases[] = {
        {2147483647.0, S_OK, 2147483647},
        {2147483646.5, S_OK, 2147483646},
        {2147483647.5, DISP_E_OVERFLOW, 0},
        {-2147483648.5, S_OK, -2147483648LL},
        {QVariant::fromValue<qlonglong>(1LL << 40), DISP_E_OVERFLOW, 0},
        {1e300, DISP_E_OVERFLOW, 0},
        {QString("-2147483648"), S_OK, -2147483648LL},
        {QVariant::fromValue<float>(3.5f), S_OK, 4},
    };
    for (const IntCase& c : cases) {
        const Result<int32_t> r = toInt32(c.in);
        EXPECT_EQ(r.hr, c.hr) << describe(c.in);
        if (c.hr == S_OK) {
            EXPECT_EQ(r.value, c.value) << describe(c.in);
        }
    }
    // A negative number is refused, not wrapped round to 4294967295.
    EXPECT_EQ(toUInt32(-1).hr, DISP_E_OVERFLOW);
    EXPECT_EQ(toUInt32(4294967295.0).value, 4294967295u);
    EXPECT_EQ(toUInt32(true).hr, DISP_E_OVERFLOW); // True is -1
}

TEST(Variant, ToDoubleAndFloat) {
    EXPECT_EQ(toDouble(QString(" -0.25 ")).value, -0.25);
    EXPECT_EQ(toDouble(QString(".5")).value, 0.5);
    EXPECT_EQ(toDouble(QString("1.5E-3")).value, 0.0015);
    EXPECT_EQ(toDouble(QString("abc")).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(toDouble(QString("1,5")).hr, DISP_E_TYPEMISMATCH);
    // An exponent without digits spoils the whole text; the leading 1 is not salvaged.
    EXPECT_EQ(toDouble(QString("1e")).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(toDouble(QString("1e400")).hr, DISP_E_OVERFLOW);
    EXPECT_EQ(toDouble(true).value, -1.0);
    EXPECT_EQ(toDouble(QVariant::fromValue<short>(-3)).value, -3.0);
    EXPECT_TRUE(std::isnan(toDouble(kNaN).value));
    // 1e39 is finite but above the largest float, about 3.4e38. Infinity passes because float can
    // represent it.
    EXPECT_EQ(toFloat(1e39).hr, DISP_E_OVERFLOW);
    EXPECT_EQ(toFloat(1.5).value, 1.5f);
    EXPECT_EQ(toFloat(kInf).hr, S_OK);
}

TEST(Variant, NumbersInTextIgnoreTheProcessLocale) {
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const double parsed = toDouble(QString("1.5")).value;
    const QString written = toString(2.75).value;
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(parsed, 1.5);
    EXPECT_EQ(written, "2.75");
}

TEST(Variant, ToStringLikeCStr) {
    // Doubles get at most fifteen significant digits: 999999999999999 still prints plainly, while
    // 1e15 needs sixteen and takes the exponent form. Negative zero loses its sign, and a float
    // 0.1 shows no digits from widening.
    const std::pair<QVariant, const char*> cases[] = {
        {0.25, "0.25"},
        {1e20, "1E+20"},
        {1.5e-5, "1.5E-05"},
        {0.0001, "0.0001"},
        {1.0 / 3.0, "0.333333333333333"},
        {100.0, "100"},
        {-3.0, "-3"},
        {-0.0, "0"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E+15"},
        {QVariant::fromValue<float>(0.1f), "0.1"},
        {42, "42"},
        {QVariant::fromValue<short>(-5), "-5"},
        {true, "True"},
        {false, "False"},
        {QVariant(), ""},
        {QString("text"), "text"},
        {kNaN, "NaN"},
    };
    for (const auto& [in, expected] : cases) {
        const Result<QString> r = toString(in);
        EXPECT_EQ(r.hr, S_OK) << describe(in);
        EXPECT_EQ(r.value.toStdString(), expected) << describe(in);
    }
    EXPECT_EQ(toString(toVariant(DispatchPtr())).hr, DISP_E_TYPEMISMATCH);
}

TEST(Variant, ToBool) {
    // Text may be a truth word in any case or a number, with blanks around it. Any nonzero number
    // is true, and NaN counts as nonzero.
    const std::tuple<QVariant, HResult, bool> cases[] = {
        {QString("True"), S_OK, true},
        {QString("false"), S_OK, false},
        {QString(" TRUE "), S_OK, true},
        {QString("0"), S_OK, false},
        {QString("2"), S_OK, true},
        {QString("yes"), DISP_E_TYPEMISMATCH, false},
        {0.0, S_OK, false},
        {-1, S_OK, true},
        {kNaN, S_OK, true},
        {QVariant(), S_OK, false},
    };
    for (const auto& [in, hr, value] : cases) {
        const Result<bool> r = toBool(in);
        EXPECT_EQ(r.hr, hr) << describe(in);
        if (hr == S_OK) {
            EXPECT_EQ(r.value, value) << describe(in);
        }
    }
}
