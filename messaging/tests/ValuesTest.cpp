#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <string>

#include "messaging/BoolValue.h"
#include "messaging/DoubleValue.h"
#include "messaging/FloatValue.h"
#include "messaging/IntegerValue.h"
#include "messaging/LongValue.h"
#include "messaging/StringValue.h"
#include "messaging/ZRef.h"

namespace {

StringValue Text(const std::string& text)
{
    StringValue v;
    v.SetString(text);
    return v;
}

template <class V, class T>
V Num(T number)
{
    V v;
    v = number;
    return v;
}

struct Row {
    const char* what;
    std::function<bool()> holds;
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"12abc reads as 12", [] { return Text("12abc").ToInteger() == 12; }},
        {"abc is convertible and reads 0", [] { return Text("abc").CanBeInteger() && Text("abc").ToInteger() == 0; }},
        {"99999999999 is no integer", [] { return !Text("99999999999").CanBeInteger() && Text("99999999999").ToInteger() == 0; }},
        {"99999999999 is no long either", [] { return !Text("99999999999").CanBeLong() && Text("99999999999").ToLong() == 0; }},
        {"a long set from 99999999999 text is 0", [] { LongValue l; l.SetString("99999999999"); return l.ToLong() == 0 && !l.IsEmpty(); }},
        {"yes is a true bool", [] { return Text("yes").CanBeBool() && Text("yes").ToBool(); }},
        {"No is a false bool", [] { return Text("No").CanBeBool() && !Text("No").ToBool(); }},
        {"maybe is no bool", [] { return !Text("maybe").CanBeBool() && !Text("maybe").ToBool(); }},
        {"' true' is no bool word", [] { return !Text(" true").CanBeBool() && !Text(" true").ToBool(); }},
        {"1e39 is a double but no float", [] { return Text("1e39").CanBeDouble() && !Text("1e39").CanBeFloat() && Text("1e39").ToFloat() == 0.0f; }},
        {"a float set from 1e39 text is infinite", [] { FloatValue f; f.SetString("1e39"); return std::isinf(f.ToFloat()); }},
        // Only decimal digits, a fraction and an exponent are a number: no hexadecimal, no
        // infinity, no NaN words.
        {"hexadecimal text reads its leading 0", [] { return Text("0x1A").ToDouble() == 0.0 && Text(" -0X10").ToFloat() == 0.0f && Text("0x10").CanBeFloat(); }},
        {"inf, infinity and nan texts read 0", [] { return Text("inf").ToDouble() == 0.0 && Text("-Infinity").ToDouble() == 0.0 && Text("nan").ToDouble() == 0.0 && Text("NAN(1)").CanBeFloat(); }},
        {"a float or double set from such texts is 0", [] { FloatValue f; f.SetString("INF"); DoubleValue d; d.SetString("nan"); DoubleValue h; h.SetString("0x8p1"); return f.ToFloat() == 0.0f && d.ToDouble() == 0.0 && h.ToDouble() == 0.0; }},
        {"decimal forms keep their fraction and exponent", [] { return Text("  +.5e1x").ToDouble() == 5.0 && Text("-2.5E-1").ToDouble() == -0.25 && Text("7.").ToDouble() == 7.0 && Text("3e").ToDouble() == 3.0 && Text("1e+").ToDouble() == 1.0 && Text(".").ToDouble() == 0.0; }},
        {"1.5 text reads with a point", [] { return Text("1.5").ToDouble() == 1.5 && Text("0,5").ToDouble() == 0.0; }},
        {"-5 is false, a bool from -5 is true", [] { BoolValue b; b.SetInteger(-5); return !Num<IntegerValue>(-5).ToBool() && b.ToBool(); }},
        {"integer 0 equals the text abc", [] { return Num<IntegerValue>(0).IsEqual(Text("abc")); }},
        {"integer against PolyValue: neither equal nor not equal", [] { PolyValue p; IntegerValue i; return !i.IsEqual(p) && !i.IsNotEqual(p); }},
        {"doubles 1e-16 apart are equal and not equal", [] { auto a = Num<DoubleValue>(0.0), b = Num<DoubleValue>(1e-16); return a.IsEqual(b) && a.IsNotEqual(b); }},
        {"doubles 2e-15 apart are only not equal", [] { auto a = Num<DoubleValue>(0.0), b = Num<DoubleValue>(2e-15); return !a.IsEqual(b) && a.IsNotEqual(b); }},
        {"long -2147483648 is no integer, -2147483647 is", [] { return !Num<LongValue>(-2147483647L - 1).CanBeInteger() && Num<LongValue>(-2147483647L).CanBeInteger(); }},
        {"-2147483648 text is an integer", [] { return Text("-2147483648").CanBeInteger() && Text("-2147483648").ToInteger() == INT32_MIN; }},
        {"integer += text x adds 0 and sets", [] { IntegerValue i; i += Text("x"); return i.ToInteger() == 0 && !i.IsEmpty(); }},
        {"unset bool += stays unset", [] { BoolValue b; b += Num<IntegerValue>(1); return b.IsEmpty(); }},
        {"text += integer 7 appends 7", [] { auto s = Text("a"); s += Num<IntegerValue>(7); return s.ToString() == "a7"; }},
        {"integer from an unset text is 0 and set", [] { IntegerValue i(5); StringValue s; i.SetValue(s); return i.ToInteger() == 0 && !i.IsEmpty(); }},
        {"Reset empties and unsets, Clear keeps set", [] { auto a = Text("abc"), b = Text("abc"); a.Reset(); b.Clear(); return a.IsEmpty() && a.ToString().empty() && !b.IsEmpty() && b.ToString().empty(); }},
        {"TrimLeft of blanks is empty", [] { auto s = Text("   "); s.TrimLeft(); return s.ToString().empty(); }},
        {"TrimRight of blanks keeps one", [] { auto s = Text("   "); s.TrimRight(); return s.ToString() == " "; }},
        {"TrimRight of 'ab  ' is ab", [] { auto s = Text("ab  "); s.TrimRight(); return s.ToString() == "ab"; }},
        {"float 1.5 is 1.500000, double 2 is 2.000000", [] { return Num<FloatValue>(1.5f).ToString() == "1.500000" && Num<DoubleValue>(2.0).ToString() == "2.000000"; }},
        {"texts of numbers and bools", [] { StringValue s; s.SetDouble(0.25); StringValue b; b.SetBool(true); return s.ToString() == "0.250000" && b.ToString() == "True" && Num<BoolValue>(false).ToString() == "False"; }},
        {"integer division by zero keeps the value", [] { auto i = Num<IntegerValue>(7); i /= Num<IntegerValue>(0); return i.ToInteger() == 7; }},
        {"lowest integer / -1 keeps the value", [] { auto i = Num<IntegerValue>(INT32_MIN); i /= Num<IntegerValue>(-1); auto l = Num<LongValue>(-2147483647L - 1); l /= Num<LongValue>(-1L); return i.ToInteger() == INT32_MIN && l.ToLong() == INT32_MIN; }},
        {"integer arithmetic wraps at 32 bits", [] { auto i = Num<IntegerValue>(INT32_MAX); i += Num<IntegerValue>(1); return i.ToInteger() == INT32_MIN; }},
        {"double's own operations leave the flag", [] { DoubleValue d; d += 2.5; return d.IsEmpty() && d.ToDouble() == 2.5; }},
        {"a copy of a set float is set, count 0", [] {
             ZRef<FloatValue> held(new FloatValue(Num<FloatValue>(3.25f)));
             FloatValue copy(*held);
             return !copy.IsEmpty() && copy.ToFloat() == 3.25f && copy.GetRefCount() == 0 && held->GetRefCount() == 1; }},
        {"copying an unset text stays unset, assigning sets", [] {
             StringValue unset; StringValue copy(unset); StringValue target; target = unset;
             return copy.IsEmpty() && !target.IsEmpty() && target.ToString().empty(); }},
        {"a double beyond float range narrows to 0", [] { FloatValue f; f.SetDouble(1e300); return f.ToFloat() == 0.0f && Num<DoubleValue>(1e300).ToFloat() == 0.0f; }},
        {"float and double truncate toward zero", [] { return Num<FloatValue>(-2.75f).ToInteger() == -2 && Num<DoubleValue>(2.75).ToLong() == 2; }},
        {"literal assignment goes to the text", [] { StringValue s; s = "abc"; return s.ToString() == "abc"; }},
        {"sizes", [] { return Text("abcd").GetSize() == 4 && IntegerValue().GetSize() == 4 && LongValue().GetSize() == 4 && BoolValue().GetSize() == 1 && DoubleValue().GetSize() == 8; }},
    };
    return rows;
}

void CheckAllRows(const char* locale)
{
    for (const Row& row : Rows())
        EXPECT_TRUE(row.holds()) << row.what << " (locale " << locale << ")";
}

TEST(ValuesTest, TableInTheCLocale)
{
    CheckAllRows("C");
}

TEST(ValuesTest, TableUnderAGermanProcessLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    CheckAllRows("de_DE.UTF-8");
    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
