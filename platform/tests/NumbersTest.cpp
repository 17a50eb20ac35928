/*
 * Checks that number formatting and parsing keep C's rules whatever the process locale, and that
 * text is neither cut short nor read past its end. Only the first test switches the locale,
 * through a guard object that resets it on the way out.
 */
#include "platform/Numbers.h"

#include <clocale>
#include <gtest/gtest.h>

namespace {

// Switches the process to a comma-decimal locale for one test, when the machine has one.
class CommaLocale {
public:
    CommaLocale()
    {
        // The spelling of locale names varies between systems, so the first one accepted wins. A
        // refused name leaves the locale unchanged.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                break;
            }
        }
    }
    // Returns to "C", the locale a program starts in, and not to a saved one. This also runs when
    // the test is skipped.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool active() const { return active_; }

private:
    bool active_ = false;
};

TEST(Numbers, FormatsWithAPointUnderACommaLocale)
{
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale installed";
    char probe[32];
    // Plain snprintf has to show the comma first; otherwise the checks below would prove nothing.
    std::snprintf(probe, sizeof probe, "%f", 0.25);
    ASSERT_STREQ(probe, "0,250000") << "the locale switch did not take";

    EXPECT_EQ(platform::cFormat("%f", 0.25), "0.250000");
    EXPECT_EQ(platform::cFormat("%.4f|%g|%e", 1.5, 0.001, 12345.678), "1.5000|0.001|1.234568e+04");
    EXPECT_DOUBLE_EQ(platform::cAtof("2.75"), 2.75);
    char buf[16];
    platform::cSnprintf(buf, sizeof buf, "%.1f", 3.25);
    // 3.25 is exact in binary, so this is a true tie and goes to the even digit.
    EXPECT_STREQ(buf, "3.2");
}

TEST(Numbers, FormatsLongTexts)
{
    const std::string long_text(1000, 'x');
    EXPECT_EQ(platform::cFormat("%s%d", long_text.c_str(), 7), long_text + "7");
    EXPECT_EQ(platform::cFormat("%d %ld %5.2f", -3, 123456789L, 2.0), "-3 123456789  2.00");
}

TEST(Numbers, ParsesWithCSemantics)
{
    struct Case {
        const char* text;
        long long value;
        size_t used;
    };
    // The used count includes leading blanks and the sign, so "  -42" uses 5. In base 10, "0x1F"
    // stops at the x after one character.
    const Case cases[] = {
        {"12px", 12, 2}, {"abc", 0, 0}, {"  -42", -42, 5}, {"+7", 7, 2}, {"", 0, 0}, {"0x1F", 0, 1}, {"9 9", 9, 1},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a call that leaves it unset is noticed.
        size_t used = 99;
        EXPECT_EQ(platform::cStrtol(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
        EXPECT_EQ(platform::cAtoi(c.text), c.value) << c.text;
    }
    EXPECT_EQ(platform::cStrtol("1F", nullptr, 16), 31);
    EXPECT_EQ(platform::cStrtoul("ffffffff", nullptr, 16), 0xffffffffULL);
    size_t used = 0;
    EXPECT_DOUBLE_EQ(platform::cStrtod(" 1.5e2x", &used), 150.0);
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(platform::cAtof("1,5"), 1.0); // a comma ends the number, whatever the locale
}

TEST(Numbers, ParsesAViewThatIsNotTerminated)
{
    const std::string text = "123456";
    // The byte after the view is '4', so reading on to the terminator would give 123456.
    EXPECT_EQ(platform::cAtoi(std::string_view(text).substr(0, 3)), 123);
    const std::string longer = std::string(100, ' ') + "5";
    EXPECT_EQ(platform::cAtoi(longer), 5);
}

} // namespace
